#include "Platform/Audio/Devices/ForcedRateRecord.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>

#include <fcntl.h>
#include <unistd.h>

#include "Platform/Core/AtomicFile.h"
#include "Platform/Core/FileError.h"
#include "Platform/Core/PosixFile.h"

namespace brevant::devices {

namespace {

constexpr const char* filePrefix = "brevant-forced-rate-";
constexpr std::size_t readLimit = 4096;

// A file's first bytes, none when it cannot be read.
std::optional<std::string> readSmall(const std::filesystem::path& file)
{
    const auto opened = openForReading(file);
    if (!opened.isRegular())
        return std::nullopt;
    std::string text(readLimit, '\0');
    const ssize_t got = readAt(opened.fd.get(), text.data(), text.size(), 0);
    if (got < 0)
        return std::nullopt;
    text.resize(static_cast<std::size_t>(got));
    return text;
}

// When the process started, in clock ticks since boot: tells a process from a later one that
// was given the same id. None when there is no such process.
std::optional<std::string> startTime(pid_t pid)
{
    const auto stat = readSmall("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return std::nullopt;
    // The command name in parentheses may hold spaces: fields are counted after its end. The
    // start time is the 22nd field, the 20th after the name.
    auto at = stat->rfind(')');
    if (at == std::string::npos)
        return std::nullopt;
    for (int field = 0; field < 20; ++field) {
        at = stat->find(' ', at + 1);
        if (at == std::string::npos)
            return std::nullopt;
    }
    const auto end = stat->find(' ', at + 1);
    return stat->substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

bool isNumber(const std::string& text)
{
    return !text.empty() && text.size() <= 12 && text.find_first_not_of("0123456789") == std::string::npos;
}

// The "key=value" lines of a record.
std::map<std::string, std::string> fieldsOf(const std::string& text)
{
    std::map<std::string, std::string> fields;
    std::size_t from = 0;
    while (from < text.size()) {
        const auto end = std::min(text.find('\n', from), text.size());
        const auto line = text.substr(from, end - from);
        if (const auto equals = line.find('='); equals != std::string::npos)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        from = end + 1;
    }
    return fields;
}

} // namespace

ForcedRateRecord::ForcedRateRecord(std::optional<std::filesystem::path> folder)
{
    if (folder)
        file_ = *folder / (filePrefix + std::to_string(getpid()));
}

std::optional<std::filesystem::path> ForcedRateRecord::runtimeFolder()
{
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (folder == nullptr || *folder != '/')
        return std::nullopt;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return std::nullopt;
    return std::filesystem::path(folder);
}

bool ForcedRateRecord::write(const std::string& before, const std::string& forced) const
{
    if (!file_)
        return false;
    const auto started = startTime(getpid());
    // Made for the user alone first: the atomic write keeps the permissions it finds.
    if (openFile(*file_, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600).get() < 0)
        return false;
    try {
        writeFileAtomically(*file_,
                            "started=" + started.value_or("") + "\nbefore=" + before + "\nforced=" + forced + "\n");
    } catch (const FileError&) {
        return false;
    }
    return true;
}

void ForcedRateRecord::remove() const
{
    if (file_)
        ::unlink(file_->c_str());
}

std::vector<ForcedRateRecord::Entry> ForcedRateRecord::leftBehind(const std::filesystem::path& folder)
{
    std::vector<Entry> entries;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(filePrefix, 0) != 0 || !isNumber(name.substr(std::string(filePrefix).size())))
            continue;
        const auto pid = static_cast<pid_t>(std::strtol(name.c_str() + std::string(filePrefix).size(), nullptr, 10));
        const auto text = readSmall(it->path());
        const auto fields = fieldsOf(text.value_or(""));
        const auto field = [&](const char* key) {
            const auto found = fields.find(key);
            return found == fields.end() ? std::string() : found->second;
        };
        // A process of that id that started when the record's did is the one that wrote it (a
        // record without a start time is still being written).
        const bool alive = pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
        if (alive && (field("started").empty() || startTime(pid) == field("started")))
            continue;
        Entry entry{it->path(), field("before"), field("forced")};
        if (!isNumber(entry.before) || !isNumber(entry.forced)) {
            entry.before.clear();
            entry.forced.clear();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace brevant::devices
