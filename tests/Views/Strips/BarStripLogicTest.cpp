// The pure parts of the loop and section strips: the bar drag, the section reading and the loop
// label layout.

#include <gtest/gtest.h>

#include "Models/Cue/Track.h"
#include "Views/Strips/BarStripDrag.h"
#include "Views/Strips/LoopStripLabel.h"
#include "Views/Strips/SectionReading.h"

namespace brevant {
namespace {

using Kind = BarDragMachine::Kind;
using What = BarDragMachine::Step::What;

// A 100 s cue drawn 1000 DIP wide (10 DIP per second).
Track cueWithItems()
{
    // Loops at 10–20 s and 40–50 s; sections at 10–20, 40–60 and 60–70 s. The first loop and the
    // first section cover the same time, so one press position serves tests of both kinds.
    Track cue;
    cue.duration = 100;
    Loop a;
    a.startSeconds = 10;
    a.endSeconds = 20;
    Loop b;
    b.startSeconds = 40;
    b.endSeconds = 50;
    cue.loops = {a, b};
    Section s1;
    s1.timeSeconds = 10;
    s1.endSeconds = 20;
    Section s2;
    s2.timeSeconds = 40; // open: runs to s3
    Section s3;
    s3.timeSeconds = 60;
    s3.endSeconds = 70;
    cue.sections = {s1, s2, s3};
    return cue;
}

// Returns a reference into the cue's own list; copy the id if items may be erased or moved while
// it is needed.
const Uuid& firstID(const Track& cue, Kind kind)
{
    return kind == Kind::loop ? cue.loops[0].id : cue.sections[0].id;
}
const Uuid& secondID(const Track& cue, Kind kind)
{
    return kind == Kind::loop ? cue.loops[1].id : cue.sections[1].id;
}

// The offset runs from the bar's left edge. Bars narrower than 18 only move, even when pressed at
// the very edge. At 18 the middle from 6 to 12, both included, moves; below 6 the start is resized
// and above 12 the end.
TEST(BarDragMachine, ModeFromWhereTheBarWasPressed)
{
    struct Case {
        double offset, width;
        BarDragMode mode;
    };
    const Case cases[] = {
        {0, 17.9, BarDragMode::move},        {17.8, 17.9, BarDragMode::move},  {5, 18, BarDragMode::resizeStart},
        {6, 18, BarDragMode::move},          {12, 18, BarDragMode::move},      {12.5, 18, BarDragMode::resizeEnd},
        {5.9, 40, BarDragMode::resizeStart}, {35, 40, BarDragMode::resizeEnd}, {20, 40, BarDragMode::move},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BarDragMachine::modeFor(c.offset, c.width), c.mode) << c.offset << " on " << c.width;
}

TEST(BarDragMachine, SingleDragsOfBothKinds)
{
    // The kind decides the limits: a loop's edge stops at its other edge, while a section's start
    // can push its end along.
    struct Case {
        Kind kind;
        double pressX, x, barWidth;
        double start, end;
        const char* what;
    };
    // Bars start at x 100 (10 s) and are 100 DIP wide.
    const Case cases[] = {
        {Kind::loop, 150, 200, 100, 15, 25, "move right by 5 s"},
        {Kind::loop, 150, 1000, 100, 30, 40, "move stops at the next loop"},
        {Kind::loop, 150, -500, 100, 0, 10, "move stops at the cue start"},
        {Kind::loop, 102, 300, 100, 19.95, 20, "start stops 0.05 s before the end"},
        {Kind::loop, 198, 600, 100, 10, 40, "end stops at the next loop"},
        {Kind::section, 150, 200, 100, 15, 25, "move right by 5 s"},
        {Kind::section, 150, 1000, 100, 30, 40, "move stops touching the next section"},
        {Kind::section, 102, 300, 100, 30, 30.05, "start past the end pushes the end along"},
        {Kind::section, 198, 50, 100, 10, 10.05, "end left of the start stops 0.05 s after it"},
        {Kind::section, 198, 600, 100, 10, 40, "end stops at the next section's start"},
    };
    // A new machine for each case, so that no record of an earlier press is carried over.
    for (const Case& c : cases) {
        Track cue = cueWithItems();
        BarDragMachine drag(c.kind);
        // The braces hold the press x, the current x, the bar width, the strip width and whether
        // snapping is suppressed. From 150 to 200 is 50 DIP of 1000, thus 5 s of 100.
        const auto step = drag.change(cue, firstID(cue, c.kind), {c.pressX, c.x, c.barWidth, 1000, false}, false, {});
        ASSERT_EQ(step.what, What::live) << c.what;
        // A move keeps its length: 150 to 1000 asks for 95 s, but the 10 s bar stops at 30 so that
        // it ends at 40. A resized edge goes to the pointer's own time: for the section, x 300
        // means 30 s, not 10 s plus the 19.8 s travelled.
        EXPECT_NEAR(step.start, c.start, 1e-9) << c.what;
        EXPECT_NEAR(step.end, c.end, 1e-9) << c.what;
    }
}

TEST(BarDragMachine, SnapsOnTheGridAndMovesBackExactly)
{
    for (const Kind kind : {Kind::loop, Kind::section}) {
        Track cue = cueWithItems();
        cue.beatgridEnabled = true;
        cue.bpm = 120;
        // At 120 beats a minute a bar of four beats lasts 2 s.
        cue.beatgridBars = 1; // one line every 2 s
        cue.beatOffsetSeconds = 0;
        cue.loops[0].startSeconds = 1; // move the first items to start at 1 s
        cue.loops[0].endSeconds = 3;
        cue.sections[0].timeSeconds = 1;
        cue.sections[0].endSeconds = 3;
        // One machine for all four steps: each is measured from the record made at the press, not
        // from the step before, so nothing adds up on the way back.
        BarDragMachine drag(kind);
        const Uuid id = firstID(cue, kind);
        // Pressed at 1 s (x 10) on a 20-DIP bar's middle; proposed 3.0 s snaps to 4.0 s.
        auto step = drag.change(cue, id, {20, 40, 20, 1000, false}, false, {});
        ASSERT_EQ(step.what, What::live);
        // 1 s plus 20 DIP is 3.0 s, halfway between the lines at 2 and 4; the tie goes up. The
        // length of 2 s is kept.
        EXPECT_DOUBLE_EQ(step.start, 4.0);
        EXPECT_DOUBLE_EQ(step.end, 6.0);
        // Proposed -1 s: rounds away from zero to -2 s, then limited to 0.
        step = drag.change(cue, id, {20, -0, 20, 1000, false}, true, {});
        EXPECT_DOUBLE_EQ(step.start, 0.0);
        // Snapping suppressed: follows the pointer, and back at the press it is exactly as stored.
        step = drag.change(cue, id, {20, 33, 20, 1000, true}, true, {});
        // 33 - 20 = 13 DIP, so 1.3 s past the stored start of 1 s.
        EXPECT_NEAR(step.start, 2.3, 1e-12);
        step = drag.change(cue, id, {20, 20, 20, 1000, true}, true, {});
        EXPECT_DOUBLE_EQ(step.start, 1.0);
        EXPECT_DOUBLE_EQ(step.end, 3.0);
    }
}

TEST(BarDragMachine, GroupOnlyWhenTheBarLiesInsideTheMarkedRangeBeforeAnyLiveBar)
{
    // liveHeld tells the machine that this drag has already published a live bar; group is the
    // expected decision.
    struct Case {
        Kind kind;
        std::optional<WaveformController::Range> selection;
        bool liveHeld;
        double pressX; // 150: middle; 102: start edge
        bool group;
    };
    // The bar covers 10–20 s. A range starting 0.00005 s after it still counts as holding it, one
    // starting 0.001 s after it does not.
    const Case cases[] = {
        {Kind::loop, WaveformController::Range{5, 30}, false, 150, true},
        {Kind::loop, WaveformController::Range{10.001, 30}, false, 150, false}, // sticks out
        {Kind::loop, std::nullopt, false, 150, false},
        {Kind::loop, WaveformController::Range{5, 30}, false, 102, false}, // a resize never groups
        {Kind::section, WaveformController::Range{10.00005, 20}, false, 150, true}, // within the slack
        {Kind::section, WaveformController::Range{10.001, 20}, false, 150, false},
    };
    for (const Case& c : cases) {
        Track cue = cueWithItems();
        BarDragMachine drag(c.kind);
        const auto step = drag.change(cue, firstID(cue, c.kind), {c.pressX, c.pressX + 10, 100, 1000, false},
                                      c.liveHeld, c.selection);
        EXPECT_EQ(step.what == What::group, c.group);
        // The first group step alone carries the beginning mark, which tells the caller to take
        // its snapshot once.
        EXPECT_EQ(step.beginsGroup, c.group);
        if (c.group) {
            // 10 DIP to the right moves the start from 10 to 11 s.
            EXPECT_DOUBLE_EQ(step.groupStart, 11);
            // Decided once and kept: the next step continues the group without a new snapshot.
            const auto next =
                drag.change(cue, firstID(cue, c.kind), {c.pressX, c.pressX + 20, 100, 1000, false}, false, c.selection);
            EXPECT_EQ(next.what, What::group);
            EXPECT_FALSE(next.beginsGroup);
        }
    }
    // A drag that has published a live bar never turns into a group.
    Track cue = cueWithItems();
    BarDragMachine drag(Kind::loop);
    // The first step has no marked range, so the drag is decided as a single one.
    drag.change(cue, cue.loops[0].id, {150, 160, 100, 1000, false}, false, {});
    const auto step =
        drag.change(cue, cue.loops[0].id, {150, 170, 100, 1000, false}, true, WaveformController::Range{0, 50});
    // The range 0–50 s holds the whole bar and would make a group on a fresh press; the live bar
    // already held prevents it.
    EXPECT_EQ(step.what, What::live);
}

TEST(BarDragMachine, ItemGoneMidDragDoesNothingAndStaleRecordsStartOver)
{
    for (const Kind kind : {Kind::loop, Kind::section}) {
        Track cue = cueWithItems();
        BarDragMachine drag(kind);
        // A copy, so the id stays valid whatever happens to the lists.
        const Uuid id = firstID(cue, kind);
        ASSERT_EQ(drag.change(cue, id, {150, 160, 100, 1000, false}, false, {}).what, What::live);
        // The item is erased from a copy; the untouched cue is needed again for the second press.
        Track gone = cue;
        if (kind == Kind::loop)
            gone.loops.erase(gone.loops.begin());
        else
            gone.sections.erase(gone.sections.begin());
        // The record still names the item, but the cue no longer has it: the step reports nothing
        // rather than a position.
        EXPECT_EQ(drag.change(gone, id, {150, 170, 100, 1000, false}, true, {}).what, What::nothing);
        // Its live bar committed elsewhere: a press on another bar records afresh.
        const auto other = drag.change(cue, secondID(cue, kind), {402, 420, 100, 1000, false}, false, {});
        // The old record names another item and no live bar is held, so it is replaced instead of
        // continued.
        EXPECT_EQ(drag.record()->id, secondID(cue, kind));
        // The second bar starts at 40 s, x 400; a press at 402 is 2 DIP inside, within the start
        // edge.
        EXPECT_EQ(drag.record()->mode, BarDragMode::resizeStart);
        EXPECT_EQ(other.what, What::live);
    }
}

TEST(BarDragMachine, SectionRecordKeepsTheOpenEndAndKnowsAnUnmovedRelease)
{
    Track cue = cueWithItems();
    BarDragMachine drag(Kind::section);
    // The open section runs from 40 to 60 s, so its bar is 200 wide and a press at 450 moves it. 3
    // DIP are 0.3 s, giving 40.3 to 60.3.
    const auto step = drag.change(cue, cue.sections[1].id, {450, 450 + 3, 200, 1000, false}, false, {});
    ASSERT_EQ(step.what, What::live);
    EXPECT_DOUBLE_EQ(drag.record()->end, 60); // the implied end
    // Compares with the recorded start and end, so a bar released where it was pressed is
    // recognised even though its end is only implied.
    EXPECT_TRUE(BarDragMachine::unchanged(*drag.record(), 40, 60));
    EXPECT_FALSE(BarDragMachine::unchanged(*drag.record(), 40.3, 60.3));
}

TEST(SectionReading, ActivePendingAndBlink)
{
    Track cue;
    cue.duration = 100;
    Section a;
    a.timeSeconds = 0;
    a.endSeconds = 10;
    Section b;
    b.timeSeconds = 10; // open: to c
    Section c;
    c.timeSeconds = 20; // open: to the cue's end
    Section overlap;
    overlap.timeSeconds = 5;
    overlap.endSeconds = 8;
    // The overlapping section starts at 5 s but is stored last: at 6 s two sections hold the
    // playhead, and the stored order decides, not the start time.
    cue.sections = {a, b, c, overlap};
    // pending is a time to jump to; pendingID is the section expected to start there, if there is
    // one close enough.
    struct Case {
        double playhead;
        std::optional<double> pending;
        std::optional<Uuid> active;
        std::optional<Uuid> pendingID;
        const char* what;
    };
    const Case cases[] = {
        {0, {}, a.id, {}, "start inclusive"},
        {10, {}, b.id, {}, "end exclusive: the next one"},
        {6, {}, a.id, {}, "two hold it: the first stored"},
        {99.99, {}, c.id, {}, "the open last section runs to the cue's end"},
        {100, {}, {}, {}, "none at the cue's end"},
        {-1, {}, {}, {}, "no playhead"},
        {15, 20.009, b.id, c.id, "pending 0.009 s from a start"},
        {15, 20.01, b.id, {}, "0.01 s away is no section"},
    };
    for (const Case& k : cases) {
        // The last argument is the clock that drives the blinking.
        const SectionReading r = SectionReading::read(cue, k.playhead, k.pending, 1000.0);
        EXPECT_EQ(r.active, k.active) << k.what;
        EXPECT_EQ(r.pending, k.pendingID) << k.what;
        // The slot at 1000.0 is a lit one, so the cases without a pending section show that the
        // blink needs one.
        EXPECT_EQ(r.blinkOn, k.pendingID.has_value()) << k.what; // 1000 * 5 is even
    }
    // One 0.2-s slot reads alike (the second read would store nothing); the next slot flips.
    const auto first = SectionReading::read(cue, 15, 20, 1000.01);
    // Slots are the time × 5, rounded down: 1000.01 gives 5000 and 1000.19 still 5000, while
    // 1000.21 gives 5001, an odd slot with the light off.
    EXPECT_EQ(first, SectionReading::read(cue, 15, 20, 1000.19));
    EXPECT_NE(first, SectionReading::read(cue, 15, 20, 1000.21));
    EXPECT_FALSE(SectionReading::read(cue, 15, std::nullopt, 1000.21).blinkOn);
}

TEST(SectionReading, EndsMatchTheCueRuleSortedOrNot)
{
    Track cue;
    cue.duration = 50;
    // Out of order on purpose, with two starts only 0.00005 s apart, where a different idea of the
    // next section would show. No end is set, so each one has to be worked out.
    for (const double start : {30.0, 10.0, 10.00005, 20.0}) {
        Section s;
        s.timeSeconds = start;
        cue.sections.push_back(s);
    }
    // The first pass uses the stored order; the second sorts the same list in place.
    for (const bool sort : {false, true}) {
        if (sort)
            std::sort(cue.sections.begin(), cue.sections.end(),
                      [](const Section& x, const Section& y) { return x.timeSeconds < y.timeSeconds; });
        // sectionEndAt is told whether the list is sorted, so the flag must be taken again after
        // every change of order.
        const bool sorted = sectionsSorted(cue);
        EXPECT_EQ(sorted, sort);
        // Whatever the order, the result must equal what the cue itself says for that section.
        for (std::size_t i = 0; i < cue.sections.size(); ++i)
            EXPECT_DOUBLE_EQ(sectionEndAt(cue, i, sorted), cue.endOf(cue.sections[i]));
    }
}

TEST(LoopLabel, DropsTheBadgeFirstThenTheToggle)
{
    // Toggle 3 + 16 + 4; name area: name + 4 + 4 + badge + 3 with the badge, name + 4 + 3 without.
    struct Case {
        // The layout holds two flags, the toggle first and then the badge.
        double width;
        LoopLabelLayout layout;
    };
    // With a name 40 wide and a badge 12 wide, both fit from 23 + 40 + 11 + 12 = 86. Half a unit
    // less drops the badge. The toggle alone needs 23 + 40 + 7 = 70, and at 69.5 it goes too. A
    // width of 2, less than the paddings, shows neither.
    const Case cases[] = {
        {23 + 40 + 11 + 12, {true, true}},
        {23 + 40 + 11 + 12 - 0.5, {true, false}},
        {23 + 40 + 7, {true, false}},
        {23 + 40 + 7 - 0.5, {false, false}},
        {2, {false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoopLabelLayout::fit(c.width, 40, 12), c.layout) << c.width;
}

TEST(LoopLabel, BadgeAndOpacity)
{
    Loop loop;
    loop.playCountEnabled = true;
    loop.playCount = 0;
    // A stored count of 0 reads as one play; the badge does not show zero.
    EXPECT_EQ(loopBadgeText(loop), QStringLiteral("\u00D71"));
    loop.playCount = 4;
    EXPECT_EQ(loopBadgeText(loop), QStringLiteral("\u00D74"));
    loop.playCountEnabled = false;
    // With counting off the stored 4 is ignored and the loop shows as endless.
    EXPECT_EQ(loopBadgeText(loop), QStringLiteral("\u221E"));

    // Either of the first two flags alone gives the same middle opacity; both together give 0.8.
    EXPECT_DOUBLE_EQ(loopBarOpacity(true, false, false, 0), 0.55);
    EXPECT_DOUBLE_EQ(loopBarOpacity(false, true, false, 0), 0.55);
    EXPECT_DOUBLE_EQ(loopBarOpacity(true, true, false, 0), 0.8);
    // The third flag outweighs the other two: without it they would give 0.8. The last argument
    // then matters, with 0.25 at 0 and 0.95 at 1.
    EXPECT_DOUBLE_EQ(loopBarOpacity(true, true, true, 0), 0.25);
    EXPECT_DOUBLE_EQ(loopBarOpacity(false, false, true, 1), 0.95);
}

} // namespace
} // namespace brevant
