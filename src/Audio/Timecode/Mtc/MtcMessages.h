#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "Audio/Timecode/Common/TimecodeRate.h"

namespace brevant {

// The 10-byte full-frame message (universal real-time system exclusive).
std::array<std::uint8_t, 10> mtcFullFrame(const TimecodeLabel& label, TimecodeRate rate);
// The 2-byte quarter frame for piece 0-7 of a label.
std::array<std::uint8_t, 2> mtcQuarterFrame(int piece, const TimecodeLabel& label, TimecodeRate rate);

// Which frame the next cycle of eight quarter frames describes. A cycle spans two frames, so
// the frame normally steps by 2; the target only decides when to jump.
struct MtcFrameCounter {
    std::int64_t latchedFrame = -1;
    std::int64_t driftStrikes = 0;

    std::int64_t next(std::int64_t target, std::optional<std::int64_t> cap);
    bool operator==(const MtcFrameCounter&) const = default;
};

} // namespace brevant
