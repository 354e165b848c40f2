#pragma once

namespace brevant {

// Installs crash capture (never in an automated run) and files what earlier runs left.
void installCrashCapture(bool automatedRun);

} // namespace brevant
