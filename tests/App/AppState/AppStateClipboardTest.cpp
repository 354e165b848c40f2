/*
 * Copies timed items from one cue and pastes them into another, then checks where they land, which
 * are refused, what is selected and how many undo steps result. The tests share a rig with a
 * filled cue A and an empty cue B, whose history starts out empty. A copy puts the items and their
 * earliest time on the clipboard; a paste turns the requested time into one offset for the whole
 * block and then applies the rules for each kind of item. The position rule and the lookups are
 * also tested directly, without a paste.
 */
#include <limits>

#include "App/AppTestSupport.h"
#include "App/AppState/ShowClipboard.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

Loop loopAt(double start, double end)
{
    Loop loop;
    loop.startSeconds = start;
    loop.endSeconds = end;
    return loop;
}

// Without an end, a section runs to the start of the next one, which matters both for copying and
// for overlaps.
Section sectionAt(double time, std::optional<double> end = {}, std::optional<std::string> hotkey = {})
{
    Section section;
    section.timeSeconds = time;
    section.endSeconds = end;
    section.hotkey = std::move(hotkey);
    return section;
}

// Works for any item with a time in seconds, so notes, triggers and automation points share it.
template <typename T>
T at(double time)
{
    T item;
    item.timeSeconds = time;
    return item;
}

// Cue "A" of `duration` seconds holding `source`'s items; cue "B" of 60 s, empty.
struct ClipRig {
    // Has to stay above the reference below: members are initialised in this order, and the state
    // comes from starting the rig.
    AppRig rig;
    AppState& state = rig.start();

    explicit ClipRig(const Track& source = {}, double duration = 60)
    {
        Show show = showWithCues({"A", "B"});
        show.tracks.update(0, [&](Track& t) {
            t.duration = duration;
            // The items keep their identifiers when copied into the cue, so a test can compare a
            // pasted item with its source.
            t.sections = source.sections;
            t.loops = source.loops;
            t.timelineNotes = source.timelineNotes;
            t.midiTriggers = source.midiTriggers;
            t.oscTriggers = source.oscTriggers;
            t.volumeAutomation = source.volumeAutomation;
        });
        show.tracks.update(1, [](Track& t) { t.duration = 60; });
        rig.edit(std::move(show));
        // Keeps the setup out of the history, so the depths checked later count pastes alone.
        state.resetHistory();
    }
    Uuid cue(std::size_t i) const { return state.show().tracks[i].id; }
    const Track& track(std::size_t i) const { return state.show().tracks[i]; }
    // Uses one range for all six kinds of item. A failed assertion here ends just this helper, not
    // the test that called it.
    void copy(std::optional<std::pair<double, double>> range)
    {
        ASSERT_TRUE(state.clipboard().copyTimelineSelection(cue(0), range, range, range, range, range, range));
    }
};

TEST(AppStateClipboard, TheBlockLandsAtTheTimeOrIsPushedInsideTheCue)
{
    struct Case {
        double blockStart, blockEnd, duration, at, wantOffset;
    };
    // The offset is added to every time in the block. In the second row, 55 - 10 = 45 would end
    // the block at 65, so 60 - 20 = 40 is used. Where both limits can't be met, starting at 0
    // wins: the fourth row would need -10 to end in time, but gets 0.
    const Case cases[] = {
        {10, 20, 60, 5, -5}, // fits: the earliest item lands on the time
        {10, 20, 60, 55, 40}, // pushed back so the block ends at the cue's end
        {10, 20, 60, -3, -10}, // never before 0
        {0, 70, 60, 30, 0}, // longer than the cue: starts at 0
        {2, 4, 0, 1, -2}, // a cue of length 0
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ShowClipboard::pasteOffset(c.at, c.blockStart, c.blockEnd, c.duration), c.wantOffset)
            << c.blockStart << "-" << c.blockEnd << " at " << c.at << " in " << c.duration;
}

TEST(AppStateClipboard, ALoopPastedGetsANewIdentifierAndIsSelected)
{
    Track source;
    source.loops = {loopAt(10, 20)};
    ClipRig rig(source);
    rig.copy(std::pair{0.0, 60.0});
    // The second paste asks for 55 and is pushed back to 50-60. That is clear of the first loop at
    // 5-15, so both are accepted.
    for (const auto& [time, wantStart, wantEnd] : {std::tuple{5.0, 5.0, 15.0}, std::tuple{55.0, 50.0, 60.0}}) {
        rig.state.clipboard().pasteLoop(rig.cue(1), time);
        const auto& loops = rig.track(1).loops;
        // Searches by start time, so the test does not depend on where in the list a pasted loop
        // is put.
        const auto it =
            std::find_if(loops.begin(), loops.end(), [&](const Loop& l) { return l.startSeconds == wantStart; });
        ASSERT_NE(it, loops.end()) << time;
        EXPECT_DOUBLE_EQ(it->endSeconds, wantEnd);
        EXPECT_NE(it->id, source.loops[0].id);
        EXPECT_EQ(rig.state.selection().selectedLoopID(), it->id);
    }
    // Pastes within one merge window undo together; the clipboard stays.
    EXPECT_EQ(rig.state.undoDepth(), 1u);
    // One undo removes both loops. The clipboard is not part of the undone show and keeps its
    // content.
    rig.state.undo();
    EXPECT_TRUE(rig.track(1).loops.empty());
    EXPECT_TRUE(rig.state.clipboard().timelineClipboard());
}

TEST(AppStateClipboard, LoopsAndSectionsAreRefusedByRoomLengthAndOverlap)
{
    struct Case {
        const char* what;
        std::vector<Loop> existingLoops;
        std::vector<Section> existingSections;
        Track clip;
        double at;
        // Totals in the target cue after the paste, including the items that were there before.
        std::size_t wantLoops, wantSections;
    };
    Track loop5to10;
    loop5to10.loops = {loopAt(5, 10)};
    Track shortLoop;
    shortLoop.loops = {loopAt(0, 0.05)};
    Track shortSection;
    shortSection.sections = {sectionAt(0, 0.05)};
    Track section5to10;
    section5to10.sections = {sectionAt(5, 10.0)};
    Track two;
    two.loops = {loopAt(0, 4), loopAt(5, 9)};
    // The clip at 5-10 is pasted at 5 and so does not move. It collides with a loop at 8-12 but
    // may touch one that starts at 10. A loop of 0.05 s is too short, while a section of that
    // length is accepted. A section at 8 without an end blocks 5-10; one at 10 does not. The pair
    // of loops lands at 30-34 and 35-39.
    const Case cases[] = {
        {"overlapping loop", {loopAt(8, 12)}, {}, loop5to10, 5, 1, 0},
        {"touching loop", {loopAt(10, 12)}, {}, loop5to10, 5, 2, 0},
        {"loop of 0.05 s", {}, {}, shortLoop, 0, 0, 0},
        {"section of 0.05 s", {}, {}, shortSection, 0, 0, 1},
        {"section over one without end", {}, {sectionAt(8)}, section5to10, 5, 0, 1},
        {"section before the next one", {}, {sectionAt(10)}, section5to10, 5, 0, 2},
        {"two loops both fit", {}, {}, two, 30, 2, 0},
    };
    for (const Case& c : cases) {
        ClipRig rig(c.clip);
        rig.copy(std::pair{0.0, 60.0});
        Show show = rig.state.show();
        // Fills the target after the copy, so these items are obstacles and not part of the
        // clipboard.
        show.tracks.update(1, [&](Track& t) {
            t.loops = c.existingLoops;
            t.sections = c.existingSections;
        });
        rig.state.setShow(show);
        const auto selection = rig.state.selection().selectedLoopID();
        rig.state.clipboard().pasteAtTime(rig.cue(1), c.at);
        EXPECT_EQ(rig.track(1).loops.size(), c.wantLoops) << c.what;
        EXPECT_EQ(rig.track(1).sections.size(), c.wantSections) << c.what;
        // With more than one loop pasted there is no single one to select, so the earlier
        // selection has to survive.
        if (c.clip.loops.size() > 1) {
            EXPECT_EQ(rig.state.selection().selectedLoopID(), selection) << c.what;
        }
    }
}

TEST(AppStateClipboard, ABlockLongerThanTheCueKeepsItsPointsAndDropsWhatEndsOutside)
{
    Track source;
    source.loops = {loopAt(0, 10), loopAt(60, 70)};
    source.sections = {sectionAt(65, 70.0)};
    source.timelineNotes = {at<Note>(5), at<Note>(68)};
    source.volumeAutomation = {at<AutomationPoint>(69)};
    ClipRig rig(source, 70);
    rig.copy(std::pair{0.0, 70.0});
    // The block spans 70 s and the cue 60, so it starts at 0 whatever time is asked for, and the
    // items keep their original times.
    rig.state.clipboard().pasteAtTime(rig.cue(1), 20);
    const Track& target = rig.track(1);
    // Of the two loops, 0-10 fits and 60-70 would end past the cue, so it is dropped whole instead
    // of being cut short. The section at 65-70 goes the same way.
    ASSERT_EQ(target.loops.size(), 1u);
    EXPECT_DOUBLE_EQ(target.loops[0].startSeconds, 0);
    EXPECT_TRUE(target.sections.empty());
    ASSERT_EQ(target.timelineNotes.size(), 2u);
    // Items without a length are moved to the cue's end instead of being dropped: the note from 68
    // and the automation point from 69 both end up at 60.
    EXPECT_DOUBLE_EQ(target.timelineNotes[1].timeSeconds, 60);
    ASSERT_EQ(target.volumeAutomation.size(), 1u);
    EXPECT_DOUBLE_EQ(target.volumeAutomation[0].timeSeconds, 60);
    // All kinds of item from one paste share a single undo step.
    EXPECT_EQ(rig.state.undoDepth(), 1u);
}

TEST(AppStateClipboard, HotkeysAreClearedOnlyWhereTheyWouldRepeat)
{
    Track source;
    source.sections = {sectionAt(0, 5.0, "F1")};
    ClipRig rig(source);
    rig.copy(std::pair{0.0, 6.0});
    // Cue A already uses F1, so the copy loses its key. Cue B has no section with that key and
    // keeps it: repeats are judged within a cue.
    rig.state.clipboard().pasteSection(rig.cue(0), 30);
    rig.state.clipboard().pasteSection(rig.cue(1), 30);
    ASSERT_EQ(rig.track(0).sections.size(), 2u);
    EXPECT_FALSE(rig.track(0).sections[1].hotkey);
    ASSERT_EQ(rig.track(1).sections.size(), 1u);
    EXPECT_EQ(rig.track(1).sections[0].hotkey, "F1");
}

TEST(AppStateClipboard, CopyingTakesWhatLiesInsideAndTheSelectedItem)
{
    Track source;
    source.sections = {sectionAt(12), sectionAt(25)};
    source.timelineNotes = {at<Note>(11)};
    source.volumeAutomation = {at<AutomationPoint>(13), at<AutomationPoint>(14), at<AutomationPoint>(15)};
    ClipRig rig(source);
    // A section without end runs to the next one, outside the range.
    EXPECT_FALSE(rig.state.clipboard().copyTimelineSelection(rig.cue(0), {}, {}, {}, {}, {}, std::pair{10.0, 20.0}));
    // The section at 12 lasts until 25, so it does not lie wholly inside 10-20. A copy that finds
    // nothing returns false and leaves the clipboard empty.
    EXPECT_FALSE(rig.state.clipboard().timelineClipboard());
    // Without ranges a copy falls back on the selected item, and nothing is selected yet.
    EXPECT_FALSE(rig.state.clipboard().copyTimelineSelection(rig.cue(0), {}, {}, {}, {}, {}, {}));
    EXPECT_FALSE(rig.state.clipboard().copyTimelineSelection(Uuid::random(), std::pair{0.0, 60.0}, {}, {}, {}, {}, {}));

    ASSERT_TRUE(rig.state.clipboard().copyTimelineSelection(rig.cue(0), {}, std::pair{0.0, 20.0}, std::pair{0.0, 20.0},
                                                            {}, {}, {}));
    // The anchor is the time of the earliest item copied, not the start of the range. Pasting at
    // 40 therefore moves the note by 29 s, exactly onto the requested time.
    EXPECT_DOUBLE_EQ(rig.state.clipboard().timelineClipboard()->anchor, 11);
    rig.state.clipboard().pasteAtTime(rig.cue(1), 40);
    ASSERT_EQ(rig.track(1).timelineNotes.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.track(1).timelineNotes[0].timeSeconds, 40);
    EXPECT_EQ(rig.state.selection().selectedNoteID(), rig.track(1).timelineNotes[0].id);

    rig.state.selection().setSelectedTrackID(rig.cue(0));
    rig.state.selection().setSelectedSectionID(rig.track(0).sections[0].id);
    EXPECT_TRUE(rig.state.clipboard().copyTimelineSelection(rig.cue(0), {}, {}, {}, {}, {}, {}));
    ASSERT_EQ(rig.state.clipboard().timelineClipboard()->sections.size(), 1u);
    // The copy is given the end that the section had in its cue, the start of the next one at 25.
    // Without it, the length would depend on the cue it is pasted into.
    EXPECT_EQ(rig.state.clipboard().timelineClipboard()->sections[0].endSeconds, 25);
}

TEST(AppStateClipboard, NothingIsStoredForATimeThatIsNotANumber)
{
    Track source;
    source.timelineNotes = {at<Note>(1)};
    ClipRig rig(source);
    rig.copy(std::pair{0.0, 60.0});
    const Show before = rig.state.show();
    // Infinity is refused like NaN. Comparing the whole show and the history shows that not even
    // an empty undo step is left behind.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        rig.state.clipboard().pasteAtTime(rig.cue(1), bad);
        rig.state.clipboard().pasteNote(rig.cue(1), bad);
        rig.state.clipboard().insertOSCTriggers({at<OSCTrigger>(1)}, 1, bad);
    }
    EXPECT_EQ(rig.state.show(), before);
    EXPECT_FALSE(rig.state.canUndo());
}

TEST(AppStateClipboard, LookupsFindWhatIsInForce)
{
    Track track;
    // Two notes at the same time, 0.00005 s after the moment asked for, test the tolerance: that
    // close counts as reached, while the note at 30.0002 does not. Of notes at equal times, the
    // first in the list is chosen.
    Note first = at<Note>(30.00005);
    Note second = at<Note>(30.00005);
    track.timelineNotes = {at<Note>(10), first, second, at<Note>(30.0002)};
    track.midiTriggers = {at<MidiTrigger>(5)};
    EXPECT_EQ(AppState::activeNote(track, 30)->id, first.id);
    // A note stays in force until the next one, so at 29 it is still the note from 10. Before the
    // first note there is none.
    EXPECT_DOUBLE_EQ(AppState::activeNote(track, 29)->timeSeconds, 10);
    EXPECT_FALSE(AppState::activeNote(track, 9));
    EXPECT_FALSE(AppState::lastFiredTrigger(track, 4));
    // A trigger counts as fired from its exact time on.
    EXPECT_TRUE(AppState::lastFiredTrigger(track, 5));
}

} // namespace
} // namespace brevant::testing

namespace brevant::testing {
namespace {

TEST(AppStateClipboard, OSCTriggersPasteAsABlockAndOneIsSelected)
{
    Track source;
    // Deliberately out of order: the block starts at 10, the earliest time, not at the first
    // entry.
    source.oscTriggers = {at<OSCTrigger>(12), at<OSCTrigger>(10), at<OSCTrigger>(20)};
    source.oscTriggers[0].address = "/a";
    ClipRig rig(source);
    rig.copy(std::pair{0.0, 60.0});
    const auto selectedBefore = rig.state.selection().selectedOSCTriggerID();

    // The earliest lands on the time, the block pushed back to end at the cue's end.
    rig.state.clipboard().pasteOSCTrigger(rig.cue(1), 55);
    // The block 10-20 moves by 40, not 45, to end at 60. The triggers arrive sorted, so the one
    // with the address, first in the source at 12, is now second at 52.
    std::vector<double> times;
    for (const auto& trigger : rig.track(1).oscTriggers)
        times.push_back(trigger.timeSeconds);
    EXPECT_EQ(times, (std::vector<double>{50, 52, 60}));
    EXPECT_EQ(rig.track(1).oscTriggers[1].address, "/a");
    EXPECT_EQ(rig.state.selection().selectedOSCTriggerID(), selectedBefore) << "several pasted: the selection stays";

    // One trigger pasted is selected; a missing cue or a time that is not a number does nothing.
    Track single;
    single.oscTriggers = {at<OSCTrigger>(30)};
    ClipRig one(single);
    one.copy(std::pair{0.0, 60.0});
    // Taken before the two refused pastes, to show that they change nothing. The depth of 1 at the
    // end confirms that they also left no undo step.
    const Show before = one.state.show();
    one.state.clipboard().pasteOSCTrigger(Uuid::random(), 5);
    one.state.clipboard().pasteOSCTrigger(one.cue(1), std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(one.state.show(), before);
    one.state.clipboard().pasteOSCTrigger(one.cue(1), 5);
    ASSERT_EQ(one.track(1).oscTriggers.size(), 1u);
    EXPECT_EQ(one.track(1).oscTriggers[0].timeSeconds, 5);
    EXPECT_NE(one.track(1).oscTriggers[0].id, single.oscTriggers[0].id);
    EXPECT_EQ(one.state.selection().selectedOSCTriggerID(), one.track(1).oscTriggers[0].id);
    EXPECT_EQ(one.state.undoDepth(), 1u);
}

} // namespace
} // namespace brevant::testing
