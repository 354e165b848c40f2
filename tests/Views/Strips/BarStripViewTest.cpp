// The loop and section strips on a real application state and engine: drags, clicks, menus,
// the colour panel, renaming, the section reading and the show lock.

#include <QLineEdit>
#include <QToolButton>

#include "Views/Strips/BarStripTestSupport.h"
#include "Views/FormControls/Chips.h"
#include "Views/Help/Helpline.h"
#include "Views/Strips/SectionColourPopover.h"
#include "Audio/Engine/EngineTestSupport.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/TimelineEdits.h"
#include "App/AppState/ShowLock.h"

namespace brevant::testing {
namespace {

// Checks that a drag previews in the controller, leaves the show alone until the button goes up,
// and commits once even when the release is seen by the monitor instead of the strip.
TEST(BarStrips, SingleLoopDragReleasedOutsideCommitsOnce)
{
    StripRig r;
    Track cue;
    cue.loops = {loopAt(10, 20)};
    const Uuid id = r.addCue(cue);
    const Uuid loopID = cue.loops[0].id;
    const auto depth = r.state().undoDepth();

    // 15 s is the middle of the 10 to 20 s bar, away from its edges, so the whole bar moves.
    StripRig::press(r.loops, {150, 10});
    StripRig::drag(r.loops, {151, 10}); // under the 2-DIP threshold: no drag yet
    EXPECT_FALSE(r.controller->liveBar);
    StripRig::drag(r.loops, {200, 10});
    ASSERT_TRUE(r.controller->liveBar);
    // 50 DIP of travel is 5 s, so the start previews at 10 + 5.
    EXPECT_DOUBLE_EQ(r.controller->liveBar->start, 15);
    EXPECT_DOUBLE_EQ(r.track(id).loops[0].startSeconds, 10); // the show waits for the release
    EXPECT_EQ(r.state().selection().selectedLoopID(), loopID);

    r.monitors->release(); // the button went up outside the window
    EXPECT_DOUBLE_EQ(r.track(id).loops[0].startSeconds, 15);
    EXPECT_DOUBLE_EQ(r.track(id).loops[0].endSeconds, 25);
    EXPECT_EQ(r.state().undoDepth(), depth + 1);
    // If this release still counted, 250 DIP of travel would put the start at 35 s.
    StripRig::release(r.loops, {400, 10}); // the strip's own release finds nothing to commit
    EXPECT_DOUBLE_EQ(r.track(id).loops[0].startSeconds, 15);
    // Lets any delayed write run before the undo depth is compared again.
    r.rig.timers->advance(1);
    EXPECT_EQ(r.state().undoDepth(), depth + 1);
    EXPECT_FALSE(r.loops->isBarDragging());
}

// Hiding the strip ends the drag and commits it; the monitor's later release must not add a second
// undo step.
TEST(BarStrips, SectionStripHiddenMidDragCommitsOnce)
{
    StripRig r;
    Track cue;
    cue.sections = {sectionAt(10, 20), sectionAt(40, std::nullopt, "Chorus")};
    const Uuid id = r.addCue(cue);
    const auto depth = r.state().undoDepth();
    StripRig::press(r.sections, {195, 10}); // 5 DIP from the end of a 100-DIP bar
    // The expected end of 30 s is the pointer's own time, 300 / 10, not 20 plus the 10.5 s
    // travelled. It stays clear of the next section at 40 s.
    StripRig::drag(r.sections, {300, 10});
    ASSERT_TRUE(r.controller->liveBar);
    r.sections->hide();
    EXPECT_DOUBLE_EQ(r.track(id).sections[0].timeSeconds, 10);
    EXPECT_DOUBLE_EQ(*r.track(id).sections[0].endSeconds, 30);
    EXPECT_FALSE(r.controller->liveBar);
    EXPECT_FALSE(r.sections->isBarDragging());
    r.monitors->release();
    r.rig.timers->advance(1);
    EXPECT_EQ(r.state().undoDepth(), depth + 1);
}

TEST(BarStrips, DestroyedMidDragCommitsAndItemDeletedMidDragCommitsNothing)
{
    {
        StripRig r;
        Track cue;
        cue.loops = {loopAt(10, 20)};
        const Uuid id = r.addCue(cue);
        StripRig::press(r.loops, {150, 10});
        StripRig::drag(r.loops, {250, 10});
        // Destruction commits the preview: 100 DIP of travel moves the start from 10 to 20 s.
        delete r.loops;
        // The rig's destructor deletes this pointer too, so it must not keep the old address.
        r.loops = nullptr;
        EXPECT_DOUBLE_EQ(r.track(id).loops[0].startSeconds, 20);
        EXPECT_FALSE(r.controller->liveBar);
    }
    StripRig r;
    Track cue;
    cue.sections = {sectionAt(10, 20), sectionAt(40, 50, "Chorus")};
    const Uuid id = r.addCue(cue);
    StripRig::press(r.sections, {150, 10});
    StripRig::drag(r.sections, {250, 10});
    // Removes the dragged section from the show behind the strip's back. The next move and the
    // release then have no item to act on.
    TimelineEdits(r.state()).deleteSection(id, cue.sections[0].id);
    StripRig::drag(r.sections, {260, 10});
    // Taken after the deletion, so the comparison covers just what the release does.
    const Show before = r.state().show();
    StripRig::release(r.sections, {260, 10});
    EXPECT_EQ(r.state().show(), before);
    EXPECT_FALSE(r.controller->liveBar);
}

// Dragging one marked bar moves the marked items of both strips together. The show changes during
// the drag, yet all of it undoes in one step.
TEST(BarStrips, GroupMoveOverSectionAndNoteSelectionsIsOneUndoStep)
{
    StripRig r;
    Track cue;
    cue.sections = {sectionAt(10, 20), sectionAt(50, 60, "Bridge")};
    Note note;
    note.timeSeconds = 12;
    cue.timelineNotes = {note};
    const Uuid id = r.addCue(cue);
    // The range 5 to 30 s covers the first section and the note at 12 s; the Bridge at 50 s lies
    // outside and must stay put.
    r.controller->setSelection(WaveformController::Strip::sections, 5, 30);
    r.controller->setSelection(WaveformController::Strip::notes, 5, 30);
    const auto depth = r.state().undoDepth();

    StripRig::press(r.sections, {150, 10});
    // Three moves add up to 50 DIP, or 5 s, with timer time passing in between that could
    // otherwise split the undo step.
    for (const double x : {160.0, 180.0, 200.0}) {
        StripRig::drag(r.sections, {x, 10});
        r.rig.timers->advance(0.3); // pauses with the button held stay in the step
    }
    EXPECT_FALSE(r.controller->liveBar); // a group move writes the show as it goes
    // Despite their names, these two hold the dragged section's moved start and end here: 10 + 5
    // and 20 + 5.
    EXPECT_EQ(r.controller->noteDragSeconds(), 15.0);
    EXPECT_EQ(r.controller->loopDragEndSeconds(), 25.0);
    StripRig::release(r.sections, {200, 10});
    r.rig.timers->advance(1);
    const Track moved = r.track(id);
    EXPECT_DOUBLE_EQ(moved.sections[0].timeSeconds, 15);
    EXPECT_DOUBLE_EQ(moved.timelineNotes[0].timeSeconds, 17);
    EXPECT_DOUBLE_EQ(moved.sections[1].timeSeconds, 50); // not marked
    // The marked range travels with its items, from 5 to 10 s.
    EXPECT_EQ(r.controller->sectionSelectionStart(), 10.0);
    EXPECT_FALSE(r.controller->noteDragSeconds());
    EXPECT_EQ(r.state().undoDepth(), depth + 1);
    // A single undo has to bring back both the note and the section.
    r.state().undo();
    EXPECT_DOUBLE_EQ(r.track(id).timelineNotes[0].timeSeconds, 12);
    EXPECT_DOUBLE_EQ(r.track(id).sections[0].timeSeconds, 10);
}

// A drag that ends where it began must not touch the show, its undo depth or its dirty flag, even
// though a preview exists at the release.
TEST(BarStrips, SectionDragBackToItsStartWritesNothing)
{
    StripRig r;
    Track cue;
    // Without an end of its own the first section reaches to the next one, so its bar spans 10 to
    // 40 s and x 250 lies inside it.
    cue.sections = {sectionAt(10, std::nullopt), sectionAt(40, 50, "Chorus")};
    const Uuid id = r.addCue(cue);
    const auto depth = r.state().undoDepth();
    // Adding the cue may already have set the flag, so it is compared with this value and not with
    // false.
    const bool dirty = r.state().isDirty();
    StripRig::press(r.sections, {250, 10});
    StripRig::drag(r.sections, {200, 10});
    StripRig::drag(r.sections, {250, 10});
    ASSERT_TRUE(r.controller->liveBar);
    StripRig::release(r.sections, {250, 10});
    r.rig.timers->advance(1);
    // A needless write would have stored the derived end of 40 s as a fixed one.
    EXPECT_FALSE(r.track(id).sections[0].endSeconds); // still follows the next section
    EXPECT_EQ(r.state().undoDepth(), depth);
    EXPECT_EQ(r.state().isDirty(), dirty);
    // A drag that moved does write, once.
    StripRig::press(r.sections, {250, 10});
    StripRig::drag(r.sections, {230, 10});
    StripRig::release(r.sections, {230, 10});
    // 20 DIP to the left is 2 s: the start goes from 10 to 8, and the derived end of 40 is now
    // stored as 38.
    EXPECT_DOUBLE_EQ(r.track(id).sections[0].timeSeconds, 8);
    EXPECT_EQ(r.track(id).sections[0].endSeconds, 38.0);
}

// Where a click lands decides what it does: empty strip seeks, a bar selects, the circle near a
// bar's start switches the loop.
TEST(BarStrips, ClicksSeekOrSelectAndTheToggleSwitchesTheLoop)
{
    StripRig r;
    Media media;
    // The click below loads the cue and seeks to 70 s, so this cue has 100 s of real audio.
    Track cue = cueWith({media.constant("a.wav", 100)}, 100);
    cue.loops = {loopAt(10, 20), loopAt(40, 50, "Outro")};
    const Uuid id = r.addCue(cue);
    // Gives the click on the empty strip a marked range to clear.
    r.controller->setSelection(WaveformController::Strip::loops, 60, 70);
    StripRig::click(r.loops, {700, 10}); // empty strip: loads the cue and seeks
    EXPECT_EQ(r.engine().currentCueID(), id);
    EXPECT_NEAR(r.engine().currentTime(), 70, 1e-6);
    EXPECT_FALSE(r.controller->loopSelectionStart());
    StripRig::click(r.loops, {450, 10}); // a bar: selects its loop
    EXPECT_EQ(r.state().selection().selectedLoopID(), cue.loops[1].id);
    // The second bar starts at x 400, so this is 11 DIP in: past the edge zone and on the circle.
    StripRig::click(r.loops, {411, 10}); // its toggle circle
    EXPECT_FALSE(r.track(id).loops[1].enabled);

    // The show lock freezes the toggle and the menu's switch.
    r.state().lock().lockShow();
    // The loop is already off, so a click that got through the lock would turn it back on and fail
    // the next check.
    StripRig::click(r.loops, {411, 10});
    EXPECT_FALSE(r.track(id).loops[1].enabled);
    EXPECT_EQ(StripRig::menuAt(r.loops, {450, 10}), QStringList{QStringLiteral("Enable Loop (off)")});
}

// The menu depends on what is under the pointer, whether a range is marked, whether a loop was
// copied, and the mode.
TEST(BarStrips, LoopMenusPerModeAndCreateLoopRefusal)
{
    StripRig r;
    Track cue;
    cue.loops = {loopAt(10, 20)};
    const Uuid id = r.addCue(cue);
    EXPECT_EQ(StripRig::menuAt(r.loops, {150, 10}),
              (QStringList{"Disable Loop", "Rename Loop", "Copy Loop", "-", "Delete Loop"}));
    // With no marked range and nothing copied, the empty strip offers no menu.
    EXPECT_EQ(StripRig::menuAt(r.loops, {600, 10}), QStringList{});
    StripRig::menuAt(r.loops, {150, 10}, QStringLiteral("Copy Loop"));
    r.controller->setSelection(WaveformController::Strip::loops, 15, 30); // overlaps the loop
    EXPECT_EQ(StripRig::menuAt(r.loops, {600, 10}), (QStringList{"Create Loop", "-", "Paste Loop"}));
    // 15 to 30 s runs into the loop at 10 to 20 s, so nothing is created and the range stays for
    // the user to adjust.
    StripRig::menuAt(r.loops, {600, 10}, QStringLiteral("Create Loop"));
    EXPECT_EQ(r.track(id).loops.size(), 1u);
    EXPECT_EQ(r.controller->loopSelectionStart(), 15.0); // kept
    r.controller->setSelection(WaveformController::Strip::loops, 60, 70);
    // 60 to 70 s is free: the loop is added and selected, and the range is cleared because it has
    // been used.
    StripRig::menuAt(r.loops, {600, 10}, QStringLiteral("Create Loop"));
    ASSERT_EQ(r.track(id).loops.size(), 2u);
    EXPECT_EQ(r.state().selection().selectedLoopID(), r.track(id).loops[1].id);
    EXPECT_FALSE(r.controller->loopSelectionStart());

    r.state().setMode(AppMode::show);
    EXPECT_EQ(StripRig::menuAt(r.loops, {150, 10}), QStringList{"Disable Loop"});
    // A copied loop is still held, but show mode offers no paste.
    EXPECT_EQ(StripRig::menuAt(r.loops, {300, 10}), QStringList{});
}

TEST(BarStrips, LoopRenameInPlace)
{
    StripRig r;
    Track cue;
    cue.loops = {loopAt(10, 30, "Loop")};
    const Uuid id = r.addCue(cue);
    StripRig::doubleClick(r.loops, {200, 10});
    // Stops the test here if no editor opened, since the lines below use the editor directly.
    ASSERT_EQ(r.loops->editingNameID(), cue.loops[0].id);
    QLineEdit* editor = r.loops->nameEditor();
    ASSERT_TRUE(editor->isVisible());
    // Typing then replaces the old name instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, "Vamp");
    EXPECT_EQ(r.track(id).loops[0].name, "Vamp"); // written as typed
    // The name is already in the show, so Return just closes the editor.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(r.loops->editingNameID());
    EXPECT_FALSE(editor->isVisible());
    // Outside edit mode a double-click does not rename.
    r.state().setMode(AppMode::show);
    StripRig::doubleClick(r.loops, {200, 10});
    EXPECT_FALSE(r.loops->editingNameID());
}

// A marquee marks the same time range on each strip it crosses, and Ctrl keeps it from starting at
// all.
TEST(BarStrips, MarqueeAcrossStripsAndCtrlMarksNothing)
{
    StripRig r;
    Track cue;
    const Uuid id = r.addCue(cue);
    (void)id;
    // 200 DIP of travel is far beyond the marquee threshold, so it is the modifier that holds it
    // back.
    StripRig::press(r.loops, {100, 10}, Qt::ControlModifier);
    StripRig::drag(r.loops, {300, 10}, Qt::ControlModifier);
    StripRig::release(r.loops, {300, 10});
    EXPECT_FALSE(r.controller->liveMarquee);
    EXPECT_FALSE(r.controller->loopSelectionStart());
    EXPECT_FALSE(r.engine().currentCueID()); // nor is it a click that seeks
    StripRig::press(r.loops, {100, 10});
    StripRig::drag(r.loops, {103, 10}); // under 4 DIP
    EXPECT_FALSE(r.controller->liveMarquee);
    // y 30 is measured from the loop strip's top, which makes it y 50 in the stack. The section
    // row at 0 to 20 is never crossed and stays unmarked.
    StripRig::drag(r.loops, {300, 30}); // down over the stand-in note strip
    ASSERT_TRUE(r.controller->liveMarquee);
    StripRig::release(r.loops, {300, 30});
    // x 100 to 300 becomes 10 to 30 s on both crossed strips.
    EXPECT_EQ(r.controller->loopSelectionRange(), (WaveformController::Range{10, 30}));
    EXPECT_EQ(r.controller->noteSelectionRange(), (WaveformController::Range{10, 30}));
    EXPECT_FALSE(r.controller->sectionSelectionRange());
}

// Covers the section strip's menus, the refusal of overlapping sections, and the colour panel that
// replaces the menu on a bar in edit mode.
TEST(BarStrips, SectionMenusPopoverAndCreateRefusal)
{
    StripRig r;
    Track cue;
    cue.sections = {sectionAt(10, 20)};
    const Uuid id = r.addCue(cue);
    EXPECT_EQ(StripRig::menuAt(r.sections, {600, 10}), QStringList{"Add Section Here"});
    r.controller->setSelection(WaveformController::Strip::waveform, 15,
                               30); // the waveform's range, starting inside the section
    // The marked 15 to 30 s overlaps the section at 10 to 20 s, so the request ends in a notice
    // and no new section.
    StripRig::menuAt(r.sections, {600, 10}, QStringLiteral("Create Section"));
    ASSERT_TRUE(r.engine().notice());
    EXPECT_EQ(*r.engine().notice(), "A section can't overlap another one.");
    EXPECT_EQ(r.track(id).sections.size(), 1u);
    // This item takes the pointer's time, 600 / 10 = 60 s, and not the marked range.
    StripRig::menuAt(r.sections, {600, 10}, QStringLiteral("Add Section Here"));
    ASSERT_EQ(r.track(id).sections.size(), 2u);
    EXPECT_DOUBLE_EQ(r.track(id).sections[1].timeSeconds, 60);

    // A right-click on a bar in edit mode opens the colour panel; a button closes, then acts.
    StripRig::menuAt(r.sections, {150, 10});
    SectionColourPopover* popover = r.sections->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(r.sections->popoverSectionID(), cue.sections[0].id);
    popover->swatches()->buttons().at(2)->click();
    EXPECT_TRUE(r.track(id).sections[0].colorHex);
    EXPECT_FALSE(r.sections->popoverSectionID());
    StripRig::menuAt(r.sections, {150, 10});
    // The panel is fetched again because the swatch click closed the earlier one.
    r.sections->popover()->deleteButton()->click();
    EXPECT_EQ(r.track(id).sections.size(), 2u); // not yet: after the panel has closed
    // The deletion is queued, so the count changes once the event loop has run.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(r.track(id).sections.size(), 1u);

    r.state().setMode(AppMode::show);
    // The section added at 60 s is the one left, so 65 s is inside it and 5 s in the next check is
    // outside.
    EXPECT_EQ(StripRig::menuAt(r.sections, {650, 10}), QStringList{"Jump Here"});
    EXPECT_EQ(StripRig::menuAt(r.sections, {50, 10}), QStringList{});
    EXPECT_EQ(r.sections->popover(), nullptr);
}

// A double-click on free space adds a section at the nearest grid line and selects it; on an
// existing bar or in show mode it adds nothing.
TEST(BarStrips, DoubleClickAddsASnappedSectionInEditModeOnly)
{
    StripRig r;
    Track cue;
    cue.beatgridEnabled = true;
    cue.bpm = 120;
    cue.beatgridBars = 1;
    cue.sections = {sectionAt(60, 70)};
    const Uuid id = r.addCue(cue);
    StripRig::doubleClick(r.sections, {650, 10}); // inside a section: nothing
    EXPECT_EQ(r.track(id).sections.size(), 1u);
    // At 120 BPM a beat is 0.5 s, so with four beats to the bar the one-bar grid has lines at 12
    // and 14 s; 12.9 is nearer to 12. A beat grid would have given 13.
    StripRig::doubleClick(r.sections, {129, 10}); // 12.9 s snaps to 12 s
    ASSERT_EQ(r.track(id).sections.size(), 2u);
    // The new section takes index 0 because it comes before the one at 60 s.
    EXPECT_DOUBLE_EQ(r.track(id).sections[0].timeSeconds, 12);
    EXPECT_EQ(r.state().selection().selectedSectionID(), r.track(id).sections[0].id);
    r.state().setMode(AppMode::show);
    StripRig::doubleClick(r.sections, {300, 10});
    EXPECT_EQ(r.track(id).sections.size(), 2u);
}

// In show mode a click on a bar queues a jump instead of seeking: the target stays pending and
// blinks until the playing section ends.
TEST(BarStrips, ShowModeClickPostsAJumpThatBlinksUntilItLands)
{
    StripRig r;
    Media media;
    Track cue = cueWith({media.constant("a.wav", 100)}, 100);
    cue.sections = {sectionAt(0, 2, "Intro"), sectionAt(10, 50, "Verse")};
    const Uuid id = r.addCue(cue);
    r.state().setMode(AppMode::show);
    r.engine().load(r.track(id));
    r.rig.engine.play();
    r.rig.engine.advance(0.2);
    EXPECT_EQ(r.sections->reading().active, cue.sections[0].id);
    EXPECT_FALSE(r.sections->reading().pending);

    StripRig::click(r.sections, {300, 10}); // the Verse bar
    // The time is passed in, so the blink can be checked without waiting: on at 1000.0, off 0.2 s
    // later.
    const SectionReading posted = r.sections->readAt(r.playhead->now(), 1000.0);
    EXPECT_EQ(posted.pending, cue.sections[1].id);
    EXPECT_TRUE(posted.blinkOn);
    EXPECT_FALSE(r.sections->readAt(r.playhead->now(), 1000.2).blinkOn);
    EXPECT_EQ(r.sections->reading().pending, cue.sections[1].id);

    // 0.2 + 2.5 s of play crosses the intro's end at 2 s, and playback goes on in the Verse.
    r.rig.engine.advance(2.5); // past the end of the intro, where the jump lands
    EXPECT_EQ(r.sections->reading().active, cue.sections[1].id);
    EXPECT_FALSE(r.sections->reading().pending);
    EXPECT_FALSE(r.sections->reading().blinkOn);
    r.engine().stop();
}

// The exit blink belongs to one loop bar. A second request must not restart it, and hiding the
// strip must end it.
TEST(BarStrips, ExitBlinkRunsOncePerBarAndStopsOnHide)
{
    StripRig r;
    Media media;
    Track cue = cueWith({media.constant("a.wav", 100)}, 100);
    cue.loops = {loopAt(2, 6), loopAt(10, 20, "Other")};
    const Uuid id = r.addCue(cue);
    r.engine().load(r.track(id));
    r.rig.engine.play();
    // 3 s of play is inside the loop at 2 to 6 s, so it is the active one when the exit is
    // requested.
    r.rig.engine.advance(3);
    ASSERT_EQ(r.engine().activeLoopID(), cue.loops[0].id);
    EXPECT_FALSE(r.loops->isBlinking(cue.loops[0].id));
    r.engine().requestLoopExit();
    r.rig.engine.advance(0.1);
    ASSERT_TRUE(r.engine().loopExiting());
    ASSERT_TRUE(r.loops->isBlinking(cue.loops[0].id));
    // The pointer is kept to show that a repeated request reuses the same timer. It is not used
    // after the hide below.
    const QTimer* timer = r.loops->blinkTimer(cue.loops[0].id);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 450);
    EXPECT_FALSE(r.loops->isBlinking(cue.loops[1].id));
    EXPECT_TRUE(r.loops->isAnimating());
    r.engine().requestLoopExit(); // asked again: still one blink
    EXPECT_EQ(r.loops->blinkTimer(cue.loops[0].id), timer);
    r.loops->hide();
    EXPECT_FALSE(r.loops->isBlinking(cue.loops[0].id));
    r.engine().stop();
}

TEST(BarStrips, HintsAndCursorFollowThePointer)
{
    StripRig r;
    Track cue;
    // The second bar is 1.79 s long, or 17.9 DIP, for the short-bar cursor check at the end.
    cue.loops = {loopAt(10, 20), loopAt(30, 31.79)};
    r.addCue(cue);
    const auto hintAt = [&](double x) {
        StripRig::send(r.loops, QEvent::MouseMove, {x, 10}, Qt::NoButton, Qt::NoButton);
        return Helpline::hintOf(r.loops).value_or(HelplineHint{}).title;
    };
    // 11 DIP into the first bar is its on/off circle, 150 its body and 250 the gap between the
    // bars.
    EXPECT_EQ(hintAt(111), "Loop On/Off");
    EXPECT_EQ(hintAt(150), "Loop");
    EXPECT_EQ(hintAt(250), "Loop Strip");
    EXPECT_EQ(r.loops->hintAt(150).title, "Loop");
    EXPECT_EQ(r.loops->hintAt(250).title, "Loop Strip");
    const auto cursorAt = [&](double x) {
        StripRig::send(r.loops, QEvent::MouseMove, {x, 10}, Qt::NoButton, Qt::NoButton);
        return r.loops->cursor().shape();
    };
    // 3 DIP from either end of the long bar is an edge that resizes; the middle keeps the arrow.
    EXPECT_EQ(cursorAt(103), Qt::SizeHorCursor);
    EXPECT_EQ(cursorAt(150), Qt::ArrowCursor);
    EXPECT_EQ(cursorAt(197), Qt::SizeHorCursor);
    EXPECT_EQ(cursorAt(301), Qt::ArrowCursor); // a 17.9-DIP bar only moves
}

} // namespace
} // namespace brevant::testing
