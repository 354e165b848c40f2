/*
 * Queues audio blocks for the LTC decoder and dates what it finds. write() stores a block's
 * samples plus one mark holding its length and arrival time; drain() feeds waiting blocks to the
 * decoder in order and counts back from each mark.
 */
#include "Audio/Timecode/Ltc/LtcSampleRing.h"

#include <bit>
#include <cmath>

namespace brevant {

LtcSampleRing::LtcSampleRing(std::size_t capacity, std::size_t markCapacity)
    : samples_(std::bit_ceil(std::max<std::size_t>(capacity, 1)), 0.0f),
      marks_(std::bit_ceil(std::max<std::size_t>(markCapacity, 1))), scratch_(samples_.size(), 0.0f)
{}

bool LtcSampleRing::write(const float* samples, std::size_t count, std::size_t stride, double arrived)
{
    const auto w = writtenSamples_.load(std::memory_order_relaxed);
    const auto r = readSamples_.load(std::memory_order_acquire);
    const auto wm = writtenMarks_.load(std::memory_order_relaxed);
    const auto rm = readMarks_.load(std::memory_order_acquire);
    if (count == 0)
        return true;
    // The counters only grow and are masked on access, so w - r is the fill level. Many tiny
    // blocks can use up the marks first.
    if (samples_.size() - (w - r) < count || wm - rm >= marks_.size()) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    float largest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float s = samples[i * stride];
        samples_[(w + i) & (samples_.size() - 1)] = s;
        largest = std::max(largest, std::fabs(s));
    }
    marks_[wm & (marks_.size() - 1)] = Mark{static_cast<std::int64_t>(count), arrived};
    writtenSamples_.store(w + count, std::memory_order_release);
    // Must follow the copies above: the reader's acquire of this counter makes samples and mark
    // visible.
    writtenMarks_.store(wm + 1, std::memory_order_release);
    peak_.store(largest, std::memory_order_relaxed);
    return true;
}

LtcSampleSink::LtcSampleSink(double sampleRate, std::optional<TimecodeRate> forcedRate)
    : decoder_(sampleRate, forcedRate), sampleRate_(sampleRate)
{}

std::vector<LtcSampleSink::Timed> LtcSampleSink::drain()
{
    std::vector<Timed> out;
    ring_.read([&](std::span<const float> block, const LtcSampleRing::Mark& mark) {
        decoded_.clear();
        decoder_.feed(block, decoded_);
        // Index 240 of a 480-sample block at 48 kHz lies 5 ms before arrived.
        for (const auto& d : decoded_)
            out.push_back({d.reading, mark.arrived - static_cast<double>(mark.count - d.sampleIndex) / sampleRate_});
    });
    return out;
}

} // namespace brevant
