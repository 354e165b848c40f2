#include <QDrag>
#include <QPointer>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPushButton>
#include <sys/stat.h>

#include "App/Help/HelplineText.h"
#include "Views/FormControls/Chips.h"
#include "Views/Help/Helpline.h"
#include "Views/LaneEditor/MultitrackView.h"
#include "Views/LaneRoutingWarning/LaneRoutingWarning.h"
#include "Views/Support/DragSource.h"
#include "Views/Support/Popover.h"
#include "Views/Waveform/WaveformTestSupport.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLanes.h"

namespace brevant {
namespace {

using testing::WaveformRig;

// The lane editor on the real rig: lanes A and B hold 8 s of a constant level, lane C is empty;
// a 20 s cue over an 800-DIP audio column (40 DIPs a second), rows of about 99 DIPs.
class LaneRowGestureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig = std::make_unique<WaveformRig>();
        const FileUrl a = rig->media.constant("a.wav", 8);
        const FileUrl b = rig->media.constant("b.wav", 8);
        Track t = testing::cueWith({a, b, std::nullopt}, 8);
        t.duration = 20;
        cue = t.id;
        Show show = rig->state().show();
        show.ensureLaneCount(3);
        show.tracks.push_back(t);
        show.normalizeLanes();
        rig->rig.edit(show);
        rig->showCue(cue);
        rig->stack.hide();
        view = new MultitrackView({rig->state(), rig->engine(), *rig->playhead, rig->rig.store, *rig->controller,
                                   *rig->clock, rig->rig.timers, &rig->rig.prompter},
                                  &window);
        view->setGeometry(0, 0, 968, 312);
        view->setTrackID(cue);
        window.resize(968, 312);
        window.show();
        ASSERT_TRUE(rig->analysed(cue));
        settle();
    }
    void TearDown() override
    {
        delete view;
        rig->rig.prompter.expectNothingPending();
        rig.reset();
    }
    // Pressed and moved far enough to begin the header's drag, which runs to its end.
    void dragHeader(const Uuid& lane)
    {
        LaneHeaderView* header = view->headerFor(lane);
        QTest::mousePress(header, Qt::LeftButton, {}, QPoint(60, 20));
        QMouseEvent move(QEvent::MouseMove, QPointF(60, 60), header->mapToGlobal(QPointF(60, 60)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(header, &move);
        settle();
    }
    void settle()
    {
        rig->rig.timers->advance(0);
        QCoreApplication::processEvents();
    }
    Track track() { return rig->track(cue); }
    Lane lane(int i) { return track().lanes[static_cast<std::size_t>(i)]; }
    double rowTop(int i) const { return 12 + i * (view->host().spec().rowHeight + 1); }
    QPoint at(double seconds, int row, double fromTop) const
    {
        return QPoint(168 + static_cast<int>(std::lround(seconds * 40)),
                      static_cast<int>(std::lround(rowTop(row) + fromTop)));
    }
    void send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = {})
    {
        QMouseEvent e(type, p, view->mapToGlobal(p), button, buttons, mods);
        QApplication::sendEvent(view, &e);
    }
    // Press, move through the points with the button held, release at the last.
    void drag(QPoint from, std::vector<QPoint> path)
    {
        send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (const QPoint& p : path)
            send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, path.back(), Qt::LeftButton, Qt::NoButton);
        settle();
    }
    void click(QPoint p, Qt::KeyboardModifiers mods = {})
    {
        send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, mods);
        send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, mods);
        settle();
    }
    // Plays the cue from 0 and gives the level of channel 0 at a cue time.
    std::function<double(double)> render(double seconds)
    {
        auto& engineRig = rig->rig.engine;
        rig->engine().load(track());
        const auto from = static_cast<std::int64_t>(engineRig.mainOutput().captured(0).size());
        engineRig.play();
        engineRig.advance(seconds);
        return [&engineRig, from](double t) {
            const auto samples = engineRig.captured(0, from + static_cast<std::int64_t>(t * 48000));
            return samples.empty() ? -1.0 : std::abs(samples.front());
        };
    }
    void muteLane(int i)
    {
        Show show = rig->state().show();
        show.tracks.update(cue, [i](Track& t) { t.lanes[static_cast<std::size_t>(i)].muted = true; });
        rig->rig.edit(show);
        settle();
    }
    void dropOn(int row, const std::unique_ptr<QMimeData>& mime)
    {
        const QPoint p = at(5, row, 50);
        QDragEnterEvent enter(p, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(view, &enter);
        QDragMoveEvent move(p, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(view, &move);
        QDropEvent drop(p, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(view, &drop);
        settle();
        settle();
    }

    testing::WidgetApplication app;
    std::unique_ptr<WaveformRig> rig;
    Uuid cue;
    QWidget window;
    MultitrackView* view = nullptr;
};

TEST_F(LaneRowGestureTest, MoveTrimAndFadeAreOneUndoStepEachAndHeard)
{
    muteLane(1);
    const std::size_t depth = rig->state().undoDepth();
    // Move: lower half, middle of A's region, 1 s to the right.
    drag(at(4, 0, 80), {at(4.5, 0, 80), at(5, 0, 80)});
    EXPECT_NEAR(lane(0).offsetSeconds, 1, 1e-9);
    EXPECT_EQ(rig->state().undoDepth(), depth + 1);
    EXPECT_FALSE(rig->controller->liveLaneGeometry);
    EXPECT_FALSE(rig->state().lanes().isDraggingLane());
    {
        const auto level = render(3);
        EXPECT_LT(level(0.5), 0.01) << "nothing before the moved start";
        EXPECT_GT(level(2), 0.05);
        rig->engine().stop();
    }
    rig->state().undo();
    settle();
    EXPECT_DOUBLE_EQ(lane(0).offsetSeconds, 0);

    // Trim the start: from the start edge to 2 s.
    rig->rig.timers->advance(1);
    drag(at(0, 0, 80), {at(1, 0, 80), at(2, 0, 80)});
    EXPECT_NEAR(lane(0).trimStartSeconds, 2, 1e-9);
    EXPECT_DOUBLE_EQ(lane(0).offsetSeconds, 0);
    EXPECT_EQ(rig->state().undoDepth(), depth + 1);
    rig->state().undo();
    settle();

    // Fade-in: the zero-length flag shows on hover at the region's start; drag it to 2 s.
    rig->rig.timers->advance(1);
    const QPoint flag(168 + 4, static_cast<int>(rowTop(0)) + 5);
    // The flag's centre lies 4 DIPs right of its pole: 76 DIPs more put the pole at 2 s.
    drag(flag, {flag + QPoint(20, 0), flag + QPoint(76, 0)});
    EXPECT_NEAR(lane(0).fade.fadeInSeconds, 2, 1e-9);
    EXPECT_DOUBLE_EQ(lane(0).trimStartSeconds, 0) << "the flag took the press, not the trim";
    EXPECT_EQ(rig->state().undoDepth(), depth + 1);
    EXPECT_FALSE(rig->controller->liveLaneFade);
    {
        const auto level = render(3);
        const double full = level(2.5);
        ASSERT_GT(full, 0.05);
        EXPECT_LT(level(0.5), full * 0.5) << "inside the fade-in";
        rig->engine().stop();
    }
}

TEST_F(LaneRowGestureTest, MovingPastTheCueEndStopsTheAudibleStartAtTheEnd)
{
    // Without snapping the literal rule throws the audio past the end and the cue grows.
    drag(at(4, 0, 80), {at(10, 0, 80), QPoint(168 + 800 + 2000, static_cast<int>(rowTop(0) + 80))});
    EXPECT_LE(lane(0).offsetSeconds + lane(0).trimStartSeconds, 20 + 1e-9);
    EXPECT_LE(track().duration, 20 + 8 + 1e-9) << "the cue never grows by the pointer's travel";
}

TEST_F(LaneRowGestureTest, AVerticalMoveOntoAudioAsksAndOverItsOwnRowDoesNothing)
{
    const QPoint start = at(4, 0, 80);
    const double pitch = view->host().spec().rowHeight + 1;
    rig->rig.prompter.alertAnswers.push_back(1); // Cancel
    // While the audio is carried its whole row, header included, is drawn at a fifth.
    send(QEvent::MouseMove, start, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(0, 10), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(view->draggingAudioLaneID, lane(0).id);
    EXPECT_DOUBLE_EQ(view->host().spec().rows[0].opacity, 0.2);
    EXPECT_DOUBLE_EQ(view->headerFor(lane(0).id)->inputs().opacity, 0.2);
    send(QEvent::MouseMove, start + QPoint(0, static_cast<int>(pitch)), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(view->dropLaneID, lane(1).id);
    send(QEvent::MouseButtonRelease, start + QPoint(0, static_cast<int>(pitch)), Qt::LeftButton, Qt::NoButton);
    settle();
    EXPECT_FALSE(view->draggingAudioLaneID);
    EXPECT_DOUBLE_EQ(view->headerFor(lane(0).id)->inputs().opacity, 1.0);
    EXPECT_FALSE(view->dropLaneID);
    settle();
    ASSERT_EQ(rig->rig.prompter.alerts.size(), 1u);
    EXPECT_EQ(rig->rig.prompter.alerts[0].title, "Replace or Swap Audio?");

    drag(start, {start + QPoint(0, 10), start + QPoint(0, 20)});
    settle();
    EXPECT_EQ(rig->rig.prompter.alerts.size(), 1u) << "released over its own row";
}

TEST_F(LaneRowGestureTest, HeaderRefreshChipsRenameAndWarning)
{
    LaneHeaderView* header = view->headerFor(lane(0).id);
    ASSERT_NE(header, nullptr);
    const int applied = header->applyCount();
    view->refresh();
    EXPECT_EQ(header->applyCount(), applied) << "equal inputs change nothing";

    // The mute chip writes the lane and does not select it.
    rig->state().selection().setSelectedLaneID(lane(1).id);
    QTest::mouseClick(header->muteChip(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(lane(0).muted);
    EXPECT_EQ(rig->state().selection().selectedLaneID(), lane(1).id);
    EXPECT_TRUE(header->muteChip()->face().isOn);
    EXPECT_EQ(header->muteChip()->toolTip(), "Unmute lane");
    EXPECT_EQ(header->muteChip()->focusPolicy(), Qt::NoFocus);

    // A click selects; a double-click renames; Return commits once, trimmed by the state.
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_EQ(rig->state().selection().selectedLaneID(), lane(0).id);
    QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(60, 20));
    ASSERT_TRUE(header->isRenaming());
    EXPECT_EQ(header->renameField()->placeholderText(), "Lane name");
    header->renameField()->setText(QStringLiteral("  Drums  "));
    QTest::keyClick(header->renameField(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(header->isRenaming());
    EXPECT_EQ(view->headerFor(lane(0).id)->inputs().displayName, "Drums");

    // The painted format chip carries its own hint; a press on it still reaches the header.
    QWidget* format = header->formatHintArea();
    ASSERT_TRUE(format->isVisibleTo(header));
    EXPECT_EQ(Helpline::hintAround(format).value_or(HelplineHint{}).title, HelplineText::laneFormat().title);
    EXPECT_EQ(Helpline::hintAround(header).value_or(HelplineHint{}).title, HelplineText::laneHeader().title);
    rig->state().selection().setSelectedLaneID(lane(1).id);
    QTest::mouseClick(format, Qt::LeftButton, {}, format->rect().center());
    EXPECT_EQ(rig->state().selection().selectedLaneID(), lane(0).id);

    // Unrouted: the warning, disabled until the Routing window's opener registers.
    Show show = rig->state().show();
    show.mainRouted = false;
    rig->rig.edit(show);
    settle();
    ASSERT_TRUE(header->inputs().unrouted) << "the main mix is off: lanes on it play nowhere";
    EXPECT_TRUE(header->warning()->isVisibleTo(header));
    EXPECT_FALSE(format->isVisibleTo(header)) << "the warning takes the chip's place";
    EXPECT_FALSE(header->warning()->isEnabled());
    int opened = 0;
    view->setRoutingOpener([&] { ++opened; });
    EXPECT_TRUE(header->warning()->isEnabled());
    QTest::mouseClick(header->warning(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

TEST_F(LaneRowGestureTest, HeaderDragReordersAndClearsWhereverItEnds)
{
    const Uuid a = lane(0).id;
    const Uuid c = lane(2).id;
    // The drag runs here: over row C, then released outside every row.
    view->setHeaderDragRunner([&](QDrag& drag) {
        ASSERT_EQ(view->draggingLaneID, a);
        // The dragged lane's row is at half opacity, its header with it (chips included).
        EXPECT_DOUBLE_EQ(view->host().spec().rows[0].opacity, 0.5);
        const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->headerFor(a)->graphicsEffect());
        ASSERT_NE(effect, nullptr);
        EXPECT_DOUBLE_EQ(effect->opacity(), 0.5);
        EXPECT_EQ(view->headerFor(c)->graphicsEffect(), nullptr);
        EXPECT_EQ(drag.mimeData()->text(), QString::fromStdString(a.toString()));
        EXPECT_TRUE(drag.mimeData()->hasFormat(QStringLiteral("application/x-brevant-lane")));
        const QPoint p = at(5, 2, 50);
        QDragEnterEvent enter(p, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(view, &enter);
        QDragLeaveEvent leave;
        QApplication::sendEvent(view, &leave);
    });
    dragHeader(a);
    EXPECT_EQ(track().lanes[2].id, a) << "entering C's row moved A to C's place";
    EXPECT_EQ(track().lanes[1].id, c);
    EXPECT_EQ(rig->state().selection().selectedTrackID(), cue);
    // The mend: released over no row, the dragged row is not left dimmed.
    EXPECT_FALSE(view->draggingLaneID);
    EXPECT_FALSE(view->dropLaneID);
    for (const auto& row : view->host().spec().rows)
        EXPECT_DOUBLE_EQ(row.opacity, 1.0);
    EXPECT_EQ(view->headerFor(a)->graphicsEffect(), nullptr);
}

// Rows rebuilt while a header's drag runs (its lane gone) take the header with them; the drag
// must outlive it, as the toolkit's drag still runs on it.
TEST_F(LaneRowGestureTest, AHeaderRemovedWhileItsDragRunsLeavesTheDragRunning)
{
    const Uuid a = lane(0).id;
    bool ran = false;
    view->setHeaderDragRunner([&](QDrag& drag) {
        const QPointer<QDrag> alive(&drag);
        const QPointer<LaneHeaderView> header(view->headerFor(a));
        Show show = rig->state().show();
        show.tracks.update(cue, [](Track& t) { t.lanes.erase(t.lanes.begin()); });
        rig->rig.edit(show);
        settle();
        ran = true;
        EXPECT_FALSE(header) << "the lane's header went with its lane";
        EXPECT_TRUE(alive) << "the drag went with the header";
    });
    dragHeader(a);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(view->draggingLaneID);
}

TEST_F(LaneRowGestureTest, DroppedFilesLinkAddAndReport)
{
    const auto one = rig->sine("one.wav", 4);
    std::filesystem::copy_file(one, rig->media.folder.path() / "DRUMS.WAV");
    const auto drums = rig->media.folder.path() / "DRUMS.WAV";
    // One file on the empty lane links it there and selects the lane.
    dropOn(2, WaveformRig::filesMime({drums}));
    ASSERT_TRUE(lane(2).url.has_value());
    EXPECT_EQ(lane(2).url->path(), drums.string());
    EXPECT_EQ(rig->state().selection().selectedLaneID(), lane(2).id);
    EXPECT_FALSE(view->dropLaneID);

    // Three files add lanes from that lane's position; the first new lane is selected.
    std::set<Uuid> before;
    for (const Lane& l : track().lanes)
        before.insert(l.id);
    dropOn(1, WaveformRig::filesMime({rig->sine("x.wav", 2), rig->sine("y.wav", 2), rig->sine("z.wav", 2)}));
    EXPECT_EQ(track().lanes.size(), before.size() + 3);
    ASSERT_TRUE(rig->state().selection().selectedLaneID().has_value());
    EXPECT_EQ(before.count(*rig->state().selection().selectedLaneID()), 0u) << "the first new lane is selected";

    // A text file is left out; a pipe is reported and never opened.
    const Show unchanged = rig->state().show();
    dropOn(0, WaveformRig::filesMime({rig->textFile("notes.txt")}));
    EXPECT_EQ(rig->state().show(), unchanged);
    const auto pipe = rig->media.folder.path() / "pipe.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    rig->rig.prompter.alertAnswers.push_back(0);
    dropOn(0, WaveformRig::filesMime({pipe}));
    ASSERT_EQ(rig->rig.prompter.alerts.size(), 1u);
    EXPECT_EQ(rig->rig.prompter.alerts[0].title, "File not added");
    EXPECT_EQ(rig->state().show(), unchanged);
}

TEST_F(LaneRowGestureTest, PlaceholderClicksAndThePopoverLink)
{
    const Uuid c = lane(2).id;
    // Ctrl-click on the empty area toggles the selection; a plain click opens the panel.
    click(at(5, 2, 50), Qt::ControlModifier);
    EXPECT_TRUE(rig->state().selection().selectedLaneIDs().count(c) > 0);
    EXPECT_TRUE(rig->rig.prompter.itemsPanels.empty());
    const auto file = rig->sine("link.wav", 3);
    rig->rig.prompter.itemsAnswers.push_back({file});
    click(at(5, 2, 50), Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(rig->rig.prompter.itemsPanels.size(), 1u);
    EXPECT_EQ(rig->rig.prompter.itemsPanels[0].message, "Choose the audio file for this lane");
    ASSERT_TRUE(lane(2).url.has_value());
    EXPECT_EQ(lane(2).url->path(), file.string());

    // Right-click on A: case D, entries built at opening; "Replace Audio…" closes, then opens the panel.
    rig->state().selection().setSelectedLaneID(std::nullopt);
    send(QEvent::MouseButtonPress, at(5, 0, 50), Qt::RightButton, Qt::RightButton);
    ASSERT_NE(view->popover(), nullptr);
    EXPECT_EQ(view->colorPopoverLaneID, lane(0).id);
    auto* replace = view->popover()->findChild<QPushButton*>(QStringLiteral("Replace Audio\u2026"));
    ASSERT_NE(replace, nullptr);
    EXPECT_NE(view->popover()->findChild<QPushButton*>(QStringLiteral("Delete Lane")), nullptr);
    rig->rig.prompter.itemsAnswers.push_back({});
    bool closedFirst = false;
    rig->rig.prompter.whilePanelOpen = [&] {
        closedFirst = view->popover() == nullptr || !view->popover()->isVisible();
    };
    replace->click();
    EXPECT_EQ(rig->rig.prompter.itemsPanels.size(), 1u) << "not from inside the popover";
    testing::spinUntil([&] { return rig->rig.prompter.itemsPanels.size() == 2; });
    settle();
    ASSERT_EQ(rig->rig.prompter.itemsPanels.size(), 2u);
    EXPECT_TRUE(closedFirst);
    EXPECT_FALSE(view->colorPopoverLaneID);

    // A right-click on a header opens the same popover, for that header's lane.
    QTest::mousePress(view->headerFor(lane(1).id), Qt::RightButton, {}, QPoint(60, 20));
    QTest::mouseRelease(view->headerFor(lane(1).id), Qt::RightButton, {}, QPoint(60, 20));
    ASSERT_NE(view->popover(), nullptr);
    EXPECT_EQ(view->colorPopoverLaneID, lane(1).id);
    EXPECT_NE(view->popover()->findChild<QPushButton*>(QStringLiteral("Copy Audio")), nullptr);
    view->popover()->close();
    settle();
}

TEST_F(LaneRowGestureTest, FadeFlagsCarryTheirOwnHints)
{
    const auto hint = [&](QPoint p) {
        send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
        return Helpline::hintAround(view).value_or(HelplineHint{});
    };
    const QString area = HelplineText::multitrack().title;
    EXPECT_EQ(hint(at(4, 0, 80)).title, area);
    // Both fades are 0: the hovered row shows both flags at the region's ends (0 s and 8 s).
    const int top = static_cast<int>(rowTop(0));
    const HelplineHint in = hint(QPoint(168 + 4, top + 5));
    EXPECT_EQ(in.title, "Lane Fade In");
    EXPECT_EQ(in.detail,
              "Length of this stem's own fade in, from where its audio starts \u2014 not from the cue's in-point. "
              "The shaded area is what it turns down. Drag the flag.");
    EXPECT_EQ(in.tint, "fadeHandle");
    EXPECT_EQ(view->audioCursor(), Qt::ArrowCursor);
    const HelplineHint out = hint(QPoint(168 + 320 - 4, top + 5));
    EXPECT_EQ(out.title, "Lane Fade Out");
    EXPECT_EQ(out.detail,
              "Length of this stem's own fade out, reaching silence where its audio ends. The shaded area is what "
              "it turns down. Drag the flag.");
    // Below the flag (15.1 DIPs down) the area's hint and the marquee's crosshair again.
    EXPECT_EQ(hint(QPoint(168 + 320 - 4, top + 17)).title, area);
    EXPECT_EQ(view->audioCursor(), Qt::CrossCursor);
    // The empty lane has no flags, no hover wash and leaves the cursor alone.
    EXPECT_EQ(hint(QPoint(168 + 4, static_cast<int>(rowTop(2)) + 5)).title, area);
    EXPECT_FALSE(view->hoveredLaneID);
}

TEST_F(LaneRowGestureTest, UpperHalfDragMarksARangeAndTheLanesItCrosses)
{
    const Uuid a = lane(0).id;
    const Uuid b = lane(1).id;
    const Uuid c = lane(2).id;
    // From 2 s in A's upper half, mostly sideways, to 6 s in B's row.
    drag(at(2, 0, 20), {at(3, 0, 22), at(6, 1, 30)});
    ASSERT_TRUE(rig->controller->selectionStart() && rig->controller->selectionEnd());
    EXPECT_NEAR(std::min(*rig->controller->selectionStart(), *rig->controller->selectionEnd()), 2, 1e-6);
    EXPECT_NEAR(std::max(*rig->controller->selectionStart(), *rig->controller->selectionEnd()), 6, 1e-6);
    EXPECT_EQ(rig->controller->markedLaneIDs(), (std::set<Uuid>{a, b}));
    EXPECT_FALSE(view->laneMarqueeActive());
    EXPECT_DOUBLE_EQ(lane(0).offsetSeconds, 0) << "a marquee moves no audio";
    // Marked lanes show soloed; the unmarked one goes quiet.
    EXPECT_TRUE(view->headerFor(a)->inputs().soloed);
    EXPECT_TRUE(view->headerFor(b)->inputs().audible);
    EXPECT_FALSE(view->headerFor(c)->inputs().audible);
    EXPECT_FALSE(view->host().spec().rows[2].audible);
    EXPECT_FALSE(rig->state().selection().selectedLaneID().has_value()) << "two lanes marked: no single lane";

    // Within one row: that lane alone is marked and becomes the selected lane.
    drag(at(2, 1, 20), {at(3, 1, 22), at(5, 1, 25)});
    EXPECT_EQ(rig->controller->markedLaneIDs(), std::set<Uuid>{b});
    EXPECT_EQ(rig->state().selection().selectedLaneID(), b);
}

TEST_F(LaneRowGestureTest, RowClicksSelectByTheModifiersAndSeekOnlyWhenPlain)
{
    const Uuid a = lane(0).id;
    const Uuid b = lane(1).id;
    struct Case {
        Qt::KeyboardModifiers mods;
        std::set<Uuid> selected;
        bool seeks;
    };
    const Case cases[] = {
        {Qt::ControlModifier, {a, b}, false},
        {Qt::ShiftModifier, {a, b}, false},
        {Qt::ControlModifier | Qt::ShiftModifier, {a}, true},
        {{}, {a}, true},
    };
    rig->state().selection().setSelectedTrackID(cue);
    for (const Case& k : cases) {
        rig->state().selection().setSelectedLaneID(b);
        rig->engine().load(track());
        rig->engine().seekByHand(1);
        rig->controller->setSelection(WaveformController::Strip::waveform, 8, 11);
        click(at(5, 0, 80), k.mods);
        EXPECT_EQ(rig->state().selection().selectedLaneIDs(), k.selected) << k.mods.toInt();
        EXPECT_NEAR(rig->engine().currentTime(), k.seeks ? 5 : 1, 1e-6) << k.mods.toInt();
        EXPECT_EQ(rig->controller->selectionStart().has_value(), !k.seeks) << "a plain click clears the selection";
    }
    // A plain click also seeks while the cue plays in edit mode.
    rig->rig.engine.play();
    click(at(10, 1, 80));
    EXPECT_NEAR(rig->engine().currentTime(), 10, 1e-6);
    rig->engine().stop();
}

TEST_F(LaneRowGestureTest, ShowModeKeepsOnlyTheClick)
{
    rig->state().setMode(AppMode::show);
    settle();
    const Show before = rig->state().show();
    ASSERT_GE(view->host().spec().rows.size(), 2u);
    // No hover wash or cursor, no drag, no popover, no drop.
    send(QEvent::MouseMove, at(4, 0, 80), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(view->hoveredLaneID);
    EXPECT_EQ(view->audioCursor(), Qt::ArrowCursor);
    drag(at(4, 0, 80), {at(5, 0, 80), at(6, 0, 80)});
    EXPECT_FALSE(rig->controller->liveLaneGeometry);
    send(QEvent::MouseButtonPress, at(5, 1, 50), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(view->popover(), nullptr);
    dropOn(1, WaveformRig::filesMime({rig->sine("late.wav", 2)}));
    EXPECT_EQ(rig->state().show(), before);
    EXPECT_FALSE(view->headerFor(lane(0).id)->muteChip()->isVisible());
    EXPECT_EQ(Helpline::hintAround(view->headerFor(lane(0).id)).value_or(HelplineHint{}).detail,
              HelplineText::laneHeaderShow().detail);

    // A click while stopped moves the playhead; while playing it moves nothing.
    click(at(5, 0, 80));
    EXPECT_NEAR(rig->engine().currentTime(), 5, 1e-6);
    rig->rig.engine.play();
    const double playing = rig->engine().currentTime();
    click(at(12, 0, 80));
    EXPECT_DOUBLE_EQ(rig->engine().currentTime(), playing);
    rig->engine().stop();
}

// A new user's first session, through the widgets: stems dropped from the file manager, a header
// dragged to reorder, audio moved and trimmed on the beat grid, a fade taken, a file relinked from
// the popover. Each edit is one undo step, and redo brings it back.
TEST_F(LaneRowGestureTest, NewUserDropsReordersEditsAndRelinksEachOneUndoStep)
{
    {
        Show show = rig->state().show();
        show.tracks.update(cue, [](Track& t) {
            t.beatgridEnabled = true;
            t.bpm = 120; // a grid line every 0.5 s
        });
        rig->rig.edit(show);
        settle();
    }
    const auto oneStep = [&](const char* what, const std::function<void()>& edit) {
        rig->rig.timers->advance(1); // apart from the previous edit
        settle();
        const Show before = rig->state().show();
        const std::size_t depth = rig->state().undoDepth();
        edit();
        settle();
        const Show after = rig->state().show();
        EXPECT_NE(after, before) << what;
        EXPECT_EQ(rig->state().undoDepth(), depth + 1) << what;
        rig->state().undo();
        settle();
        EXPECT_EQ(rig->state().show(), before) << what << " undone";
        rig->state().redo();
        settle();
        EXPECT_EQ(rig->state().show(), after) << what << " redone";
    };

    // Three stems dropped on the empty row land on rows of their own.
    const std::vector<std::filesystem::path> stems{rig->sine("Bass.wav", 8, 0.3), rig->sine("Keys.wav", 8, 0.4),
                                                   rig->sine("Vox.wav", 8, 0.5)};
    oneStep("drop", [&] { dropOn(2, WaveformRig::filesMime(stems)); });
    settle();
    for (const auto& stem : stems) {
        const auto& rows = view->host().spec().rows;
        EXPECT_TRUE(
            std::any_of(rows.begin(), rows.end(),
                        [&](const LaneStackRow& r) { return r.lane.url && r.lane.url->path() == stem.string(); }))
            << stem.filename() << " has a row";
    }
    const auto laneOf = [&](const std::string& name) {
        for (const Lane& l : track().lanes)
            if (l.url && std::filesystem::path(l.url->path()).filename() == name)
                return l;
        ADD_FAILURE() << name;
        return Lane();
    };
    const auto rowOf = [&](const Uuid& id) {
        const auto& rows = view->host().spec().rows;
        return static_cast<int>(
            std::find_if(rows.begin(), rows.end(), [&](const LaneStackRow& r) { return r.lane.id == id; })
            - rows.begin());
    };

    // The vocal's header dragged onto the first row puts it first.
    const Uuid vox = laneOf("Vox.wav").id;
    view->setHeaderDragRunner([&](QDrag& drag) {
        const QPoint p = at(5, 0, 50);
        QDragEnterEvent enter(p, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(view, &enter);
        QDropEvent drop(p, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(view, &drop);
    });
    oneStep("reorder", [&] {
        LaneHeaderView* header = view->headerFor(vox);
        ASSERT_NE(header, nullptr);
        QTest::mousePress(header, Qt::LeftButton, {}, QPoint(60, 10));
        QMouseEvent move(QEvent::MouseMove, QPointF(60, 40), header->mapToGlobal(QPointF(60, 40)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(header, &move);
    });
    EXPECT_EQ(view->host().spec().rows[0].lane.id, vox);
    EXPECT_FALSE(view->draggingLaneID);

    // Lane A trimmed at its end and moved, both onto the grid.
    const Uuid a = laneOf("a.wav").id;
    const int rowA = rowOf(a);
    const auto laneA = [&] { return laneOf("a.wav"); };
    const double low = view->host().spec().rowHeight * 0.75; // the lower half moves and trims
    // The cue now lasts as long as its stems (8 s): the column maps by the view's own mapping.
    const auto px = [&](double seconds, int row, double fromTop) {
        return QPoint(168 + static_cast<int>(std::lround(view->mapping().xOf(seconds))),
                      static_cast<int>(std::lround(rowTop(row) + fromTop)));
    };
    const double end = laneA().offsetSeconds + laneA().fileDuration;
    oneStep("trim", [&] { drag(px(end, rowA, low), {px(end - 1, rowA, low), px(end - 1.7, rowA, low)}); });
    EXPECT_DOUBLE_EQ(laneA().fileDuration - laneA().trimEndSeconds, 6.5) << "the end (6.3 s) snapped to 6.5 s";
    oneStep("move", [&] { drag(px(3, rowA, low), {px(3.5, rowA, low), px(4.1, rowA, low)}); });
    EXPECT_DOUBLE_EQ(laneA().offsetSeconds, 1.0) << "the audible start (1.1 s) snapped to 1 s";

    // A fade-in taken from its flag at the audible start, to the grid line 2 s later.
    oneStep("fade", [&] {
        const QPoint flag = px(laneA().offsetSeconds, rowA, 5) + QPoint(4, 0);
        drag(flag, {flag + QPoint(20, 0), px(3.04, rowA, 5) + QPoint(4, 0)});
    });
    EXPECT_DOUBLE_EQ(laneA().fade.fadeInSeconds, 2);

    // Lane B relinked from its popover.
    const Uuid b = laneOf("b.wav").id;
    const int rowB = rowOf(b);
    const auto relinked = rig->sine("b-final.wav", 8, 0.6);
    rig->rig.prompter.itemsAnswers.push_back({relinked});
    oneStep("relink", [&] {
        send(QEvent::MouseButtonPress, px(5, rowB, low), Qt::RightButton, Qt::RightButton);
        ASSERT_NE(view->popover(), nullptr);
        auto* replace = view->popover()->findChild<QPushButton*>(QStringLiteral("Replace Audio\u2026"));
        ASSERT_NE(replace, nullptr);
        EXPECT_FALSE(replace->icon().isNull()) << "the entry shows its symbol";
        replace->click();
        ASSERT_TRUE(testing::spinUntil([&] { return !rig->rig.prompter.itemsPanels.empty(); }));
    });
    EXPECT_EQ(laneOf("b-final.wav").id, b);
}

} // namespace
} // namespace brevant
