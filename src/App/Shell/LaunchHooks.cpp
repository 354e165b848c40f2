#include "App/Shell/LaunchHooks.h"

#include "App/Crash/CrashReporting.h"
#include "App/Build/BuildInfo.h"

namespace brevant {

void installCrashCapture(bool automatedRun)
{
    if (automatedRun)
        return;
    const BuildInfo& build = BuildInfo::current();
    CrashReporting::installAtLaunch(
        {CrashReporting::appName(), build.version, build.buildNumber, build.supportAddress});
    // What earlier runs left becomes reports, in the background.
    CrashReporting::fileAtLaunch();
}

} // namespace brevant
