#pragma once

#include <QString>
#include <cstdint>

namespace brevant::CueSheet {

// The frame rates the cue sheet prints timecode at, with the same cases and text forms as the
// application's timecode rate: hours wrap at 24, drop-frame labels use ";" before the frames.
class TimecodeRate {
public:
    enum Value : std::uint8_t { fps24 = 0, fps25 = 1, fps2997df = 2, fps30 = 3 };

    constexpr TimecodeRate(Value value = fps25) : value_(value) {}
    constexpr Value value() const { return value_; }

    double framesPerSecond() const;
    // "24 fps", "25 fps", "29.97 fps drop", "30 fps".
    QString label() const;
    // The frame showing at a time: negative and not-a-number count as 0; at most 2^40.
    std::int64_t frameNumber(double seconds) const;
    // "HH:MM:SS:FF" ("HH:MM:SS;FF" at drop-frame).
    QString string(double seconds) const;

    constexpr bool operator==(const TimecodeRate&) const = default;

private:
    Value value_;
};

} // namespace brevant::CueSheet
