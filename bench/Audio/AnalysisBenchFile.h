/*
 * Synthesizes the audio on the first call to fiveMinuteStereoFile() and hands each caller the same
 * path. The function's static object does the work: its constructor mixes and writes the file, its
 * destructor deletes it.
 */
#pragma once

// A five-minute stereo 48 kHz float WAV (drums over pink noise), written once per process and
// removed when the process ends.

#include <filesystem>
#include <unistd.h>

#include "Audio/Analysis/TestSignals.h"

namespace brevant::bench {

class FiveMinuteStereoFile {
public:
    // The process id in the name keeps two bench processes from writing to the same file.
    FiveMinuteStereoFile()
        : path_(std::filesystem::temp_directory_path() / ("brevant-bench-" + std::to_string(::getpid()) + ".wav"))
    {
        const double rate = 48000, seconds = 300;
        auto left = testing::drumTrack(124, seconds, rate, 0.5);
        auto right = left;
        const auto noiseL = testing::pinkNoise(0.05, seconds, rate, 1);
        const auto noiseR = testing::pinkNoise(0.05, seconds, rate, 2);
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] += noiseL[i];
            right[i] += noiseR[i];
        }
        testing::writeWav(path_, {left, right}, static_cast<int>(rate));
    }
    ~FiveMinuteStereoFile()
    {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing, as an exception
        // leaving a destructor would end the process.
        std::filesystem::remove(path_, ignored);
    }
    // A copy would delete the file while the other object still hands out its path.
    FiveMinuteStereoFile(const FiveMinuteStereoFile&) = delete;
    FiveMinuteStereoFile& operator=(const FiveMinuteStereoFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline const std::filesystem::path& fiveMinuteStereoFile()
{
    static const FiveMinuteStereoFile file;
    return file.path();
}

} // namespace brevant::bench
