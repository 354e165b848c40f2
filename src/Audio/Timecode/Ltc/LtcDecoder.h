#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Audio/Timecode/Ltc/LtcWord.h"
#include "Audio/Timecode/Common/TimecodeReading.h"

namespace brevant {

// Turns the samples of one audio channel carrying LTC into readings: level gate with
// hysteresis, bit-cell tracking, biphase-mark decoding, frame sync, field checks and rate
// detection. A reading needs what real LTC always has and noise almost never: 80 steady bit
// cells ending in the sync word, fields in range, and a frame just before it, with no break
// between, whose label it follows (or repeats) at the same rate. So the first frame after
// silence, noise or a jump only arms the decoder; readings name the end of their frame.
class LtcDecoder {
public:
    struct Decoded {
        TimecodeReading reading;
        std::int64_t sampleIndex = 0; // within the buffer passed to feed()
        bool operator==(const Decoded&) const = default;
    };

    explicit LtcDecoder(double sampleRate, std::optional<TimecodeRate> forcedRate = std::nullopt);

    // Keeps its state from one call to the next; a frame may span any number of calls.
    std::vector<Decoded> feed(std::span<const float> samples);
    // The same, appending to `out` (which keeps its capacity between calls).
    void feed(std::span<const float> samples, std::vector<Decoded>& out);

    static TimecodeRate rate(double frameSamples, double sampleRate, bool drop, std::int64_t frames);

    double bitPeriod() const { return bitPeriod_; }
    float peak() const { return peak_; }

    // Louder samples count as this level, so one overload cannot hold the gate shut.
    static constexpr float maxLevel = 4.0f;

private:
    // A frame whose label is known: its position as a frame count at its detected rate.
    struct Anchor {
        std::int64_t frame = 0;
        TimecodeRate rate;
    };

    std::optional<TimecodeReading> push(bool bit, float cell, float halfSkew);
    // The bits so far belong to no frame: noise, a gap or a broken cell.
    void breakWord();
    bool cellsSteady(double frameSamples) const;
    double initialBitPeriod() const { return sampleRate_ / 2000.0; }

    double sampleRate_;
    std::optional<TimecodeRate> forcedRate_;
    double bitPeriod_;
    float lastLevel_ = 0;
    double samplesSinceTransition_ = 0;
    float peak_ = 0;
    bool pendingShort_ = false;
    double firstHalf_ = 0;
    LtcWord window_;
    int bitCount_ = 0;
    // Per bit of the window (a ring indexed by cellAt_): the cell's length in samples, and for
    // a 1 how far its two halves differ.
    std::array<float, 80> cells_{};
    std::array<float, 80> halfSkews_{};
    unsigned cellAt_ = 0;
    // The last frame, present only while the bits since its sync word belong to the next one.
    std::optional<Anchor> anchor_;
    // Samples since the last break or sync word, and the count after which the word is given
    // up: two frames at the slowest rate.
    double samplesInWord_ = 0;
    double relockSamples_;
    // Longer than any cell of LTC: without a level change for this long the gate is not hearing
    // the signal, and its peak falls quickly to meet it.
    double quietSamples_;
    double shortestFrame_;
    double longestFrame_;
};

} // namespace brevant
