/*
 * Fixes the channel at compile time through BREVANT_BETA_CHANNEL and derives the support folder's
 * name from it.
 */
#include "App/BuildChannel.h"

#include "Platform/Core/StandardFolders.h"

namespace brevant {

bool BuildChannel::isBeta()
{
#ifdef BREVANT_BETA_CHANNEL
    return true;
#else
    return false;
#endif
}

std::filesystem::path BuildChannel::supportDirectory()
{
    return applicationSupportBase() / (isBeta() ? "Brevant Beta" : "Brevant");
}

} // namespace brevant
