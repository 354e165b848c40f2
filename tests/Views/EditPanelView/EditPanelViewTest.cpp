// The edit panel frame and the cue's forms, driven by keys and clicks.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "App/Support/RefreshBatch.h"
#include "Models/Common/Constraint.h"
#include "Views/EditPanelView/EditPanelTestSupport.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Forms.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// Walks one panel through no selection, a cue, the lanes page, a note, closing the note and a
// playlist. Each part starts from the selection the one before left.
TEST_F(EditPanelTest, HeaderFollowsTheSubject)
{
    EditPanelHeader& header = *view->header();
    EXPECT_EQ(view->subject().title, "No Selection");
    EXPECT_FALSE(header.dot()->isVisible());
    EXPECT_FALSE(header.picker()->isVisible());
    EXPECT_FALSE(header.closeButton()->isVisible());
    EXPECT_FALSE(header.subtitle()->isVisible());
    EXPECT_EQ(view->page()->key().kind, EditContentKind::empty);

    const Uuid id = selectCue("Opener");
    // The header draws the title in capitals, while `subject().title` keeps "Track".
    EXPECT_EQ(header.title()->text(), "TRACK");
    EXPECT_EQ(header.subtitle()->text(), "Opener");
    EXPECT_TRUE(header.dot()->isVisible());
    EXPECT_TRUE(header.picker()->isVisible());
    EXPECT_TRUE(header.trackSegment()->isChecked());
    EXPECT_FALSE(header.closeButton()->isVisible());
    EXPECT_NO_THROW(trackForm());

    // A segment only sets the page.
    Note note;
    note.timeSeconds = 75.5;
    // The note has to be in the cue before it is selected, because an id the cue does not hold is
    // ignored. 75.5 s then appears as 1:15.50.
    rig->editTrack(id, [&](Track& t) { t.timelineNotes.push_back(note); });
    QTest::mouseClick(header.lanesSegment(), Qt::LeftButton);
    EXPECT_EQ(state().selection().editPanelSection(), EditPanelSection::lanes);
    EXPECT_EQ(view->subject().title, "Lanes");
    EXPECT_EQ(view->page()->key().kind, EditContentKind::lanes);

    state().selection().setSelectedNoteID(note.id);
    EXPECT_EQ(view->subject().title, "Note");
    EXPECT_EQ(header.subtitle()->text(), "1:15.50");
    // A nested subject swaps the page picker for the close button, so the two are not on show
    // together.
    EXPECT_FALSE(header.picker()->isVisible());
    ASSERT_TRUE(header.closeButton()->isVisible());
    // The tip names the place that closing leads back to. It says lane list because the lanes page
    // was set when the note was opened.
    EXPECT_EQ(header.closeButton()->toolTip(), "Back to the lane list");

    // Closing clears the item but keeps the cue; the page goes back to Track (no lane editor).
    QTest::mouseClick(header.closeButton(), Qt::LeftButton);
    EXPECT_EQ(state().selection().selectedNoteID(), std::nullopt);
    EXPECT_EQ(state().selection().selectedTrackID(), id);
    EXPECT_EQ(view->subject().title, "Track");
    EXPECT_EQ(header.closeButton()->toolTip(), "Back to track settings");

    const Uuid playlist = rig->addPlaylist({"A", "B"});
    state().selection().setSelectedTrackID(playlist);
    // The page setting is stored, but a playlist cue shows its own form whatever the page says, so
    // the picker has no use here.
    state().selection().setEditPanelSection(EditPanelSection::lanes);
    EXPECT_EQ(view->subject().title, "Playlist");
    EXPECT_FALSE(header.picker()->isVisible());
    EXPECT_NO_THROW(playlistForm());
}

TEST_F(EditPanelTest, LongSubtitleIsElidedInTheMiddle)
{
    // 300 wide letters are far more than the panel can hold, and the different ending shows
    // whether the cut was made in the middle: a cut at the right would lose "end".
    selectCue(std::string(300, 'W') + " end");
    QCoreApplication::processEvents();
    const QString shown = view->header()->subtitle()->shownText();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(shown.endsWith("end"));
}

// Leaving a field must not write its text back, because the text is rounded. The values below are
// picked so that such a write would change the model.
TEST_F(EditPanelTest, TabbingThroughEveryRowWritesNothing)
{
    const Uuid id = selectCue();
    // An out point that follows the audio: "End" shows the duration cut to hundredths.
    rig->editTrack(id, [](Track& t) {
        // Hundredths cannot hold 180.456, so writing the shown text back would store a shorter
        // time, and would also turn the end that follows the audio into a fixed one.
        t.duration = 180.456;
        t.endSeconds = 0;
        // 0.5012 shows as "-6.0", which reads back as 10^(-6/20) = 0.50119, slightly less than the
        // stored value.
        t.volume = 0.5012;
        t.timecodePreRollEnabled = true;
        t.preRollMidiTriggerEnabled = true;
        t.preRollMidiTrigger.type = MidiTriggerType::noteOn;
    });
    rig->closeStep();
    // A full copy of the show, so a write to another cue or field would be noticed as well.
    const Show before = state().show();
    const std::size_t depth = state().undoDepth();

    QLineEdit* first = trackForm().rows().name->field();
    first->setFocus();
    std::set<QWidget*> visited;
    // 40 steps are more than the rows need, so the focus gets past the last row. The set below
    // drops repeats.
    for (int i = 0; i < 40; ++i) {
        visited.insert(QApplication::focusWidget());
        press(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Guards against a pass without meaning: if Tab were stuck in one field, nothing would be
    // written either.
    EXPECT_GE(visited.size(), 12u);
    EXPECT_TRUE(visited.count(trackForm().rows().end->field()));
    EXPECT_TRUE(state().show() == before);
    EXPECT_EQ(state().undoDepth(), depth);
    EXPECT_DOUBLE_EQ(rig->track(id).endSeconds, 0);
}

// Return commits a field but keeps the focus, so the field has to show the limited value although
// text is normally left alone while focused.
TEST_F(EditPanelTest, ReturnShowsTheClampedValueWhileFocused)
{
    const Uuid id = selectCue();
    FormField* start = trackForm().rows().start->field();
    type(start, "30");
    press(start, Qt::Key_Return);
    // The cue has 20 s of audio and a start stays 0.05 s before the end: 20 - 0.05 = 19.95.
    EXPECT_DOUBLE_EQ(rig->track(id).startSeconds, 19.95);
    EXPECT_TRUE(start->hasFocus());
    EXPECT_EQ(start->text(), "0:19.95");

    FormField* level = trackForm().rows().levelField->field();
    type(level, "20");
    press(level, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(rig->track(id).volume, Constraint::maxTrackAmplitude);
    EXPECT_EQ(level->text(), "15.0");

    // Unreadable text and a typed unit write nothing and show the value again.
    for (const char* bad : {"abc", "6 dB", ""}) {
        type(level, bad);
        press(level, Qt::Key_Return);
        EXPECT_EQ(level->text(), "15.0") << bad;
    }
    FormField* timecode = trackForm().rows().timecodeStart->field();
    type(timecode, "01:00:00:00");
    press(timecode, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(rig->track(id).timecodeStartSeconds, 3600);
    // Hour 24 and frame 25 do not exist at 25 frames a second. Both are refused, and the check
    // after the loop shows that the stored hour did not move.
    for (const char* bad : {"24:00:00:00", "00:00:01:25"}) {
        type(timecode, bad);
        press(timecode, Qt::Key_Return);
        EXPECT_EQ(timecode->text(), "01:00:00:00") << bad;
    }
    EXPECT_DOUBLE_EQ(rig->track(id).timecodeStartSeconds, 3600);
}

// A change to a cue that is not on show must not disturb half-typed text, the cursor or the undo
// history of the one that is.
TEST_F(EditPanelTest, FieldBeingTypedSurvivesAnotherCuesRename)
{
    const auto ids = rig->addCues({"One", "Two"});
    state().selection().setSelectedTrackID(ids[0]);
    rig->closeStep();
    FormField* start = trackForm().rows().start->field();
    type(start, "1:0");
    // A cursor in the middle would jump to the end if the text were set again, even to the same
    // text, so its position reveals a hidden refresh.
    start->setCursorPosition(1);
    const std::size_t depth = state().undoDepth();
    const Show before = state().show();
    const int updates = view->page()->updateCount();

    // Replaces the whole show by an edited copy, so the panel has to work out by comparison that
    // its own cue is the same.
    Show renamed = state().show();
    renamed.tracks.update(ids[1], [](Track& t) { t.name = "Renamed"; });
    state().setShow(renamed);
    EXPECT_TRUE(start->hasFocus());
    EXPECT_EQ(start->text(), "1:0");
    EXPECT_EQ(start->cursorPosition(), 1);
    EXPECT_EQ(view->page()->updateCount(), updates); // the cue was not touched: no work
    // The typed "1:0" has not been committed, so the cue still equals its earlier copy.
    EXPECT_EQ(rig->track(ids[0]), before.tracks[0]);
    EXPECT_EQ(state().undoDepth(), depth + 1); // the rename only
}

// The name is written with each key, without Return, unlike the number fields. The page must be
// refreshed and not rebuilt, or the field would lose focus after the first letter.
TEST_F(EditPanelTest, NameKeystrokesRefreshInPlace)
{
    const Uuid id = selectCue();
    EditPage* page = view->page();
    const int built = view->pagesBuilt();
    QLineEdit* name = trackForm().rows().name->field();
    type(name, "Intro");
    EXPECT_EQ(rig->track(id).name, "Intro");
    // Same page object and same build count: the second check would also catch a rebuild that
    // happened to reuse the address.
    EXPECT_EQ(view->page(), page);
    EXPECT_EQ(view->pagesBuilt(), built);
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(view->header()->subtitle()->text(), "Intro");
}

TEST_F(EditPanelTest, SubjectChangeCommitsEditedTextIntoTheOldCue)
{
    const auto ids = rig->addCues({"One", "Two"});
    state().selection().setSelectedTrackID(ids[0]);
    rig->closeStep();
    // Typed and not committed: the text sits in the field when the selection moves away.
    type(trackForm().rows().start->field(), "5");
    state().selection().setSelectedTrackID(ids[1]);
    // The old page commits before it is replaced and writes to the cue it was built for. Writing
    // to the selected cue would put the 5 into the wrong one, which the next line rules out.
    EXPECT_DOUBLE_EQ(rig->track(ids[0]).startSeconds, 5);
    EXPECT_DOUBLE_EQ(rig->track(ids[1]).startSeconds, 0);
    EXPECT_EQ(view->page()->key().cueID, ids[1]);
    EXPECT_EQ(trackForm().rows().start->field()->text(), "0:00.00");
}

// Many mouse moves write the level many times, yet pressing and releasing must bound a single undo
// step.
TEST_F(EditPanelTest, SliderDragIsOneUndoStep)
{
    const Uuid id = selectCue();
    LevelSlider* slider = trackForm().rows().slider;
    const std::size_t depth = state().undoDepth();
    // The drag starts on the knob itself, so pressing causes no jump.
    const QPoint knob = slider->handleRect().center();
    QTest::mousePress(slider, Qt::LeftButton, {}, knob);
    // Moves left in steps of 15 pixels and stops short of 20; the release then supplies the last
    // position.
    for (int x = knob.x(); x > 20; x -= 15)
        QTest::mouseMove(slider, QPoint(x, knob.y()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(20, knob.y()));
    EXPECT_LT(rig->track(id).volume, 0.5);
    EXPECT_EQ(state().undoDepth(), depth + 1);
    // The field followed the slider.
    EXPECT_EQ(trackForm().rows().levelField->field()->text(), edittexts::dbFieldText(rig->track(id).volume));
    // One undo brings back the level from before the press, not that of the last move but one.
    state().undo();
    EXPECT_DOUBLE_EQ(rig->track(id).volume, 1.0);
    // The slider holds whole steps, so the expected value is the position of unity gain times the
    // number of steps, rounded.
    EXPECT_EQ(slider->value(), int(std::lround(levelslider::sliderPosition(1.0) * levelslider::steps)));
}

// A focused field may show an old value. Leaving it without typing must not write that value over
// the newer one.
TEST_F(EditPanelTest, LeavingAnUntouchedFieldWritesNoStaleText)
{
    const Uuid id = selectCue();
    FormField* level = trackForm().rows().levelField->field();
    FormField* end = trackForm().rows().end->field();
    level->setFocus();
    // The level changes elsewhere (an undo, a drag) while the field has focus.
    rig->editTrack(id, [](Track& t) { t.volume = 0.5; });
    // Focus blocks the refresh, so the field still shows the level of gain 1.0 while the cue
    // already has 0.5.
    EXPECT_EQ(level->text(), "0.0"); // not written while focused
    end->setFocus();
    // Committing the stale "0.0" would have set the gain back to 1.0. Once the focus has gone, the
    // field catches up and shows "-6.0".
    EXPECT_DOUBLE_EQ(rig->track(id).volume, 0.5);
    EXPECT_EQ(level->text(), "-6.0");
    // Leaving "End" untouched keeps the out point following the audio.
    level->setFocus();
    // 0 stands for an end that follows the audio. The field showed a real time, and writing that
    // on leaving would have fixed the end there.
    EXPECT_DOUBLE_EQ(rig->track(id).endSeconds, 0);
}

// Steps through the switches that enable, hide and swap the pre-roll rows. The steps build on each
// other: the pre-roll first, then its trigger, then the beat grid.
TEST_F(EditPanelTest, PreRollRowsFollowTheCue)
{
    const Uuid id = selectCue();
    // Stays valid through the test, since edits to the same cue refresh the form and do not
    // replace it.
    const auto& r = trackForm().rows();
    EXPECT_FALSE(r.preRollLength->isEnabled());
    EXPECT_FALSE(r.preRollSeconds->isEnabled());
    EXPECT_FALSE(r.midiPreRoll->isEnabled());
    // `isVisibleTo` asks whether the row would show if the panel did, so it tells a hidden row
    // from one that is off screen.
    EXPECT_FALSE(r.midiType->isVisibleTo(view.get()));

    r.preRoll->checkBox()->click();
    EXPECT_TRUE(rig->track(id).timecodePreRollEnabled);
    EXPECT_TRUE(r.preRollSeconds->isEnabled());
    // The choice of length needs a beat grid with a tempo. Without one, seconds are the one
    // possible unit, so the menu stays disabled while the seconds field is open.
    EXPECT_FALSE(r.preRollLength->isEnabled()); // no usable grid
    r.midiPreRoll->checkBox()->click();
    EXPECT_TRUE(r.midiType->isVisibleTo(view.get()));
    EXPECT_EQ(r.midiNumber->label()->text(), "CC #");
    EXPECT_EQ(r.midiValue->label()->text(), "Value");
    EXPECT_FALSE(r.midiDuration->isVisibleTo(view.get()));
    // Picks the first type, note on. The number row changes its caption and the duration row
    // appears, because a controller value has no length.
    r.midiType->menu()->activated(0);
    EXPECT_EQ(rig->track(id).preRollMidiTrigger.type, MidiTriggerType::noteOn);
    EXPECT_EQ(r.midiNumber->label()->text(), "Note #");
    EXPECT_TRUE(r.midiDuration->isVisibleTo(view.get()));
    type(r.midiDuration->field(), "0");
    press(r.midiDuration->field(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(rig->track(id).preRollMidiTrigger.durationSeconds, 0.01);

    // Bars with a usable grid: the read-out replaces the seconds field.
    rig->editTrack(id, [](Track& t) {
        t.beatgridEnabled = true;
        t.bpm = 120;
    });
    EXPECT_TRUE(r.preRollLength->isEnabled());
    // The menu's index equals the number of bars, with 0 for seconds.
    r.preRollLength->menu()->activated(2); // "2 Bars"
    EXPECT_EQ(rig->track(id).timecodePreRollBars, 2);
    EXPECT_TRUE(r.preRollReadout->isVisibleTo(view.get()));
    EXPECT_FALSE(r.preRollSeconds->isVisibleTo(view.get()));
    // Two bars of four beats at 120 bpm: 8 * 0.5 s = 4 s.
    EXPECT_EQ(r.preRollReadout->readout()->text(), "4.00 s");
    r.preRollLength->menu()->activated(0); // "Seconds"
    // Going back to seconds clears the bar count instead of storing 0, and this swaps the read-out
    // for the field again.
    EXPECT_EQ(rig->track(id).timecodePreRollBars, std::nullopt);
    EXPECT_TRUE(r.preRollSeconds->isVisibleTo(view.get()));

    // Switching the pre-roll off hides the trigger's rows and keeps its values.
    r.preRoll->checkBox()->click();
    EXPECT_FALSE(r.midiType->isVisibleTo(view.get()));
    // Hiding is a matter of display. The trigger's own switch stays on, so turning the pre-roll on
    // again brings the rows back as they were.
    EXPECT_TRUE(rig->track(id).preRollMidiTriggerEnabled);
}

// Audio is judged by the lanes' files. Groups that act on sound are disabled, while the name can
// still be edited.
TEST_F(EditPanelTest, GroupsOfACueWithoutAudioAreDimmed)
{
    const Uuid id = selectCue();
    const auto& r = trackForm().rows();
    EXPECT_TRUE(r.level->isEnabled());
    rig->editTrack(id, [](Track& t) {
        // All lanes have to lose their file; one that kept its file would still give the cue
        // audio.
        for (Lane& lane : t.lanes)
            lane.url.reset();
        t.volumeAutomationEnabled = true;
        t.midiTriggers.resize(3);
    });
    EXPECT_FALSE(r.level->isEnabled());
    EXPECT_FALSE(r.points->isEnabled());
    EXPECT_TRUE(r.name->isEnabled());
    // Group headers draw their notes in capitals, so "3 on timeline" becomes "3 ON TIMELINE".
    EXPECT_EQ(r.level->header()->noteLabel()->text(), "AUTOMATION ACTIVE");
    EXPECT_EQ(r.midi->header()->noteLabel()->text(), "3 ON TIMELINE");
    EXPECT_EQ(r.osc->header()->noteLabel()->text(), "NONE");
    // Disabled rows draw with the dimmed palette.
    EXPECT_NEAR(r.level->palette().color(QPalette::Disabled, QPalette::WindowText).alphaF(),
                r.level->palette().color(QPalette::Active, QPalette::WindowText).alphaF() * 0.35, 0.01);
}

// Follows one playlist through its read-outs, loudness matching, crossfade and routing button, and
// ends with all titles removed.
TEST_F(EditPanelTest, PlaylistForm)
{
    const Uuid id = rig->addPlaylist({"A", "B", "C"});
    rig->editTrack(id, [](Track& t) { t.playlist->titles[1].skip = true; });
    state().selection().setSelectedTrackID(id);
    const auto& r = playlistForm().rows();
    EXPECT_EQ(r.titles->readout()->text(), "3 (1 skipped)");
    EXPECT_EQ(r.total->readout()->text(), "0:20.00");
    EXPECT_EQ(r.outputButton->text(), "Main Mix");
    // The fixture's callback reports that routing is not available yet, so the button shows the
    // output but cannot be pressed.
    EXPECT_FALSE(r.outputButton->isEnabled());
    EXPECT_FALSE(r.target->isEnabled());

    r.loudnessMatch->checkBox()->click();
    EXPECT_TRUE(rig->track(id).playlist->loudnessMatch);
    // Switching the matching on asks for a measurement of this cue at once. The fixture records
    // the request and measures nothing, so the read-out stays at 0 of 3.
    EXPECT_EQ(measured, std::vector<Uuid>{id});
    EXPECT_TRUE(r.target->isEnabled());
    EXPECT_EQ(r.measured->readout()->text(), "0 of 3");
    type(r.target->field(), "-40");
    press(r.target->field(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(rig->track(id).playlist->targetLufs, -30);
    // Switching it off only stores the flag.
    r.loudnessMatch->checkBox()->click();
    EXPECT_FALSE(rig->track(id).playlist->loudnessMatch);
    // The count is still 1: switching off must not ask for another measurement.
    EXPECT_EQ(measured.size(), 1u);
    EXPECT_FALSE(r.target->isEnabled());
    r.crossfade->checkBox()->click();
    type(r.crossfadeLength->field(), "45");
    press(r.crossfadeLength->field(), Qt::Key_Return);
    // Limited to 30 s like a cue's crossfade, but stored in the playlist, for the change between
    // its titles.
    EXPECT_DOUBLE_EQ(rig->track(id).playlist->crossfadeSeconds, 30);
    EXPECT_DOUBLE_EQ(rig->track(id).crossfadeInSeconds, 3); // the cue's own stays

    // The routing window registers later.
    routingAvailable = true;
    view->refresh();
    rig->editTrack(id, [](Track& t) { t.name = "Walk-in"; });
    ASSERT_TRUE(r.outputButton->isEnabled());
    QTest::mouseClick(r.outputButton, Qt::LeftButton);
    EXPECT_EQ(routingOpened, 1);

    // An empty playlist dims the level group.
    rig->editTrack(id, [](Track& t) { t.playlist->titles.clear(); });
    // With no titles left there is nothing to play, which is treated like a track without audio.
    EXPECT_FALSE(r.level->isEnabled());
}

// A hidden panel skips updates and catches up when it is shown. The count proves the first half
// and the name field the second.
TEST_F(EditPanelTest, HiddenPanelDoesNoWork)
{
    const Uuid id = selectCue();
    const int updates = view->page()->updateCount();
    view->hide();
    rig->editTrack(id, [](Track& t) { t.name = "Hidden"; });
    EXPECT_EQ(view->page()->updateCount(), updates);
    view->show();
    EXPECT_EQ(trackForm().rows().name->field()->text(), "Hidden");
}

// Performs eleven edits with the undo step closed after each, then undoes them one by one and
// compares with the recorded tracks. An edit that wrote twice, or not at all, would shift the
// comparison from that point on.
TEST_F(EditPanelTest, EachEditIsOneUndoStep)
{
    const Uuid id = selectCue();
    // The tempo is set before recording starts because the last edit picks a length in bars, which
    // needs a usable grid.
    rig->editTrack(id, [](Track& t) {
        t.beatgridEnabled = true;
        t.bpm = 120;
    });
    rig->closeStep();
    const auto& r = trackForm().rows();
    // Types, commits and moves the clock past the merge window. Without the last part,
    // neighbouring edits could fall into one undo step.
    const auto commit = [this](FormField* field, const char* text) {
        type(field, text);
        press(field, Qt::Key_Return);
        rig->closeStep();
    };
    const std::vector<std::function<void()>> edits{
        [&] {
            // Four letters write the name four times, and these writes must merge. The step is
            // closed after the last letter, not between them.
            type(r.name->field(), "Song");
            rig->closeStep();
        },
        [&] { commit(r.levelField->field(), "-6"); },
        [&] {
            // Clicks near the right end, well away from the level set just before, so the value is
            // sure to change.
            QTest::mouseClick(r.slider, Qt::LeftButton, {}, QPoint(r.slider->width() - 12, r.slider->height() / 2));
            rig->closeStep();
        },
        [&] { commit(r.start->field(), "2"); },
        [&] { commit(r.end->field(), "0:18"); },
        [&] { commit(r.fadeIn->field(), "1.5"); },
        [&] { commit(r.fadeOut->field(), "2"); },
        [&] {
            r.crossfade->checkBox()->click();
            rig->closeStep();
        },
        [&] { commit(r.crossfadeLength->field(), "4"); },
        [&] {
            // Has to come before the next edit, since the length menu is disabled while the
            // pre-roll is off.
            r.preRoll->checkBox()->click();
            rig->closeStep();
        },
        [&] {
            r.preRollLength->menu()->activated(1);
            rig->closeStep();
        },
    };
    // Starts with the untouched track, so eleven edits give twelve states and `states[i - 1]` is
    // what the track was before edit i.
    std::vector<Track> states{rig->track(id)};
    for (const auto& edit : edits) {
        edit();
        // An edit that changes nothing would add no undo step, so each one has to differ from the
        // state before it.
        EXPECT_FALSE(rig->track(id) == states.back()) << states.size();
        states.push_back(rig->track(id));
    }
    EXPECT_EQ(rig->track(id).timecodePreRollBars, 1);
    // Runs from the last edit back to the first and stops at 1, because index 0 has nothing before
    // it.
    for (std::size_t i = states.size() - 1; i > 0; --i) {
        state().undo();
        EXPECT_TRUE(rig->track(id) == states[i - 1]) << i;
    }
}

// Selections of one turn of commands build one form, for the last cue selected.
TEST_F(EditPanelTest, SelectionsOfOneBatchBuildOneFormForTheLastCue)
{
    const auto ids = rig->addCues({"One", "Two", "Three"});
    state().selection().setSelectedTrackID(ids[0]);
    const int built = view->pagesBuilt();
    {
        // While this guard lives, refreshes are held back. They run when it goes out of scope,
        // which is why the block ends before the next check.
        const RefreshBatch::Turn turn(state().refreshBatch());
        // Passes through a cue twice and returns to the first on the way, so neither the number of
        // changes nor a stop at the starting cue may add a form.
        for (const auto& id : {ids[1], ids[2], ids[0], ids[2]})
            state().selection().setSelectedTrackID(id);
        // Nothing is built inside the batch, although the selection itself has already changed
        // four times.
        EXPECT_EQ(view->pagesBuilt(), built);
    }
    EXPECT_EQ(view->pagesBuilt(), built + 1);
    EXPECT_EQ(view->page()->key().cueID, ids[2]);
    EXPECT_EQ(view->header()->subtitle()->text(), "Three");
    // Outside a batch each selection is followed at once.
    state().selection().setSelectedTrackID(ids[1]);
    EXPECT_EQ(view->page()->key().cueID, ids[1]);
    // One form for the whole batch and one for the single selection after it.
    EXPECT_EQ(view->pagesBuilt(), built + 2);
}

} // namespace
} // namespace brevant::testing
