#pragma once

#include <filesystem>

namespace brevant {

// The build channel (release or beta) and the folder in which it keeps its own files, so that a
// beta and a release build side by side never share recovery files, renders or logs.
struct BuildChannel {
    // Fixed when the program is built.
    static bool isBeta();
    // The application-support base followed by "Brevant", or "Brevant Beta" on the beta channel.
    // Not created here.
    static std::filesystem::path supportDirectory();
};

} // namespace brevant
