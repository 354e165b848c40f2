#pragma once

#include <cstdint>

#include "Audio/Timecode/Common/TimecodeRate.h"

namespace brevant {

// The 80 bits of one LTC frame, bit 0 sent first. A fixed register: bits 0-63 in `low`, bits
// 64-79 (where the sync word sits) in `high`.
struct LtcWord {
    std::uint64_t low = 0;
    std::uint16_t high = 0;

    // Bits 64 to 79: 0,0, twelve ones, 0,1.
    static constexpr std::uint16_t syncWord = 0xBFFC;

    bool bit(int index) const { return index < 64 ? ((low >> index) & 1u) != 0 : ((high >> (index - 64)) & 1u) != 0; }
    void set(int index, bool on)
    {
        if (index < 64) {
            const std::uint64_t mask = std::uint64_t{1} << index;
            low = on ? (low | mask) : (low & ~mask);
        } else {
            const auto mask = static_cast<std::uint16_t>(1u << (index - 64));
            high = static_cast<std::uint16_t>(on ? (high | mask) : (high & ~mask));
        }
    }
    // Shifts in the newest bit at index 79; the oldest (bit 0) drops out.
    void shiftIn(bool newest)
    {
        low = (low >> 1) | (static_cast<std::uint64_t>(high & 1u) << 63);
        high = static_cast<std::uint16_t>((high >> 1) | (newest ? 0x8000u : 0u));
    }
    // A binary-coded field of `width` bits starting at `first`, least significant bit first.
    int field(int first, int width) const
    {
        int value = 0;
        for (int i = 0; i < width; ++i)
            value |= (bit(first + i) ? 1 : 0) << i;
        return value;
    }
    void setField(int first, int width, int value)
    {
        for (int i = 0; i < width; ++i)
            set(first + i, ((value >> i) & 1) != 0);
    }
    int ones() const { return __builtin_popcountll(low) + __builtin_popcount(high); }

    // The word of a label at a rate: BCD fields, drop-frame flag, sync word, and the polarity
    // correction bit that makes the count of ones even.
    static LtcWord make(const TimecodeLabel& label, TimecodeRate rate);

    bool operator==(const LtcWord&) const = default;
};

} // namespace brevant
