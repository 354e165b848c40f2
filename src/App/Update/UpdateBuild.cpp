/*
 * Gathers the running version and the install kind, feed URL and key fixed at configure time.
 */
#include "App/Update/UpdateBuild.h"

namespace brevant {

UpdateBuildFacts compiledUpdateFacts(const std::string& runningVersion)
{
    return {runningVersion, compiledInstallKind, compiledUpdateFeedUrl, compiledUpdateKeyPem};
}

} // namespace brevant
