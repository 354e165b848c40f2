/*
 * Gives the media tests a scratch folder and wrappers around command-line audio tools. A test
 * makes its files under a TemporaryFolder, may prepare them with run(), and can then compare them
 * with what ffmpeg decodes or ffprobe reports. The folder must outlive the use of its paths,
 * because its destructor deletes the contents.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/ShellQuote.h"

namespace brevant::testing {

// A fresh folder under the system's temporary folder, removed with its contents.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "brevant-media-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable string
        // and holds the real path afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        path_ = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        // The overload taking an error code doesn't report failures by throwing, which matters in
        // a destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the same folder a second time, while the other object still used it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs a shell command line built from fixed text and temporary paths; fails the test on error.
inline void run(const std::string& command)
{
    // The empty standard input keeps a command from waiting for the terminal. A failed ASSERT
    // leaves only this function, so the calling test goes on.
    ASSERT_EQ(std::system((command + " </dev/null").c_str()), 0) << command;
}

// Decodes with the ffmpeg command-line tool: planar float, one vector per channel.
inline std::vector<std::vector<float>> ffmpegDecode(const std::filesystem::path& file, int channels)
{
    const std::filesystem::path raw = file.string() + ".f32";
    std::system(
        ("ffmpeg -nostdin -v error -y -i " + quoted(file) + " -f f32le -acodec pcm_f32le " + quoted(raw)).c_str());
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> interleaved;
    float sample = 0;
    // A trailing partial sample ends the loop and is dropped.
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
        interleaved.push_back(sample);
    }
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < interleaved.size(); ++i) {
        // With two channels, samples 0, 1, 2, 3 go to planes 0, 1, 0, 1. The channel count must be
        // positive.
        planes[i % static_cast<std::size_t>(channels)].push_back(interleaved[i]);
    }
    std::filesystem::remove(raw);
    return planes;
}

// Returns key=value lines for the first audio stream, or an empty string when the pipe can't be
// opened.
inline std::string ffprobeStream(const std::filesystem::path& file)
{
    const std::string command =
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,channels,sample_rate "
        "-of default=noprint_wrappers=1 "
        + quoted(file);
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

} // namespace brevant::testing
