/*
 * Drives a PlaybackSectionView over a running app rig and checks what it shows and what it writes
 * back to the show. The fixture loads a show of two 20-second cues and builds the view with
 * recording strips in place of the loop and note strips. A test then edits or selects a cue,
 * clicks a control or sends mouse events, and reads the result from the view, the waveform
 * controller, the show or the strips' event lists. Time is moved by hand, through the rig's timers
 * for undo merging and through the banner's own animation, so nothing waits on the clock.
 */
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <cmath>
#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "App/Help/HelplineText.h"
#include "App/ShowControl/ZoomStep.h"
#include "App/Support/RefreshBatch.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Views/KitTestSupport.h"
#include "Views/MainWindow/MainPanels.h"
#include "Views/PlaybackSection/EngineFollow.h"
#include "Views/PlaybackSection/PlaybackSectionView.h"
#include "Views/Support/RowFit.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowLock.h"

using namespace brevant;
using namespace brevant::testing;

namespace {

using Toggle = PlaybackSectionView::Toggle;

// A strip that takes presses and counts what reaches it.
class RecordingStrip : public StripPlaceholder, public StripMarginHints {
public:
    RecordingStrip(const QString& name, QWidget* parent) : StripPlaceholder(name, parent) {}
    HelplineHint hintAt(double x) const override
    {
        // The title carries both the strip's name and the x it was asked about, so one comparison
        // shows which strip answered and that the coordinate arrived unchanged: x 12 on the loop
        // strip gives "Loops at 12".
        HelplineHint hint;
        hint.title = name() + QStringLiteral(" at ") + QString::number(x);
        return hint;
    }
    void setResizeCursor(double x) override { cursorAt = x; }
    // Positions are in the strip's own coordinates, so a test has to map a stack point before
    // comparing. The list is not cleared between gestures, which makes its size cumulative: a
    // click adds two entries, press and release.
    std::vector<std::pair<QEvent::Type, QPointF>> events;
    // Starts at a value no test passes in, so a later 33 shows that setResizeCursor was really
    // called.
    double cursorAt = -1;

protected:
    // The handlers don't call the base class, and a QMouseEvent starts out accepted, so Qt treats
    // the event as handled here and does not offer it to the parent widget.
    void mousePressEvent(QMouseEvent* e) override { events.emplace_back(e->type(), e->position()); }
    void mouseMoveEvent(QMouseEvent* e) override { events.emplace_back(e->type(), e->position()); }
    void mouseReleaseEvent(QMouseEvent* e) override { events.emplace_back(e->type(), e->position()); }
};

// Member order matters: members are destroyed in reverse, so the pane goes before the waveform
// controller, the row fit and the app rig it was given at construction.
class PlaybackSectionTest : public KitTest {
protected:
    PlaybackSectionTest()
    {
        app.start();
        audio = media.constant("cue.wav", 20);
        Show show;
        show.ensureLaneCount(2);
        for (const char* name : {"A", "B"}) {
            Track cue = cueWith({audio, std::nullopt}, 20);
            cue.name = name;
            cue.duration = 20;
            show.tracks.push_back(cue);
        }
        // Runs once both cues are in the list; a cue pushed after this call would miss it.
        show.normalizeLanes();
        app.edit(show);
        // Read back from the state after the edit, so the ids are those the app holds. In the
        // tests tracks[0] is a and tracks[1] is b.
        a = state().show().tracks[0].id;
        b = state().show().tracks[1].id;
        PlaybackSectionView::Parts parts;
        // The view decides when a strip is built, so the factory notes the newest one for the
        // tests to look at.
        parts.strips.loops = [this](QWidget* parent) -> QWidget* {
            loops = new RecordingStrip(QStringLiteral("Loops"), parent);
            return loops;
        };
        parts.strips.notes = [this](QWidget* parent) -> QWidget* {
            notes = new RecordingStrip(QStringLiteral("Notes"), parent);
            return notes;
        };
        parts.strips.setBottomMargin = [this](QWidget*, bool on) { bottomMargin = on; };
        pane = std::make_unique<PlaybackSectionView>(state(), engine(), waveform, fit, app.timers, nullptr, parts);
        pane->resize(1280, 380);
        pane->show();
    }
    AppState& state() { return *app.state; }
    PlaybackEngine& engine() { return *app.engine.engine; }
    // Changes a copy of the show and hands the whole of it back through the rig's edit, so the
    // view hears of it as a show edit and not through a direct write to the track.
    void editCue(const Uuid& id, const std::function<void(Track&)>& change)
    {
        Show show = state().show();
        show.tracks.update(id, change);
        app.edit(show);
    }

    AppRig app;
    Media media;
    FileUrl audio;
    WaveformController waveform;
    RowFit fit{78, 8};
    // QPointer falls to null when Qt deletes the widget, so a strip taken away by its toggle can't
    // leave a dangling pointer here.
    QPointer<RecordingStrip> loops, notes;
    // Empty until the view first reports a margin, which keeps "told false" apart from "not told
    // at all".
    std::optional<bool> bottomMargin;
    std::unique_ptr<PlaybackSectionView> pane;
    Uuid a, b;
};

} // namespace

TEST_F(PlaybackSectionTest, NothingSelectedAndPlaylistCues)
{
    EXPECT_EQ(pane->titleText(), QStringLiteral("No track selected"));
    EXPECT_FALSE(pane->toolbar()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->currentPage(), pane->emptyPage());
    // 204 is the least height of the pages without strips. It does not depend on the strip
    // toggles, so the playlist cases below expect the same figure.
    EXPECT_DOUBLE_EQ(pane->minimumHeightReport(), 204);

    struct Case {
        int titles;
        const char* count;
    };
    // One title takes the singular; none and twelve take the plural. From the second case on cue b
    // is already selected, so the new count has to reach the label through the edit and not
    // through a change of selection.
    for (const auto& c : {Case{1, "1 title"}, Case{0, "0 titles"}, Case{12, "12 titles"}}) {
        editCue(b, [&](Track& t) {
            t.playlist = Playlist{};
            t.playlist->titles.resize(std::size_t(c.titles));
        });
        state().selection().setSelectedTrackID(b);
        EXPECT_EQ(pane->titleCount()->text(), QString::fromUtf8(c.count));
        EXPECT_EQ(pane->currentPage(), pane->playlistPage());
        EXPECT_DOUBLE_EQ(pane->minimumHeightReport(), 204);
        EXPECT_FALSE(pane->toggle(Toggle::notes)->isVisibleTo(pane.get()));
        EXPECT_TRUE(pane->readout()->isVisibleTo(pane.get()));
    }

    // A NaN duration has to read as a zero length. Cue a is no playlist, so selecting it must also
    // bring the strips page back and hide the title count left by cue b.
    editCue(a, [](Track& t) { t.duration = std::numeric_limits<double>::quiet_NaN(); });
    state().selection().setSelectedTrackID(a);
    EXPECT_EQ(pane->lengthLabel()->text(), QStringLiteral("0:00.00"));
    EXPECT_EQ(pane->currentPage(), pane->strips());
    EXPECT_FALSE(pane->titleCount()->isVisibleTo(pane.get()));
}

// Each show toggle is an undoable edit; two within half a second are one step.
TEST_F(PlaybackSectionTest, ShowTogglesAreUndoSteps)
{
    state().selection().setSelectedTrackID(a);
    const Show before = state().show();
    // The note, MIDI and OSC strips start out on, so a first click turns one off. No time passes
    // between this click and the next, so a single undo has to bring back both strips.
    pane->toggle(Toggle::notes)->click();
    EXPECT_FALSE(state().show().showNoteTimeline);
    EXPECT_TRUE(state().isDirty());
    pane->toggle(Toggle::midi)->click(); // within the merge window
    state().undo();
    EXPECT_TRUE(state().show().showNoteTimeline);
    EXPECT_TRUE(state().show().showMidiTimeline);

    // Leaves the merge window, so the next click can't join what came before. The 0.6 further down
    // is just over the half second, which makes the OSC click a step of its own: one undo restores
    // OSC and leaves the notes off.
    app.timers->advance(1);
    pane->toggle(Toggle::notes)->click();
    app.timers->advance(0.6);
    pane->toggle(Toggle::osc)->click();
    state().undo();
    EXPECT_TRUE(state().show().showOSCTimeline);
    EXPECT_FALSE(state().show().showNoteTimeline) << "the earlier click is a step of its own";

    // The lane-rows and loop toggles are view state: no show edit.
    app.timers->advance(1);
    // Comparing whole shows at the end catches a stray write to any field, not just to those the
    // toggles are about.
    const Show shown = state().show();
    // The tooltip names what the next click will do, so it swaps when the state flips.
    EXPECT_EQ(pane->toggle(Toggle::multitrack)->toolTip(), QStringLiteral("Show one row per lane"));
    pane->toggle(Toggle::multitrack)->click();
    EXPECT_TRUE(waveform.multitrackExpanded());
    EXPECT_EQ(pane->toggle(Toggle::multitrack)->toolTip(), QStringLiteral("Show the combined waveform"));
    pane->toggle(Toggle::loops)->click();
    EXPECT_FALSE(pane->showLoopStrip());
    EXPECT_EQ(state().show(), shown);
}

TEST_F(PlaybackSectionTest, StripTogglesMoveTheMinimumHeight)
{
    state().selection().setSelectedTrackID(a);
    // Attached after the selection, so a height change caused by selecting is not counted and the
    // single click below must give exactly one signal.
    QSignalSpy changed(pane.get(), &PlaybackSectionView::minimumHeightChanged);
    // Sections start out off. The ruler and loops take 20 each and the three lower strips 16 each,
    // 88 in all; the other 154 is there whatever the toggles say, giving 242. Sections add 20,
    // hence the 262 below.
    EXPECT_DOUBLE_EQ(pane->minimumHeightReport(), 40 + 48 + 154); // ruler, loops, three lower strips
    pane->toggle(Toggle::sections)->click();
    EXPECT_DOUBLE_EQ(pane->minimumHeightReport(), 262);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_DOUBLE_EQ(changed.back().at(0).toDouble(), 262);
    EXPECT_EQ(pane->minimumSizeHint().height(), 262);
    // All five strips are on at this point, so each click takes one away. What stays is 20 for the
    // ruler plus 154, and the null checks show that the stack no longer holds the loop and note
    // strips at all.
    for (auto t : {Toggle::sections, Toggle::loops, Toggle::notes, Toggle::midi, Toggle::osc}) {
        app.timers->advance(1);
        pane->toggle(t)->click();
    }
    EXPECT_DOUBLE_EQ(pane->minimumHeightReport(), 174);
    EXPECT_FALSE(pane->strips()->loops());
    EXPECT_FALSE(pane->strips()->notes());
}

TEST_F(PlaybackSectionTest, TheWaveformLeavesItsBottomMarginOverLowerStripsOnly)
{
    state().selection().setSelectedTrackID(a);
    ASSERT_TRUE(pane->strips()->waveform());
    // Compared with a filled optional, so this fails when the callback never ran as well as when
    // it was told false.
    EXPECT_EQ(bottomMargin, std::optional<bool>(true));
    for (auto t : {Toggle::notes, Toggle::midi, Toggle::osc}) {
        app.timers->advance(1);
        pane->toggle(t)->click();
    }
    EXPECT_EQ(bottomMargin, std::optional<bool>(false));
    app.timers->advance(1);
    // One lower strip is enough to bring the margin back, and it need not be the note strip.
    pane->toggle(Toggle::midi)->click();
    EXPECT_EQ(bottomMargin, std::optional<bool>(true));
}

// A locked show: a stray click on a show toggle or the automation button changes nothing.
TEST_F(PlaybackSectionTest, ShowTogglesAreInertWhileLocked)
{
    state().selection().setSelectedTrackID(a);
    state().lock().lockShow();
    ASSERT_TRUE(state().lock().isShowLocked());
    const Show before = state().show();
    // These four write to the show, so the lock disables them; the loop toggle does not and is
    // checked separately. QTest::mouseClick sends real press and release events, which a disabled
    // button has to drop.
    for (auto t : {Toggle::sections, Toggle::notes, Toggle::midi, Toggle::osc}) {
        EXPECT_FALSE(pane->toggle(t)->isEnabled());
        QTest::mouseClick(pane->toggle(t), Qt::LeftButton);
    }
    QTest::mouseClick(pane->automationButton(), Qt::LeftButton);
    EXPECT_EQ(state().show(), before);
    EXPECT_TRUE(pane->toggle(Toggle::loops)->isEnabled()) << "view state stays free";
}

TEST_F(PlaybackSectionTest, SoloChipAndLaneCount)
{
    struct Case {
        const char* name;
        std::vector<std::pair<bool, bool>> lanes; // soloed, hidden
        bool laneRows;
        AppMode mode;
        // The toolbar chip serves the combined waveform; with lane rows on, the chip in the lane
        // cap takes its place. A soloed lane that is also hidden brings up neither.
        bool toolbarChip, capChip;
        // Lanes in use, followed by the total when some are hidden: five lanes with two hidden
        // give "3 / 5", while the tip counts the excluded ones, "2 of 5".
        const char* count;
        const char* tip;
    };
    const Case cases[] = {
        {"soloed, combined waveform",
         {{true, false}, {false, false}},
         false,
         AppMode::edit,
         true,
         true,
         "2",
         "2 lanes"},
        {"soloed, lane rows", {{true, false}, {false, false}}, true, AppMode::edit, false, true, "2", "2 lanes"},
        {"soloed lane hidden",
         {{true, true}, {false, false}},
         false,
         AppMode::edit,
         false,
         false,
         "1 / 2",
         "1 of 2 lanes are excluded from this cue"},
        {"five lanes, two hidden",
         {{false, true}, {false, true}, {false, false}, {false, false}, {false, false}},
         true,
         AppMode::edit,
         false,
         false,
         "3 / 5",
         "2 of 5 lanes are excluded from this cue"},
        {"one lane", {{false, false}}, true, AppMode::edit, false, false, "1", "1 lane"},
    };
    state().selection().setSelectedTrackID(a);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state().setMode(AppMode::edit);
        editCue(a, [&](Track& t) {
            t.lanes.resize(c.lanes.size());
            for (std::size_t i = 0; i < c.lanes.size(); ++i) {
                t.lanes[i].soloed = c.lanes[i].first;
                t.lanes[i].hidden = c.lanes[i].second;
            }
        });
        waveform.setMultitrackExpanded(c.laneRows);
        EXPECT_EQ(pane->toolbarSoloChip()->isVisibleTo(pane.get()), c.toolbarChip);
        // Asked relative to the cap and not to the pane. In the first case the cap itself is
        // hidden, as lane rows are off, yet its chip must already be set to show when the cap
        // appears.
        EXPECT_EQ(pane->capSoloChip()->isVisibleTo(pane->laneCap()), c.capChip);
        EXPECT_EQ(pane->laneCap()->isVisibleTo(pane.get()), c.laneRows);
        EXPECT_EQ(pane->laneCount()->text(), QString::fromUtf8(c.count));
        EXPECT_EQ(pane->laneCount()->toolTip(), QString::fromUtf8(c.tip));
    }
    // The chip clears solo on this cue only.
    editCue(b, [](Track& t) { t.lanes[0].soloed = true; });
    // The last case left this cue with one lane, so it is widened again before the solo. Lane rows
    // then go off, because the toolbar chip is hidden while they are on.
    editCue(a, [](Track& t) {
        t.lanes.resize(2);
        t.lanes[0].soloed = true;
    });
    waveform.setMultitrackExpanded(false);
    pane->toolbarSoloChip()->click();
    EXPECT_FALSE(ShowLanes::hasSoloedLane(state().show().tracks[0]));
    EXPECT_TRUE(state().show().tracks[1].lanes[0].soloed);
}

// Zoom In with the playhead near the end keeps the playhead in the middle of the view, from the
// toolbar and from the menu command alike.
TEST_F(PlaybackSectionTest, ZoomStepsAboutThePlayhead)
{
    waveform.setViewWidth(1000);
    state().selection().setSelectedTrackID(a);
    // Selecting the cue must also load it into the engine. The playhead is used as the zoom focus
    // while the loaded cue is the one on show; the end of this test covers the other case.
    ASSERT_EQ(engine().currentCueID(), a);
    engine().seek(18);
    ASSERT_NEAR(pane->focusFraction(), 0.9, 1e-9);
    // The playhead goes to the middle of the view, as far as the cue's end allows.
    auto expected = [&] { return std::min(0.9, 1 - 0.5 / waveform.zoom()); };
    pane->zoomStep(zoomInFactor);
    EXPECT_DOUBLE_EQ(waveform.zoom(), 1.6);
    EXPECT_NEAR(waveform.centerFraction(), expected(), 1e-6);
    EXPECT_GT(waveform.centerFraction(), 0.65) << "never back to mid-cue";
    // Three more steps make 1.6 to the fourth power, about 6.55, which the readout rounds to 7.
    // The limit is then about 0.924, so the centre can rest on the playhead itself.
    for (int i = 0; i < 3; ++i)
        pane->zoomStep(zoomInFactor);
    EXPECT_NEAR(waveform.centerFraction(), 0.9, 1e-6);
    EXPECT_EQ(pane->zoomReadout()->text(), QStringLiteral("7×"));
    zoomStep(state(), engine(), waveform, zoomOutFactor); // the menu's Zoom Out
    EXPECT_NEAR(waveform.zoom(), 4.096, 1e-9);
    // Back at 4.096 the limit drops to about 0.878, so the view has to slide off the playhead
    // again.
    EXPECT_NEAR(waveform.centerFraction(), expected(), 1e-6);
    // Another cue loaded: zoom about the view's own middle.
    engine().load(state().show().tracks[1]);
    // The engine now holds cue b while cue a is still selected, so the playhead says nothing about
    // the waveform on show and the centre must stay put.
    const double middle = waveform.centerFraction();
    pane->zoomStep(zoomInFactor);
    EXPECT_NEAR(waveform.centerFraction(), middle, 1e-6);
}

TEST_F(PlaybackSectionTest, AddLaneInOneStepAndNotPastTheCap)
{
    state().selection().setSelectedTrackID(a);
    waveform.setMultitrackExpanded(true);
    // The gutter is a button while lane rows, a lower strip and edit mode come together. The cast
    // tells that button from the plain fill used in show mode.
    auto* gutter = qobject_cast<QAbstractButton*>(pane->strips()->gutter());
    ASSERT_NE(gutter, nullptr) << "the Add Lane button beside the lower strips in edit mode";
    const auto slotCount = state().show().laneLayout.size();
    gutter->click();
    // The new slot must appear in the show's layout and in the lanes of both cues, in one undo
    // step.
    EXPECT_EQ(state().show().laneLayout.size(), slotCount + 1);
    for (const auto& cue : state().show().tracks)
        EXPECT_EQ(cue.lanes.size(), slotCount + 1);
    state().undo();
    EXPECT_EQ(state().show().laneLayout.size(), slotCount);

    state().setMode(AppMode::show);
    // Fetched again after a mode change, since a different widget then stands in the gutter and
    // the pointer taken above can't be relied on.
    EXPECT_EQ(qobject_cast<QAbstractButton*>(pane->strips()->gutter()), nullptr) << "a plain fill in show mode";
    state().setMode(AppMode::edit);

    app.timers->advance(1);
    Show full = state().show();
    full.ensureLaneCount(std::int64_t(Show::maxLaneSlots));
    full.normalizeLanes();
    app.edit(full);
    // At the cap the gutter is still a button, and clicking it must leave the layout as it is.
    qobject_cast<QAbstractButton*>(pane->strips()->gutter())->click();
    EXPECT_EQ(state().show().laneLayout.size(), Show::maxLaneSlots);
}

// The waveform ignores a press in its margins that hits nothing of its own: the stack relays the
// press, its moves and its release to the strip beneath. Hover asks the stack for the margin hints.
TEST_F(PlaybackSectionTest, MarginRelay)
{
    state().selection().setSelectedTrackID(a);
    auto* stack = pane->strips();
    ASSERT_TRUE(loops && notes);
    QWidget* wave = stack->waveform();
    ASSERT_TRUE(wave->geometry().intersects(loops->geometry()));
    // The loop strip covers 20 to 40 in the stack, so its QRect bottom is 39 and this point lies
    // at y 35. The waveform reaches 12 up over the strip, from y 28, so the press lands on the
    // waveform with the loop strip beneath.
    const QPoint inTopMargin(300, loops->geometry().bottom() - 4);
    const QPoint local = wave->mapFrom(stack, inTopMargin);
    QTest::mousePress(wave, Qt::LeftButton, {}, local);
    QTest::mouseMove(wave, local + QPoint(40, 0));
    QTest::mouseRelease(wave, Qt::LeftButton, {}, local + QPoint(60, 0));
    // The press, the one move and the release. The positions must have been converted from the
    // waveform's coordinates to the loop strip's own.
    ASSERT_EQ(loops->events.size(), 3u);
    EXPECT_EQ(loops->events[0].first, QEvent::MouseButtonPress);
    EXPECT_EQ(loops->events[0].second, QPointF(loops->mapFrom(stack, inTopMargin)));
    EXPECT_EQ(loops->events[2].first, QEvent::MouseButtonRelease);

    // Four below the note strip's top edge, still inside the 12 that the waveform lays over it. A
    // click relays as press and release, hence two events.
    const QPoint inBottomMargin(500, notes->geometry().top() + 4);
    QTest::mouseClick(wave, Qt::LeftButton, {}, wave->mapFrom(stack, inBottomMargin));
    EXPECT_EQ(notes->events.size(), 2u);
    const QPoint middle(500, wave->geometry().center().y());
    EXPECT_EQ(stack->stripBeneath(QPointF(middle)), nullptr);

    // With value_or a missing hint becomes an empty one, so it fails the comparison and the test
    // carries on.
    EXPECT_EQ(stack->marginHintAbove(12).value_or(HelplineHint{}).title, QStringLiteral("Loops at 12"));
    EXPECT_EQ(stack->marginHintBelow(40).value_or(HelplineHint{}).title, QStringLiteral("Notes at 40"));
    ASSERT_TRUE(stack->offersResizeCursorAbove());
    stack->resizeCursorAbove(33);
    EXPECT_DOUBLE_EQ(loops->cursorAt, 33);

    state().setMode(AppMode::show);
    EXPECT_FALSE(stack->offersResizeCursorAbove());
    // Without the loop strip the ruler is next above the waveform and supplies the hint. The MIDI
    // and OSC strips are still on, so the bottom margin stays although no note strip is left to
    // answer for it.
    pane->toggle(Toggle::loops)->click();
    pane->toggle(Toggle::notes)->click();
    EXPECT_EQ(stack->marginHintAbove(12), HelplineText::timeRuler());
    EXPECT_FALSE(stack->marginHintBelow(40)) << "no note strip: no hint, whatever lies below";
    EXPECT_TRUE(stack->hasBottomMargin());
}

TEST_F(PlaybackSectionTest, ToolbarControls)
{
    // The in and out points feed two checks below: the automation points must land on them, and
    // the readout's template shows the 16 seconds between them.
    editCue(a, [](Track& t) {
        t.startSeconds = 2;
        t.endSeconds = 18;
    });
    state().selection().setSelectedTrackID(a);
    // Selection pill: the loop selection wins; the section selection is never shown.
    waveform.setSelection(WaveformController::Strip::sections, 1.0, 5.0);
    EXPECT_FALSE(pane->selectionPill()->isVisibleTo(pane.get()));
    waveform.setSelection(WaveformController::Strip::waveform, 1.0, 3.0);
    // The waveform selection set just before is 2 seconds long, so a pill of 0.50 shows that the
    // loop selection was the one picked.
    waveform.setSelection(WaveformController::Strip::loops, 2.0, 2.5);
    EXPECT_EQ(pane->selectionPill()->text(), QStringLiteral("0:00.50"));

    // Automation: on adds points at the in and out points; off and on keeps them.
    pane->automationButton()->click();
    // Used just up to the next edit; the later check reads the show afresh.
    const Track& cue = state().show().tracks[0];
    ASSERT_EQ(cue.volumeAutomation.size(), 2u);
    EXPECT_DOUBLE_EQ(cue.volumeAutomation[0].timeSeconds, 2);
    EXPECT_DOUBLE_EQ(cue.volumeAutomation[1].timeSeconds, 18);
    app.timers->advance(1);
    pane->automationButton()->click();
    pane->automationButton()->click();
    EXPECT_EQ(state().show().tracks[0].volumeAutomation.size(), 2u);
    state().setMode(AppMode::show);
    EXPECT_FALSE(pane->automationButton()->isEnabled());

    // Waveform height walks its values.
    std::vector<double> seen;
    for (int i = 0; i < 5; ++i) {
        pane->heightButton()->click();
        seen.push_back(state().waveformVerticalScale());
    }
    // The whole sequence is compared, so a skipped, repeated or reordered value fails.
    EXPECT_EQ(seen, (std::vector<double>{2, 4, 0, -1, 1}));

    // Follow: centres on the loaded cue's playhead at once.
    waveform.setViewWidth(1000);
    waveform.setZoom(4, 0.1, 500);
    // 15 of 20 seconds is 0.75 of the whole cue; measured between the in and out points it would
    // be 13/16. At zoom 4 the centre may go up to 0.875, so the view can reach it without being
    // held back.
    engine().seek(15);
    pane->followButton()->click();
    EXPECT_TRUE(waveform.followPlayhead());
    EXPECT_NEAR(waveform.centerFraction(), 0.75, 1e-6);

    // The readout keeps the width of its template.
    EXPECT_EQ(pane->readout()->readoutTemplate(), QStringLiteral("0:16.00 / -0:16.00"));
}

namespace {

// The alpha of the banner's own drawing beside its text, rendered without any background.
int bannerAlpha(NoticeBanner& banner)
{
    // Starts fully transparent, so alpha at the sampled pixel can come from the banner's painting
    // alone.
    QImage image(banner.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren on its own leaves out the window background that render draws by default, which
    // could cover up the fade.
    banner.render(&image, {}, {}, QWidget::DrawChildren);
    return qAlpha(image.pixel(4, banner.height() / 2));
}

} // namespace

// The notice comes down from the region's top edge and fades in over 0.2 s to stand 8 below the
// strips above the waveform, and goes back the same way; a leaving banner lets clicks through.
TEST_F(PlaybackSectionTest, NoticeBannerSlidesAndFadesInAndOut)
{
    state().selection().setSelectedTrackID(a);
    ASSERT_TRUE(loops);
    NoticeBanner* banner = pane->banner();
    QVariantAnimation* motion = banner->motion();
    // Seconds into the motion under way, whichever way it runs.
    auto at = [motion](double seconds) {
        // Animation time runs down in the backward direction, so elapsed time is taken off the
        // duration: 0.1 s into a 200 ms departure is current time 100, and 0 s is 200. Reaching
        // the end in the current direction makes Qt stop the animation, as it would after a real
        // wait.
        const int ms = int(std::lround(seconds * 1000));
        motion->setCurrentTime(motion->direction() == QAbstractAnimation::Forward ? ms : motion->duration() - ms);
    };
    struct Step {
        double seconds, shown;
    };
    const std::vector<Step> in{{0, 0}, {0.1, 0.5}, {0.2, 1}};
    // Ends half way, because the checks that follow need a banner that is still leaving.
    const std::vector<Step> out{{0, 1}, {0.1, 0.5}};
    EXPECT_FALSE(banner->isVisible());
    engine().setNotice(std::string("Tempo detected"));
    ASSERT_TRUE(banner->isVisible());
    const double place = 20 + 20 + 8; // ruler and loop strip, then 8
    const int h = banner->height();
    auto expectAt = [&](const Step& s, const char* way) {
        at(s.seconds);
        // The top edge moves in step with shown, from -h, wholly above the region, to 48. At 0.5
        // it stands at (48 - h) / 2.
        EXPECT_NEAR(banner->y(), -h + (place + h) * s.shown, 1) << way << " at " << s.seconds;
        EXPECT_DOUBLE_EQ(banner->shown(), s.shown) << way << " at " << s.seconds;
        // Fully shown is 0.92 of 255, about 235, and half shown about 117.
        EXPECT_NEAR(bannerAlpha(*banner), 0.92 * 255 * s.shown, 3) << way << " at " << s.seconds;
        EXPECT_EQ(banner->x(), (pane->strips()->width() - banner->width()) / 2);
    };
    for (const Step& s : in)
        expectAt(s, "in");
    EXPECT_EQ(motion->state(), QAbstractAnimation::Stopped);
    EXPECT_TRUE(banner->isVisible());

    // A click clears the notice; the banner leaves and takes no click on its way out.
    QTest::mouseClick(banner, Qt::LeftButton);
    EXPECT_EQ(engine().notice(), std::nullopt);
    for (const Step& s : out)
        expectAt(s, "out");
    const QPoint below(banner->geometry().center().x(), loops->geometry().center().y());
    ASSERT_TRUE(banner->geometry().contains(below)) << "half way out it still lies over the loop strip";
    // Through the window, which picks the widget under the pointer.
    ASSERT_TRUE(pane->windowHandle());
    // The pane has no parent and is itself the window, so a point mapped to it is a window
    // coordinate. A click sent straight to a widget would skip the hit test that is being checked
    // here.
    QTest::mouseClick(pane->windowHandle(), Qt::LeftButton, {}, pane->strips()->mapTo(pane.get(), below));
    ASSERT_EQ(loops->events.size(), 2u);
    EXPECT_EQ(loops->events[0].second, QPointF(loops->mapFrom(pane->strips(), below)));

    // A notice half way out turns it round where it stands.
    engine().setNotice(std::string("Again"));
    // Turning round keeps the current time, so the banner goes on from half shown without a jump,
    // and it must take clicks again at once.
    EXPECT_EQ(motion->direction(), QAbstractAnimation::Forward);
    EXPECT_DOUBLE_EQ(banner->shown(), 0.5);
    EXPECT_FALSE(banner->testAttribute(Qt::WA_TransparentForMouseEvents));
    motion->setCurrentTime(motion->duration());
    EXPECT_DOUBLE_EQ(banner->shown(), 1);
    engine().setNotice(std::nullopt);
    // The motion runs backward here, so this sets current time 0, the end of the departure, where
    // the banner is hidden.
    at(0.2);
    EXPECT_FALSE(banner->isVisible());

    // Its place follows the strips above the waveform: 68 with sections and loops, 28 with the ruler alone.
    engine().setNotice(std::string("Placed"));
    at(0.2);
    // The banner is fully in by now, so it has to move along with the layout on the click itself,
    // with no animation to step.
    pane->toggle(Toggle::sections)->click();
    EXPECT_EQ(banner->y(), 68);
    app.timers->advance(1);
    pane->toggle(Toggle::sections)->click();
    app.timers->advance(1);
    pane->toggle(Toggle::loops)->click();
    EXPECT_EQ(banner->y(), 28);
}

// Selections carried out together are followed once, after the last; alone, each at once.
TEST_F(PlaybackSectionTest, SelectionsOfOneBatchAreFollowedAfterTheLast)
{
    {
        // Holds the view's response back until it goes out of scope, so the closing brace is what
        // ends the batch. The selection left standing is cue b.
        const RefreshBatch::Turn turn(state().refreshBatch());
        for (const auto& id : {a, b, a, b})
            state().selection().setSelectedTrackID(id);
        EXPECT_EQ(pane->currentPage(), pane->emptyPage()) << "followed before the batch ended";
    }
    EXPECT_EQ(pane->currentPage(), pane->strips());
    EXPECT_TRUE(pane->lengthLabel()->isVisibleTo(pane.get()));
    state().selection().setSelectedTrackID(std::nullopt);
    EXPECT_EQ(pane->currentPage(), pane->emptyPage());
}
