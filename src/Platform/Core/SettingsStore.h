#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// The user settings: named values of a few kinds kept in one JSON object, written to its file
// atomically on every change. Each getter tells a missing key and a key holding another kind
// apart from a usable value only by giving none; callers then take their default. JSON keeps
// the kind of each value (a Boolean never reads back as a number or a text), which an INI file
// would not.
//
// A file that is missing, unreadable, not a regular file, larger than 16 MB, nested more than
// 256 levels deep or not a JSON object reads as an empty store; it is replaced on the next
// change. Temporaries a killed write left beside the file are removed when it is attached. A change whose file cannot be written is kept in memory and
// logged (see lastWriteError()). All members may be called from any thread.
class SettingsStore {
public:
    using Json = nlohmann::json;

    // A store in memory only: nothing is ever written.
    SettingsStore() = default;
    // Reads `file` now and writes it on every change (its folder is created when needed).
    explicit SettingsStore(std::filesystem::path file);

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Switches to `file`: its values replace the ones held, and changes are written there.
    void attachFile(std::filesystem::path file);
    std::optional<std::filesystem::path> file() const;

    bool contains(std::string_view key) const;

    std::optional<bool> boolValue(std::string_view key) const;
    // Integers, and numbers written with a fraction that is zero ("3.0").
    std::optional<std::int64_t> int64Value(std::string_view key) const;
    // Any number.
    std::optional<double> doubleValue(std::string_view key) const;
    std::optional<std::string> stringValue(std::string_view key) const;
    // An array of texts only; an array holding anything else is another kind.
    std::optional<std::vector<std::string>> stringListValue(std::string_view key) const;
    // Whatever the key holds.
    std::optional<Json> jsonValue(std::string_view key) const;

    void setBool(const std::string& key, bool value);
    void setInt64(const std::string& key, std::int64_t value);
    // A value that is not finite cannot be stored in JSON: it is refused (logged, nothing
    // changes) and false is returned.
    bool setDouble(const std::string& key, double value);
    void setString(const std::string& key, std::string value);
    void setStringList(const std::string& key, std::vector<std::string> value);
    void setJson(const std::string& key, Json value);
    void remove(const std::string& key);

    // The reason the last write failed; none after a write that succeeded.
    std::optional<std::string> lastWriteError() const;

private:
    const Json* find(std::string_view key) const;
    void store(const std::string& key, Json value);
    void writeLocked();

    mutable std::mutex mutex_;
    Json values_ = Json::object();
    std::optional<std::filesystem::path> file_;
    std::optional<std::string> lastWriteError_;
};

// The application's one settings store ("user defaults"). It starts in memory only; the shell
// attaches the build channel's settings file at start-up, before any controller reads it. Tests
// that never attach a file therefore never touch the user's settings.
SettingsStore& standardSettings();

} // namespace brevant
