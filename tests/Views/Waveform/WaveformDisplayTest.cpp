/*
 * Sends synthetic mouse, drag, gesture and menu events to a waveform display and checks what
 * reaches the controller, the playback engine and the app state. Each test gets a fresh rig with
 * one 20 s cue shown 800 points wide, so at zoom 1 a second is 40 points. Timers, playback and the
 * frame clock are moved by hand, so a test must advance or step them before it expects a
 * time-driven change. Changes that the display or controller posts for later need a processEvents
 * call first.
 */
#include <QContextMenuEvent>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>

#include "Views/Waveform/WaveformTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using testing::WaveformRig;

// Positions come from cue times through at(), which rounds to a whole point. Half a point is
// 0.0125 s at 40 points per second, which is why seek results are compared within 0.03 s.
class WaveformDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig = std::make_unique<WaveformRig>();
        audio = rig->sine("tone.wav", 20);
        cue = rig->addCue({audio}, 20);
        rig->showCue(cue);
    }
    // Destroys the rig before the fixture itself goes. As the first declared member it would
    // otherwise be destroyed last, after the path and the cue's ID.
    void TearDown() override { rig.reset(); }
    WaveformDisplay& display() { return *rig->display; }
    PlaybackEngine& engine() { return rig->engine(); }
    AppState& state() { return rig->state(); }
    // A point in the box at cue time `t`.
    QPoint at(double t, int y = 80) const { return {static_cast<int>(std::lround(rig->xOf(t, 20))), y}; }
    // Edits a copy of the show and hands the whole copy back through the rig, so the display
    // learns of the change as it would from a real edit. It applies to the fixture's cue only.
    void setTrack(const std::function<void(Track&)>& change)
    {
        Show show = state().show();
        show.tracks.update(cue, change);
        rig->rig.edit(show);
    }

    std::unique_ptr<WaveformRig> rig;
    std::filesystem::path audio;
    Uuid cue;
};

TEST_F(WaveformDisplayTest, ClickSeeksAndLoadsUnlessShowModePlays)
{
    ASSERT_TRUE(rig->analysed(cue));
    EXPECT_EQ(display().minimumHeight(), 122);
    EXPECT_DOUBLE_EQ(rig->controller->viewWidth(), 800);
    // Not loaded yet: the click loads the cue, then seeks.
    QTest::mouseClick(&display(), Qt::LeftButton, Qt::NoModifier, at(10));
    // The checks below read the engine's time, which means nothing here unless the click has
    // loaded this cue.
    ASSERT_EQ(engine().currentCueID(), cue);
    EXPECT_NEAR(engine().currentTime(), 10, 0.03);
    // Left of the content start seeks to 0.
    QTest::mouseClick(&display(), Qt::LeftButton, Qt::NoModifier, QPoint(0, 80));
    EXPECT_NEAR(engine().currentTime(), 0, 0.03);

    engine().play();
    state().setMode(AppMode::show);
    // Playback is still near 0 here, far from the 15 s that both clicks below aim at, so a click
    // that got through would fail the check.
    const double before = engine().currentTime();
    QTest::mouseClick(&display(), Qt::LeftButton, Qt::NoModifier, at(15));
    EXPECT_NEAR(engine().currentTime(), before, 0.03) << "show mode ignores clicks while playing";
    // The ruler behaves alike.
    QTest::mouseClick(rig->ruler, Qt::LeftButton, Qt::NoModifier, QPoint(600, 10));
    EXPECT_NEAR(engine().currentTime(), before, 0.03);
    // The mode stays at show; only playback ends. The same ruler click now seeks to 600 / 800 × 20
    // = 15 s, so it takes show mode and playback together to block it.
    engine().stop();
    QTest::mouseClick(rig->ruler, Qt::LeftButton, Qt::NoModifier, QPoint(600, 10));
    EXPECT_NEAR(engine().currentTime(), 15, 0.03);
}

// Must look at the clock before it waits for the analysis, because the spinner is there only until
// the overview arrives.
TEST_F(WaveformDisplayTest, SpinnerTurnsOnTheFrameClockUntilTheOverviewArrives)
{
    // Shown before its analysis is read: the clock runs for the spinner alone.
    ASSERT_TRUE(rig->clock->isRunning());
    const QPointF centre = display().boxRect().center();
    // Grabs just the 20 by 20 points around the centre, so the two images can differ only by what
    // is drawn there.
    const QRect spinner = QRectF(centre.x() - 10, centre.y() - 10, 20, 20).toAlignedRect();
    const QImage first = display().grab(spinner).toImage();
    // The time is moved first and the clock stepped after it, so that the new frame sees the later
    // time.
    rig->rig.engine.clockSeconds += 0.25;
    rig->clock->step();
    const QImage quarterTurn = display().grab(spinner).toImage();
    EXPECT_NE(first, quarterTurn) << "the arc turned";
    ASSERT_TRUE(rig->analysed(cue));
    EXPECT_FALSE(rig->clock->isRunning()) << "the outline is drawn; nothing moves";
}

// The drag leaves the widget through its top edge (y = -10) and must go on as the same marquee,
// with one range for both the waveform and the loop strip.
TEST_F(WaveformDisplayTest, MarqueeSelectsTheSameRangeOnTheStripAbove)
{
    // From 5 s in the box up to 12.5 s over the loop strip above.
    QTest::mousePress(&display(), Qt::LeftButton, Qt::NoModifier, at(5));
    QTest::mouseMove(&display(), at(7));
    QTest::mouseMove(&display(), at(12.5, -10));
    // The live marquee exists only while the button is down. Release turns it into the two stored
    // selections and clears it.
    ASSERT_TRUE(rig->controller->liveMarquee.has_value());
    EXPECT_EQ(rig->monitors->installed(), 1);
    QTest::mouseRelease(&display(), Qt::LeftButton, Qt::NoModifier, at(12.5, -10));
    const auto wave = rig->controller->selectionRange();
    const auto loops = rig->controller->loopSelectionRange();
    ASSERT_TRUE(wave && loops);
    EXPECT_NEAR(wave->first, 5, 0.03);
    EXPECT_NEAR(wave->second, 12.5, 0.03);
    // Compared exactly, without a tolerance: both strips must hold the same two values, not two
    // conversions of the same drag.
    EXPECT_EQ(*wave, *loops);
    EXPECT_FALSE(rig->controller->liveMarquee.has_value());
    EXPECT_FALSE(engine().currentCueID().has_value()) << "a marquee does not seek";

    // Under 4 points of travel it is a click: the selections are cleared and it seeks.
    QTest::mousePress(&display(), Qt::LeftButton, Qt::NoModifier, at(3));
    // Three points of travel stay under the limit of 4, so no new range replaces the old one and
    // the release counts as a click at 3 s.
    QTest::mouseMove(&display(), at(3) + QPoint(3, 0));
    QTest::mouseRelease(&display(), Qt::LeftButton, Qt::NoModifier, at(3) + QPoint(3, 0));
    EXPECT_FALSE(rig->controller->selectionRange());
    EXPECT_FALSE(rig->controller->loopSelectionRange());
    EXPECT_EQ(engine().currentCueID(), cue);
}

// The press adds the point at once and the moves only shift it, so adding and dragging have to end
// up in one undo step.
TEST_F(WaveformDisplayTest, CtrlDragAddsOnePointBetweenItsNeighboursAsOneUndoStep)
{
    setTrack([](Track& t) {
        t.volumeAutomationEnabled = true;
        t.volumeAutomation = {{Uuid::random(), 5, -6}, {Uuid::random(), 15, -6}};
    });
    // Read after the setup edit, so that only the drag can add to the depth.
    const std::size_t depth = state().undoDepth();
    const QRectF box = display().boxRect();
    QTest::mousePress(&display(), Qt::LeftButton, Qt::ControlModifier, at(10, static_cast<int>(box.top())));
    // Checked before any move: the point belongs to the press, not to the drag. It lands between 5
    // and 15 s and so has index 1 further down.
    ASSERT_EQ(rig->track(cue).volumeAutomation.size(), 3u);
    QTest::mouseMove(&display(), at(12, static_cast<int>(box.top() + box.height() / 2)));
    rig->rig.timers->advance(2); // a pause in the drag keeps its step open
    QTest::mouseMove(&display(), at(18, static_cast<int>(box.bottom() + 30)));
    ASSERT_TRUE(display().dragReadout().has_value());
    QTest::mouseRelease(&display(), Qt::LeftButton, Qt::ControlModifier, at(18, static_cast<int>(box.bottom() + 30)));
    EXPECT_FALSE(display().dragReadout().has_value());
    // The drag asked for 18 s at 30 points below the box. The time is held at the right
    // neighbour's 15 s and the level at the lowest value, -60 dB, and the order of the points is
    // kept.
    const auto points = rig->track(cue).volumeAutomation;
    ASSERT_EQ(points.size(), 3u);
    EXPECT_DOUBLE_EQ(points[1].timeSeconds, 15) << "stopped at its neighbour";
    EXPECT_DOUBLE_EQ(points[1].db, -60) << "below the box";
    EXPECT_FALSE(engine().currentCueID().has_value()) << "no seek";
    EXPECT_FALSE(rig->controller->selectionRange()) << "no marquee";
    // Lets timers that are still due after the release run out before the depth is read.
    rig->rig.timers->advance(1);
    EXPECT_EQ(state().undoDepth(), depth + 1);
    state().undo();
    // One undo takes away the point together with all its moves; the two points from the setup
    // remain.
    EXPECT_EQ(rig->track(cue).volumeAutomation.size(), 2u);

    // With automation off Ctrl-click is an ordinary click.
    setTrack([](Track& t) { t.volumeAutomationEnabled = false; });
    QTest::mouseClick(&display(), Qt::LeftButton, Qt::ControlModifier, at(4));
    EXPECT_EQ(engine().currentCueID(), cue);
    EXPECT_EQ(rig->track(cue).volumeAutomation.size(), 2u);
}

TEST_F(WaveformDisplayTest, DoubleClickOpensTheLaneRowsOfACueWithLanes)
{
    // The flip waits for the next turn: the pane deletes this display when it happens.
    QTest::mouseDClick(&display(), Qt::LeftButton, Qt::NoModifier, at(8));
    EXPECT_FALSE(rig->controller->multitrackExpanded());
    // Runs the posted flip. Without this turn of the event loop the controller would still report
    // collapsed rows, as the check above shows.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig->controller->multitrackExpanded());
    rig->controller->setMultitrackExpanded(false);
    // A cue without lanes has no rows to open, so the same double-click must leave the flag alone.
    // The flag was reset first, or its old value would hide that.
    setTrack([](Track& t) { t.lanes.clear(); });
    QTest::mouseDClick(&display(), Qt::LeftButton, Qt::NoModifier, at(8));
    QCoreApplication::processEvents();
    EXPECT_FALSE(rig->controller->multitrackExpanded());
}

// The drop is decided twice: by mode, then by file type. A refused drop must leave the lanes as
// they were and still take the highlight away.
TEST_F(WaveformDisplayTest, DropsAddAudioLanesOnlyInEditMode)
{
    const auto loud = rig->sine("LOUD.WAV", 5);
    const auto notes = rig->textFile("notes.txt");
    // Sends a drag-enter for that type and a drop for any other, at a fixed point in the box, and
    // returns whether the event was accepted. The events hold only a pointer to the MIME data, so
    // the caller keeps it alive.
    const auto send = [&](QEvent::Type type, const QMimeData& mime) {
        if (type == QEvent::DragEnter) {
            QDragEnterEvent e(QPoint(400, 80), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&display(), &e);
            return e.isAccepted();
        }
        QDropEvent e(QPointF(400, 80), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&display(), &e);
        return e.isAccepted();
    };
    // Show mode: no highlight, refused.
    state().setMode(AppMode::show);
    const auto both = WaveformRig::filesMime({loud, notes});
    // The return value is ignored on purpose here; what matters after a drag-enter is the
    // highlight.
    send(QEvent::DragEnter, *both);
    EXPECT_FALSE(display().isFileDropTargeted());
    EXPECT_FALSE(send(QEvent::Drop, *both));
    EXPECT_EQ(rig->track(cue).lanes.size(), 1u);
    // Edit mode: the highlight shows whatever is dragged; text alone is refused.
    state().setMode(AppMode::edit);
    const auto text = WaveformRig::filesMime({notes});
    send(QEvent::DragEnter, *text);
    EXPECT_TRUE(display().isFileDropTargeted());
    EXPECT_FALSE(send(QEvent::Drop, *text));
    EXPECT_FALSE(display().isFileDropTargeted());
    EXPECT_EQ(rig->track(cue).lanes.size(), 1u);
    // The upper-case audio file becomes a lane, the text file is skipped, the lane is selected.
    send(QEvent::DragEnter, *both);
    EXPECT_TRUE(send(QEvent::Drop, *both));
    const Track after = rig->track(cue);
    int withFiles = 0;
    std::optional<Uuid> loudLane;
    for (const auto& lane : after.lanes) {
        // A lane may have no file, so the URL is tested before it is read. The new lane is found
        // by its file name because its ID is made during the drop.
        if (lane.url) {
            ++withFiles;
            if (lane.url->lastPathComponent() == "LOUD.WAV")
                loudLane = lane.id;
        }
    }
    // The lane from the fixture and the dropped one. A count of 3 would mean that the text file
    // had become a lane too.
    EXPECT_EQ(withFiles, 2);
    ASSERT_TRUE(loudLane);
    EXPECT_EQ(state().selection().selectedLaneID(), loudLane);
}

// Covers both ways the banner changes: it appears on a published change, and once it is up a timer
// keeps looking at the disk. The names are listed in lane order.
TEST_F(WaveformDisplayTest, MissingFileBannerFollowsTheDiskAndRelinks)
{
    const auto second = rig->sine("second.wav", 20);
    setTrack([&](Track& t) {
        Lane lane;
        lane.url = FileUrl::fromPath(second.string());
        lane.fileDuration = 20;
        t.lanes.push_back(lane);
    });
    EXPECT_FALSE(display().fileMissing());
    // The target is inside the rig's own media folder, so the renames stay on one file system,
    // where a rename can move a file.
    const auto aside = rig->media.folder.path() / "aside";
    std::filesystem::create_directory(aside);
    std::filesystem::rename(audio, aside / "tone.wav");
    std::filesystem::rename(second, aside / "second.wav");
    // Not per frame: the next published change finds it.
    rig->rig.timers->advance(5);
    EXPECT_FALSE(display().fileMissing());
    state().setMode(AppMode::show);
    state().setMode(AppMode::edit);
    // An edit that has nothing to do with files is enough, since any published change makes the
    // display look at the disk again.
    setTrack([](Track& t) { t.name = "Renamed"; });
    ASSERT_TRUE(display().fileMissing());
    EXPECT_EQ(display().missingFileNames().join(", "), "tone.wav, second.wav");
    EXPECT_FALSE(display().hintAt(QPointF(400, 80)).has_value()) << "the banner covers the hints";
    // One file put back: the banner names the other within 2 s.
    std::filesystem::rename(aside / "tone.wav", audio);
    // While the banner is up the timers alone are enough, unlike the 5 s above that found nothing.
    // The advance is just over the 2 s period.
    rig->rig.timers->advance(2.1);
    EXPECT_EQ(display().missingFileNames().join(", "), "second.wav");
    // The other is relinked from the banner through the prompter.
    rig->rig.prompter.itemsAnswers.push_back({aside / "second.wav"});
    QTest::mouseClick(&display(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 80));
    // The answer was queued before the click because the prompter is asked during it. Exactly one
    // panel shows that one click relinks in a single question.
    EXPECT_EQ(rig->rig.prompter.itemsPanels.size(), 1u);
    EXPECT_FALSE(display().fileMissing());
    EXPECT_FALSE(engine().currentCueID().has_value()) << "the banner takes the click";
    // The second file's lane was appended last, so back() is the one that must now point into the
    // other folder.
    EXPECT_EQ(rig->track(cue).lanes.back().url->path(), (aside / "second.wav").string());
}

TEST_F(WaveformDisplayTest, ContextMenuItemsAndHints)
{
    // Builds a new menu on each call, so the list reflects the selection, automation and mode of
    // that moment. A separator is written as a dash.
    const auto texts = [&] {
        QStringList out;
        const auto menu = display().makeContextMenu();
        for (const auto* action : menu->actions())
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    };
    // Neither a selection nor automation exists yet, so no item applies.
    EXPECT_TRUE(texts().isEmpty());
    EXPECT_EQ(display().hintAt(QPointF(400, 80)), WaveformDisplay::editHint());
    rig->controller->setSelection(WaveformController::Strip::waveform, 12, 4);
    EXPECT_EQ(texts(), (QStringList{"Create Loop", "Detect Tempo from Selection"}));
    setTrack([](Track& t) { t.volumeAutomationEnabled = true; });
    EXPECT_EQ(texts(), (QStringList{"Create Loop", "Detect Tempo from Selection", "-", "Add Volume Point"}));
    EXPECT_EQ(display().hintAt(QPointF(400, 80)), WaveformDisplay::automationHint());
    rig->controller->clearSelection();
    // The separator comes with the volume item, even when no selection items stand before it.
    EXPECT_EQ(texts(), (QStringList{"-", "Add Volume Point"}));
    state().setMode(AppMode::show);
    EXPECT_TRUE(texts().isEmpty());
    EXPECT_EQ(display().hintAt(QPointF(400, 80)), WaveformDisplay::showHint());
    state().setMode(AppMode::edit);

    // A selection made right to left makes a loop from its earlier end.
    rig->controller->setSelection(WaveformController::Strip::waveform, 12, 4);
    auto menu = display().makeContextMenu();
    // Create Loop is the first action whenever there is a selection, and triggering it runs the
    // same code as a click on it. The menu is held in a variable so that the action is still
    // alive.
    menu->actions().front()->trigger();
    ASSERT_EQ(rig->track(cue).loops.size(), 1u);
    EXPECT_DOUBLE_EQ(rig->track(cue).loops.front().startSeconds, 4);
    EXPECT_DOUBLE_EQ(rig->track(cue).loops.front().endSeconds, 12);
    // Success uses up the selection. The refused attempt below keeps it, so the user can adjust
    // the range.
    EXPECT_FALSE(rig->controller->selectionRange());
    // An overlapping one is refused with the notice; the selection stays.
    rig->controller->setSelection(WaveformController::Strip::waveform, 6, 10);
    menu = display().makeContextMenu();
    menu->actions().front()->trigger();
    EXPECT_EQ(engine().notice(),
              std::optional<std::string>("Can't create a loop here — it overlaps an existing loop."));
    EXPECT_TRUE(rig->controller->selectionRange());

    // The margin above answers with the stack's hint.
    display().setMarginHandlers({[](double) {
                                     return std::optional<WaveformHint>(WaveformHint{"Loop strip", {}, {}, {}, false});
                                 },
                                 {},
                                 {}});
    EXPECT_EQ(display().hintAt(QPointF(10, 5))->title, "Loop strip");
    EXPECT_EQ(display().hintAt(QPointF(10, 150)), WaveformDisplay::automationHint()) << "no bottom margin";
    // Replaces all handlers at once. This time the first is empty and the second answers for the
    // margin below, which does not exist until it is switched on.
    display().setMarginHandlers({{},
                                 [](double) {
                                     return std::optional<WaveformHint>(WaveformHint{"Note strip", {}, {}, {}, false});
                                 },
                                 {}});
    EXPECT_EQ(display().hintAt(QPointF(10, 150)), WaveformDisplay::automationHint());
    // The bottom margin adds 12 points to the minimum height of 122, and y 150 changes from part
    // of the box to part of the margin.
    display().setBottomMargin(true);
    EXPECT_EQ(display().minimumHeight(), 134);
    EXPECT_EQ(display().hintAt(QPointF(10, 150))->title, "Note strip");
}

// The pointer events that reach the widget around the display, which relays them to the strips.
class Reached : public QObject {
public:
    // Records the type of each pointer event in order of arrival and returns false, so that the
    // event still goes on to the watched widget.
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
            types.push_back(event->type());
            break;
        default:
            break;
        }
        return false;
    }
    std::vector<QEvent::Type> types;
};

// The press decides who owns a gesture: an overlay item first, then the stack if it began in the
// margin, else the box. Moves and the release follow the press, wherever the pointer is by then.
TEST_F(WaveformDisplayTest, MarginGesturesGoToTheStackUnlessTheOverlayTakesThem)
{
    using Types = std::vector<QEvent::Type>;
    Reached reached;
    rig->stack.installEventFilter(&reached);
    int overlayEvents = 0;
    WaveformDisplay::OverlayHooks hooks;
    // Claims everything left of x 50 at any height, in the margin as well as in the box, while the
    // presses at x 400 stay free.
    hooks.hitTest = [](QPointF p) { return p.x() < 50; };
    hooks.mouse = [&](QMouseEvent*) { ++overlayEvents; };
    display().setOverlayHooks(hooks);

    // A drag from the margin passes on whole, also where it crosses the box: no marquee, no seek.
    QTest::mousePress(&display(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 5));
    QTest::mouseMove(&display(), QPoint(500, 80));
    QTest::mouseRelease(&display(), Qt::LeftButton, Qt::NoModifier, QPoint(500, 80));
    EXPECT_EQ(reached.types, (Types{QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::MouseButtonRelease}));
    EXPECT_FALSE(rig->controller->liveMarquee.has_value());
    EXPECT_FALSE(engine().currentCueID().has_value());
    // A double-click's second press and release; the right button with its context menu.
    reached.types.clear();
    QTest::mouseDClick(&display(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 5));
    // mouseDClick delivers only the double-click event to a widget, so the release that ends the
    // gesture is sent separately.
    QTest::mouseRelease(&display(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 5));
    QTest::mouseClick(&display(), Qt::RightButton, Qt::NoModifier, QPoint(400, 5));
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(400, 5), display().mapToGlobal(QPoint(400, 5)));
    // A simulated right click brings no context menu event with it, so the test sends one itself.
    QCoreApplication::sendEvent(&display(), &menu);
    EXPECT_EQ(reached.types, (Types{QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                                    QEvent::MouseButtonRelease, QEvent::ContextMenu}));

    // An overlay item in the margin takes its press and release.
    reached.types.clear();
    QTest::mouseClick(&display(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 5));
    EXPECT_TRUE(reached.types.empty());
    EXPECT_EQ(overlayEvents, 2) << "press and release";
    QTest::mouseClick(&display(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 80));
    EXPECT_FALSE(engine().currentCueID().has_value()) << "the overlay's item took the click";
}

// With a duration of 0 a drag has no time range to select, even after 200 points of travel. A
// click must still clear an existing selection and load the cue.
TEST_F(WaveformDisplayTest, ZeroLengthCueIgnoresMarqueeAndStillSeeks)
{
    setTrack([](Track& t) { t.duration = 0; });
    QTest::mousePress(&display(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 80));
    QTest::mouseMove(&display(), QPoint(300, 80));
    EXPECT_FALSE(rig->controller->liveMarquee.has_value());
    QTest::mouseRelease(&display(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 80));
    // Set directly on the controller, since the drag could not make one; otherwise the check after
    // the click would pass without proving anything.
    rig->controller->setSelection(WaveformController::Strip::waveform, 1, 2);
    QTest::mouseClick(&display(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 80));
    EXPECT_FALSE(rig->controller->selectionRange());
    EXPECT_EQ(engine().currentCueID(), cue);
}

TEST_F(WaveformDisplayTest, FollowingRedrawsTilesOnlyOnEntryAndTheStandingDimOnlyItsStrip)
{
    ASSERT_TRUE(rig->analysed(cue));
    // At zoom 10 the 20 s cue is 8,000 points wide, which makes 400 points per second.
    rig->controller->setZoom(10, 0, 0);
    QCoreApplication::processEvents();
    engine().load(rig->track(cue));
    engine().play();
    // Standing view: a frame repaints only the strip between the old and the new dim edge.
    rig->rig.engine.advance(0.5);
    QCoreApplication::processEvents();
    rig->rig.engine.advance(0.015);
    rig->clock->step();
    const QRect strip = display().lastDirtyRect();
    ASSERT_TRUE(display().dimEdge(rig->clock->date()).has_value());
    EXPECT_GT(strip.width(), 0);
    EXPECT_LE(strip.width(), 12) << "15 ms of dim movement at 400 points per second";
    EXPECT_NEAR(strip.right(), *display().dimEdge(rig->clock->date()), 3);

    // Following: every frame is painted, tiles are drawn only as slices enter the view.
    rig->controller->setFollowPlayhead(true);
    QCoreApplication::processEvents();
    // Read after follow mode has taken effect, so the tiles drawn for the jump to the playhead are
    // not counted.
    const int drawn = display().tiles().drawCount();
    const int paints = display().paintCount();
    int frames = 0;
    // Each frame moves the view by 0.05 × 400 = 20 points. The events are processed in every
    // round, or Qt would merge many updates into one paint. At about 6.5 s the cue is still far
    // from its end.
    for (int i = 0; i < 120; ++i) {
        rig->rig.engine.advance(0.05);
        rig->clock->step();
        QCoreApplication::processEvents();
        ++frames;
    }
    EXPECT_GE(display().paintCount() - paints, frames / 2);
    // 6 s at 400 points per second crosses about 2,400 points: five 512-point slices at most.
    EXPECT_LE(display().tiles().drawCount() - drawn, 6);
    // Guards against a false pass: a view that did not scroll would draw no tiles and also meet
    // the upper limit.
    EXPECT_GT(display().tiles().drawCount() - drawn, 0);
    engine().stop();
}

// The hover is at x 200 and the gesture reports x 600, so the test can tell which one the zoom is
// anchored to.
TEST_F(WaveformDisplayTest, PinchZoomsAroundTheLastHoverAndCommitsAtItsEnd)
{
    QTest::mouseMove(&display(), QPoint(200, 80));
    const auto pinch = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(600, 80), QPointF(600, 80),
                              QPointF(600, 80), value, QPointF());
        QApplication::sendEvent(&display(), &e);
    };
    pinch(Qt::BeginNativeGesture, 0);
    pinch(Qt::ZoomNativeGesture, 1.0);
    pinch(Qt::ZoomNativeGesture, 0.5);
    ASSERT_TRUE(rig->controller->liveZoom.has_value());
    // Steps multiply: 1 × (1 + 1.0) × (1 + 0.5) = 3, whereas adding them would give 2.5.
    EXPECT_NEAR(*rig->controller->liveZoom, 3, 1e-9);
    EXPECT_DOUBLE_EQ(rig->controller->zoom(), 1) << "the published zoom waits for the end";
    // The time under the hover point (5 s at x 200) stays there.
    EXPECT_NEAR(rig->controller->effectiveScroll() + 200, 5.0 / 20 * 800 * 3, 1);
    pinch(Qt::EndNativeGesture, 0);
    EXPECT_DOUBLE_EQ(rig->controller->zoom(), 3);
    EXPECT_FALSE(rig->controller->liveZoom.has_value());
}

TEST_F(WaveformDisplayTest, RulerTintsALoopCueAndPulsesWhileItIsLeft)
{
    EXPECT_FALSE(rig->ruler->tintSpan(0).has_value()) << "only loop cues are tinted";
    setTrack([](Track& t) {
        t.loopCue = true;
        t.startSeconds = 5;
        t.endSeconds = 0; // not after the in-point: the cue's end
    });
    // The in-point is at 5 / 20 × 800 = 200. An end that is not after it stands for the end of the
    // cue, hence 800.
    const auto span = rig->ruler->tintSpan(0);
    ASSERT_TRUE(span.has_value());
    EXPECT_NEAR(span->first, 200, 1e-9);
    EXPECT_NEAR(span->second, 800, 1e-9);
    EXPECT_DOUBLE_EQ(TimeRulerView::tintOpacity(false, 12.3), 0.28);
    // The start values lie outside the expected range on the opposite sides, so the first sample
    // replaces both.
    double lowest = 1;
    double highest = 0;
    for (int i = 0; i < 90; ++i) {
        const double o = TimeRulerView::tintOpacity(true, i * 0.01);
        lowest = std::min(lowest, o);
        highest = std::max(highest, o);
    }
    // Samples 0.01 s apart can miss the exact turning points, so the tolerance is wider than for
    // the period check. The 90 samples cover one period of 0.9 s.
    EXPECT_NEAR(lowest, 0.06, 1e-3);
    EXPECT_NEAR(highest, 0.46, 1e-3);
    EXPECT_NEAR(TimeRulerView::tintOpacity(true, 0.9), TimeRulerView::tintOpacity(true, 0), 1e-9);
    EXPECT_FALSE(rig->ruler->isAnimating()) << "nothing moves: repaint on changes only";
}

} // namespace
} // namespace brevant
