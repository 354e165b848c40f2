#pragma once

#include <string>

namespace brevant {

// What this build is, as CMake wrote it when the program was built. Tests replace it with
// ScopedBuildInfo; everything else reads current().
struct BuildInfo {
    std::string channel; // "release" or "beta"
    std::string version; // the short version shown to the operator, e.g. "2.0.0 beta 6"
    std::string buildNumber; // counted up by every released build
    std::string installKind; // "source" or "package"
    bool demo = false;
    std::string supportAddress;
    std::string feedAddress;
    std::string demoAddress; // always https

    bool isBeta() const { return channel == "beta"; }
    // "Brevant" or "Brevant Beta".
    std::string displayName() const { return isBeta() ? "Brevant Beta" : "Brevant"; }

    static BuildInfo compiled();
    static const BuildInfo& current();
};

// Replaces the build's values for as long as it lives; main thread only.
class ScopedBuildInfo {
public:
    explicit ScopedBuildInfo(BuildInfo info);
    ~ScopedBuildInfo();
    ScopedBuildInfo(const ScopedBuildInfo&) = delete;
    ScopedBuildInfo& operator=(const ScopedBuildInfo&) = delete;

private:
    BuildInfo previous_;
};

} // namespace brevant
