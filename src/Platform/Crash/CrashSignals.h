#pragma once

#include <filesystem>
#include <string>

namespace brevant {

// What a crash record's header says about the running build, filled by the caller (the shell
// fills it from the build information) so that this layer depends on nothing of the application.
struct CrashBuildFacts {
    std::string appName; // "Brevant" or "Brevant Beta"
    std::string appVersion; // "1.4.2"
    std::string buildVersion; // "142"
    std::string supportAddress; // where reports are mailed; not written to the record
};

// Crash capture. install() opens "<folder>/.pending-<pid>.rec" (0600, close-on-exec) and holds
// an exclusive lock on it for the life of the process, writes a header about the build and the
// machine, and installs handlers for the fatal signals on an alternate stack. A crashing
// signal appends what happened and re-raises it, so the process still dies by that signal; an
// uncaught exception records its type and what() and aborts. A clean exit removes the record.
// The record is filed as a report at the next launch (CrashRecord, CrashReports).
//
// The handlers make async-signal-safe calls only: no allocation, lock, stdio, Qt or logging.
class CrashSignals {
public:
    // Returns false (and installs nothing) when the record cannot be created. Call once, from
    // the main thread, before other threads start. A second call does nothing.
    static bool install(const std::filesystem::path& folder, const CrashBuildFacts& facts);

    // The record of this process, empty when not installed.
    static std::filesystem::path recordPath();

    // Removes the record and stops capturing: the process ends normally from here on. Also
    // runs on exit() and on a return from main().
    static void removeRecordOnCleanExit();

    // The record file name prefix and suffix, shared with the reader.
    static constexpr const char* recordPrefix = ".pending-";
    static constexpr const char* recordSuffix = ".rec";
};

} // namespace brevant
