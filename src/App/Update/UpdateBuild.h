#pragma once

#include <string>

#include "Platform/Update/UpdateBackend.h"

namespace brevant {

// Fixed when the program is configured: BREVANT_UPDATE_FEED_URL, the PEM file named by
// BREVANT_UPDATE_PUBLIC_KEY, and BREVANT_INSTALL_KIND ("bundle" or "package"). The key is no
// secret; compiling it in keeps whoever can write the settings from choosing what is installed.
extern const char* const compiledUpdateFeedUrl;
extern const char* const compiledUpdateKeyPem;
extern const char* const compiledInstallKind;

// The update facts of this build, for a running version.
UpdateBuildFacts compiledUpdateFacts(const std::string& runningVersion);

} // namespace brevant
