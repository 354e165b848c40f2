#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Audio/Timecode/Ltc/LtcDecoder.h"

namespace brevant {

// Samples of one LTC channel on their way from the audio thread to the decoder: one writer,
// one reader, atomic counters, no lock. A block that finds no room is dropped whole and counted.
class LtcSampleRing {
public:
    struct Mark {
        std::int64_t count = 0;
        double arrived = 0; // capture time of the block's last sample (monotonic seconds)
    };

    // Both capacities are rounded up to powers of two.
    LtcSampleRing(std::size_t capacity = 65536, std::size_t markCapacity = 256);

    // Writer side: never allocates or waits. False when the block was dropped.
    bool write(const float* samples, std::size_t count, std::size_t stride, double arrived);

    // Reader side: calls `block(samples, mark)` for each waiting block in order, freeing its
    // room as soon as the call returns.
    template <typename Block>
    void read(Block&& block)
    {
        const auto wm = writtenMarks_.load(std::memory_order_acquire);
        auto rm = readMarks_.load(std::memory_order_relaxed);
        auto rs = readSamples_.load(std::memory_order_relaxed);
        for (; rm < wm; ++rm) {
            const Mark mark = marks_[rm & (marks_.size() - 1)];
            const auto n = static_cast<std::size_t>(mark.count);
            for (std::size_t i = 0; i < n; ++i)
                scratch_[i] = samples_[(rs + i) & (samples_.size() - 1)];
            block(std::span<const float>(scratch_.data(), n), mark);
            rs += n;
            readSamples_.store(rs, std::memory_order_release);
            readMarks_.store(rm + 1, std::memory_order_release);
        }
    }

    float peak() const { return peak_.load(std::memory_order_relaxed); }
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    std::size_t capacity() const { return samples_.size(); }
    std::size_t markCapacity() const { return marks_.size(); }

private:
    std::vector<float> samples_;
    std::vector<Mark> marks_;
    std::vector<float> scratch_;
    std::atomic<std::uint64_t> writtenSamples_{0};
    std::atomic<std::uint64_t> readSamples_{0};
    std::atomic<std::uint64_t> writtenMarks_{0};
    std::atomic<std::uint64_t> readMarks_{0};
    std::atomic<float> peak_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

// One channel's ring and decoder: drained readings carry the capture time of their last sample.
class LtcSampleSink {
public:
    struct Timed {
        TimecodeReading reading;
        double arrived = 0;
    };

    LtcSampleSink(double sampleRate, std::optional<TimecodeRate> forcedRate = std::nullopt);

    LtcSampleRing& ring() { return ring_; }
    std::vector<Timed> drain();

private:
    LtcSampleRing ring_;
    LtcDecoder decoder_;
    double sampleRate_;
    std::vector<LtcDecoder::Decoded> decoded_;
};

} // namespace brevant
