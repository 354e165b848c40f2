/*
 * Folds a bus's audio to the tap's width in chunks of up to 1024 frames, raises the per-channel
 * peaks and, when there is a callback, copies the chunk into a single-writer, single-reader ring.
 * The delivery thread drains that ring one whole buffer at a time and sleeps while less than a
 * buffer waits. Silence takes the same road to the ring but skips the peaks. Both ingest calls
 * share the fold planes and the write position, so they must come from one thread at a time.
 */
#include "Platform/Audio/MeterTap.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {
constexpr int kFoldChunk = 1024;
}

// The ring holds at least eight buffers and never less than 16384 frames: 1024-frame buffers get
// 16384, 4096-frame ones get 32768. The planes in folded_ point into foldScratch_, which must
// therefore never be resized.
MeterTap::MeterTap(AudioFormat format, int bufferFrames, Callback callback)
    : format_(format), bufferFrames_(std::max(1, bufferFrames)), callback_(std::move(callback)),
      ringFrames_(std::max<std::int64_t>(8 * static_cast<std::int64_t>(bufferFrames_), 16384)),
      ring_(static_cast<std::size_t>(ringFrames_ * std::max(1, format.channelCount)), 0.0f),
      foldScratch_(static_cast<std::size_t>(kFoldChunk * kMaxGraphChannels), 0.0f)
{
    for (auto& peak : peaks_)
        peak.store(0.0f, std::memory_order_relaxed);
    for (int c = 0; c < kMaxGraphChannels; ++c)
        folded_[static_cast<std::size_t>(c)] = foldScratch_.data() + static_cast<std::size_t>(c) * kFoldChunk;
    if (callback_)
        thread_ = std::thread([this] { deliver(); });
}

MeterTap::~MeterTap()
{
    // The flag is set before the post, so a thread woken by it sees the stop. The callback must
    // not destroy its own tap, because a thread cannot join itself.
    running_.store(false);
    ready_.post();
    if (thread_.joinable())
        thread_.join();
}

std::array<float, kMaxGraphChannels> MeterTap::takePeaks() noexcept
{
    std::array<float, kMaxGraphChannels> result{};
    for (std::size_t c = 0; c < result.size(); ++c)
        result[c] = peaks_[c].exchange(0.0f, std::memory_order_relaxed);
    return result;
}

void MeterTap::ingest(const float* const* planes, int channels, int frames) noexcept
{
    const int width = format_.channelCount;
    for (int offset = 0; offset < frames; offset += kFoldChunk) {
        const int n = std::min(kFoldChunk, frames - offset);
        const float* shifted[kMaxGraphChannels] = {};
        for (int c = 0; c < channels && c < kMaxGraphChannels; ++c)
            shifted[c] = planes[c] + offset;
        foldChannels(shifted, std::min(channels, kMaxGraphChannels), folded_.data(), width, n, 1.0f, false);
        // The planes hold audio again, so the next silence has to zero them.
        foldedSilent_ = 0;

        for (int c = 0; c < width; ++c) {
            float peak = 0.0f;
            const float* x = folded_[static_cast<std::size_t>(c)];
            // A sample that is not a number fails the comparison inside max and leaves the peak as
            // it was.
            for (int i = 0; i < n; ++i)
                peak = std::max(peak, std::fabs(x[i]));
            auto& slot = peaks_[static_cast<std::size_t>(c)];
            float seen = slot.load(std::memory_order_relaxed);
            // If takePeaks() resets the slot in between, the exchange fails, reloads `seen` and
            // tries again, so this peak counts towards the next reading.
            while (peak > seen && !slot.compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {}
        }

        store(folded_.data(), n);
    }
}

[[gnu::hot]] void MeterTap::ingestSilence(int frames) noexcept
{
    // The listener of a bus at rest goes on hearing it, silent; its peaks need nothing. A tap kept
    // for its peaks alone has nobody to hear the silence.
    if (!callback_)
        return;
    for (int offset = 0; offset < frames; offset += kFoldChunk) {
        const int n = std::min(kFoldChunk, frames - offset);
        // Zeroed once for a whole rest, not every cycle of it.
        if (foldedSilent_ < n) {
            for (int c = 0; c < format_.channelCount; ++c)
                std::fill_n(folded_[static_cast<std::size_t>(c)], n, 0.0f);
            foldedSilent_ = n;
        }
        store(folded_.data(), n);
    }
}

void MeterTap::store(const float* const* planes, int n) noexcept
{
    if (!callback_)
        return;
    const std::int64_t written = written_.load(std::memory_order_relaxed);
    const std::int64_t free = ringFrames_ - (written - read_.load(std::memory_order_acquire));
    // A chunk that does not fit is dropped whole, leaving the write position and the unread audio
    // untouched.
    if (free < n) {
        dropped_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        return;
    }
    // The ring wraps at most once in a chunk: two straight copies, no division per sample.
    const auto at = static_cast<std::size_t>(written % ringFrames_);
    // With 16384 ring frames, a write position of 16000 and n = 1024, 384 frames go to the end and
    // 640 to the start.
    const std::size_t first = std::min(static_cast<std::size_t>(n), static_cast<std::size_t>(ringFrames_) - at);
    for (int c = 0; c < format_.channelCount; ++c) {
        float* plane = ring_.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(ringFrames_);
        const float* x = planes[c];
        std::copy_n(x, first, plane + at);
        std::copy_n(x + first, static_cast<std::size_t>(n) - first, plane);
    }
    // The release makes the samples visible before the count that announces them.
    written_.store(written + n, std::memory_order_release);
    // Only a whole buffer is worth a wake-up.
    if (written + n - read_.load(std::memory_order_acquire) >= bufferFrames_)
        ready_.post();
}

std::int64_t MeterTap::available() const noexcept
{
    return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
}

void MeterTap::deliver()
{
    PcmBuffer buffer(AudioFormat{format_.sampleRate > 0 ? format_.sampleRate : 48000.0, format_.channelCount},
                     bufferFrames_);
    for (;;) {
        // Cleared before looking: audio written from here on posts again.
        ready_.clear();
        // Tested before each buffer, so a stop discards whatever still waits in the ring.
        if (!running_.load())
            return;
        if (available() < bufferFrames_) {
            ready_.wait();
            wakeups_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        const std::int64_t read = read_.load(std::memory_order_relaxed);
        for (int c = 0; c < format_.channelCount; ++c) {
            const float* plane = ring_.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(ringFrames_);
            float* dst = buffer.channel(c);
            for (int i = 0; i < bufferFrames_; ++i)
                dst[i] = plane[(read + i) % ringFrames_];
        }
        // Freed only after the copy, or the real-time thread could overwrite frames still being
        // read; a slow callback then holds up no ring space of its own buffer.
        read_.store(read + bufferFrames_, std::memory_order_release);
        buffer.setFrameLength(bufferFrames_);
        try {
            callback_(buffer);
        } catch (...) {
            // A failing listener must not end the delivery of the others' meters.
        }
    }
}

} // namespace brevant
