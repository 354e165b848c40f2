/*
 * Drives the note, MIDI trigger and OSC trigger strips with synthetic pointer events and checks
 * the cue, the selection, the clipboard, the undo history, the engine and the painting that
 * result. The fixture builds a fresh rig with one 20 s cue for each test and reaches what differs
 * between strips through the `StripCase` parameter, so the parameterised tests run once per strip.
 * Edits go through the rig into the show, and results are read back from a new copy of the cue.
 * Two plain tests at the end cover tooltips, default names and hints that belong to single strips.
 */
#include <QMenu>

#include "Views/Strips/PointMarkers/PointMarkerTestSupport.h"
#include "App/AppState/ShowClipboard.h"
#include "Views/Theme/Theme.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using testing::MarkerStripRig;
using testing::StripCase;
using Strip = WaveformController::Strip;

// A separator becomes an empty string, so expected lists write `QString()` where the menu has a
// line.
QStringList titles(const QMenu& menu)
{
    QStringList list;
    for (const QAction* action : menu.actions())
        list << (action->isSeparator() ? QString() : action->text());
    return list;
}

// Fires the first action with this text. A missing title records a failure but does not stop the
// test, so the checks that follow still run.
void trigger(QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions())
        if (action->text() == title) {
            action->trigger();
            return;
        }
    ADD_FAILURE() << "no menu item " << title.toStdString();
}

// 20 s on 800 points: 40 points a second, so the 8-point tolerance is 0.2 s at zoom 1.
class PointMarkerStripTest : public ::testing::TestWithParam<StripCase> {
protected:
    void SetUp() override
    {
        r = std::make_unique<MarkerStripRig>();
        cue = r->addCue(20);
        r->showCue(cue);
    }
    void TearDown() override { r.reset(); }

    const StripCase& c() const { return GetParam(); }
    PointMarkerStrip& strip() { return r->strip(c().strip); }
    AppState& state() { return r->state(); }
    PlaybackEngine& engine() { return r->engine(); }
    // Replaces the strip's items in the cue and returns their ids in the order given. Ids from an
    // earlier call no longer name an item in the cue.
    std::vector<Uuid> put(const std::vector<double>& at)
    {
        std::vector<Uuid> ids;
        r->edit(cue, [&](Track& t) { ids = c().put(t, at); });
        return ids;
    }
    std::vector<double> times() { return c().times(r->track(cue)); }
    std::optional<Uuid> selected() { return c().selected(state()); }
    QPointF at(double time, double offset = 0) { return r->at(cue, time, offset); }
    // At 120 beats a minute a beat lasts 0.5 s, and a quarter of a four-beat bar is one beat, so
    // the lines fall at 0, 0.5, 1 and so on.
    void gridEveryHalfSecond()
    {
        r->edit(cue, [](Track& t) {
            t.beatgridEnabled = true;
            t.bpm = 120;
            t.beatgridBars = 0.25;
            t.beatOffsetSeconds = 0;
        });
    }

    std::unique_ptr<MarkerStripRig> r;
    Uuid cue;
};

TEST_P(PointMarkerStripTest, ClickSelectsTheMarkerAndSeeksAClickAwayClearsTheSelection)
{
    const auto ids = put({5, 10});
    // The span is put on the loops strip, not the one clicked, to show that the clearing reaches
    // other strips.
    r->controller->setSelection(Strip::loops, 1, 3);
    // Two points right of the marker is 2 / 40 = 0.05 s, hence 5.05 below: the seek goes to the
    // pointer and not to the marker's own time.
    testing::click(&strip(), at(5, 2));
    EXPECT_EQ(state().selection().selectedTrackID(), cue);
    EXPECT_EQ(selected(), ids[0]);
    EXPECT_FALSE(r->controller->loopSelectionRange()) << "every strip's marked span is cleared";
    ASSERT_EQ(engine().currentCueID(), cue) << "the click loads the cue";
    EXPECT_NEAR(engine().currentTime(), 5.05, 0.03) << "and seeks to the clicked point";

    // Farther than 8 points from every item: the item selection goes, the seek stays.
    testing::click(&strip(), at(15));
    EXPECT_FALSE(selected());
    EXPECT_NEAR(engine().currentTime(), 15, 0.03);
    // Left of the content start seeks to 0.
    testing::click(&strip(), QPointF(-5, 8));
    EXPECT_NEAR(engine().currentTime(), 0, 0.03);
}

TEST_P(PointMarkerStripTest, ToleranceIsEightPointsOnScreenAtAnyZoom)
{
    for (const double zoom : {1.0, 50.0}) {
        SCOPED_TRACE(zoom);
        // 10 s is the middle of the cue and 400 the middle of the view, so the marker at 10 stays
        // on screen when zoom 50 leaves only 0.4 s visible.
        r->controller->setZoom(zoom, 0.5, 400);
        put({10});
        // The helper sends an ordinary click before the double-click, so this also shows that the
        // first click adds nothing.
        testing::doubleClick(&strip(), at(10, 7.5));
        EXPECT_EQ(times().size(), 1u) << "a double-click 7.5 points away adds nothing";
        testing::doubleClick(&strip(), at(10, -8.5));
        ASSERT_EQ(times().size(), 2u) << "8.5 points away it adds";
        // At zoom 1 the new item lands at 10 - 8.5 / 40 = 9.7875, at zoom 50 at 10 - 8.5 / 2000 =
        // 9.99575. It is expected at index 0, ahead of the item at 10.
        EXPECT_NEAR(times()[0], 10 - 8.5 / (40 * zoom), 1e-6);
        EXPECT_NE(selected(), std::nullopt);

        // Back to a single item, so that a count of 2 after the Ctrl-click means exactly one was
        // added.
        const auto ids = put({10});
        testing::click(&strip(), at(10, 8.5), Qt::ControlModifier);
        EXPECT_EQ(times().size(), 2u) << "a Ctrl-click 8.5 points away adds";
        put({10});
        testing::click(&strip(), at(10, -7.5), Qt::ControlModifier);
        EXPECT_TRUE(times().empty()) << "7.5 points away it removes";
        EXPECT_EQ(ids.size(), 1u);
    }
}

TEST_P(PointMarkerStripTest, CtrlClickAndDoubleClickOnAMarkerActOnThatMarkerAlone)
{
    gridEveryHalfSecond();
    // 10.2 is the farther of the two from the grid line at 10, which its own click snaps to.
    auto ids = put({9.9, 10.2});
    // The line at 10 is 4 points from 9.9 and 8 points from 10.2. A search from the snapped time
    // would remove 9.9, so the item under the pointer has to be looked up before snapping.
    testing::click(&strip(), at(10.2), Qt::ControlModifier);
    EXPECT_EQ(times(), std::vector<double>{9.9}) << "only the clicked item goes and none is added";

    // A double-click snaps to 10.5, more than 8 points from the marker it lies on.
    ids = put({10.26});
    // From 10.26 to 10.5 is 0.24 s or 9.6 points, so a search around the snapped time would find
    // no item and add a second one.
    testing::doubleClick(&strip(), at(10.26));
    EXPECT_EQ(times(), std::vector<double>{10.26}) << "a double-click on a marker adds nothing";
    EXPECT_EQ(selected(), ids[0]) << "it selects the marker's item";

    // Equally near (7.5 points each side, off both glyphs): the earlier in stored order goes.
    r->edit(cue, [](Track& t) { t.beatgridEnabled = false; });
    // 0.1875 s is 7.5 points, and these values are exact in binary, so the distances really tie.
    // The list is stored with the later time first, which tells stored order apart from time
    // order.
    put({5.1875, 4.8125});
    testing::click(&strip(), at(5), Qt::ControlModifier);
    EXPECT_EQ(times(), std::vector<double>{4.8125});
}

TEST_P(PointMarkerStripTest, MenusCreateUnsnappedPasteSnappedCopyAndDelete)
{
    gridEveryHalfSecond();
    put({});
    // The nearest grid line to 7.3 is 7.5, so a snapped creation would be off by 0.2 s and fail
    // the check.
    auto menu = strip().makeContextMenu(at(7.3));
    ASSERT_EQ(titles(*menu), QStringList{c().create}) << "no paste while the clipboard holds none of this kind";
    trigger(*menu, c().create);
    ASSERT_EQ(times().size(), 1u);
    EXPECT_NEAR(times()[0], 7.3, 1e-9) << "created where the pointer was, not on the grid";
    const auto created = selected();
    EXPECT_TRUE(created.has_value());

    // On a marker the menu offers copy and delete in place of create and paste.
    menu = strip().makeContextMenu(at(7.3));
    EXPECT_EQ(titles(*menu), (QStringList{c().copy, QString(), c().remove}));
    trigger(*menu, c().copy);
    ASSERT_TRUE(state().clipboard().timelineClipboard().has_value());
    EXPECT_EQ(c().clipboardCount(*state().clipboard().timelineClipboard()), 1u);
    // The anchor is the copied item's own time, which a paste then replaces with the snapped
    // pointer time.
    EXPECT_NEAR(state().clipboard().timelineClipboard()->anchor, 7.3, 1e-9);
    EXPECT_EQ(state().clipboard().timelineClipboard()->sections.size()
                  + state().clipboard().timelineClipboard()->loops.size(),
              0u);

    // 12.1 is away from the item at 7.3, so this is the empty-strip menu, now with paste because
    // the clipboard holds the strip's kind.
    menu = strip().makeContextMenu(at(12.1));
    ASSERT_EQ(titles(*menu), (QStringList{c().create, QString(), c().paste}));
    trigger(*menu, c().paste);
    ASSERT_EQ(times().size(), 2u);
    EXPECT_NEAR(times()[1], 12.0, 1e-9) << "pasted on the grid";

    menu = strip().makeContextMenu(at(7.3));
    trigger(*menu, c().remove);
    ASSERT_EQ(times().size(), 1u);
    EXPECT_NEAR(times()[0], 12.0, 1e-9);

    // This replaces the clipboard's content with an item of a different kind, so the paste entry
    // offered earlier has to disappear again.
    c().copyOtherKind(state(), cue);
    EXPECT_EQ(titles(*strip().makeContextMenu(at(3))), QStringList{c().create})
        << "another kind on the clipboard offers no paste";

    // In show mode the call still returns a menu object, but one without actions.
    state().setMode(AppMode::show);
    EXPECT_TRUE(strip().makeContextMenu(at(3))->actions().isEmpty());
    EXPECT_TRUE(strip().makeContextMenu(at(12))->actions().isEmpty()) << "nor on a marker";
}

TEST_P(PointMarkerStripTest, DraggingAMarkedItemMovesEverythingMarkedAsOneUndoStep)
{
    Uuid loop;
    Uuid outside;
    // Each of the three lists gets an item at 5. The strip under test is then refilled with 5 and
    // 12, so `outside` is the id of its item at 12.
    r->edit(cue, [&](Track& t) {
        testing::putItems(t.timelineNotes, {5});
        testing::putItems(t.midiTriggers, {5});
        testing::putItems(t.oscTriggers, {5});
        outside = c().put(t, {5, 12})[1];
        Loop l;
        l.startSeconds = 4.5;
        l.endSeconds = 5.5;
        loop = l.id;
        t.loops = {l};
    });
    // The span from 4 to 6 takes in the items at 5 and the whole loop from 4.5 to 5.5, but not the
    // item at 12.
    for (const Strip s : {Strip::loops, Strip::notes, Strip::midiTriggers, Strip::oscTriggers})
        r->controller->setSelection(s, 4, 6);
    // Read after the setup edits, so that only the drag counts towards the difference.
    const std::size_t depth = state().undoDepth();

    testing::mouse(&strip(), QEvent::MouseButtonPress, at(5));
    testing::mouse(&strip(), QEvent::MouseMove, at(5, 1.5));
    EXPECT_EQ(times()[0], 5) << "under 2 points nothing moves";
    // The pointer has gone from 5 to 7, so everything marked moves by 2 s: items to 7, the loop's
    // start from 4.5 to 6.5.
    testing::mouse(&strip(), QEvent::MouseMove, at(7));
    Track t = r->track(cue);
    EXPECT_NEAR(t.timelineNotes[0].timeSeconds, 7, 1e-6);
    EXPECT_NEAR(t.midiTriggers[0].timeSeconds, 7, 1e-6);
    EXPECT_NEAR(t.oscTriggers[0].timeSeconds, 7, 1e-6);
    EXPECT_NEAR(t.loops[0].startSeconds, 6.5, 1e-6);
    ASSERT_TRUE(r->controller->noteDragSeconds().has_value());
    EXPECT_NEAR(*r->controller->noteDragSeconds(), 7, 1e-6);
    EXPECT_TRUE(strip().isGroupDragging());
    // Far past the end: the marked spans' ends (6) stop the group at the cue's end.
    r->rig.timers->advance(2); // a pause in the drag keeps its step open
    // The span's end can go from 6 to 20, which limits the whole group to a shift of 14 s: items
    // end at 19, the loop's end at 19.5 and the span's start at 18. The items alone would have had
    // room for 15 s.
    testing::mouse(&strip(), QEvent::MouseMove, QPointF(MarkerStripRig::width + 60, 8));
    testing::mouse(&strip(), QEvent::MouseButtonRelease, QPointF(MarkerStripRig::width + 60, 8));
    t = r->track(cue);
    EXPECT_NEAR(t.loops[0].endSeconds, 19.5, 1e-6);
    // The dragged item has passed the one at 12, so the checks look for the largest and smallest
    // time and do not rely on the order in the list.
    const auto latest = [](std::vector<double> v) { return *std::max_element(v.begin(), v.end()); };
    EXPECT_NEAR(latest(testing::itemTimes(t.timelineNotes)), 19, 1e-6);
    EXPECT_NEAR(latest(testing::itemTimes(t.midiTriggers)), 19, 1e-6);
    EXPECT_NEAR(latest(testing::itemTimes(t.oscTriggers)), 19, 1e-6);
    const auto mine = c().times(t);
    EXPECT_NEAR(*std::min_element(mine.begin(), mine.end()), 12, 1e-9) << "an unmarked item stays";
    EXPECT_FALSE(r->controller->noteDragSeconds().has_value());
    EXPECT_FALSE(strip().isGroupDragging());
    const auto moved = r->controller->selection(c().strip).range();
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->first, 18, 1e-6) << "the marked span moves with its items";

    r->rig.timers->advance(1);
    // The moves before and after the pause, in all the lists, form one step, so a single undo puts
    // the items back at 5 and the loop at 4.5.
    EXPECT_EQ(state().undoDepth(), depth + 1);
    state().undo();
    t = r->track(cue);
    EXPECT_NEAR(t.timelineNotes[0].timeSeconds, 5, 1e-9);
    EXPECT_NEAR(t.midiTriggers[0].timeSeconds, 5, 1e-9);
    EXPECT_NEAR(t.loops[0].startSeconds, 4.5, 1e-9);

    // Outside the marked span only the dragged item moves.
    r->controller->setSelection(c().strip, 4, 6);
    // The first point is 3 points away, enough to pass the 2-point threshold and start the drag
    // before the move to 14.
    testing::drag(&strip(), at(12), {at(12, 3), at(14)});
    t = r->track(cue);
    EXPECT_NEAR(c().times(t)[1], 14, 1e-6);
    EXPECT_NEAR(c().times(t)[0], 5, 1e-9);
    EXPECT_NEAR(t.loops[0].startSeconds, 4.5, 1e-9);
    EXPECT_EQ(selected(), outside);
}

TEST_P(PointMarkerStripTest, ADraggedItemLandsOnTheGridAndADeletedOneIsLeftAlone)
{
    gridEveryHalfSecond();
    const auto ids = put({5});
    testing::mouse(&strip(), QEvent::MouseButtonPress, at(5));
    // Three points start the drag but amount to only 0.075 s, and 5.075 snaps back to 5.
    testing::mouse(&strip(), QEvent::MouseMove, at(5, 3));
    EXPECT_EQ(times(), std::vector<double>{5.0});
    // 6.3 is 0.2 s from 6.5 and 0.3 s from 6, so the item goes up to 6.5.
    testing::mouse(&strip(), QEvent::MouseMove, at(6.3));
    EXPECT_EQ(times(), std::vector<double>{6.5});
    EXPECT_EQ(selected(), ids[0]);
    // Suppression is switched on in the middle of the drag, and the next move to the same point
    // already lands unsnapped.
    r->controller->setSnapSuppressed(true);
    testing::mouse(&strip(), QEvent::MouseMove, at(6.3));
    EXPECT_NEAR(times()[0], 6.3, 1e-6) << "snapping suppressed";
    // Gone while dragged: later moves write nothing.
    put({});
    testing::mouse(&strip(), QEvent::MouseMove, at(9));
    testing::mouse(&strip(), QEvent::MouseButtonRelease, at(9));
    EXPECT_TRUE(times().empty());
    EXPECT_FALSE(r->controller->noteDragSeconds().has_value());
}

TEST_P(PointMarkerStripTest, ShowModeSelectsOnlyTheCueEditsNothingAndStillMarks)
{
    put({5});
    state().setMode(AppMode::show);
    testing::click(&strip(), at(5));
    EXPECT_EQ(state().selection().selectedTrackID(), cue);
    EXPECT_FALSE(selected()) << "the item selection is refused";
    testing::drag(&strip(), at(5), {at(5, 3), at(8)});
    EXPECT_EQ(times(), std::vector<double>{5}) << "a drag from a marker moves nothing";
    // Three edits that would work outside show mode: adding by double-click, adding by Ctrl-click
    // and removing by Ctrl-click on the marker.
    testing::doubleClick(&strip(), at(12));
    testing::click(&strip(), at(14), Qt::ControlModifier);
    testing::click(&strip(), at(5), Qt::ControlModifier);
    EXPECT_EQ(times(), std::vector<double>{5});
    // This drag starts away from the marker, so it is a marquee and not an item drag. Marking does
    // not change the show and stays available.
    testing::drag(&strip(), at(10), {at(11), at(13)});
    const auto marked = r->controller->selection(c().strip).range();
    ASSERT_TRUE(marked) << "the marquee still marks";
    EXPECT_NEAR(marked->first, 10, 0.01);
    EXPECT_NEAR(marked->second, 13, 0.01);

    // While playing a click only clears the spans.
    engine().load(r->track(cue));
    engine().seekByHand(2);
    r->rig.engine.play();
    r->rig.engine.advance(0.1);
    // The playhead is near 2.1 here. A click at 15 that did seek would miss `before` by far more
    // than the 0.03 allowed.
    const double before = engine().currentTime();
    testing::click(&strip(), at(15));
    EXPECT_FALSE(r->controller->selection(c().strip).range());
    EXPECT_NEAR(engine().currentTime(), before, 0.03);
    engine().stop();
}

TEST_P(PointMarkerStripTest, MarqueeMarksAcrossTheStackOnlyPastFourPointsAndWithoutCtrl)
{
    // Without items the press cannot land on a marker, which would begin an item drag and not a
    // marquee.
    put({});
    // Down to the bottom of the stack, or up to its top from the lowest strip.
    const double stackY = strip().geometry().top();
    const bool down = stackY < 32;
    const double farY = (down ? 44 : 4) - stackY;
    const Strip far = down ? Strip::oscTriggers : Strip::notes;
    testing::mouse(&strip(), QEvent::MouseButtonPress, at(4));
    testing::mouse(&strip(), QEvent::MouseMove, at(4, 3));
    EXPECT_FALSE(r->controller->liveMarquee) << "under 4 points no marquee";
    testing::mouse(&strip(), QEvent::MouseMove, QPointF(r->xOf(cue, 9), farY));
    ASSERT_TRUE(r->controller->liveMarquee);
    EXPECT_EQ(r->controller->liveMarquee->origin, c().strip);
    // While the marquee is live, one monitor is installed.
    EXPECT_EQ(r->monitors->installed(), 1);
    testing::mouse(&strip(), QEvent::MouseButtonRelease, QPointF(r->xOf(cue, 9), farY));
    // The strip where the drag began and the one where it ended must both carry the same range.
    for (const Strip s : {c().strip, far}) {
        const auto range = r->controller->selection(s).range();
        ASSERT_TRUE(range);
        EXPECT_NEAR(range->first, 4, 0.01);
        EXPECT_NEAR(range->second, 9, 0.01);
    }
    // The fixture never loads the cue into the engine, so a loaded cue here could only come from a
    // seek.
    EXPECT_FALSE(engine().currentCueID()) << "a marquee does not seek";

    r->controller->clearAllSelections();
    testing::drag(&strip(), at(4), {at(6), at(9)}, Qt::ControlModifier);
    EXPECT_FALSE(r->controller->liveMarquee);
    EXPECT_FALSE(r->controller->selection(c().strip).range()) << "Ctrl held: no marquee";

    // A drag shorter than 4 points is a click.
    testing::drag(&strip(), at(4), {at(4, 3)});
    EXPECT_EQ(engine().currentCueID(), cue);
    EXPECT_FALSE(r->controller->selection(c().strip).range());
}

TEST_P(PointMarkerStripTest, ACueOfNoLengthOnlyClearsOnClickAndCreatesAtZeroFromTheMenu)
{
    // With a length of 0 a point on the strip corresponds to no time, so the positions below are
    // plain view points and not taken from `at`.
    r->edit(cue, [](Track& t) { t.duration = 0; });
    put({});
    r->controller->setSelection(Strip::loops, 1, 2);
    testing::click(&strip(), QPointF(300, 8));
    EXPECT_FALSE(r->controller->loopSelectionRange());
    EXPECT_FALSE(engine().currentCueID()) << "no seek";
    testing::doubleClick(&strip(), QPointF(300, 8));
    testing::click(&strip(), QPointF(300, 8), Qt::ControlModifier);
    // Long enough for a marquee on an ordinary cue, but here it must leave no span.
    testing::drag(&strip(), QPointF(100, 8), {QPointF(200, 8), QPointF(300, 8)});
    EXPECT_TRUE(times().empty());
    EXPECT_FALSE(r->controller->selection(c().strip).range());
    // The menu is the one way to add an item to such a cue, and 0 is the only time it can have.
    auto menu = strip().makeContextMenu(QPointF(300, 8));
    trigger(*menu, c().create);
    ASSERT_EQ(times().size(), 1u);
    EXPECT_DOUBLE_EQ(times()[0], 0);
}

TEST_P(PointMarkerStripTest, ActiveMarkerFollowsPlaybackAndRepaintsOnlyTheTwoMarkers)
{
    // Two items at the same time: the first stored is the active one.
    const auto ids = put({2, 2, 4});
    engine().load(r->track(cue));
    r->rig.engine.play();
    // At 1 s no item has been passed yet, so none is active.
    r->rig.engine.advance(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(strip().activeID());
    // Now at 2.2 s, past both items at 2.
    r->rig.engine.advance(1.2);
    EXPECT_EQ(strip().activeID(), ids[0]);
    // Lets any pending repaint for the new active marker happen before the count is taken.
    QCoreApplication::processEvents();

    const int paints = strip().paintCount();
    r->rig.engine.advance(0.5);
    QCoreApplication::processEvents();
    EXPECT_EQ(strip().paintCount(), paints) << "ticks that change nothing repaint nothing";
    // The glyph positions of the marker about to lose the active state and of the one about to
    // gain it.
    const QRectF from = *strip().markerRect(ids[0]);
    const QRectF to = *strip().markerRect(ids[2]);
    // The playhead goes from 2.7 to 4.2 and passes the item at 4.
    r->rig.engine.advance(1.5);
    EXPECT_EQ(strip().activeID(), ids[2]);
    QCoreApplication::processEvents();
    // Both markers must be repainted in one paint event, whose region has a gap between them.
    EXPECT_EQ(strip().paintCount(), paints + 1);
    const QRegion painted = strip().lastPaintRegion();
    EXPECT_TRUE(painted.contains(from.center().toPoint()));
    EXPECT_TRUE(painted.contains(to.center().toPoint()));
    EXPECT_FALSE(painted.contains(QPoint(static_cast<int>((from.right() + to.left()) / 2), 8)))
        << "nothing between the two markers";

    // Another cue loaded: nothing of this cue is active.
    const Uuid other = r->addCue(5, "Other");
    engine().stop();
    engine().load(r->track(other));
    QCoreApplication::processEvents();
    EXPECT_FALSE(strip().activeID());
}

TEST_P(PointMarkerStripTest, ActiveMarkerIsGreenUnlessSelected)
{
    const auto ids = put({3, 8});
    engine().load(r->track(cue));
    // At 4 s the item at 3 has been passed and the one at 8 has not, which gives one active and
    // one plain marker to compare.
    engine().seekByHand(4);
    strip().readActive();
    ASSERT_EQ(strip().activeID(), ids[0]);
    // The middle of a marker's rectangle is used as the sample point for its colour, and further
    // down as the point to click.
    const auto centre = [&](const Uuid& id) { return strip().markerRect(id)->center().toPoint(); };
    QImage shot = strip().grab().toImage();
    const QColor active = shot.pixelColor(centre(ids[0]));
    const QColor plain = shot.pixelColor(centre(ids[1]));
    // Green must lead red and blue by a clear margin of 40, so the test does not depend on the
    // theme's exact shade.
    EXPECT_GT(active.green(), active.red() + 40) << "green";
    EXPECT_GT(active.green(), active.blue() + 40);
    EXPECT_NE(plain, active);
    // Stays below the 240 used for white further down, so a plain marker cannot pass for a
    // selected one.
    EXPECT_LT(plain.lightness(), 240);

    // The click also seeks to about 3 s, so the same marker stays active and both states apply to
    // it at once.
    testing::click(&strip(), centre(ids[0]));
    ASSERT_EQ(selected(), ids[0]);
    QCoreApplication::processEvents();
    EXPECT_EQ(strip().activeID(), ids[0]) << "still the active one";
    shot = strip().grab().toImage();
    const QColor chosen = shot.pixelColor(centre(ids[0]));
    EXPECT_GT(chosen.red(), 240);
    EXPECT_GT(chosen.green(), 240);
    EXPECT_GT(chosen.blue(), 240) << "selected is white even while active";

    // An item a twentieth of a millisecond ahead of the playhead counts as passed.
    engine().seekByHand(7.99995);
    strip().readActive();
    EXPECT_EQ(strip().activeID(), ids[1]);
}

TEST_P(PointMarkerStripTest, TheLaterOfOverlappingMarkersWinsTheHitAndTheMarkerHint)
{
    // 0.1 s is 4 points, so the two glyphs overlap and 5.05 lies 2 points from each.
    const auto ids = put({5, 5.1});
    EXPECT_EQ(strip().markerAt(at(5.05)), ids[1]) << "a later item lies above an earlier one";
    // Five points left of the first marker is 9 points from the second, so only the first is hit.
    EXPECT_EQ(strip().markerAt(at(5, -5)), ids[0]);
    // The glyph is narrower than the 8-point tolerance for clicks: a point that still counts as
    // near the item need not hit its marker.
    EXPECT_FALSE(strip().markerAt(at(5, -8)));
    EXPECT_EQ(strip().hintAt(at(5)).title, c().markerHintTitle);
    EXPECT_EQ(strip().hintAt(at(12)).title, c().stripHintTitle);
    EXPECT_EQ(strip().hintAt(r->xOf(cue, 5)).title, c().markerHintTitle);
    EXPECT_TRUE(strip().tooltipAt(at(12)).isEmpty());
}

// Runs each test above once per row of `stripCases`, with the row's name as the ending of the
// test's name.
INSTANTIATE_TEST_SUITE_P(AllStrips, PointMarkerStripTest, ::testing::ValuesIn(testing::stripCases()),
                         testing::caseName);

// --- What only one strip has ---

TEST(PointMarkerTooltips, FollowEachStripsRule)
{
    MidiTrigger cc;
    cc.type = MidiTriggerType::cc;
    cc.channel = 2;
    cc.number = 7;
    MidiTrigger noteOn;
    noteOn.type = MidiTriggerType::noteOn;
    noteOn.channel = 1;
    noteOn.number = 60;
    // Same message as `noteOn`, so the name must be what takes the place of the type, channel and
    // number.
    MidiTrigger named = noteOn;
    named.name = "Hit";
    OSCTrigger plain;
    plain.address = "/cue/1/go";
    OSCTrigger intro = plain;
    intro.name = "Intro";
    intro.argumentKind = OSCArgumentKind::int32;
    intro.argumentText = "5";
    // Argument text is present but the kind is left at its default. The text must then stay out of
    // the tooltip, unlike `intro`, which sets both.
    OSCTrigger noArgument = plain;
    noArgument.argumentText = "9";
    const std::vector<std::pair<QString, QString>> cases{
        {MidiTriggerTimelineView::tooltip(cc), QStringLiteral("CC ch2 #7")},
        {MidiTriggerTimelineView::tooltip(noteOn), QStringLiteral("Note On/Off ch1 #60")},
        {MidiTriggerTimelineView::tooltip(named), QStringLiteral("Hit")},
        {OSCTriggerTimelineView::tooltip(plain), QStringLiteral("/cue/1/go")},
        {OSCTriggerTimelineView::tooltip(intro), QStringLiteral("Intro \u2014 /cue/1/go 5")},
        {OSCTriggerTimelineView::tooltip(noArgument), QStringLiteral("/cue/1/go")},
    };
    for (const auto& [got, want] : cases)
        EXPECT_EQ(got, want);
}

TEST(PointMarkerStrips, NotesNameTheirTooltipOscTriggersCountTheirNamesAndTheNoteHintFollowsX)
{
    MarkerStripRig r;
    const Uuid cue = r.addCue(20);
    r.showCue(cue);
    // Written out by hand because `putItems` makes unnamed items, and the tooltip under test is
    // the name.
    r.edit(cue, [](Track& t) {
        Note note;
        note.name = "Verse";
        note.timeSeconds = 5;
        t.timelineNotes = {note};
    });
    EXPECT_EQ(r.notes->tooltipAt(r.at(cue, 5)), QStringLiteral("Verse"));

    // Items made by double-click get a name, numbered on from the first. Their default address
    // shows up in the tooltip below.
    testing::doubleClick(r.osc, r.at(cue, 3));
    testing::doubleClick(r.osc, r.at(cue, 9));
    const Track t = r.track(cue);
    ASSERT_EQ(t.oscTriggers.size(), 2u);
    EXPECT_EQ(t.oscTriggers[0].name, "OSC 1");
    EXPECT_EQ(t.oscTriggers[1].name, "OSC 2");
    EXPECT_EQ(r.osc->tooltipAt(r.at(cue, 3)), QStringLiteral("OSC 1 \u2014 /cue/1/go"));

    // The lower margin's hint: the note's within 8 points, else the strip's.
    EXPECT_EQ(TimelineView::helplineHint(r.xOf(cue, 5) + 7.5, t, *r.controller).title, QStringLiteral("Note"));
    // Half a point beyond the 8-point tolerance, so the hint falls back to the strip's.
    EXPECT_EQ(TimelineView::helplineHint(r.xOf(cue, 5) + 8.5, t, *r.controller).title, QStringLiteral("Note Timeline"));
    EXPECT_EQ(r.notes->hintAt(r.xOf(cue, 5) + 7.5).title, QStringLiteral("Note"));
}

} // namespace
} // namespace brevant
