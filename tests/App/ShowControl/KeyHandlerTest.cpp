// The main window's key handler on a real application state and engine (offline device).
#include <gtest/gtest.h>

#include "App/ShowControl/ShowControlTestSupport.h"
#include "App/AppState/ShowClipboard.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using testing::ShowRig;
using K = ShowCommands;
// The two verdicts the tests compare with: consume keeps the key in the handler, pass leaves it
// for a text field, a modal window or the menus. Most checks look at the verdict and then at the
// state or the engine, because a key can be consumed and still change nothing, as Left is in edit
// mode.
constexpr auto consume = KeyVerdict::consume;
constexpr auto pass = KeyVerdict::pass;

// Both keys would act on the selected cue in show mode, so a pass here comes from the context
// alone. The two flags are set in separate contexts to show that either one is enough.
TEST(KeyHandler, TextFieldsAndModalWindowsGetTheirKeys)
{
    ShowRig r;
    const auto ids = r.addCues({"A"});
    r.state().setMode(AppMode::show);
    r.state().selection().setSelectedTrackID(ids[0]);
    for (const auto code : {K::spaceKey, K::deleteKey}) {
        ShowKeyPress press;
        press.key.keyCode = code;
        ShowKeyContext text;
        text.textFocus = true;
        ShowKeyContext modal;
        modal.modalShown = true;
        EXPECT_EQ(K::handle(press, text, r.state(), r.engine(), r.waveform, *r.keys), pass);
        EXPECT_EQ(K::handle(press, modal, r.state(), r.engine(), r.waveform, *r.keys), pass);
    }
    // Passing a key on must also leave the engine alone, or a space typed into a text field would
    // run GO as well.
    EXPECT_FALSE(r.engine().isPlaying());
}

// While a key is being learnt it belongs to the learn first: Escape ends it without a change,
// Delete ends it and unbinds, a usable key ends it by binding.
TEST(KeyHandler, WhileLearningEscapeCancelsDeleteClearsAndKeysWithoutTokenAreSwallowed)
{
    ShowRig r;
    const auto ids = r.addCues({"A"});
    // The binding made beforehand tells cancelling from clearing: "x" must survive Escape and be
    // gone after Delete.
    r.keys->bind(KeyStroke("x"), KeyMapTarget::forCue(ids[0]));
    const auto cue = KeyMapTarget::forCue(ids[0]);

    r.keys->beginLearning(cue);
    EXPECT_EQ(r.press(K::escapeKey), consume);
    EXPECT_FALSE(r.keys->learning());
    EXPECT_EQ(r.keys->cueMappings().at(ids[0]), KeyStroke("x")) << "cancelled: nothing bound";

    r.keys->beginLearning(cue);
    // Neither key can be bound, yet both are kept from their usual work, so Space does not run GO
    // in the middle of a learn.
    EXPECT_EQ(r.press(48 /* Tab */), consume);
    EXPECT_EQ(r.press(K::spaceKey, " "), consume);
    EXPECT_EQ(r.keys->learning(), cue) << "keys without a token leave the learn running";
    EXPECT_EQ(r.press(12 /* Q */, "q", true), pass) << "Ctrl-Q reaches the menus and quits";
    EXPECT_EQ(r.keys->learning(), cue);
    EXPECT_EQ(r.press(K::deleteKey), consume);
    EXPECT_FALSE(r.keys->learning());
    EXPECT_FALSE(r.keys->cueMappings().contains(ids[0]));

    r.keys->beginLearning(cue);
    // Delete has just left the cue without a key, so the "k" found afterwards can only come from
    // this learn.
    EXPECT_EQ(r.type("k"), consume);
    EXPECT_EQ(r.keys->cueMappings().at(ids[0]), KeyStroke("k"));
    EXPECT_FALSE(r.engine().isPlaying()) << "a learnt key is not dispatched";
}

// The order of lookup is section hotkey, then learned key. "b" is given to both a section of the
// first cue and the second cue, while "n" is only a learned key.
TEST(KeyHandler, SectionHotkeysComeBeforeLearnedKeysAndKeyMapModeOnlyStopsLearnedKeys)
{
    ShowRig r;
    const auto ids = r.addCues({"A", "B"});
    Section section;
    section.timeSeconds = 12;
    section.hotkey = "b";
    r.editTrack(ids[0], [&](Track& t) { t.sections = {section}; });
    r.keys->bind(KeyStroke("b"), KeyMapTarget::forCue(ids[1]));
    r.keys->bind(KeyStroke("n"), KeyMapTarget::forCue(ids[1]));
    // The key map only signals which cue was fired. This connection does the going, and without it
    // "n" would be consumed with no change of selection.
    QObject::connect(r.keys.get(), &KeyMapController::cueFired,
                     [&r](const Uuid& id) { K::goToTrack(id, r.state(), r.engine(), true); });
    r.state().setMode(AppMode::show);
    r.state().selection().setSelectedTrackID(ids[0]);

    EXPECT_EQ(r.type("b"), consume);
    // The section starts at 12 s, so a position of 12 shows that its hotkey took the playhead
    // there.
    EXPECT_NEAR(r.engine().currentTime(), 12, 1e-9);
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[0]) << "the section took the key, the cue did not fire";

    r.keys->setMapMode(true);
    EXPECT_EQ(r.type("n"), consume) << "an unbound plain key is swallowed";
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[0]);
    EXPECT_EQ(r.press(K::spaceKey, " "), consume);
    EXPECT_TRUE(r.engine().isPlaying()) << "Space still runs GO";

    // The same "n" that was swallowed in map mode now fires, which shows that map mode held the
    // binding back without removing it.
    r.keys->setMapMode(false);
    EXPECT_EQ(r.type("n"), consume);
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[1]);
    EXPECT_EQ(r.engine().currentCueID(), ids[1]);
}

// The first Escape starts the stop fade, during which the engine still counts as playing. A second
// one inside that fade stops everything at once and leaves the panic notice.
TEST(KeyHandler, EscapeFadesThenPanics)
{
    ShowRig r;
    const auto ids = r.addCues({"A"});
    r.state().setMode(AppMode::show);
    r.playCue(ids[0]);
    EXPECT_EQ(r.press(K::escapeKey), consume);
    EXPECT_TRUE(r.engine().isEscFading());
    EXPECT_TRUE(r.engine().isPlaying());
    EXPECT_EQ(r.press(K::escapeKey), consume);
    EXPECT_FALSE(r.engine().isPlaying());
    EXPECT_FALSE(r.engine().isEscFading());
    EXPECT_EQ(r.engine().notice(), "Panic — all playback stopped");

    // A fade that ran its course: the next Escape is a new fade, not a panic.
    r.playCue(ids[0]);
    r.press(K::escapeKey);
    // Going 0.2 s beyond the fade's own length makes sure it has ended before the next key.
    r.rig().advance(r.engine().stopFadeSeconds() + 0.2);
    ASSERT_FALSE(r.engine().isPlaying());
    // The notice of the panic above is cleared first, otherwise the last check could not tell an
    // old notice from a new one.
    r.engine().setNotice(std::nullopt);
    r.playCue(ids[0]);
    r.press(K::escapeKey);
    EXPECT_TRUE(r.engine().isEscFading());
    EXPECT_FALSE(r.engine().notice());
}

// The crossfade setting of the next cue, not of the playing one, decides what Return does. With it
// the selection moves at once, without it only after the stop fade has ended.
TEST(KeyHandler, ReturnInShowModeCrossfadesOrFadesOutThenAdvances)
{
    for (const bool crossfade : {true, false}) {
        // Each round gets its own rig, so no selection, fade or tail of the crossfade round
        // reaches the second one.
        ShowRig r;
        const auto ids = r.addCues({"A", "B"});
        r.editTrack(ids[1], [&](Track& t) {
            t.crossfadeEnabled = crossfade;
            t.crossfadeInSeconds = 3;
            t.autoplay = true;
        });
        r.state().setMode(AppMode::show);
        r.playCue(ids[0]);
        EXPECT_EQ(r.press(K::returnKey), consume);
        if (crossfade) {
            EXPECT_EQ(r.state().selection().selectedTrackID(), ids[1]) << "the next cue crossfades in at once";
            EXPECT_TRUE(r.engine().isPlaying());
            EXPECT_TRUE(r.engine().tail());
        } else {
            EXPECT_EQ(r.state().selection().selectedTrackID(), ids[0]) << "the playing cue fades out first";
            EXPECT_TRUE(r.engine().isEscFading());
            // The step to the next cue hangs on the end of the fade, so time has to run past it
            // before the selection and the loaded cue can change.
            r.rig().advance(r.engine().stopFadeSeconds() + 0.2);
            EXPECT_EQ(r.state().selection().selectedTrackID(), ids[1]);
            EXPECT_EQ(r.engine().currentCueID(), ids[1]);
            EXPECT_TRUE(r.engine().isPlaying()) << "marked autoplay";
        }
    }
}

TEST(KeyHandler, ReturnWhileStoppedStandsTheCueAtItsStartAndSpacePlaysIt)
{
    ShowRig r;
    const auto ids = r.addCues({"A", "B"});
    r.editTrack(ids[0], [](Track& t) { t.startSeconds = 4; });
    r.state().setMode(AppMode::show);
    r.state().selection().setSelectedTrackID(ids[0]);
    // The other cue is loaded on purpose: Return has to replace it with the selected one, which
    // would not show if that were loaded already.
    r.engine().load(r.track(ids[1]));
    // This test uses enterKey where the others use returnKey, so both codes are held to the same
    // behaviour.
    EXPECT_EQ(r.press(K::enterKey), consume);
    EXPECT_EQ(r.engine().currentCueID(), ids[0]);
    // The cue's start is set to 4 s, so it must stand at 4 and not at the beginning of its file.
    EXPECT_NEAR(r.engine().currentTime(), 4, 1e-9);
    EXPECT_FALSE(r.engine().isPlaying());
    EXPECT_EQ(r.press(K::spaceKey, " "), consume);
    EXPECT_TRUE(r.engine().isPlaying());
}

// The mode is never set here, so the test depends on the rig starting in edit mode.
TEST(KeyHandler, EditModeReturnStopsTheLoadedCueAndSpaceStopsAtThePlayStart)
{
    ShowRig r;
    const auto ids = r.addCues({"A"});
    r.playCue(ids[0]);
    r.rig().advance(1);
    EXPECT_EQ(r.press(K::returnKey), consume);
    EXPECT_FALSE(r.engine().isPlaying());
    EXPECT_NEAR(r.engine().currentTime(), 0, 1e-9);
    // With the cue already stopped a further Return is still consumed and must not unload it.
    EXPECT_EQ(r.press(K::returnKey), consume);
    EXPECT_EQ(r.engine().currentCueID(), ids[0]);

    r.engine().seek(5);
    EXPECT_EQ(r.press(K::spaceKey, " "), consume);
    EXPECT_TRUE(r.engine().isPlaying());
    r.rig().advance(0.5);
    EXPECT_EQ(r.press(K::spaceKey, " "), consume);
    EXPECT_FALSE(r.engine().isPlaying());
    // Played from 5 for half a second the position is about 5.5, and Space takes it back to 5,
    // where this play began, not to the start of the cue.
    EXPECT_NEAR(r.engine().currentTime(), 5, 1e-9);
}

TEST(KeyHandler, ArrowsByModeAndShift)
{
    ShowRig r;
    const auto ids = r.addCues({"A", "B", "C"});
    const auto set = r.addPlaylist({"T1", "T2"});
    r.state().selection().setSelectedTrackID(ids[0]);

    // After the code and the text, press takes Ctrl and then Shift. The checks build on each
    // other, each starting from the selection the one before it left.
    EXPECT_EQ(r.press(K::downKey, {}, false, true), consume);
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[1]) << "Shift-Down on a plain cue steps cues";
    EXPECT_EQ(r.press(K::downKey, {}, true), consume) << "Ctrl-Down acts as Down and never reaches a menu";
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[2]);
    EXPECT_EQ(r.press(K::leftKey), consume) << "edit mode: Left is swallowed";
    EXPECT_EQ(r.press(K::leftKey, {}, true), pass) << "edit mode: Ctrl-Left reaches the menus";

    r.state().selection().setSelectedTrackID(set);
    // On a playlist Shift-Down steps through its titles, from T1 to T2, while the selection stays
    // on the playlist itself.
    EXPECT_EQ(r.press(K::downKey, {}, false, true), consume);
    EXPECT_EQ(r.state().selection().selectedTrackID(), set);
    ASSERT_TRUE(r.engine().playlistTitle());
    EXPECT_EQ(r.engine().playlistTitle()->name, "T2");
    // Without Shift the arrow leaves the playlist for the cue above it, whichever title is
    // current.
    EXPECT_EQ(r.press(K::upKey), consume);
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[2]);
}

// Copy and paste are consumed only when they can do something, so that otherwise the menus get
// their turn. Paste is tried first, while the clipboard is still empty.
TEST(KeyHandler, CopyAndPasteWithNothingToCopyOrPasteReachTheMenus)
{
    ShowRig r;
    const auto ids = r.addCues({"A"});
    r.state().selection().setSelectedTrackID(ids[0]);
    EXPECT_EQ(r.press(K::vKey, {}, true), pass) << "empty clipboard";
    EXPECT_EQ(r.press(K::cKey, {}, true), pass) << "nothing selected to copy";

    Note note;
    note.timeSeconds = 3;
    r.editTrack(ids[0], [&](Track& t) { t.timelineNotes = {note}; });
    // The range from 2 to 4 takes in the note at 3, which gives copy something to take.
    r.waveform.setSelection(WaveformController::Strip::notes, 2, 4);
    EXPECT_EQ(r.press(K::cKey, {}, true), consume);
    ASSERT_TRUE(r.state().clipboard().timelineClipboard());
    EXPECT_EQ(r.press(K::cKey, {}, true, true), pass) << "with Shift the clipboard keys are left alone";
    r.engine().seek(10);
    EXPECT_EQ(r.press(K::vKey, {}, true), consume);
    EXPECT_EQ(r.track(ids[0]).timelineNotes.size(), 2u);

    r.state().setMode(AppMode::show);
    // The clipboard still holds the note, so it is the mode alone that stops this paste, and the
    // count stays at 2.
    EXPECT_EQ(r.press(K::vKey, {}, true), pass) << "show mode never pastes";
    EXPECT_EQ(r.track(ids[0]).timelineNotes.size(), 2u);
}

// One press empties the selected range of each strip that has one. The single selected item is
// deleted only when no strip has a range.
TEST(KeyHandler, DeleteRemovesEveryStripSelectionElseTheSelectedItem)
{
    ShowRig r;
    const auto ids = r.addCues({"A"});
    Section section;
    section.timeSeconds = 5;
    section.endSeconds = 8;
    Loop loop;
    loop.startSeconds = 6;
    loop.endSeconds = 8;
    Loop other;
    other.startSeconds = 12;
    other.endSeconds = 14;
    Note note;
    note.timeSeconds = 5;
    r.editTrack(ids[0], [&](Track& t) {
        t.sections = {section};
        t.loops = {loop, other};
        t.timelineNotes = {note};
    });
    r.state().selection().setSelectedTrackID(ids[0]);
    // The range is given backwards, from 9 to 4, and must still cover the section from 5 to 8. The
    // loop range from 5 to 9 covers the loop from 6 to 8 but not the one at 12.
    r.waveform.setSelection(WaveformController::Strip::sections, 9, 4);
    r.waveform.setSelection(WaveformController::Strip::loops, 5, 9);
    EXPECT_EQ(r.press(K::deleteKey), consume);
    EXPECT_TRUE(r.track(ids[0]).sections.empty());
    ASSERT_EQ(r.track(ids[0]).loops.size(), 1u);
    EXPECT_EQ(r.track(ids[0]).timelineNotes.size(), 1u) << "no note selection: notes stay";
    // The ranges are dropped with what they held. Left standing, they would take the next Delete
    // away from the selected loop.
    EXPECT_FALSE(r.waveform.sectionSelectionStart());
    EXPECT_FALSE(r.waveform.loopSelectionEnd());

    r.state().selection().setSelectedLoopID(other.id);
    EXPECT_EQ(r.press(K::forwardDeleteKey), consume);
    EXPECT_TRUE(r.track(ids[0]).loops.empty());
    EXPECT_EQ(r.press(K::deleteKey, {}, true), pass) << "nothing left to delete: Ctrl-Delete reaches the menus";

    r.state().setMode(AppMode::show);
    // The range covers the note at 5, so only show mode keeps it. The key is consumed all the
    // same, unlike paste, which is passed on.
    r.waveform.setSelection(WaveformController::Strip::notes, 4, 6);
    EXPECT_EQ(r.press(K::deleteKey), consume);
    EXPECT_EQ(r.track(ids[0]).timelineNotes.size(), 1u) << "show mode deletes nothing";
}

TEST(KeyHandler, SlavedTransportKeysPublishTheNoticeAndAreConsumed)
{
    ShowRig r;
    const auto ids = r.addCues({"A"});
    r.state().selection().setSelectedTrackID(ids[0]);
    r.engine().setFollowingLink(true);
    for (const auto mode : {AppMode::show, AppMode::edit}) {
        r.state().setMode(mode);
        EXPECT_EQ(r.press(K::returnKey), consume);
        EXPECT_EQ(r.press(K::spaceKey, " "), consume);
    }
    EXPECT_FALSE(r.engine().isPlaying());
    // Two modes with two keys each make four presses, and every press publishes its own notice,
    // repeated or not.
    EXPECT_EQ(r.notices.size(), 4u);
    EXPECT_EQ(r.notices.back(), testing::followingNotice);
}

} // namespace
} // namespace brevant
