#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// Plain-text crash reports in one folder: built from crash diagnostics, named by the crash time
// and a digest so that the same diagnostic is written once, and pruned to the newest 50.
struct CrashReports {
    struct Frame {
        std::string binaryName;
        std::string binaryUUID;
        std::uint64_t address = 0;
        std::uint64_t offset = 0; // into the binary; the load address is address - offset
        bool operator==(const Frame&) const = default;
    };
    struct Thread {
        bool crashed = false;
        std::vector<Frame> frames;
        bool operator==(const Thread&) const = default;
    };
    struct Report {
        std::string appName;
        std::string appVersion;
        std::string buildVersion;
        std::string osVersion;
        std::string architecture;
        std::string deviceType;
        std::optional<std::int32_t> processID;
        std::chrono::system_clock::time_point date;
        std::optional<std::int64_t> exceptionType;
        std::optional<std::int64_t> exceptionCode;
        std::optional<std::int64_t> signal;
        std::optional<std::string> terminationReason;
        std::optional<std::string> memoryRegionInfo;
        std::optional<std::string> objCExceptionName;
        std::optional<std::string> objCExceptionMessage;
        std::string callStackTree;
        std::string rawJSON;
        bool operator==(const Report&) const = default;

        // From one crash diagnostic (the JSON shape crashDiagnostic() writes) and the time of
        // the payload that carried it.
        static Report fromDiagnostic(const nlohmann::json& diagnostic, std::chrono::system_clock::time_point date,
                                     std::string appName);
    };
    // Crash diagnostics that arrived together, with the time they were collected.
    struct Payload {
        std::chrono::system_clock::time_point endTime;
        std::vector<nlohmann::json> crashDiagnostics;
    };

    static constexpr int keep = 50;

    // Writes a report per crash diagnostic that has no file yet, then prunes. Returns, per
    // payload, whether every one of its reports now exists as a file (the caller may then drop
    // its source). A batch without diagnostics creates and prunes nothing. File-system failures
    // are ignored; a report that could not be written is tried again on the next filing.
    static std::vector<bool> file(const std::filesystem::path& folder, const std::vector<Payload>& payloads,
                                  const std::string& appName);

    // Report files, newest first; empty when the folder is missing or unreadable.
    static std::vector<std::filesystem::path> reportURLs(const std::filesystem::path& folder);

    static std::string format(const Report& report);
    static std::string fileName(const Report& report);
    static std::vector<Thread> threads(std::string_view callStackTree);
    static std::optional<Frame> frame(const nlohmann::json& object);
    static std::vector<Frame> binaryImages(const std::vector<Thread>& threads);
    static std::vector<std::string> namesToPrune(std::vector<std::string> names, int keep);
    static std::string exceptionTypeName(std::int64_t type);
    static std::string signalName(std::int64_t signal);

    // Mail texts for sending a report.
    static std::string mailSubject(std::string_view reportName, std::string_view appName);
    static std::string mailBody(std::string_view appName);
    static std::string noReportsText(std::string_view appName);
};

} // namespace brevant
