#include "Platform/Core/SettingsStore.h"

#include <QDateTime>
#include <QtGlobal>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "Models/Common/Json.h"
#include "Platform/Core/AtomicFile.h"
#include "Platform/Core/FileError.h"
#include "Platform/Core/PosixFile.h"
#include "Platform/Core/UniqueFd.h"

namespace brevant {
namespace {

// Settings are a few kilobytes; anything far larger is not a settings file ("16 MB" in texts).
constexpr std::size_t maxSettingsBytes = 16 * 1024 * 1024;
// As deep as show documents may nest: every later walk of the values (a save among them)
// recurses once per level.
constexpr int maxSettingsDepth = 256;
// The settings hold the link's and the web remote's PINs: only their owner may read them.
constexpr mode_t ownerBits = 0700;
constexpr mode_t privateFileMode = 0600;

// What reading the file found. A file that holds something but cannot be read as settings is
// kept aside before anything replaces it; what is no regular file at all is simply replaced.
struct ReadOutcome {
    SettingsStore::Json values = SettingsStore::Json::object();
    std::optional<std::string> problem;
    bool keepAside = false;
};

ReadOutcome unreadable(const std::filesystem::path& file, std::string problem, bool keepAside)
{
    qWarning("Settings file %s cannot be read (%s); starting with no settings", file.c_str(), problem.c_str());
    return ReadOutcome{SettingsStore::Json::object(), std::move(problem), keepAside};
}

bool isRegularFile(const std::filesystem::path& file)
{
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Removes the group's and others' access from the settings folder. Never from a folder shared
// by design (sticky, as /tmp is) or one that another user owns.
void keepFolderPrivate(const std::filesystem::path& folder)
{
    struct stat info {};
    if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    if ((info.st_mode & S_ISVTX) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) == 0)
        return;
    if (::chmod(folder.c_str(), info.st_mode & (S_ISUID | S_ISGID | ownerBits)) != 0)
        qWarning("Settings folder %s could not be made private (%s)", folder.c_str(),
                 std::generic_category().message(errno).c_str());
}

void keepFilePrivate(int fd, const struct stat& info, const std::filesystem::path& file)
{
    if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid() && ::fchmod(fd, info.st_mode & ownerBits) != 0)
        qWarning("Settings file %s could not be made private (%s)", file.c_str(),
                 std::generic_category().message(errno).c_str());
}

// Reads and parses the file, and makes a regular one private on the way. Opened without
// blocking, so a pipe or a device in its place never stalls the start.
ReadOutcome readSettingsFile(const std::filesystem::path& file)
{
    const UniqueFd fd = openFile(file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT)
            return {};
        return unreadable(file, std::generic_category().message(error), isRegularFile(file));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return unreadable(file, "it is not a regular file", false);
    keepFilePrivate(fd.get(), info, file);
    std::string text;
    char buffer[65536];
    const int error = readEach(fd.get(), buffer, [&](std::string_view block) {
        text.append(block);
        return text.size() <= maxSettingsBytes;
    });
    if (error != 0)
        return unreadable(file, std::generic_category().message(error), true);
    if (text.size() > maxSettingsBytes)
        return unreadable(file, "it is larger than 16 MB", true);
    if (text.empty())
        return {}; // holds nothing to lose
    ReadOutcome outcome;
    try {
        outcome.values = json::parseDocument(text, maxSettingsDepth);
    } catch (const json::DecodeError& error) {
        return unreadable(file, error.what(), true);
    }
    if (!outcome.values.is_object())
        return unreadable(file, "it does not hold named settings", true);
    return outcome;
}

std::string settingsText(const SettingsStore::Json& values)
{
    // Texts that are not valid UTF-8 are written with replacement characters, never refused.
    return values.dump(2, ' ', false, SettingsStore::Json::error_handler_t::replace) + "\n";
}

// Why the reader would refuse `text`; none when it reads back.
std::optional<std::string> unreadableText(const std::string& text)
{
    if (text.size() > maxSettingsBytes)
        return "the settings would be larger than 16 MB";
    try {
        json::parseDocument(text, maxSettingsDepth);
    } catch (const json::DecodeError& error) {
        return error.what();
    }
    return std::nullopt;
}

// "settings-unreadable-" and the time in UTC, as set-aside recovery files are named.
std::string setAsideStem()
{
    QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return "settings-unreadable-" + stamp.toStdString();
}

} // namespace

SettingsStore::SettingsStore(std::filesystem::path file)
{
    attachFile(std::move(file));
}

void SettingsStore::attachFile(std::filesystem::path file)
{
    // Left by a write the process was killed in (a full disk, a file size limit).
    removeStaleTemporaries(file);
    keepFolderPrivate(file.parent_path());
    ReadOutcome outcome = readSettingsFile(file);
    std::optional<UnreadableFile> setAside;
    if (outcome.problem && outcome.keepAside) {
        setAside = UnreadableFile{std::nullopt, *outcome.problem};
        try {
            setAside->keptAs = moveAsideWithoutReplacing(file, setAsideStem(), ".json");
        } catch (const FileError& error) {
            qWarning("Unreadable settings file not kept aside: %s", error.what());
        }
    }
    const std::lock_guard lock(mutex_);
    values_ = std::move(outcome.values);
    file_ = std::move(file);
    lastWriteError_.reset();
    unreadableFile_ = std::move(setAside);
    // An unreadable file that could not be kept aside is never written over.
    writesHeld_ = unreadableFile_ && !unreadableFile_->keptAs;
}

std::optional<SettingsStore::UnreadableFile> SettingsStore::takeUnreadableFile()
{
    const std::lock_guard lock(mutex_);
    return std::exchange(unreadableFile_, std::nullopt);
}

std::optional<std::filesystem::path> SettingsStore::file() const
{
    const std::lock_guard lock(mutex_);
    return file_;
}

const SettingsStore::Json* SettingsStore::find(std::string_view key) const
{
    const auto it = values_.find(key);
    return it == values_.end() ? nullptr : &*it;
}

bool SettingsStore::contains(std::string_view key) const
{
    const std::lock_guard lock(mutex_);
    return find(key) != nullptr;
}

std::optional<bool> SettingsStore::boolValue(std::string_view key) const
{
    const std::lock_guard lock(mutex_);
    const Json* value = find(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> SettingsStore::int64Value(std::string_view key) const
{
    const std::lock_guard lock(mutex_);
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<double> SettingsStore::doubleValue(std::string_view key) const
{
    const std::lock_guard lock(mutex_);
    const Json* value = find(key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<std::string> SettingsStore::stringValue(std::string_view key) const
{
    const std::lock_guard lock(mutex_);
    const Json* value = find(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::vector<std::string>> SettingsStore::stringListValue(std::string_view key) const
{
    const std::lock_guard lock(mutex_);
    const Json* value = find(key);
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::string> list;
    list.reserve(value->size());
    for (const Json& element : *value) {
        if (!element.is_string())
            return std::nullopt;
        list.push_back(element.get<std::string>());
    }
    return list;
}

std::optional<SettingsStore::Json> SettingsStore::jsonValue(std::string_view key) const
{
    const std::lock_guard lock(mutex_);
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    return *value;
}

bool SettingsStore::setBool(const std::string& key, bool value)
{
    return store(key, Json(value));
}

bool SettingsStore::setInt64(const std::string& key, std::int64_t value)
{
    return store(key, Json(value));
}

bool SettingsStore::setDouble(const std::string& key, double value)
{
    if (!std::isfinite(value)) {
        qWarning("Setting %s refused: the number is not finite", key.c_str());
        return false;
    }
    return store(key, Json(value));
}

bool SettingsStore::setString(const std::string& key, std::string value)
{
    return store(key, Json(std::move(value)));
}

bool SettingsStore::setStringList(const std::string& key, std::vector<std::string> value)
{
    return store(key, Json(std::move(value)));
}

bool SettingsStore::setJson(const std::string& key, Json value)
{
    return store(key, std::move(value));
}

void SettingsStore::remove(const std::string& key)
{
    std::unique_lock lock(mutex_);
    if (values_.erase(key) > 0)
        writeLocked(settingsText(values_));
    tellWriteOutcome(lock);
}

void SettingsStore::setWriteFailureHandler(WriteFailureHandler handler)
{
    const std::lock_guard lock(mutex_);
    writeFailureHandler_ = std::make_shared<const WriteFailureHandler>(std::move(handler));
}

void SettingsStore::tellWriteOutcome(std::unique_lock<std::mutex>& lock)
{
    const bool failing = lastWriteError_.has_value() && lastWriteFailed_;
    if (failing == toldFailing_ || !writeFailureHandler_ || !*writeFailureHandler_)
        return;
    toldFailing_ = failing;
    const auto handler = writeFailureHandler_;
    const std::optional<std::string> reason = failing ? lastWriteError_ : std::nullopt;
    lock.unlock();
    (*handler)(reason);
}

std::optional<std::string> SettingsStore::lastWriteError() const
{
    const std::lock_guard lock(mutex_);
    return lastWriteError_;
}

bool SettingsStore::store(const std::string& key, Json value)
{
    std::unique_lock lock(mutex_);
    const auto it = values_.find(key);
    // The file already holds it, or the last write that failed is retried with the next change.
    if (it != values_.end() && *it == value)
        return true;
    std::optional<Json> previous;
    if (it != values_.end())
        previous = std::move(*it);
    values_[key] = std::move(value);
    const std::string text = settingsText(values_);
    // What the next start would refuse to read would cost every setting then.
    if (const auto refusal = unreadableText(text)) {
        if (previous)
            values_[key] = std::move(*previous);
        else
            values_.erase(key);
        lastWriteError_ = "The setting \u201C" + key + "\u201D was not changed: " + *refusal;
        qWarning("%s", lastWriteError_->c_str());
        return false;
    }
    writeLocked(text);
    tellWriteOutcome(lock);
    return true;
}

void SettingsStore::writeLocked(const std::string& text)
{
    if (!file_)
        return;
    if (writesHeld_) {
        lastWriteError_ = "Settings are not saved: the unreadable settings file \u201C" + file_->string()
                          + "\u201D could not be kept aside";
        lastWriteFailed_ = true;
        qWarning("%s", lastWriteError_->c_str());
        return;
    }
    try {
        if (file_->has_parent_path()) {
            std::filesystem::create_directories(file_->parent_path());
            keepFolderPrivate(file_->parent_path());
        }
        writeFileAtomically(*file_, text);
        // A new file gets the usual permissions; the folder kept it private meanwhile.
        ::chmod(file_->c_str(), privateFileMode);
        lastWriteError_.reset();
    } catch (const FileError& error) {
        lastWriteError_ = error.what();
    } catch (const std::filesystem::filesystem_error& error) {
        lastWriteError_ = "Couldn't write \"" + file_->string() + "\": " + error.code().message();
    }
    lastWriteFailed_ = lastWriteError_.has_value();
    if (lastWriteError_)
        qWarning("Settings not saved: %s", lastWriteError_->c_str());
}

SettingsStore& standardSettings()
{
    static SettingsStore store;
    return store;
}

} // namespace brevant
