#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brevant {

// What the show reads of an audio file before it plays it; nothing here throws.
struct AudioFileFacts {
    // Seconds; 0 when the file cannot be read as audio.
    static double duration(const std::filesystem::path& file);
    // The file's channel count (at least 1); 2 when it cannot be read.
    static std::int64_t channelCount(const std::filesystem::path& file);
    // The name patterns of the audio files open panels offer ("*.wav", ...).
    static std::vector<std::string> patterns();
};

} // namespace brevant
