/*
 * Packs one byte-form MIDI message into 32-bit packet words, and also gives a steady-clock reading
 * in nanoseconds. The first byte picks the path: system exclusive data is cut into six-byte chunks
 * of two words each, while other system messages and channel messages take one word. The word
 * count is cleared first and every refusal comes before a word is written, so a refused message
 * leaves an empty packet.
 */
#include "Platform/Midi/MidiWords.h"

#include <chrono>

namespace brevant::midi {

std::int64_t monotonicNanoseconds()
{
    // The steady clock has no fixed calendar origin, so only differences between two readings mean
    // anything.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

int channelVoiceLength(std::uint8_t status)
{
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 2;
    default:
        return 3;
    }
}

int systemLength(std::uint8_t status)
{
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}

} // namespace

bool toUniversalWords(std::span<const std::uint8_t> bytes, EventPacket& packet)
{
    packet.wordCount = 0;
    if (bytes.empty())
        return false;
    const std::uint8_t status = bytes[0];
    // Without a leading F0, a closing F7 is what marks the bytes as system exclusive: 01 02 F7 is
    // taken, 01 02 is refused further down.
    if (status == 0xF0 || (status < 0x80 && bytes.back() == 0xF7)) {
        std::span<const std::uint8_t> data = bytes;
        if (!data.empty() && data.front() == 0xF0)
            data = data.subspan(1);
        if (!data.empty() && data.back() == 0xF7)
            data = data.first(data.size() - 1);
        // Rounds up: 13 data bytes give (13 + 5) / 6 = 3 chunks. A bare F0 F7 still yields one
        // packet, with a count of zero.
        const std::size_t chunks = data.empty() ? 1 : (data.size() + 5) / 6;
        if (chunks * 2 > packet.words.size())
            return false;
        for (std::size_t c = 0; c < chunks; ++c) {
            const std::size_t first = c * 6;
            const std::size_t count = data.size() > first ? std::min<std::size_t>(6, data.size() - first) : 0;
            std::uint32_t kind = 0; // complete
            // Position within a split message: 1 first, 2 middle, 3 last. The 13-byte case runs 1,
            // 2, 3 with counts 6, 6, 1.
            if (chunks > 1)
                kind = c == 0 ? 1 : (c + 1 == chunks ? 3 : 2);
            std::uint8_t d[6]{};
            for (std::size_t i = 0; i < count; ++i)
                d[i] = static_cast<std::uint8_t>(data[first + i] & 0x7F);
            // F0 7E 7F F7 becomes 0x30027E7F followed by a zero word; unused data bytes stay zero.
            packet.words[packet.wordCount++] = (3u << 28) | (kind << 20) | (static_cast<std::uint32_t>(count) << 16)
                                               | (std::uint32_t{d[0]} << 8) | d[1];
            packet.words[packet.wordCount++] =
                (std::uint32_t{d[2]} << 24) | (std::uint32_t{d[3]} << 16) | (std::uint32_t{d[4]} << 8) | d[5];
        }
        return true;
    }
    if (status < 0x80)
        return false;
    if (status >= 0xF0) {
        const int length = systemLength(status);
        if (static_cast<int>(bytes.size()) < length)
            return false;
        const std::uint32_t b1 = length > 1 ? bytes[1] & 0x7F : 0;
        const std::uint32_t b2 = length > 2 ? bytes[2] & 0x7F : 0;
        packet.words[packet.wordCount++] = (1u << 28) | (std::uint32_t{status} << 16) | (b1 << 8) | b2;
        return true;
    }
    const int length = channelVoiceLength(status);
    if (static_cast<int>(bytes.size()) < length)
        return false;
    const std::uint32_t b1 = bytes[1] & 0x7F;
    const std::uint32_t b2 = length > 2 ? bytes[2] & 0x7F : 0;
    // The status byte goes in whole, channel included: 90 3C 64 becomes 0x20903C64.
    packet.words[packet.wordCount++] = (2u << 28) | (std::uint32_t{status} << 16) | (b1 << 8) | b2;
    return true;
}

} // namespace brevant::midi
