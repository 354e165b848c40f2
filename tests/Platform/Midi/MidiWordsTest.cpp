/*
 * Checks the packing of MIDI byte messages into Universal MIDI Packet words against literal
 * expected words, and which inputs the conversion refuses.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Midi/MidiWords.h"

namespace brevant::midi {
namespace {

// A refused conversion comes back as an empty vector, which the refusal tests rely on.
std::vector<std::uint32_t> words(std::vector<std::uint8_t> bytes)
{
    EventPacket packet;
    if (!toUniversalWords(bytes, packet))
        return {};
    return {packet.words.begin(), packet.words.begin() + packet.wordCount};
}

TEST(MidiWords, BytesBecomeMidiOnePacketWords)
{
    struct Row {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint32_t> words;
    };
    // SysEx rows lose F0 and F7; eight bytes split into a start packet of six (0x3016) and an end
    // packet of two (0x3032), zero-padded.
    const Row rows[] = {
        {{0xF1, 0x23}, {0x10F12300}},
        {{0xF8}, {0x10F80000}},
        {{0xF2, 0x50, 0x01}, {0x10F25001}},
        {{0x99, 0x24, 0x64}, {0x20992464}},
        {{0xC3, 0x05}, {0x20C30500}},
        {{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7},
         {0x30167F7F, 0x01012102, 0x30320304, 0x00000000}},
        {{0xF0, 0x7E, 0x00, 0xF7}, {0x30027E00, 0x00000000}},
        {{0xF0, 0xF7}, {0x30000000, 0x00000000}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(words(row.bytes), row.words);
}

TEST(MidiWords, RefusesWhatIsNoMessageOrTooLong)
{
    EXPECT_TRUE(words({}).empty());
    EXPECT_TRUE(words({0x24, 0x64}).empty());
    EXPECT_TRUE(words({0x90, 0x24}).empty());
    std::vector<std::uint8_t> sysex{0xF0};
    // At six bytes per two-word packet, 192 bytes fill 32 packets, or 64 words; a 193rd byte is
    // refused.
    sysex.insert(sysex.end(), 192, 0x11);
    sysex.push_back(0xF7);
    EXPECT_EQ(words(sysex).size(), 64u);
    sysex.insert(sysex.begin() + 1, 0x11);
    EXPECT_TRUE(words(sysex).empty());
}

} // namespace
} // namespace brevant::midi
