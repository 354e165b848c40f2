#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <string>

#include "App/Support/Prompter.h"
#include "Platform/Crash/CrashSignals.h"

namespace brevant {

// What the application does with crashes: capture at launch, filing at the next launch, and the
// operator's commands to mail or show the reports. Reports live in the build channel's
// application-support folder under "CrashReports".
struct CrashReporting {
    // "Brevant", or "Brevant Beta" on the beta channel.
    static std::string appName();
    static std::filesystem::path folder();

    // At launch, after the single-instance check: installs crash capture, except in automated
    // runs. Returns whether capture is on.
    static bool installAtLaunch(const CrashBuildFacts& facts);

    // At launch: files the records that earlier runs left, on the crash-reports queue at low
    // priority. Returns at once; `done` (optional) runs on that queue afterwards.
    static void fileAtLaunch(std::function<void()> done = {});

    // Mails the newest report through the desktop's mail composer ("xdg-email"); when that
    // cannot run, shows the report in the file manager and opens a "mailto:" message naming
    // it, and when that cannot open either, tells the operator where the report is and whom to
    // send it to. Without reports, says so. `finished` (optional) runs on the main thread when the
    // attempt is over.
    static void sendNewest(Prompter& prompter, const std::string& supportAddress, std::function<void()> finished = {});

    // Shows the newest report selected in the file manager, or the (created) folder when there
    // is none.
    static void reveal();

    // Shows `file` selected in the file manager over D-Bus, else opens its folder; false when
    // neither could be done.
    static bool showInFileManager(const std::filesystem::path& file);
};

} // namespace brevant
