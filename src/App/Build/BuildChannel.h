#pragma once

#include <filesystem>

namespace brevant {

// The build channel (release or beta) and the folder in which it keeps its own files, so that a
// beta and a release build side by side never share recovery files, renders or logs.
struct BuildChannel {
    // The build's channel is exactly "beta" (BuildInfo).
    static bool isBeta();
    // "Brevant", or "Brevant Beta" on the beta channel.
    static const char* folderName();
    // The application-support base followed by the folder name. Not created here.
    static std::filesystem::path supportDirectory();
    // The caches base followed by the folder name; below the home folder when the system names
    // none. Not created here.
    static std::filesystem::path cachesDirectory();
};

} // namespace brevant
