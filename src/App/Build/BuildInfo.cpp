/*
 * Holds the process's one build description, filled from the compiled values on first use.
 * ScopedBuildInfo swaps it and later puts the former one back, so nested scopes must end in
 * reverse order.
 */
#include "App/Build/BuildInfo.h"

#include "BuildInfoValues.h"

namespace brevant {
namespace {

BuildInfo& held()
{
    static BuildInfo info = BuildInfo::compiled();
    return info;
}

} // namespace

BuildInfo BuildInfo::compiled()
{
    BuildInfo info;
    info.channel = buildvalues::channel;
    info.version = buildvalues::version;
    info.buildNumber = buildvalues::buildNumber;
    info.installKind = buildvalues::installKind;
    info.demo = buildvalues::demo;
    info.supportAddress = buildvalues::supportAddress;
    info.feedAddress = buildvalues::feedAddress;
    info.demoAddress = buildvalues::demoAddress;
    return info;
}

const BuildInfo& BuildInfo::current()
{
    return held();
}

ScopedBuildInfo::ScopedBuildInfo(BuildInfo info) : previous_(held())
{
    // `previous_` has already copied the old values; a reference from current() now reads the new
    // ones.
    held() = std::move(info);
}

ScopedBuildInfo::~ScopedBuildInfo()
{
    held() = std::move(previous_);
}

} // namespace brevant
