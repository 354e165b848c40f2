/*
 * Builds timecode readings from eight quarter-frame pieces taken in order, or from one full-frame
 * message. Both paths share expected_, the piece awaited next; a full frame resets it, so pieces
 * from before it cannot complete a later cycle.
 */
#include "Audio/Timecode/Mtc/MtcDecoder.h"

namespace brevant {

std::optional<TimecodeReading> MtcDecoder::quarterFrame(std::uint8_t data)
{
    const auto piece = static_cast<std::uint8_t>((data >> 4) & 0x07);
    const auto nibble = static_cast<std::uint8_t>(data & 0x0F);
    if (piece != expected_) {
        // A lost or reversed piece spoils the cycle, and nothing counts until the next piece 0. A
        // piece 0 out of turn starts a new cycle at once.
        if (piece != 0) {
            expected_ = 0;
            return std::nullopt;
        }
        nibbles_[0] = nibble;
        expected_ = 1;
        return std::nullopt;
    }
    nibbles_[piece] = nibble;
    expected_ = static_cast<std::uint8_t>((piece + 1) % 8);
    if (piece != 7)
        return std::nullopt;
    const int frames = nibbles_[0] + 16 * (nibbles_[1] & 1);
    const int seconds = nibbles_[2] + 16 * (nibbles_[3] & 3);
    const int minutes = nibbles_[4] + 16 * (nibbles_[5] & 3);
    const int hours = nibbles_[6] + 16 * (nibbles_[7] & 1);
    const TimecodeRate rate = *TimecodeRate::fromIndex((nibbles_[7] >> 1) & 3);
    if (!rate.isValidLabel(hours, minutes, seconds, frames))
        return std::nullopt;
    // The label names the start of the cycle, which spans two frames, so the reading moves on by
    // two: 0.08 s at 25 frames per second.
    return TimecodeReading{rate.seconds(hours, minutes, seconds, frames) + 2.0 / rate.framesPerSecond(), rate, false};
}

std::optional<TimecodeReading> MtcDecoder::fullFrame(std::span<const std::uint8_t> message)
{
    std::array<std::uint8_t, 8> bytes{};
    std::size_t count = 0;
    for (const std::uint8_t byte : message) {
        if (byte == 0xF0 || byte == 0xF7)
            continue;
        if (count < bytes.size())
            bytes[count] = byte;
        ++count;
    }
    if (count < 8 || bytes[0] != 0x7F || bytes[2] != 0x01 || bytes[3] != 0x01)
        return std::nullopt;
    expected_ = 0;
    // Rate and hours share a byte: 0x21 is rate index 1, hour 1.
    const TimecodeRate rate = *TimecodeRate::fromIndex((bytes[4] >> 5) & 3);
    const int hours = bytes[4] & 31;
    if (!rate.isValidLabel(hours, bytes[5], bytes[6], bytes[7]))
        return std::nullopt;
    return TimecodeReading{rate.seconds(hours, bytes[5], bytes[6], bytes[7]), rate, true};
}

} // namespace brevant
