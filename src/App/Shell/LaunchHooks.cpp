#include "App/Shell/LaunchHooks.h"

namespace brevant {

void installCrashCapture(bool automatedRun)
{
    if (automatedRun)
        return;
}

void checkForUpdatesAtLaunch() {}

} // namespace brevant
