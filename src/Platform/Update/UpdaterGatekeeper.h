#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

enum class VersionOrder { ascending, same, descending };

// Orders two version texts: numeric parts as numbers (too long ones saturate), words between
// them compared word by word, and a pre-release ("2.0.0 beta 6") older than its release
// ("2.0.0"). Separators are ".", "-", "_", "+" and spaces.
VersionOrder compareVersions(std::string_view first, std::string_view second);

// Decides which version of a feed may be offered: only newer versions of the running major
// version.
struct UpdaterGatekeeper {
    // The first "."-separated part, dropping empty parts; the whole text when none remains.
    static std::string major(std::string_view version);

    // The index of the item to offer among `versions` (feed order), or none. Of equal newest
    // versions the earlier one wins.
    static std::optional<std::size_t> bestValidUpdate(const std::vector<std::string>& versions,
                                                      std::string_view runningVersion);
};

} // namespace brevant
