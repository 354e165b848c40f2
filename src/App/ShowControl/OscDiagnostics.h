#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brevant {

class SerialQueue;

// The OSC diagnostics log: one line per record, "<UTC ISO 8601 time> <message>", appended to
// "Logs/osc.log" under the support folder on a queue of its own and also sent to the log
// category "com.quorvanellis.brevant.osc". Before a write the file is rotated to "osc.log.1"
// when it is already larger than 512,000 bytes. Control characters in a message are escaped, so
// one record is always one line. The log never reports its own failures.
class OSCDiagnostics {
public:
    static constexpr std::uintmax_t sizeCap = 512000;

    // Writes under `supportDirectory`/Logs; none: to the log category only.
    explicit OSCDiagnostics(std::optional<std::filesystem::path> supportDirectory);
    ~OSCDiagnostics();
    OSCDiagnostics(const OSCDiagnostics&) = delete;
    OSCDiagnostics& operator=(const OSCDiagnostics&) = delete;

    // The application's log, under the build channel's support folder.
    static OSCDiagnostics& shared();

    // Returns at once; the file write happens later on the log's queue.
    void record(const std::string& message);
    // Waits until every record made so far is in the file.
    void flush();

    const std::optional<std::filesystem::path>& fileURL() const { return file_; }
    // Told each message as recorded, on the caller's thread (for tests and the settings page).
    std::function<void(const std::string&)> observer;

    // CR, LF and other control characters as \r, \n, \xNN (C1 and line separators as \uNNNN).
    static std::string escaped(const std::string& message);

private:
    void write(const std::string& line) const;

    std::optional<std::filesystem::path> file_;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace brevant
