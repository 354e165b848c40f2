#include "Platform/Core/SettingsStore.h"

#include <QtGlobal>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "Models/Json.h"
#include "Platform/Core/AtomicFile.h"
#include "Platform/Core/FileError.h"

namespace brevant {
namespace {

// Settings are a few kilobytes; anything far larger is not a settings file.
constexpr std::size_t maxSettingsBytes = 16 * 1024 * 1024;
// As deep as show documents may nest: every later walk of the values (a save among them)
// recurses once per level.
constexpr int maxSettingsDepth = 256;

// The file's bytes; none with a warning when it is not a regular file or cannot be read whole.
// Opened without blocking, so a pipe or a device in its place never stalls the start.
std::optional<std::string> readSettingsBytes(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            qWarning("Settings file %s could not be read (%s); starting with no settings", file.c_str(),
                     std::generic_category().message(errno).c_str());
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        qWarning("Settings file %s is not a regular file; starting with no settings", file.c_str());
    } else {
        std::string text;
        char buffer[65536];
        ssize_t got = 0;
        while (text.size() <= maxSettingsBytes && (got = ::read(fd, buffer, sizeof buffer)) != 0) {
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        if (got < 0)
            qWarning("Settings file %s could not be read (%s); starting with no settings", file.c_str(),
                     std::generic_category().message(errno).c_str());
        else if (text.size() > maxSettingsBytes)
            qWarning("Settings file %s is larger than %zu bytes; starting with no settings", file.c_str(),
                     maxSettingsBytes);
        else
            bytes = std::move(text);
    }
    ::close(fd);
    return bytes;
}

SettingsStore::Json readSettingsFile(const std::filesystem::path& file)
{
    const std::optional<std::string> bytes = readSettingsBytes(file);
    if (!bytes)
        return SettingsStore::Json::object();
    SettingsStore::Json values;
    try {
        values = json::parseDocument(*bytes, maxSettingsDepth);
    } catch (const json::DecodeError& error) {
        qWarning("Settings file %s cannot be read (%s); starting with no settings", file.c_str(), error.what());
        return SettingsStore::Json::object();
    }
    if (!values.is_object()) {
        qWarning("Settings file %s is not a JSON object; starting with no settings", file.c_str());
        return SettingsStore::Json::object();
    }
    return values;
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
    Json values = readSettingsFile(file);
    const std::lock_guard lock(mutex_);
    values_ = std::move(values);
    file_ = std::move(file);
    lastWriteError_.reset();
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

void SettingsStore::setBool(const std::string& key, bool value)
{
    store(key, Json(value));
}

void SettingsStore::setInt64(const std::string& key, std::int64_t value)
{
    store(key, Json(value));
}

bool SettingsStore::setDouble(const std::string& key, double value)
{
    if (!std::isfinite(value)) {
        qWarning("Setting %s refused: the number is not finite", key.c_str());
        return false;
    }
    store(key, Json(value));
    return true;
}

void SettingsStore::setString(const std::string& key, std::string value)
{
    store(key, Json(std::move(value)));
}

void SettingsStore::setStringList(const std::string& key, std::vector<std::string> value)
{
    store(key, Json(std::move(value)));
}

void SettingsStore::setJson(const std::string& key, Json value)
{
    store(key, std::move(value));
}

void SettingsStore::remove(const std::string& key)
{
    const std::lock_guard lock(mutex_);
    if (values_.erase(key) > 0)
        writeLocked();
}

std::optional<std::string> SettingsStore::lastWriteError() const
{
    const std::lock_guard lock(mutex_);
    return lastWriteError_;
}

void SettingsStore::store(const std::string& key, Json value)
{
    const std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    writeLocked();
}

void SettingsStore::writeLocked()
{
    if (!file_)
        return;
    try {
        if (file_->has_parent_path())
            std::filesystem::create_directories(file_->parent_path());
        // Texts that are not valid UTF-8 are written with replacement characters, never refused.
        writeFileAtomically(*file_, values_.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
        lastWriteError_.reset();
    } catch (const FileError& error) {
        lastWriteError_ = error.what();
    } catch (const std::filesystem::filesystem_error& error) {
        lastWriteError_ = "Couldn't write \"" + file_->string() + "\": " + error.code().message();
    }
    if (lastWriteError_)
        qWarning("Settings not saved: %s", lastWriteError_->c_str());
}

SettingsStore& standardSettings()
{
    static SettingsStore store;
    return store;
}

} // namespace brevant
