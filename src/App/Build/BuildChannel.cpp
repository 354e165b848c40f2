/*
 * Turns the channel of the current build info into a folder name and joins it to the support and
 * caches bases. Nothing is kept, so a replaced build info shows in the next call.
 */
#include "App/Build/BuildChannel.h"

#include "App/Build/BuildInfo.h"
#include "Platform/Core/StandardFolders.h"

namespace brevant {

bool BuildChannel::isBeta()
{
    return BuildInfo::current().isBeta();
}

const char* BuildChannel::folderName()
{
    return isBeta() ? "Brevant Beta" : "Brevant";
}

std::filesystem::path BuildChannel::supportDirectory()
{
    return applicationSupportBase() / folderName();
}

std::filesystem::path BuildChannel::cachesDirectory()
{
    return cachesBase() / folderName();
}

} // namespace brevant
