#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Models/Show/Show.h"

namespace brevant {

// One background copy of a project save: gathers a snapshot of the show into the project on a
// thread of its own. The thread touches only its snapshot, the file system and the output; the
// main thread reads the output after `wait()`.
class MediaCopyJob {
public:
    struct Output {
        Show show;
        std::vector<std::string> skipped;
        std::vector<std::string> skipReasons;
    };
    using OnCopy = std::function<void(const std::filesystem::path&)>;

    MediaCopyJob(Show show, std::filesystem::path folder, std::filesystem::path fileURL);
    ~MediaCopyJob();
    MediaCopyJob(const MediaCopyJob&) = delete;
    MediaCopyJob& operator=(const MediaCopyJob&) = delete;

    // Starts the copy; `finished` is called on the copying thread once the output is complete.
    void start(OnCopy onCopy, std::function<void()> finished);
    // Blocks until the copy has ended; at once when it already has.
    void wait();
    // Only after wait().
    const Output& output() const { return output_; }

    const Show original;
    const std::filesystem::path folder;
    const std::filesystem::path fileURL;
    std::vector<std::function<void(bool)>> completions;

private:
    Output output_;
    std::thread thread_;
};

} // namespace brevant
