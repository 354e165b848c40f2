/*
 * Builds the bytes of MTC full frames and quarter frames from a label and rate, and picks the
 * frame each quarter-frame cycle describes. The two builders keep no state; the counter carries
 * its latched frame and strike count from cycle to cycle.
 */
#include "Audio/Timecode/Mtc/MtcMessages.h"

#include <algorithm>
#include <cstdlib>

namespace brevant {

namespace {

std::uint8_t bits(std::int64_t value, std::int64_t mask)
{
    return static_cast<std::uint8_t>(value & mask);
}
// The added 2 keeps the remainder positive below zero: -3 becomes -4, 7 becomes 6.
std::int64_t evenDown(std::int64_t value)
{
    return value - (value % 2 + 2) % 2;
}

} // namespace

std::array<std::uint8_t, 10> mtcFullFrame(const TimecodeLabel& label, TimecodeRate rate)
{
    return {0xF0,
            0x7F,
            0x7F,
            0x01,
            0x01,
            static_cast<std::uint8_t>(rate.index() * 32 + bits(label.h, 31)),
            bits(label.m, 63),
            bits(label.s, 63),
            bits(label.f, 31),
            0xF7};
}

// Minute 37 (0x25) goes out as 0x45 for piece 4 and 0x52 for piece 5.
std::array<std::uint8_t, 2> mtcQuarterFrame(int piece, const TimecodeLabel& label, TimecodeRate rate)
{
    std::int64_t nibble = 0;
    switch (piece) {
    case 0:
        nibble = label.f & 15;
        break;
    case 1:
        nibble = (label.f / 16) & 15;
        break;
    case 2:
        nibble = label.s & 15;
        break;
    case 3:
        nibble = (label.s / 16) & 15;
        break;
    case 4:
        nibble = label.m & 15;
        break;
    case 5:
        nibble = (label.m / 16) & 15;
        break;
    case 6:
        nibble = label.h & 15;
        break;
    default:
        nibble = rate.index() * 2 + ((label.h / 16) & 1);
        break;
    }
    return {0xF1, static_cast<std::uint8_t>(((piece & 7) << 4) | (nibble & 15))};
}

std::int64_t MtcFrameCounter::next(std::int64_t target, std::optional<std::int64_t> cap)
{
    const std::int64_t t = cap && *cap < target ? *cap : target;
    if (latchedFrame < 0 || t < latchedFrame - 3) {
        latchedFrame = evenDown(t);
        driftStrikes = 0;
        return latchedFrame;
    }
    // The cap never pulls the frame back: latched at 100 with cap 101, the next step stays at 100.
    const auto capped = [&](std::int64_t x) {
        if (cap && *cap < x)
            return std::max(evenDown(*cap), latchedFrame);
        return x;
    };
    std::int64_t expected = latchedFrame + 2;
    // One outlier is ridden out, a second in a row jumps: latched 100, targets 111 then 113 give
    // 102, then 112.
    if (std::llabs(t - expected) >= 4) {
        driftStrikes += 1;
        if (driftStrikes == 1) {
            latchedFrame = capped(expected);
            return latchedFrame;
        }
        expected = evenDown(t);
    }
    driftStrikes = 0;
    latchedFrame = capped(expected);
    return latchedFrame;
}

} // namespace brevant
