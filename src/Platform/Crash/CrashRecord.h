#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// A pending crash record as read back at a later launch. Records are untrusted input: a damaged
// or cut one gives what could be read, never an error.
struct CrashRecord {
    std::map<std::string, std::string> header; // "app", "version", "os", "pid", ...
    bool crashed = false; // a crash part is present
    std::optional<std::int64_t> signal;
    std::optional<std::int64_t> code;
    std::optional<std::uint64_t> address;
    std::optional<std::int64_t> sender;
    std::optional<std::int64_t> time; // seconds since 1970, UTC
    std::vector<std::uint64_t> frames; // frame 0 is the faulting instruction
    std::string maps; // the process's memory map at the crash
    std::optional<std::string> exceptionType;
    std::optional<std::string> exceptionWhat;

    static CrashRecord parse(std::string_view bytes);
};

// The GNU build-id of an ELF file as lower-case hex, empty when there is none or the file cannot
// be read.
std::string elfBuildId(const std::filesystem::path& file);

// "SEGV_MAPERR at 0x0", "sent by pid 4711", ...
std::string terminationReason(std::int64_t signal, std::int64_t code, std::uint64_t address,
                              std::optional<std::int64_t> sender);

// The crash diagnostic of a record in the JSON shape the report pipeline reads: metadata under
// "diagnosticMetaData", the crashed thread under "callStackTree". `buildIdOf` reads a binary's
// build-id (tests pass their own).
nlohmann::json crashDiagnostic(const CrashRecord& record,
                               const std::function<std::string(const std::string&)>& buildIdOf = elfBuildId);

// A record file of a process that has ended, held under its lock while it is filed. Records
// whose lock is taken belong to a running process and are left alone.
class PendingCrashRecord {
public:
    ~PendingCrashRecord();
    PendingCrashRecord(PendingCrashRecord&&) noexcept;
    PendingCrashRecord& operator=(PendingCrashRecord&&) = delete;
    PendingCrashRecord(const PendingCrashRecord&) = delete;

    // Every record in `folder` whose lock can be taken, oldest name first.
    static std::vector<PendingCrashRecord> claimAll(const std::filesystem::path& folder);

    const std::filesystem::path& path() const { return path_; }
    const std::string& bytes() const { return bytes_; }
    std::filesystem::file_time_type modified() const { return modified_; }
    // Deletes the record (while still holding its lock).
    void remove();

private:
    PendingCrashRecord(std::filesystem::path path, int fd, std::string bytes, std::filesystem::file_time_type modified);

    std::filesystem::path path_;
    int fd_ = -1;
    std::string bytes_;
    std::filesystem::file_time_type modified_;
};

} // namespace brevant

namespace brevant {

// Files every claimable record of `folder` as a report in the same folder and deletes each
// record once its report exists; a record without a crash part is deleted without a report.
// Returns the number of records handled.
std::size_t filePendingCrashRecords(const std::filesystem::path& folder, const std::string& appName,
                                    const std::function<std::string(const std::string&)>& buildIdOf = elfBuildId);

} // namespace brevant
