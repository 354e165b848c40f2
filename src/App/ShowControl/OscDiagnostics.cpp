/*
 * Turns each message into one escaped line, passes it to the log category and the observer on the
 * caller's thread, then queues a timestamped copy for the file. Size checks, rotation and
 * appending run as tasks on the serial queue, so callers don't wait for the disk. Flushing queues
 * a marker behind the earlier writes and waits for it.
 */
#include "App/ShowControl/OscDiagnostics.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <cstdio>
#include <future>
#include <system_error>

#include "App/Build/BuildChannel.h"
#include "Audio/Scheduler/SerialQueue.h"

namespace brevant {
namespace {

const QLoggingCategory& oscLog()
{
    // The file keeps every line; the terminal only warnings.
    static const QLoggingCategory category("com.quorvanellis.brevant.osc", QtWarningMsg);
    return category;
}

// `digits` is a minimum width, padded with zeros: 0x1B with prefix \x and 2 digits gives \x1B.
void appendHex(std::string& out, const char* prefix, unsigned value, int digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%s%0*X", prefix, digits, value);
    out += buffer;
}

} // namespace

OSCDiagnostics::OSCDiagnostics(std::optional<std::filesystem::path> supportDirectory)
    : queue_(std::make_unique<SerialQueue>("osc-diagnostics"))
{
    if (supportDirectory) {
        std::error_code error;
        std::filesystem::create_directories(*supportDirectory / "Logs", error);
        file_ = *supportDirectory / "Logs" / "osc.log";
    }
}

OSCDiagnostics::~OSCDiagnostics()
{
    // Queued writes hold `this` and read `file_`, so they must finish before the members are
    // destroyed.
    flush();
}

OSCDiagnostics& OSCDiagnostics::shared()
{
    static OSCDiagnostics log(BuildChannel::supportDirectory());
    return log;
}

std::string OSCDiagnostics::escaped(const std::string& message)
{
    std::string out;
    out.reserve(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            appendHex(out, "\\x", c, 2);
        } else if (c == 0xC2 && i + 1 < message.size() && static_cast<unsigned char>(message[i + 1]) >= 0x80
                   && static_cast<unsigned char>(message[i + 1]) <= 0x9F) {
            // C1 controls, NEL among them.
            appendHex(out, "\\u", static_cast<unsigned char>(message[i + 1]), 4);
            ++i;
        } else if (c == 0xE2 && i + 2 < message.size() && static_cast<unsigned char>(message[i + 1]) == 0x80
                   && (static_cast<unsigned char>(message[i + 2]) == 0xA8
                       || static_cast<unsigned char>(message[i + 2]) == 0xA9)) {
            appendHex(out, "\\u", static_cast<unsigned char>(message[i + 2]) == 0xA8 ? 0x2028u : 0x2029u, 4);
            i += 2;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

void OSCDiagnostics::record(const std::string& message)
{
    const std::string text = escaped(message);
    qCInfo(oscLog).noquote() << QString::fromStdString(text);
    if (observer)
        observer(text);
    // The time is taken here, not in the queued write, so a backlog doesn't shift it.
    std::string line = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    line.append(" ").append(text).push_back('\n');
    if (!file_)
        return;
    queue_->post([this, line = std::move(line)] { write(line); });
}

void OSCDiagnostics::flush()
{
    std::promise<void> done;
    auto future = done.get_future();
    // `done` lives on this stack frame, which the wait keeps alive. Calling this from a task on
    // the same queue would wait forever.
    queue_->post([&done] { done.set_value(); });
    future.wait();
}

void OSCDiagnostics::write(const std::string& line) const
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path& file = *file_;
    const auto size = fs::file_size(file, error);
    // A missing file sets `error` and skips rotation. The check precedes the append, so a file of
    // exactly 512,000 bytes still takes another line.
    if (!error && size > sizeCap) {
        fs::path previous = file;
        previous += ".1";
        // Just one older file is kept; the previous one is discarded.
        fs::remove(previous, error);
        fs::rename(file, previous, error);
    }
    if (std::FILE* out = std::fopen(file.c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), out);
        std::fclose(out);
    }
}

} // namespace brevant
