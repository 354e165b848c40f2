#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevant {

// A timecode label: hours, minutes, seconds, frames.
struct TimecodeLabel {
    std::int64_t h = 0;
    std::int64_t m = 0;
    std::int64_t s = 0;
    std::int64_t f = 0;
    bool operator==(const TimecodeLabel&) const = default;
};

// The frame rates of SMPTE timecode. The case index is the MIDI timecode rate code.
// Positions are seconds since 00:00:00:00; all members are pure and locale-free.
class TimecodeRate {
public:
    enum Value : std::uint8_t { fps24 = 0, fps25 = 1, fps2997df = 2, fps30 = 3 };

    constexpr TimecodeRate(Value value = fps25) : value_(value) {}
    constexpr Value value() const { return value_; }
    constexpr int index() const { return static_cast<int>(value_); }
    static constexpr std::array<Value, 4> allCases{fps24, fps25, fps2997df, fps30};

    // The stored name ("fps24", ...); fromRawValue accepts exactly those four texts.
    std::string_view rawValue() const;
    static std::optional<TimecodeRate> fromRawValue(std::string_view name);
    static std::optional<TimecodeRate> fromIndex(int index);
    std::string_view label() const;

    double framesPerSecond() const;
    // framesPerSecond rounded: frame labels per timecode second.
    std::int64_t nominalFramesPerSecond() const;
    bool isDropFrame() const { return value_ == fps2997df; }

    // The frame showing at a time: negative and not-a-number count as 0; at most 2^40.
    std::int64_t frameNumber(double seconds) const;
    TimecodeLabel components(std::int64_t frame) const;
    std::string string(double seconds) const;
    std::optional<double> seconds(std::string_view text) const;
    // The start time of a label; no range check.
    double seconds(std::int64_t h, std::int64_t m, std::int64_t s, std::int64_t f) const;
    // Whether a label exists at this rate's field ranges (the frames below the nominal rate).
    bool isValidLabel(std::int64_t h, std::int64_t m, std::int64_t s, std::int64_t f) const;

    constexpr bool operator==(const TimecodeRate&) const = default;

    static constexpr std::int64_t maxFrame = std::int64_t{1} << 40;

private:
    Value value_;
};

} // namespace brevant
