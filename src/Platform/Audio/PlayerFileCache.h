#pragma once

// Decoded frames of one file for a player's reader thread. Internal to the audio graph.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Audio/AudioFileHandle.h"

namespace brevant {
class AudioFileReader;
}

namespace brevant::player {

// Decoded frames of one file around where the player reads, topped up ahead of the reads so
// that a slow disk has kLeadSeconds to answer.
class FileCache {
public:
    explicit FileCache(std::shared_ptr<const AudioFileHandle> handle);
    ~FileCache();
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    // Keeps the frames from `frame` on read beside the window, once prefetch() has read them.
    void pin(std::int64_t frame);

    const AudioFileHandle* handle() const { return handle_.get(); }
    int channels() const { return channels_; }

    // Copies n frames from `frame` into planes (channels() of them); silence where the file
    // cannot give them.
    void read(std::int64_t frame, std::int64_t n, float* const* dst, std::atomic<std::uint64_t>& failures);

    // Reads one chunk ahead of the last request, or of the pinned frames; false when nothing
    // was needed.
    bool prefetch(std::atomic<std::uint64_t>& failures);

private:
    float* plane(int c) { return data_.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(capacity_); }
    float* headPlane(int c)
    {
        return head_.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(headCapacity_);
    }
    void restartAt(std::int64_t frame)
    {
        start_ = frame;
        count_ = 0;
    }
    bool isFailing() const { return std::chrono::steady_clock::now() < retryAt_; }

    // Appends up to `frames` decoded frames to the window; false at the end or on a failure.
    bool fill(std::int64_t frames, std::atomic<std::uint64_t>& failures);
    // Decodes up to `frames` frames from `position` into `planes`; the frames read, 0 on a failure.
    std::int64_t decode(std::int64_t position, std::int64_t frames, float* const* planes,
                        std::atomic<std::uint64_t>& failures);

    std::shared_ptr<const AudioFileHandle> handle_;
    std::unique_ptr<AudioFileReader> reader_;
    const int channels_;
    const std::int64_t lead_;
    const std::int64_t capacity_;
    std::vector<float> data_;
    std::int64_t start_ = 0;
    std::int64_t count_ = 0;
    std::int64_t wanted_ = 0;
    std::chrono::steady_clock::time_point retryAt_{};
    // The pinned frames: headCount_ of them read from pinFrame_ (none while head_ is empty).
    const std::int64_t headCapacity_;
    std::vector<float> head_;
    std::int64_t pinFrame_ = 0;
    std::int64_t headCount_ = 0;
};

} // namespace brevant::player
