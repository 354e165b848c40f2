/*
 * Checks the functions that turn playback and show state into the texts, tones, sizes and
 * opacities of the stage panels. The first three tests pass in plain values and times, so no clock
 * or application state is involved. The last two use a StageRig and change its selection to see
 * which cue the texts follow. There setCues() comes before the selection changes, as it replaces
 * the tracks and selects the first one.
 */
#include <gtest/gtest.h>

#include "App/StageDisplay/StagePanelValues.h"
#include "App/Timecode/CurrentTimecode.h"
#include "StageRig.h"
#include "App/AppState/ShowSelection.h"

using namespace brevant;
using namespace brevant::StageValues;

namespace {

TEST(StagePanelValues, CaptionAndValueSizes)
{
    // The results fit 13 % of the height, or 11 % with the flag set, with a floor of 8: a height
    // of 50 would give only 6.5, and 60 with the flag 6.6.
    EXPECT_DOUBLE_EQ(captionSize(100), 13);
    EXPECT_DOUBLE_EQ(captionSize(50), 8);
    EXPECT_DOUBLE_EQ(captionSize(100, true), 11);
    EXPECT_DOUBLE_EQ(captionSize(60, true), 8);

    const QString fourteen = QStringLiteral("Fourteen chars");
    ASSERT_EQ(perceivedLength(fourteen), 14);
    struct Case {
        const char* name;
        QString text;
        double width, height, factor;
        ValueLine line;
    };
    // The size starts as height times factor, at least 9: 100 * 0.44 = 44. Fourteen characters
    // then need 14 * 44 * 0.52 = 320.32, so 330 fits and 300 does not. Text that is too wide drops
    // to 60 % of the size (26.4) on two lines without padding. Text that fits is pulled up by 16 %
    // of its size, here 7.04. In the last case the width is exactly what two characters need,
    // which still counts as fitting.
    const std::vector<Case> cases{
        {"shared, too wide", fourteen, 300, 100, 0.44, {26.4, false, 2, 0.5, 0}},
        {"shared, fits", fourteen, 330, 100, 0.44, {44, true, 1, 0.2, -7.04}},
        {"solo size", QStringLiteral("A"), 800, 100, 0.6, {60, true, 1, 0.2, -9.6}},
        {"floor of 9", QStringLiteral("A"), 800, 10, 0.6, {9, true, 1, 0.2, -1.44}},
        // Combining marks and a family emoji count as one character each.
        {"perceived characters",
         QStringLiteral("e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467"),
         2 * 44 * 0.52,
         100,
         0.44,
         {44, true, 1, 0.2, -7.04}},
    };
    for (const auto& c : cases) {
        const auto line = valueLine(c.text, c.width, c.height, c.factor, 0.52);
        EXPECT_NEAR(line.size, c.line.size, 1e-9) << c.name;
        EXPECT_EQ(line.fits, c.line.fits) << c.name;
        EXPECT_EQ(line.maxLines, c.line.maxLines) << c.name;
        EXPECT_DOUBLE_EQ(line.minimumScale, c.line.minimumScale) << c.name;
        EXPECT_NEAR(line.topPadding, c.line.topPadding, 1e-9) << c.name;
    }
}

TEST(StagePanelValues, CountdownTextAndColour)
{
    struct Case {
        Countdown state;
        QString text;
        Tone tone;
    };
    // Seconds are rounded up, so 0.3 still reads 0:01. The colour limits include their own value:
    // 30.0 is already marker and 10.0 already playhead, while 10.4 is still marker. The first flag
    // replaces the digits with LOOP; the second keeps them but turns them green, even when no time
    // is known.
    const std::vector<Case> cases{
        {{false, false, 31.2}, "0:32", Tone::primary},
        {{false, false, 30.0}, "0:30", Tone::marker},
        {{false, false, 10.4}, "0:11", Tone::marker},
        {{false, false, 10.0}, "0:10", Tone::playhead},
        {{false, false, 0.3}, "0:01", Tone::playhead},
        {{false, false, 0.0}, "0:00", Tone::playhead},
        {{false, false, std::nullopt}, "--:--", Tone::secondary},
        {{true, false, 12.0}, "LOOP", Tone::loopGreen},
        {{false, true, 12.0}, "0:12", Tone::loopGreen},
        {{false, true, std::nullopt}, "--:--", Tone::loopGreen},
    };
    for (const auto& c : cases) {
        const auto value = countdownValue(c.state, 0);
        EXPECT_EQ(value.text, c.text);
        EXPECT_EQ(value.tone, c.tone) << value.text.toStdString();
        EXPECT_EQ(value.caption, "Remaining");
        EXPECT_DOUBLE_EQ(value.widthFactor, c.state.isLooping ? 0.52 : 0.58);
    }
    // The loop-exit pulse runs between 15 % and 100 % with a period of 0.9 s.
    const double quarter = 0.9 / 4;
    // The peak comes a quarter into the period, at 0.225 s, and the lowest point at 0.675 s.
    EXPECT_NEAR(countdownValue({false, true, 5.0}, quarter).opacity, 1.0, 1e-9);
    EXPECT_NEAR(countdownValue({false, true, 5.0}, 3 * quarter).opacity, 0.15, 1e-9);
    EXPECT_NEAR(loopExitPulseOpacity(100 + 0.9), loopExitPulseOpacity(100), 1e-9);
}

TEST(StagePanelValues, TextsOfTheSmallerComputations)
{
    // The "(off)" suffix needs both flags to be false; either one removes it.
    EXPECT_EQ(timecodeLabel("Timecode", false, false), "Timecode (off)");
    EXPECT_EQ(timecodeLabel("Timecode", true, false), "Timecode");
    EXPECT_EQ(timecodeLabel("Timecode", false, true), "Timecode");
    EXPECT_EQ(nextCueText(std::nullopt, false), "End of show");
    EXPECT_EQ(nextCueText(QStringLiteral("Finale"), true), "Finale  (queued)");
    EXPECT_EQ(nextCueText(QStringLiteral("Finale"), false), "Finale");

    StageSectionReadout jump;
    jump.nextIsJump = true;
    StageSectionReadout timed;
    timed.secondsToNext = 11.5;
    // A jump gets an arrow, a known time a countdown rounded up (11.5 s reads 0:12), and a section
    // with neither just "next".
    EXPECT_EQ(nextLine("Chorus", jump), "→ Chorus");
    EXPECT_EQ(nextLine("Chorus", timed), "Chorus in 0:12");
    EXPECT_EQ(nextLine("Chorus", StageSectionReadout{}), "Chorus next");
    EXPECT_EQ(sectionNameFallback(true), "—");
    EXPECT_EQ(sectionNameFallback(false), "No sections");

    struct Blink {
        double date;
        double opacity;
    };
    // Each 0.4 s period is bright for the first 0.2 s and dim for the rest. 1000.61 lies 0.21 s
    // into its period, so it is dim.
    for (const auto& b : std::vector<Blink>{{0.0, 1}, {0.19, 1}, {0.2, 0.25}, {0.39, 0.25}, {0.4, 1}, {1000.61, 0.25}})
        EXPECT_DOUBLE_EQ(jumpBlinkOpacity(b.date), b.opacity) << b.date;
}

Track named(const std::string& name, bool skip = false)
{
    Track t;
    t.name = name;
    t.skip = skip;
    return t;
}

TEST(StagePanelValues, NextCueFollowsTheRunningOrder)
{
    brevant::testing::StageRig rig;
    rig.setCues({named("One"), named("Two", true), named("Three")});
    // This reference is used throughout the test, which works because only the selection changes
    // from here on, not the show.
    const auto& tracks = rig.state().show().tracks;
    EXPECT_EQ(nextCueName(rig.state()), "Three"); // Two is skipped
    rig.state().selection().setSelectedTrackID(tracks[2].id);
    EXPECT_EQ(nextCueName(rig.state()), "End of show");
    // A queued cue comes before the running order, even one marked to be skipped.
    rig.state().selection().setPreselectedTrackID(tracks[1].id);
    EXPECT_EQ(nextCueName(rig.state()), "Two  (queued)");
    rig.state().selection().setSelectedTrackID(std::nullopt);
    rig.state().selection().setPreselectedTrackID(std::nullopt);
    // With nothing selected or queued, the answer is not the first cue.
    EXPECT_EQ(nextCueName(rig.state()), "End of show");
    EXPECT_EQ(nextTrack(rig.state(), TrackList{}), nullptr);
}

TEST(StagePanelValues, TimecodeTextFollowsTheSelectedCue)
{
    brevant::testing::StageRig rig;
    rig.timecode.setRate(TimecodeRate::fps24);
    EXPECT_EQ(currentTimecodeString(rig.state(), rig.engine(), rig.timecode), "00:00:00:00");
    Track cue = named("Hour");
    // 3600 s is one hour, so the cue starts at 01:00:00:00.
    cue.timecodeStartSeconds = 3600;
    Track list = named("List");
    // Even an empty playlist makes this a playlist cue, whose timecode reads as dashes once it is
    // selected.
    list.playlist = Playlist{};
    rig.setCues({cue, list});
    EXPECT_EQ(currentTimecodeString(rig.state(), rig.engine(), rig.timecode), "01:00:00:00");
    rig.state().selection().setSelectedTrackID(rig.state().show().tracks[1].id);
    EXPECT_EQ(currentTimecodeString(rig.state(), rig.engine(), rig.timecode), "--:--:--:--");
}

} // namespace
