#include <gtest/gtest.h>

#include <cmath>

#include "Audio/Analysis/WaveformOverview.h"

namespace brevant {
namespace {

using WaveformOverview::BandSource;
using WaveformOverview::Source;

TEST(WaveformOverview, EmptyForNoBucketsOrNoDuration)
{
    const std::vector<Source> one = {{Peaks(10, 0.5f), 0, 10, 0, 0}};
    EXPECT_TRUE(WaveformOverview::combine(one, 10, 0).empty());
    EXPECT_TRUE(WaveformOverview::combine(one, 0, 10).empty());
    EXPECT_TRUE(WaveformOverview::combineBands({}, -1, 10).empty());
    EXPECT_EQ(WaveformOverview::combine({}, 10, 4), Peaks(4, 0.0f));
}

TEST(WaveformOverview, SingleLaneKeepsItsPeaks)
{
    // Exactly as many peaks as buckets, no offset or trims: returned as they are, clamped.
    const Peaks peaks = {0.2f, 1.5f, 0.4f, 0.1f};
    EXPECT_EQ(WaveformOverview::combine({{peaks, 0, 99, 0, 0}}, 4, 4), (Peaks{0.2f, 1.0f, 0.4f, 0.1f}));
    // More peaks than buckets: each bucket takes the largest of its span, no square root.
    EXPECT_EQ(WaveformOverview::combine({{{0.1f, 0.3f, 0.2f, 0.9f}, 0, 4, 0, 0}}, 4, 2), (Peaks{0.3f, 0.9f}));
}

TEST(WaveformOverview, SeveralLanesCombineAsRootOfSquares)
{
    const Source half = {Peaks(8, 0.5f), 0, 8, 0, 0};
    const Source loud = {Peaks(8, 0.9f), 0, 8, 0, 0};
    const Peaks two = WaveformOverview::combine({half, half}, 8, 8);
    EXPECT_NEAR(two[3], std::sqrt(0.5), 1e-6);
    EXPECT_EQ(WaveformOverview::combine({loud, loud}, 8, 8)[3], 1.0f);
    // A lane trimmed away still counts towards the root-of-squares rule.
    const Source trimmedAway = {Peaks(8, 0.9f), 0, 8, 5, 4};
    EXPECT_NEAR(WaveformOverview::combine({half, trimmedAway}, 8, 8)[3], 0.5f, 1e-6);
    // A lane without peaks or duration does not count.
    EXPECT_EQ(WaveformOverview::combine({half, {Peaks{}, 0, 8, 0, 0}, {Peaks(8, 1.0f), 0, 0, 0, 0}}, 8, 16)[3], 0.5f);
}

TEST(WaveformOverview, PlacementFollowsOffsetsAndTrims)
{
    // A 20 s file at 10 s in a 60 s cue of 60 buckets fills buckets 10 ... 30 (one past the end).
    const Peaks placed = WaveformOverview::combine({{Peaks(20, 0.5f), 10, 20, 0, 0}}, 60, 60);
    for (int k = 0; k < 60; ++k)
        EXPECT_EQ(placed[std::size_t(k)], k >= 10 && k <= 30 ? 0.5f : 0.0f) << k;
    // A negative offset fills from bucket 0.
    Peaks rising(20);
    for (int i = 0; i < 20; ++i)
        rising[std::size_t(i)] = float(i) / 20;
    const Peaks early = WaveformOverview::combine({{rising, -5, 20, 0, 0}}, 60, 60);
    EXPECT_FLOAT_EQ(early[0], 5.0f / 20);
    EXPECT_FLOAT_EQ(early[14], 19.0f / 20);
    EXPECT_EQ(early[16], 0.0f);
    // Negative trims count as none; a trim start past the end point removes the lane.
    EXPECT_EQ(WaveformOverview::combine({{Peaks(20, 0.5f), 0, 20, -1, -1}}, 20, 20), Peaks(20, 0.5f));
    EXPECT_EQ(WaveformOverview::combine({{Peaks(20, 0.5f), 0, 20, 12, 8}}, 20, 10), Peaks(10, 0.0f));
    // Trims clamp the span to the audible peaks: the edges repeat the first audible peak.
    const Peaks trimmed = WaveformOverview::combine({{rising, 0, 20, 4, 0}}, 20, 20);
    EXPECT_EQ(trimmed[3], 0.0f);
    EXPECT_FLOAT_EQ(trimmed[4], 4.0f / 20);
}

TEST(WaveformOverview, BandsWeighEachLaneByItsLoudestMoment)
{
    const BandSource quiet = {{0.1f, 0.2f}, {{1, 0, 0}, {0, 1, 0}}, 0, 2, 0, 0};
    const BandSource loud = {{0.5f, 0.0f}, {{0, 0, 1}}, 0, 2, 0, 0}; // fewer triples than peaks
    const Bands out = WaveformOverview::combineBands({quiet, loud}, 2, 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0].low, 0.01f);
    EXPECT_FLOAT_EQ(out[0].high, 0.25f);
    EXPECT_FLOAT_EQ(out[1].mid, 0.04f);
    EXPECT_FLOAT_EQ(out[1].high, 0.0f); // a silent moment adds nothing
    // Equal maxima: the first wins; the index beyond the triples uses the last triple.
    const BandSource flat = {{0.5f, 0.5f, 0.5f, 0.5f}, {{1, 0, 0}, {0, 1, 0}}, 0, 4, 0, 0};
    const Bands coarse = WaveformOverview::combineBands({flat}, 4, 1);
    EXPECT_FLOAT_EQ(coarse[0].low, 0.25f);
    EXPECT_FLOAT_EQ(coarse[0].mid, 0.0f);
    const Bands tail = WaveformOverview::combineBands({flat}, 4, 4);
    EXPECT_FLOAT_EQ(tail[3].mid, 0.25f);
    EXPECT_EQ(WaveformOverview::combineBands({{{0, 0}, {{1, 1, 1}}, 0, 2, 0, 0}}, 2, 2), Bands(2));
}

} // namespace
} // namespace brevant
