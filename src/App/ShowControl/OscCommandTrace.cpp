/*
 * Builds one text line per noted command in memory and hands the text over in blocks to a serial
 * queue, whose task appends it to the file. note() collects, flush() moves the block off, and the
 * destructor flushes before it takes the queue down, so the last lines are still posted.
 */
#include "App/ShowControl/OscCommandTrace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Audio/Scheduler/SerialQueue.h"

namespace brevant {
namespace {

const char* traceFateName(OSCCommandFate fate)
{
    switch (fate) {
    case OSCCommandFate::acted:
        return "acted";
    case OSCCommandFate::superseded:
        return "superseded";
    case OSCCommandFate::late:
        return "late";
    }
    return "";
}

constexpr std::size_t traceFlushBytes = 16384;

} // namespace

std::unique_ptr<OSCCommandTrace> OSCCommandTrace::fromEnvironment()
{
    const char* file = std::getenv(environmentName);
    if (!file || !*file)
        return nullptr;
    return std::make_unique<OSCCommandTrace>(file);
}

OSCCommandTrace::OSCCommandTrace(std::filesystem::path file)
    : file_(std::move(file)), queue_(std::make_unique<SerialQueue>("osc-trace"))
{}

OSCCommandTrace::~OSCCommandTrace()
{
    flush();
    queue_.reset(); // runs what was posted
}

void OSCCommandTrace::note(const OSCMessage& message, double sinceArrival, double toTurn, OSCCommandFate fate)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::int64_t last = -1;
    if (!message.args.empty())
        if (const auto* n = message.args.back().asInt())
            last = *n;
    char line[96];
    const int size = std::snprintf(line, sizeof line, "%s %lld %lld %lld ", traceFateName(fate),
                                   static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                                   static_cast<long long>(sinceArrival * 1e9), static_cast<long long>(toTurn * 1e9));
    // snprintf gives the length the whole text would have had, or a negative value on error, so
    // the count is clamped to 0–95 before it is used to read from `line`.
    pending_.append(line, std::size_t(std::max(0, std::min(size, int(sizeof line) - 1))));
    pending_.append(message.address.substr(0, 200)).append(" ").append(std::to_string(last)).push_back('\n');
    if (pending_.size() >= traceFlushBytes)
        flush();
}

void OSCCommandTrace::flush()
{
    if (pending_.empty())
        return;
    // The task owns a copy of the path and the moved text, so it touches no member while the main
    // thread goes on collecting.
    queue_->post([file = file_, text = std::move(pending_)] {
        if (std::FILE* out = std::fopen(file.c_str(), "ab")) {
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
    });
    // A moved-from string has no specified content, so it is emptied before note() appends again.
    pending_.clear();
}

} // namespace brevant
