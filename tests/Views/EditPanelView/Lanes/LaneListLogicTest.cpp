/*
 * Exercises the lane rules as plain function calls on values, with no widget involved: badge and
 * summary texts, row state, form limits, captions and drag reordering. The table tests set a few
 * fields on a fresh lane, call one rule per column and compare the result. Texts are compared
 * whole, so a change of wording in the rules has to be made here as well. Only the reorder test
 * carries state from step to step, through one optional that holds the dragged lane, so the order
 * of its calls matters.
 */
#include <gtest/gtest.h>

#include "Views/EditPanelView/Lanes/LaneListLogic.h"

namespace brevant {
namespace {

using namespace lanerules;

// Having a url is what makes this lane count as holding audio; the row state test uses a default
// Lane{} for the empty one. Tests that need another length overwrite the 10 s afterwards.
Lane fileLane()
{
    Lane lane;
    lane.url = FileUrl::fromPath("/media/stem.wav");
    lane.fileDuration = 10;
    return lane;
}

TEST(LaneBadges, LevelBadgeRoundsHalfAwayFromZeroAndNeverShowsMinusZero)
{
    // The level is 20·log10(volume): 0.5 gives -6.02 and shows "-6.0 dB", 0.99 gives -0.087 and
    // shows "-0.1 dB". 0.9989 gives about -0.01, which rounds to zero and must lose its sign.
    // Closer to 1 than that, as with 0.9995, there is no badge at all, and 0.0001 (-80 dB) already
    // reads as silence.
    const struct {
        double volume;
        std::optional<QString> badge;
    } cases[] = {
        {1.0, std::nullopt},
        {1.0005, std::nullopt},
        {0.9995, std::nullopt},
        {1.0011, QStringLiteral("0.0 dB")},
        {0.9989, QStringLiteral("0.0 dB")},
        {0.0, QStringLiteral("-∞")},
        {0.0001, QStringLiteral("-∞")},
        {0.5, QStringLiteral("-6.0 dB")},
        {2.0, QStringLiteral("6.0 dB")},
        {0.99, QStringLiteral("-0.1 dB")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(levelBadge(c.volume), c.badge) << c.volume;
}

TEST(LaneBadges, PlacementAndFadeSummaries)
{
    // The start shown is offset plus head trim, the moment audio is first heard: 1.5 + 0.5 gives
    // "0:02.00". With -0.5 + 0.5 the sum is 0, so the start part is left out and only the trim
    // remains. A shifted lane has a text but isn't trimmed, which is why the flag is checked
    // separately.
    const struct {
        double offset, head, tail;
        std::optional<QString> text;
        bool trimmed;
    } placements[] = {
        {0, 0, 0, std::nullopt, false},
        {1.5, 0, 0, QStringLiteral("starts at 0:01.50"), false},
        {1.5, 0.5, 0, QStringLiteral("starts at 0:02.00, head trimmed 0:00.50"), true},
        {0, 0, 1, QStringLiteral("tail trimmed 0:01.00"), true},
        {0, 0.001, 0.001, std::nullopt, false}, // 0.001 s counts as none
        {0.0005, 0, 0.001, std::nullopt, false},
        // Audio pulled before the cue start by a head trim starts at 0.
        {-0.5, 0.5, 0, QStringLiteral("head trimmed 0:00.50"), true},
    };
    for (const auto& c : placements) {
        Lane lane = fileLane();
        lane.offsetSeconds = c.offset;
        lane.trimStartSeconds = c.head;
        lane.trimEndSeconds = c.tail;
        EXPECT_EQ(placementSummary(lane), c.text) << c.offset << " " << c.head << " " << c.tail;
        EXPECT_EQ(placementIsTrimmed(lane), c.trimmed);
    }

    // Each half is dropped when its fade is 0.001 s or less, and whichever half comes first takes
    // the capital letter: "Fade out" alone, but "fade out" after a fade in.
    const struct {
        double in, out;
        std::optional<QString> text;
    } fades[] = {
        {0, 0, std::nullopt},
        {1, 2.5, QStringLiteral("Fade in 0:01.00, fade out 0:02.50")},
        {0, 2.5, QStringLiteral("Fade out 0:02.50")},
        {0.5, 0, QStringLiteral("Fade in 0:00.50")},
        {0.001, 0.001, std::nullopt},
    };
    for (const auto& c : fades) {
        Lane lane = fileLane();
        lane.fade.fadeInSeconds = c.in;
        lane.fade.fadeOutSeconds = c.out;
        EXPECT_EQ(fadeSummary(lane), c.text) << c.in << " " << c.out;
    }
}

TEST(LaneRowState, StateTextMuteChipAndOpacityFollowTheFirstRuleThatHolds)
{
    struct Case {
        const char* what;
        bool empty, muted, hidden, dragging;
        LaneFacts facts;
        std::optional<QString> state;
        QString muteTip;
        // True where the cue or the exclusion silences a lane that isn't muted itself. The lane's
        // own mute takes the outline away, as "excluded and muted" shows, and merely having no
        // audio doesn't bring it.
        bool outlined;
        double opacity;
    };
    LaneFacts plain;
    // Leaves clickEnabled at its default, which has to be false for the "Click off" rows to hold.
    LaneFacts clickOff;
    clickOff.isClickLane = true;
    LaneFacts liveClick;
    liveClick.isClickLane = true;
    liveClick.clickEnabled = true;
    liveClick.liveClick = true;
    LaneFacts guideOff;
    guideOff.isGuideLane = true;
    guideOff.guideEnabled = false;
    // The rows pin which rule wins. For the state text, a click that is off or live beats "No
    // audio". For the mute tip, the lane's own mute comes first, then exclusion, then the click or
    // guide being off, so "excluded click off" shows "Click off" yet its tip speaks of exclusion.
    // For opacity, dragging (0.4) beats the dimming of empty or excluded lanes (0.45); an empty
    // live click lane stays at 1.0, and a guide that is off doesn't dim a lane with audio.
    const Case cases[] = {
        {"plain", false, false, false, false, plain, std::nullopt, "Mute", false, 1.0},
        {"empty", true, false, false, false, plain, QStringLiteral("No audio"), "Mute", false, 0.45},
        {"empty live click", true, false, false, false, liveClick, QStringLiteral("Live click"), "Mute", false, 1.0},
        {"click off", true, false, false, false, clickOff, QStringLiteral("Click off"),
         "Mute (silent while the cue's click is off)", true, 0.45},
        {"guide off", false, false, false, false, guideOff, QStringLiteral("Guide off"),
         "Mute (silent while the cue's guide is off)", true, 1.0},
        {"excluded", false, false, true, false, plain, std::nullopt, "Mute (silent while excluded from this cue)", true,
         0.45},
        {"excluded and muted", false, true, true, false, plain, std::nullopt, "Unmute", false, 0.45},
        {"excluded click off", false, false, true, false, clickOff, QStringLiteral("Click off"),
         "Mute (silent while excluded from this cue)", true, 0.45},
        {"dragged", true, false, true, true, plain, QStringLiteral("No audio"),
         "Mute (silent while excluded from this cue)", true, 0.4},
    };
    for (const Case& c : cases) {
        Lane lane = c.empty ? Lane{} : fileLane();
        lane.muted = c.muted;
        lane.hidden = c.hidden;
        LaneFacts facts = c.facts;
        facts.dragging = c.dragging;
        EXPECT_EQ(stateText(lane, facts), c.state) << c.what;
        EXPECT_EQ(muteChip(lane, facts).tooltip, c.muteTip) << c.what;
        EXPECT_EQ(muteChip(lane, facts).outlined, c.outlined) << c.what;
        EXPECT_DOUBLE_EQ(rowOpacity(lane, facts), c.opacity) << c.what;
    }
    Lane lane = fileLane();
    EXPECT_EQ(soloTooltip(lane), "Solo");
    EXPECT_EQ(excludeTooltip(lane), "Exclude from this cue");
    lane.soloed = lane.hidden = true;
    EXPECT_EQ(soloTooltip(lane), "Unsolo");
    EXPECT_EQ(excludeTooltip(lane), "Include in this cue");
    // Equal arguments still give the full layout; the first one larger by 1 is enough to turn it
    // compact.
    EXPECT_EQ(nameLayout(100, 100), NameLayout::full);
    EXPECT_EQ(nameLayout(101, 100), NameLayout::compact);
}

TEST(LaneFormRules, StartSnapsToTheGridAndIsCappedOnlyWhileSnapping)
{
    Track cue;
    cue.duration = 10;
    cue.bpm = 120;
    cue.beatgridBars = 1; // a grid line every 2 s
    // With the grid on, 2.9 goes down to 2 and 3.0, exactly halfway, goes up to 4; 25 is cut to
    // the cue's 10 s. With the grid off, 25 stays as typed. Negative input ends at 0 either way.
    const struct {
        bool grid;
        double head, typed, start;
    } cases[] = {
        {true, 0, 2.9, 2.0},  {true, 0, 3.1, 4.0}, {true, 0, 3.0, 4.0}, // halves away from zero
        {true, 0, 25, 10},    {true, 0, -3, 0},    {true, 0.5, 2.9, 2.0},
        {false, 0, 2.9, 2.9}, {false, 0, 25, 25},  {false, 0.5, -1, 0},
    };
    for (const auto& c : cases) {
        cue.beatgridEnabled = c.grid;
        Lane lane = fileLane();
        lane.trimStartSeconds = c.head;
        // What comes back is the offset to store, not the heard start, so the head trim is
        // subtracted. Typing 2.9 with a head of 0.5 snaps to 2.0 and gives 1.5; typing -1 with the
        // grid off gives -0.5, a negative offset that still starts the audio at 0.
        EXPECT_DOUBLE_EQ(startOffset(cue, lane, c.typed), c.start - c.head) << c.grid << " " << c.typed;
    }
    // At 0 bpm no grid spacing can be worked out, so the typed time passes through unsnapped even
    // though the grid is on.
    cue.beatgridEnabled = true;
    cue.bpm = 0;
    EXPECT_DOUBLE_EQ(startOffset(cue, fileLane(), 2.9), 2.9);
}

TEST(LaneFormRules, FadesShareThePlayedLength)
{
    Lane lane = fileLane();
    lane.fileDuration = 4;
    lane.fade.fadeOutSeconds = 3;
    // Of the 4 s played, the fade out already takes 3, so a typed fade in of 2 is cut to the 1 s
    // left.
    EXPECT_DOUBLE_EQ(fadeInFor(lane, 2), 1);
    EXPECT_DOUBLE_EQ(fadeInFor(lane, -1), 0);
    lane.fade.fadeInSeconds = 1;
    EXPECT_DOUBLE_EQ(fadeOutFor(lane, 5), 3);
    // The trims add up to 6 s of a 4 s file. The played length must stop at 0 instead of -2, and a
    // fade out must do so too although the stored fade in is still 1 s.
    lane.trimStartSeconds = 3;
    lane.trimEndSeconds = 3;
    EXPECT_DOUBLE_EQ(playedLength(lane), 0);
    EXPECT_DOUBLE_EQ(fadeOutFor(lane, 2), 0);
}

TEST(LaneFormRules, MuteCaptions)
{
    LaneFacts clickOff;
    clickOff.isClickLane = true;
    // This lane has both roles with only the guide off, so the guide's reason alone may appear.
    LaneFacts clickOnGuideOff;
    clickOnGuideOff.isClickLane = clickOnGuideOff.clickEnabled = true;
    clickOnGuideOff.isGuideLane = true;
    clickOnGuideOff.guideEnabled = false;
    const struct {
        LaneFacts facts;
        bool muted, hidden;
        // The first caption is about the click or guide being off, the second about exclusion, and
        // both can show together. The lane's own mute suppresses the two of them.
        std::optional<QString> first, second;
    } cases[] = {
        {clickOff, false, false, QStringLiteral("The cue's click is off, which mutes the Click lane."), std::nullopt},
        {clickOff, true, false, std::nullopt, std::nullopt},
        {clickOnGuideOff, false, true, QStringLiteral("The cue's guide is off, which mutes the Guide lane."),
         QStringLiteral("Silent while excluded from this cue.")},
        {LaneFacts{}, true, true, std::nullopt, std::nullopt},
        {LaneFacts{}, false, true, std::nullopt, QStringLiteral("Silent while excluded from this cue.")},
    };
    for (const auto& c : cases) {
        Lane lane = fileLane();
        lane.muted = c.muted;
        lane.hidden = c.hidden;
        const MuteCaptions captions = muteCaptions(lane, c.facts);
        EXPECT_EQ(captions.first, c.first);
        EXPECT_EQ(captions.second, c.second);
    }
}

TEST(LanePageTexts, UpdateAllVisibilityCountsAndCaptions)
{
    const Uuid own = Uuid::random();
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    // The button shows as soon as the list holds a lane other than the page's own: {own} is not
    // enough, while {a} is, even without the own lane in it.
    EXPECT_FALSE(showsUpdateAll({}, own));
    EXPECT_FALSE(showsUpdateAll({own}, own));
    EXPECT_TRUE(showsUpdateAll({a}, own));
    EXPECT_TRUE(showsUpdateAll({own, a, b}, own));
    EXPECT_TRUE(showsUpdateAll({a, b}, own));
    EXPECT_EQ(updateAllTitle(3, false), "Update All Guide Lanes (3)");
    EXPECT_EQ(updateAllTitle(3, true), "Rendering…");
    EXPECT_EQ(laneCountNote(1), "1 · show-wide");
    EXPECT_EQ(laneCaption(1), "Lanes are the same in every cue. Adding one adds an empty lane to all 1 cues.");
}

TEST(LaneReorder, EnteringARowMovesOnlyTheRowsOwnDrag)
{
    const Uuid dragged = Uuid::random();
    const Uuid target = Uuid::random();
    // Both delegates below work on this one variable, so ending the drag through one of them ends
    // it for the other as well.
    std::optional<Uuid> dragging = dragged;
    std::vector<std::pair<Uuid, Uuid>> moves;
    LaneReorderDropDelegate delegate(target, dragging,
                                     [&](const Uuid& lane, const Uuid& to) { moves.emplace_back(lane, to); });
    delegate.entered(std::nullopt); // files or foreign text
    delegate.entered(Uuid::random()); // a lane this list is not dragging
    EXPECT_TRUE(moves.empty());
    delegate.entered(dragged);
    // One entry gives one move, reported as the dragged lane followed by the row it entered.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], std::make_pair(dragged, target));

    LaneReorderDropDelegate self(dragged, dragging,
                                 [&](const Uuid& lane, const Uuid& to) { moves.emplace_back(lane, to); });
    self.entered(dragged); // its own row: nothing to move
    EXPECT_EQ(moves.size(), 1u);
    // The drop empties the shared optional. The next call passes the same id that caused a move
    // earlier, and it now matches nothing.
    delegate.dropped();
    EXPECT_FALSE(dragging.has_value());
    delegate.entered(dragged); // after the drop nothing is dragged
    EXPECT_EQ(moves.size(), 1u);
}

} // namespace
} // namespace brevant
