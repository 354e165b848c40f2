#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
// The file holds the link's and the web remote's PINs: it is written for its owner alone (0600
// in a folder of 0700), and a file or folder others may read is made private when attached.
//
// A file that is missing, empty or not a regular file reads as an empty store; it is replaced on
// the next change. A file that holds something the store cannot read (larger than 16 MB, nested
// more than 256 levels deep, not JSON, not a JSON object, a read error) is kept aside as
// "settings-unreadable-<time>.json" beside it before anything replaces it, and the store tells
// once (takeUnreadableFile()); one that cannot be kept aside is never written over. A change that
// would make the file one the store could not read back is refused. Temporaries a killed write
// left beside the file are removed when it is attached. A change whose file cannot be written is
// kept in memory and logged (see lastWriteError()). All members may be called from any thread.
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

    // Each gives false when the change is refused (logged, with the reason in lastWriteError();
    // nothing changes): a value that is not finite cannot be stored in JSON, and no value may
    // make the settings larger or deeper than the store reads back.
    bool setBool(const std::string& key, bool value);
    bool setInt64(const std::string& key, std::int64_t value);
    bool setDouble(const std::string& key, double value);
    bool setString(const std::string& key, std::string value);
    bool setStringList(const std::string& key, std::vector<std::string> value);
    bool setJson(const std::string& key, Json value);
    void remove(const std::string& key);

    // The reason the last write or change failed; none after a write that succeeded.
    std::optional<std::string> lastWriteError() const;

    // Told when writing the file starts failing (with the reason) and when a write succeeds
    // again (none): once for each change of that state, not for every failed write. A value
    // equal to the one held is not written again, so an unchanged setting never retries a
    // write. Called on the thread that changed the setting, with no lock of the store held.
    using WriteFailureHandler = std::function<void(const std::optional<std::string>& reason)>;
    void setWriteFailureHandler(WriteFailureHandler handler);

    // The file found when attaching that could not be read, and where it was kept.
    struct UnreadableFile {
        std::optional<std::filesystem::path> keptAs; // none: it could not be moved, and is not replaced
        std::string reason;
        bool operator==(const UnreadableFile&) const = default;
    };
    // Given once after the attach that found it, for the user to be told; none afterwards.
    std::optional<UnreadableFile> takeUnreadableFile();

private:
    const Json* find(std::string_view key) const;
    bool store(const std::string& key, Json value);
    void writeLocked(const std::string& text);
    void tellWriteOutcome(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    Json values_ = Json::object();
    std::optional<std::filesystem::path> file_;
    std::optional<std::string> lastWriteError_;
    std::optional<UnreadableFile> unreadableFile_;
    bool writesHeld_ = false;
    // Whether the last write failed (a refused change is no write), and what the handler knows.
    bool lastWriteFailed_ = false;
    bool toldFailing_ = false;
    std::shared_ptr<const WriteFailureHandler> writeFailureHandler_;
};

// The application's one settings store ("user defaults"). It starts in memory only; the shell
// attaches the build channel's settings file at start-up, before any controller reads it. Tests
// that never attach a file therefore never touch the user's settings.
SettingsStore& standardSettings();

} // namespace brevant
