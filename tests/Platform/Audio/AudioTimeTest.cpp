/*
 * Pins how sample positions are converted between rates, by a table of exact results, and when an
 * AudioTime counts its sample time or its host time as valid.
 */
#include <gtest/gtest.h>

#include "Platform/Audio/AudioTime.h"

namespace brevant {
namespace {

TEST(AudioTime, RescalesToTheNearestSampleHalvesAwayFromZero)
{
    struct Case {
        std::int64_t sample;
        double from;
        double to;
        std::int64_t expected;
    };
    // The rows near 2^40 check that large positions stay exact: doubling 2^40 + 1 must give 2^41 +
    // 2, and single precision would drop that last unit.
    for (const Case& test : {
             Case{44100, 44100, 48000, 48000}, Case{1000, 44100, 48000, 1088}, // 1088.435
             Case{147, 44100, 48000, 160}, Case{1, 96000, 48000, 1}, // 0.5 rounds away from zero
             Case{-1, 96000, 48000, -1}, Case{3, 96000, 48000, 2}, // 1.5
             Case{1LL << 40, 48000, 48000, 1LL << 40}, Case{(1LL << 40) + 1, 44100, 88200, (1LL << 41) + 2},
             Case{12345, 0, 48000, 12345}, // no rate: left as it is
         }) {
        EXPECT_EQ(rescaleSamples(test.sample, test.from, test.to), test.expected)
            << test.sample << " at " << test.from << " to " << test.to;
    }
    // 44100 samples at 44.1 kHz are one second, which is 48000 samples at 48 kHz.
    EXPECT_EQ(AudioTime::atSample(44100, 44100).sampleTimeAt(48000), 48000);
    EXPECT_FALSE(AudioTime::atSample(5, 48000).isHostTimeValid());
    EXPECT_FALSE((AudioTime{5, 0, std::nullopt}).isSampleTimeValid());
}

} // namespace
} // namespace brevant
