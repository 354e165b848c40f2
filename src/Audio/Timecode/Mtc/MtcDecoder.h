#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "Audio/Timecode/Common/TimecodeReading.h"

namespace brevant {

// Turns MIDI timecode quarter frames and full frames into readings. Labels whose fields are out
// of range (hours above 23, minutes or seconds above 59, frames at or above the rate's nominal
// frames per second) give no reading.
class MtcDecoder {
public:
    // The data byte of one quarter frame (0nnndddd).
    std::optional<TimecodeReading> quarterFrame(std::uint8_t data);
    // One system-exclusive message, with or without F0 and F7.
    std::optional<TimecodeReading> fullFrame(std::span<const std::uint8_t> message);

    std::uint8_t expected() const { return expected_; }

private:
    std::array<std::uint8_t, 8> nibbles_{};
    std::uint8_t expected_ = 0;
};

} // namespace brevant
