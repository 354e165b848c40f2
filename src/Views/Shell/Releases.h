#pragma once

#include <string>
#include <vector>

namespace brevant {

// One entry of the release history, shown as written.
struct Release {
    std::string version;
    std::string date; // "yyyy-MM-dd"
    std::vector<std::string> highlights;
};

// Every release, newest first; built once.
const std::vector<Release>& releaseHistory();

} // namespace brevant
