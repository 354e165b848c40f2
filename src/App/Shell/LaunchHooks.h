#pragma once

namespace brevant {

// Where the launch installs crash capture (never in an automated run). Crash capture is built
// with its own part of the application; until it lands this does nothing.
void installCrashCapture(bool automatedRun);

// Where the launch checks once for updates. The update controller is built with its own part of
// the application; until it lands this does nothing.
void checkForUpdatesAtLaunch();

} // namespace brevant
