#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Internal to the media layer: a file descriptor open for reading, shared by the decoders.

namespace brevant::media {

// An open descriptor of a regular file, closed when destroyed.
class MediaFile {
public:
    // Opens `path` for reading without following it into FIFOs, devices or folders (those are
    // refused before any read can block). Throws MediaError naming the file and the reason.
    static MediaFile open(const std::filesystem::path& path);

    MediaFile(MediaFile&& other) noexcept;
    MediaFile& operator=(MediaFile&& other) noexcept;
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;
    ~MediaFile();

    int descriptor() const { return fd_; }
    std::int64_t size() const { return size_; }
    const std::string& displayName() const { return name_; }

    // Reads up to `bytes` at `offset`, retrying after interruptions; -1 on a read error.
    std::int64_t readAt(void* into, std::int64_t bytes, std::int64_t offset) const;

private:
    MediaFile(int fd, std::int64_t size, std::string name) : fd_(fd), size_(size), name_(std::move(name)) {}
    int fd_ = -1;
    std::int64_t size_ = 0;
    std::string name_;
};

// "Cannot read "name": reason." – the one form of every reading failure.
std::string readFailure(const std::string& displayName, const std::string& reason);

} // namespace brevant::media
