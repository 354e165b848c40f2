/*
 * Keeps planar decoded audio of one file in two stores: a window that follows the reads, and a
 * small pinned head that stays put. A read copies from whichever store holds the frame and decodes
 * on the spot only when neither does, while prefetch() moves the decoding ahead of time, one chunk
 * per call. The two meet in wanted_, the end of the last read, from which the lead is measured.
 * Both stores decode through one file reader, and a failure there halts decoding for both until
 * retryAt_.
 */
#include "Platform/Audio/PlayerFileCache.h"

#include <algorithm>
#include <cmath>

#include "Platform/Audio/PlayerCore.h"
#include "Platform/Media/AudioFile.h"

namespace brevant::player {
namespace {

constexpr std::int64_t kReadChunk = 8192;

} // namespace

// At 48000 Hz the lead is 36000 frames, the window holds 36000 + 2 * 8192 = 52384 and the head
// 4800. Members initialise in declaration order, so lead_, capacity_ and channels_ must stay
// declared before data_.
FileCache::FileCache(std::shared_ptr<const AudioFileHandle> handle)
    : handle_(std::move(handle)), channels_(std::max(1, handle_->processingFormat().channelCount)),
      lead_(static_cast<std::int64_t>(std::ceil(kLeadSeconds * std::max(1.0, handle_->processingFormat().sampleRate)))),
      capacity_(lead_ + 2 * kReadChunk),
      data_(static_cast<std::size_t>(channels_) * static_cast<std::size_t>(capacity_), 0.0f),
      headCapacity_(
          static_cast<std::int64_t>(std::ceil(kPinnedSeconds * std::max(1.0, handle_->processingFormat().sampleRate))))
{}

// Defined here because the header only forward-declares AudioFileReader, and unique_ptr needs the
// complete type to delete it.
FileCache::~FileCache() = default;

void FileCache::pin(std::int64_t frame)
{
    // The empty test lets a first pin at frame 0 through, since pinFrame_ starts at 0 too.
    if (frame == pinFrame_ && !head_.empty())
        return;
    head_.assign(static_cast<std::size_t>(channels_) * static_cast<std::size_t>(headCapacity_), 0.0f);
    pinFrame_ = frame;
    headCount_ = 0;
}

void FileCache::read(std::int64_t frame, std::int64_t n, float* const* dst, std::atomic<std::uint64_t>& failures)
{
    std::int64_t done = 0;
    while (done < n) {
        const std::int64_t at = frame + done;
        // The window wins where both hold the frame. Serving from the head leaves the window where
        // it is.
        if (at >= pinFrame_ && at < pinFrame_ + headCount_ && (at < start_ || at >= start_ + count_)) {
            const std::int64_t k = std::min(n - done, pinFrame_ + headCount_ - at);
            for (int c = 0; c < channels_; ++c)
                std::copy_n(headPlane(c) + (at - pinFrame_), k, dst[c] + done);
            done += k;
            continue;
        }
        if (at < start_ || at >= start_ + count_) {
            // Appends only if the read directly continues the window and its next piece still
            // fits; otherwise the window is emptied and begins again at this frame.
            if (!(at == start_ + count_ && count_ + std::min(n - done, kReadChunk) <= capacity_))
                restartAt(at);
            // Success adds at least one frame, so the loop always advances; on failure or at the
            // file's end the rest becomes silence below.
            if (!fill(std::min(kReadChunk, capacity_ - count_), failures))
                break;
            continue;
        }
        const std::int64_t k = std::min(n - done, start_ + count_ - at);
        for (int c = 0; c < channels_; ++c)
            std::copy_n(plane(c) + (at - start_), k, dst[c] + done);
        done += k;
    }
    for (int c = 0; c < channels_; ++c)
        std::fill(dst[c] + done, dst[c] + n, 0.0f);
    wanted_ = frame + n;
}

bool FileCache::prefetch(std::atomic<std::uint64_t>& failures)
{
    const std::int64_t headTarget = std::min(headCapacity_, handle_->length() - pinFrame_);
    if (!head_.empty() && headCount_ < headTarget && !isFailing()) {
        float* planes[64] = {};
        for (int c = 0; c < std::min(channels_, 64); ++c)
            planes[c] = headPlane(c) + headCount_;
        const std::int64_t got =
            decode(pinFrame_ + headCount_, std::min(kReadChunk, headTarget - headCount_), planes, failures);
        headCount_ += got;
        return got > 0;
    }
    const std::int64_t target = std::min(handle_->length(), wanted_ + lead_);
    // With wanted_ outside the window, topping up would extend the wrong stretch of the file.
    if (isFailing() || wanted_ < start_ || wanted_ > start_ + count_ || start_ + count_ >= target)
        return false;
    // Frames before wanted_ make way. With start_ 0, count_ 49152 and wanted_ 14000, the window
    // becomes 14000 and 35152, and the fill then asks for the 848 frames missing up to 50000.
    if (capacity_ - count_ < kReadChunk) {
        const std::int64_t drop = wanted_ - start_;
        if (drop <= 0)
            return false;
        for (int c = 0; c < channels_; ++c)
            std::copy(plane(c) + drop, plane(c) + count_, plane(c));
        start_ += drop;
        count_ -= drop;
    }
    return fill(std::min({kReadChunk, capacity_ - count_, target - (start_ + count_)}), failures);
}

bool FileCache::fill(std::int64_t frames, std::atomic<std::uint64_t>& failures)
{
    if (isFailing() || frames <= 0 || start_ + count_ >= handle_->length())
        return false;
    float* planes[64] = {};
    for (int c = 0; c < std::min(channels_, 64); ++c)
        planes[c] = plane(c) + count_;
    const std::int64_t got = decode(start_ + count_, frames, planes, failures);
    count_ += got;
    return got > 0;
}

std::int64_t FileCache::decode(std::int64_t position, std::int64_t frames, float* const* planes,
                               std::atomic<std::uint64_t>& failures)
{
    if (frames <= 0)
        return 0;
    try {
        if (!reader_)
            reader_ = AudioFileReader::open(handle_->path());
        if (reader_->processingFormat().channelCount != channels_
            || reader_->processingFormat().sampleRate != handle_->processingFormat().sampleRate)
            throw MediaError("the file changed on disk");
        // Consecutive chunks need no seek; switching between head and window does.
        if (reader_->framePosition() != position)
            reader_->setFramePosition(position);
        // The callers' plane arrays hold 64 pointers, so this must come before the read.
        if (channels_ > 64)
            throw MediaError("too many channels");
        const std::int64_t got = reader_->read(planes, frames);
        if (got <= 0) // short of the length it had when it was queued: cut or replaced
            throw MediaError("the file ended early");
        return got;
    } catch (const std::exception&) {
        // Silence for now; a disk that hiccuped gets another chance a little later.
        reader_.reset();
        // Until then fill() and prefetch() return early, so failures counts attempts, not every
        // read that went silent.
        retryAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        failures.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
}

} // namespace brevant::player
