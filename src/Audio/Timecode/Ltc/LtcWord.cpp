/*
 * Encodes a label as LTC bits, splitting each number into decimal units and tens, so frame 29 is
 * stored as 9 and 2.
 */
#include "Audio/Timecode/Ltc/LtcWord.h"

namespace brevant {

LtcWord LtcWord::make(const TimecodeLabel& label, TimecodeRate rate)
{
    LtcWord word;
    const auto f = static_cast<int>(label.f);
    const auto s = static_cast<int>(label.s);
    const auto m = static_cast<int>(label.m);
    const auto h = static_cast<int>(label.h % 24);
    word.setField(0, 4, f % 10);
    word.setField(8, 2, f / 10);
    word.setField(16, 4, s % 10);
    word.setField(24, 3, s / 10);
    word.setField(32, 4, m % 10);
    word.setField(40, 3, m / 10);
    word.setField(48, 4, h % 10);
    word.setField(56, 2, h / 10);
    word.set(10, rate.isDropFrame());
    word.high = syncWord;
    // Set last because it depends on all the other bits; the sync word alone adds 13 ones.
    const int parityBit = rate == TimecodeRate::fps25 ? 59 : 27;
    word.set(parityBit, word.ones() % 2 == 1);
    return word;
}

} // namespace brevant
