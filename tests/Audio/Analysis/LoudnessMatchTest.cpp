/*
 * Checks how LoudnessMatch describes what is to be measured and how it picks a middle loudness. A
 * mix lists lanes with their placement, play limit and gain, plus a start and end on the cue
 * timeline, and its key turns all of that into text. The mixes are built either from one lane
 * alone or from the lanes that reach the main output. Lane lengths are set by hand, so the paths
 * here are compared as text.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <locale>

#include "Audio/Analysis/LoudnessMatch.h"
#include "Models/Show/Routing.h"
#include "Models/Show/Show.h"
#include "Models/Cue/Track.h"

namespace brevant {
namespace {

Lane laneWithFile(const std::string& path, double fileDuration = 100)
{
    Lane lane;
    lane.url = FileUrl::fromPath(path);
    lane.fileDuration = fileDuration;
    return lane;
}

TEST(LoudnessMatch, MixKeyWritesShortestNumbers)
{
    // Lane fields are joined by "|", lanes by ";", and the range follows "@". Whole numbers keep
    // ".0", so 1 is written as 1.0.
    const LoudnessMatch::Mix mix{{{"/Audio/Vox.wav", 0, 0, 182.5, 1}}, 0, 182.5};
    EXPECT_EQ(mix.key(), "/Audio/Vox.wav|0.0|0.0|182.5|1.0@0.0-182.5");
    const LoudnessMatch::Mix twoLanes{
        {{"/a.wav", 1.5, 0.25, std::numeric_limits<double>::max(), 0.5}, {"/b.wav", 0, 0, 2, 1}}, 10, 20};
    EXPECT_EQ(twoLanes.key(), "/a.wav|1.5|0.25|1.7976931348623157e+308|0.5;/b.wav|0.0|0.0|2.0|1.0@10.0-20.0");
}

TEST(LoudnessMatch, MixKeyIgnoresTheProcessLocale)
{
    const LoudnessMatch::Mix mix{{{"/a.wav", 0.5, 0, 2.25, 1}}, 0, 2.25};
    const std::string inC = mix.key();
    // Copied into a string because a later setlocale call may overwrite the buffer this pointer
    // refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps makes it)";
    const std::string inGerman = mix.key();
    // Restored before the expectations, so a failure here cannot leave a decimal comma in force
    // for later tests.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(inGerman, inC);
    EXPECT_EQ(inC, "/a.wav|0.5|0.0|2.25|1.0@0.0-2.25");
}

TEST(LoudnessMatch, CueRangeFallsBackToTheDuration)
{
    Track track;
    track.duration = 60;
    track.lanes = {laneWithFile("/a.wav")};
    // An end that is not after the start gives way to the duration: 10 to 5 becomes 10 to 60. A
    // start at or past 60 leaves nothing to play, hence no mix.
    struct Case {
        double start, end;
        std::optional<std::pair<double, double>> range;
    } cases[] = {{0, 0, std::pair{0.0, 60.0}},
                 {10, 5, std::pair{10.0, 60.0}},
                 {5, 20, std::pair{5.0, 20.0}},
                 {60, 0, std::nullopt},
                 {70, 0, std::nullopt}};
    for (const auto& c : cases) {
        track.startSeconds = c.start;
        track.endSeconds = c.end;
        const auto mix = LoudnessMatch::laneMix(track, 0);
        ASSERT_EQ(mix.has_value(), c.range.has_value()) << c.start << "-" << c.end;
        if (mix) {
            EXPECT_EQ(mix->start, c.range->first);
            EXPECT_EQ(mix->end, c.range->second);
        }
    }
}

TEST(LoudnessMatch, LaneMixIgnoresMuteAndVolumeButNotHiding)
{
    Track track;
    track.duration = 30;
    Lane lane = laneWithFile("/a.wav", 20);
    lane.muted = true;
    lane.volume = 3;
    lane.trimStartSeconds = 2;
    lane.trimEndSeconds = 5;
    lane.offsetSeconds = 1;
    Lane empty;
    Lane hidden = laneWithFile("/h.wav");
    hidden.hidden = true;
    Lane unmeasured = laneWithFile("/u.wav", 0);
    track.lanes = {lane, empty, hidden, unmeasured};
    const auto mix = LoudnessMatch::laneMix(track, 0);
    ASSERT_TRUE(mix);
    // The play limit is in file time: 20 s less 5 s of end trim gives 15. Volume 3 leaves the gain
    // at 1.0.
    EXPECT_EQ(mix->lanes, (std::vector<LoudnessMatch::MixLane>{{"/a.wav", 1, 2, 15, 1.0}}));
    EXPECT_FALSE(LoudnessMatch::laneMix(track, 1));
    EXPECT_FALSE(LoudnessMatch::laneMix(track, 2));
    EXPECT_FALSE(LoudnessMatch::laneMix(track, -1));
    EXPECT_FALSE(LoudnessMatch::laneMix(track, 4));
    // With a file duration of 0 the end is unknown, so the limit becomes the largest double.
    EXPECT_EQ(LoudnessMatch::laneMix(track, 3)->lanes[0].playTo, std::numeric_limits<double>::max());
}

TEST(LoudnessMatch, MasterMixIsWhatTheMainOutputPlays)
{
    Show show;
    LaneSlot drums, bass, click, monitor;
    drums.name = "Drums";
    bass.name = "Bass";
    click.name = "Click";
    click.role = GeneratedAudio::Kind::click;
    monitor.name = "Monitor";
    show.laneLayout = {drums, bass, click, monitor};
    Track track;
    track.duration = 100;
    for (const auto& slot : show.laneLayout) {
        Lane lane = laneWithFile("/" + slot.name + ".wav");
        lane.id = slot.id;
        track.lanes.push_back(lane);
    }
    track.lanes[0].volume = 8.0;
    track.lanes[1].volume = -1;
    OutputRouting routing;
    routing.mainRoute = RowRoute{0, true};
    // Entries follow the layout's order. Bass has a default routing and still counts, because that
    // follows the main route.
    routing.lanes = {LaneRouting::channels(RowRoute{0, true}), LaneRouting(), LaneRouting(),
                     LaneRouting::channels(RowRoute{0, false})};
    const auto mix = LoudnessMatch::masterMix(track, show, routing);
    ASSERT_TRUE(mix);
    // Explicitly on the main channels counts; the click never; mono on channel 0 is not main.
    ASSERT_EQ(mix->lanes.size(), 2u);
    EXPECT_EQ(mix->lanes[0].url, "/Drums.wav");
    // Volume 8 would be about +18 dB but comes out as 10^(15/20), or +15 dB. The negative volume
    // becomes gain 0 and its lane stays listed.
    EXPECT_EQ(mix->lanes[0].gain, 5.623413251903491);
    EXPECT_EQ(mix->lanes[1].gain, 0.0);

    // Solo: a soloed hidden lane does not switch solo mode on; a soloed muted lane counts in it.
    track.lanes[0].soloed = true;
    track.lanes[0].hidden = true;
    // Bass is the one left; had the hidden solo counted, bass would have dropped out too.
    EXPECT_EQ(LoudnessMatch::masterMix(track, show, routing)->lanes.size(), 1u);
    track.lanes[0].hidden = false;
    track.lanes[1].soloed = true;
    track.lanes[1].muted = true;
    EXPECT_EQ(LoudnessMatch::masterMix(track, show, routing)->lanes.size(), 2u);
    track.lanes[1].soloed = false;
    EXPECT_EQ(LoudnessMatch::masterMix(track, show, routing)->lanes.size(), 1u);

    // Rows past the routing's list follow the main mix; the main mix off or unrouted rows: nothing.
    routing.lanes.clear();
    EXPECT_EQ(LoudnessMatch::masterMix(track, show, routing)->lanes.size(), 1u);
    // Drums is still the only soloed lane, so unrouting its row empties the mix although the later
    // rows follow the main mix.
    routing.lanes = {LaneRouting::unrouted(true)};
    EXPECT_FALSE(LoudnessMatch::masterMix(track, show, routing));
    routing.lanes.clear();
    routing.mainRouted = false;
    EXPECT_FALSE(LoudnessMatch::masterMix(track, show, routing));
}

TEST(LoudnessMatch, Median)
{
    // Infinity is dropped before sorting, leaving -16, -14, -12 with -14 in the middle; counting
    // it would give -13. An even count averages the middle two, and no finite values means no
    // median.
    EXPECT_EQ(LoudnessMatch::median({-14.0, -16.0, std::numeric_limits<double>::infinity(), -12.0}), -14.0);
    EXPECT_EQ(LoudnessMatch::median({-14.0, -16.0}), -15.0);
    EXPECT_FALSE(LoudnessMatch::median({}));
    EXPECT_FALSE(LoudnessMatch::median({std::nan(""), -std::numeric_limits<double>::infinity()}));
}

} // namespace
} // namespace brevant
