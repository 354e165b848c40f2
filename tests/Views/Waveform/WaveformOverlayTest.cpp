#include <QAction>
#include <QMenu>
#include <QPainter>
#include <cmath>
#include <functional>

#include "Views/PlaybackSection/EngineFollow.h"
#include "Views/Theme/Theme.h"
#include "Views/Waveform/CurveRaster.h"
#include "Views/Waveform/Stamp.h"
#include "Views/Waveform/WaveformOverlay.h"
#include "Views/Waveform/WaveformTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using testing::WaveformRig;

// The overlay on a real display, state and engine (offline device). The display is 800 wide at
// zoom 1: 40 DIP a second over the 20 s cue; the band runs from y 12 to 154.
class WaveformOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig = std::make_unique<WaveformRig>();
        audio = rig->sine("tone.wav", 20);
        cue = rig->addCue({audio}, 20);
        overlay = new WaveformOverlay({state(), *rig->controller, display()}, &display());
        rig->showCue(cue);
    }
    void TearDown() override { rig.reset(); }
    WaveformDisplay& display() { return *rig->display; }
    AppState& state() { return rig->state(); }
    Track track() { return rig->track(cue); }
    void setTrack(const std::function<void(Track&)>& change)
    {
        Show show = state().show();
        show.tracks.update(cue, change);
        rig->rig.edit(show);
    }
    static int xOf(double seconds) { return static_cast<int>(std::lround(seconds * 40)); }
    QPoint gripOf(OverlayHandle kind)
    {
        const OverlayLayout layout = overlay->layout(); // the bar lives in it
        const HandleBar* bar = layout.handle(kind);
        EXPECT_TRUE(bar && bar->grip);
        return bar && bar->grip ? bar->grip->center().toPoint() : QPoint();
    }
    QPoint nodeOf(std::size_t i)
    {
        const auto l = overlay->layout();
        return i < l.nodes.size() ? l.nodes[i].centre.toPoint() : QPoint();
    }
    // Press at `from`, move through `path`, release at the last point.
    void drag(QPoint from, const std::vector<QPoint>& path, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mousePress(&display(), Qt::LeftButton, mods, from);
        for (const QPoint& p : path)
            QTest::mouseMove(&display(), p);
        QTest::mouseRelease(&display(), Qt::LeftButton, mods, path.empty() ? from : path.back());
    }
    // Lets the open undo step close.
    void settle() { rig->rig.timers->advance(AppState::mergeWindowSeconds + 0.1); }

    std::unique_ptr<WaveformRig> rig;
    std::filesystem::path audio;
    Uuid cue;
    WaveformOverlay* overlay = nullptr;
};

bool orange(const QColor& c)
{
    return c.red() > 200 && c.green() > 90 && c.green() < 190 && c.blue() < 80;
}

TEST_F(WaveformOverlayTest, ShowModeDrawsTheFadeLineWithoutFlagsAndTakesNothing)
{
    setTrack([](Track& t) { t.fade.fadeOutSeconds = 2; });
    state().setMode(AppMode::show);
    const QImage image = display().grab().toImage();
    // The 1-DIP line sits half a point left of 18 s (x 720): column 719, with its halo at 720.
    const int y = 60;
    EXPECT_TRUE(orange(image.pixelColor(719, y))) << image.pixelColor(719, y).name().toStdString();
    EXPECT_FALSE(orange(image.pixelColor(720, y)));
    EXPECT_FALSE(orange(image.pixelColor(xOf(0) + 1, y))) << "no fade-in line";
    EXPECT_FALSE(orange(image.pixelColor(719 - 6, 16))) << "no flag";
    for (const QPoint p : {QPoint(714, 13), QPoint(5, 152), QPoint(795, 152)}) {
        EXPECT_FALSE(overlay->itemAt(p)) << p.x();
        EXPECT_EQ(display().hintAt(p), WaveformDisplay::showHint());
    }
    const std::size_t depth = state().undoDepth();
    drag(QPoint(714, 13), {QPoint(600, 13)});
    EXPECT_DOUBLE_EQ(track().fade.fadeOutSeconds, 2);
    EXPECT_EQ(state().undoDepth(), depth);
}

TEST_F(WaveformOverlayTest, EditModeHandlesTheirHintsAndAutomationHidingTheFades)
{
    // Both fades 0: the fade lines sit on the in and out points, each with its own target.
    const auto l = overlay->layout();
    ASSERT_EQ(l.fadeHandles.size(), 2u);
    ASSERT_EQ(l.trimHandles.size(), 2u);
    const struct {
        OverlayHandle kind;
        QString title;
    } hints[] = {{OverlayHandle::fadeIn, "Fade In"},
                 {OverlayHandle::fadeOut, "Fade Out"},
                 {OverlayHandle::inPoint, "In-Point"},
                 {OverlayHandle::outPoint, "Out-Point"}};
    for (const auto& h : hints) {
        const QPoint p = gripOf(h.kind);
        EXPECT_EQ(overlay->itemAt(p), (OverlayItem{OverlayItem::Kind::handle, h.kind, {}}));
        EXPECT_EQ(display().hintAt(p)->title, h.title) << "the item's hint before the display's";
    }
    EXPECT_EQ(display().hintAt(QPoint(400, 80)), WaveformDisplay::editHint());

    setTrack([](Track& t) {
        t.fade = {3, 3};
        t.volumeAutomationEnabled = true;
        t.volumeAutomation = {{Uuid::random(), 10, -12}};
        t.beatgridEnabled = true;
        t.beatOffsetSeconds = 3.2; // where the fade-in flag would be
    });
    const auto on = overlay->layout();
    EXPECT_TRUE(on.fadeHandles.empty());
    EXPECT_TRUE(on.fadeInWedge.empty() && on.fadeOutWedge.empty());
    ASSERT_TRUE(on.anchor);
    EXPECT_DOUBLE_EQ(on.anchor->flagTop, 12) << "no fade flags to clear";
    EXPECT_EQ(display().hintAt(nodeOf(0))->title, "Volume Point");
    EXPECT_EQ(display().hintAt(on.anchor->hit.center().toPoint())->title, "Beat Anchor");
    setTrack([](Track& t) { t.volumeAutomationEnabled = false; });
    EXPECT_DOUBLE_EQ(overlay->layout().anchor->flagTop, 12 + 14) << "lowered beside the fade-in flag";
}

TEST_F(WaveformOverlayTest, HandleDragsClampSnapAndWriteOnlyChanges)
{
    const struct {
        const char* name;
        std::function<void(Track&)> setup;
        OverlayHandle handle;
        double to; // pointer time
        bool suppressSnap;
        std::function<double(const Track&)> field;
        double expected;
    } cases[] = {
        {"in-point past the out-point", [](Track& t) { t.endSeconds = 12; }, OverlayHandle::inPoint, 15, false,
         [](const Track& t) { return t.startSeconds; }, 11.95},
        {"out-point before the in-point", [](Track& t) { t.startSeconds = 6; }, OverlayHandle::outPoint, 2, false,
         [](const Track& t) { return t.endSeconds; }, 6.05},
        {"out-point beyond the end", [](Track& t) { t.endSeconds = 10; }, OverlayHandle::outPoint, 25, false,
         [](const Track& t) { return t.endSeconds; }, 20},
        {"fade-in left of the in-point",
         [](Track& t) {
             t.startSeconds = 4;
             t.fade.fadeInSeconds = 2;
         },
         OverlayHandle::fadeIn, 1, false, [](const Track& t) { return t.fade.fadeInSeconds; }, 0},
        {"fade-in past the effective end",
         [](Track& t) {
             t.startSeconds = 4;
             t.endSeconds = 2;
         },
         OverlayHandle::fadeIn, 20, false, [](const Track& t) { return t.fade.fadeInSeconds; }, 16},
        {"fade-out measured to the out-point", [](Track& t) { t.endSeconds = 16; }, OverlayHandle::fadeOut, 11, false,
         [](const Track& t) { return t.fade.fadeOutSeconds; }, 5},
        {"snap 4.9 down to 4",
         [](Track& t) {
             t.beatgridEnabled = true;
             t.bpm = 120;
             t.beatgridBars = 1;
         },
         OverlayHandle::inPoint, 4.9, false, [](const Track& t) { return t.startSeconds; }, 4},
        {"snap 5.1 up to 6",
         [](Track& t) {
             t.beatgridEnabled = true;
             t.bpm = 120;
             t.beatgridBars = 1;
         },
         OverlayHandle::inPoint, 5.1, false, [](const Track& t) { return t.startSeconds; }, 6},
        {"Alt leaves it unsnapped",
         [](Track& t) {
             t.beatgridEnabled = true;
             t.bpm = 120;
             t.beatgridBars = 1;
         },
         OverlayHandle::inPoint, 4.9, true, [](const Track& t) { return t.startSeconds; }, 4.9},
    };
    const Track original = track();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setTrack([&](Track& t) {
            t = original;
            c.setup(t);
        });
        rig->controller->setSnapSuppressed(c.suppressSnap);
        const std::size_t depth = state().undoDepth();
        const QPoint grip = gripOf(c.handle);
        drag(grip, {QPoint((grip.x() + xOf(c.to)) / 2, grip.y()), QPoint(xOf(c.to), grip.y())});
        EXPECT_NEAR(c.field(track()), c.expected, 1e-9);
        settle();
        EXPECT_EQ(state().undoDepth(), depth + 1) << "one step for the drag";
    }
    rig->controller->setSnapSuppressed(false);

    // Under 10 DIP of travel nothing is written; a pointer held over the value writes nothing.
    setTrack([&](Track& t) {
        t = original;
        t.startSeconds = 5;
    });
    const Track held = track();
    const std::size_t depth = state().undoDepth();
    const QPoint grip = gripOf(OverlayHandle::inPoint);
    drag(grip, {grip + QPoint(9, 0)});
    drag(QPoint(xOf(5), grip.y()), {QPoint(xOf(5), grip.y() - 12)}); // the grip's left part lies over 5 s
    settle();
    EXPECT_EQ(track(), held);
    EXPECT_EQ(state().undoDepth(), depth);
}

TEST_F(WaveformOverlayTest, EachDragIsOneUndoStepEvenWithPauses)
{
    const std::size_t depth = state().undoDepth();
    const QPoint grip = gripOf(OverlayHandle::fadeOut);
    QTest::mousePress(&display(), Qt::LeftButton, Qt::NoModifier, grip);
    for (const double t : {18.0, 16.0, 14.0}) {
        QTest::mouseMove(&display(), QPoint(xOf(t), grip.y()));
        rig->rig.timers->advance(2); // a pause longer than the merge window
    }
    QTest::mouseRelease(&display(), Qt::LeftButton, Qt::NoModifier, QPoint(xOf(14), grip.y()));
    settle();
    EXPECT_DOUBLE_EQ(track().fade.fadeOutSeconds, 6);
    EXPECT_EQ(state().undoDepth(), depth + 1);
    drag(gripOf(OverlayHandle::inPoint), {QPoint(xOf(3), 150)});
    settle();
    EXPECT_EQ(state().undoDepth(), depth + 2);
    state().undo();
    EXPECT_DOUBLE_EQ(track().startSeconds, 0);
    EXPECT_DOUBLE_EQ(track().fade.fadeOutSeconds, 6);
    state().undo();
    EXPECT_DOUBLE_EQ(track().fade.fadeOutSeconds, 0);
}

TEST_F(WaveformOverlayTest, NodeDragsKeepNeighbourOrderAndReadTheLevel)
{
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    const std::vector<AutomationPoint> points{{a, 5, -6}, {b, 10, -12}, {c, 15, -6}};
    setTrack([&](Track& t) {
        t.volumeAutomationEnabled = true;
        t.volumeAutomation = points;
    });
    // Past the right neighbour, below the band: stops at 15 s, -60 dB, the infinity readout.
    QTest::mousePress(&display(), Qt::LeftButton, Qt::NoModifier, nodeOf(1));
    QTest::mouseMove(&display(), QPoint(xOf(17), 170));
    ASSERT_TRUE(overlay->automationDrag());
    EXPECT_EQ(WaveformOverlay::readoutText(overlay->automationDrag()->db), QString::fromUtf8("−∞ dB"));
    QTest::mouseRelease(&display(), Qt::LeftButton, Qt::NoModifier, QPoint(xOf(17), 170));
    EXPECT_FALSE(overlay->automationDrag());
    auto now = track().volumeAutomation;
    EXPECT_EQ(now[1].id, b);
    EXPECT_DOUBLE_EQ(now[1].timeSeconds, 15);
    EXPECT_DOUBLE_EQ(now[1].db, -60);
    // The first point stops at 0, the last at the cue's length; half-way down reads -30 dB.
    drag(nodeOf(0), {QPoint(-30, 83)});
    drag(nodeOf(2), {QPoint(900, 12)});
    now = track().volumeAutomation;
    EXPECT_DOUBLE_EQ(now[0].timeSeconds, 0);
    EXPECT_DOUBLE_EQ(now[0].db, -30);
    EXPECT_DOUBLE_EQ(now[2].timeSeconds, 20);
    EXPECT_DOUBLE_EQ(now[2].db, 0);

    // A level above 0 dB drawn on the top line comes back inside -60 ... 0 when dragged.
    setTrack([&](Track& t) { t.volumeAutomation = {{a, 5, 6}}; });
    EXPECT_EQ(nodeOf(0).y(), 12);
    drag(nodeOf(0), {QPoint(xOf(5), 40)});
    EXPECT_NEAR(track().volumeAutomation[0].db, -60 * 28.0 / 142, 1e-9);

    // With the grid on the time lands on a grid line; Alt frees it.
    setTrack([&](Track& t) {
        t.volumeAutomation = {{a, 5, -6}};
        t.beatgridEnabled = true;
        t.bpm = 120;
        t.beatgridBars = 1;
    });
    drag(nodeOf(0), {QPoint(xOf(9.1), 40)});
    EXPECT_DOUBLE_EQ(track().volumeAutomation[0].timeSeconds, 10);
    rig->controller->setSnapSuppressed(true);
    drag(nodeOf(0), {QPoint(xOf(9.1), 40)});
    EXPECT_DOUBLE_EQ(track().volumeAutomation[0].timeSeconds, 9.1);
}

TEST_F(WaveformOverlayTest, CtrlClickAndTheMenuDeleteExactlyOnePoint)
{
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    const std::vector<AutomationPoint> points{{a, 5, -6}, {b, 10, -12}, {c, 15, -18}};
    setTrack([&](Track& t) {
        t.volumeAutomationEnabled = true;
        t.volumeAutomation = points;
    });
    QTest::mouseClick(&display(), Qt::LeftButton, Qt::ControlModifier, nodeOf(1));
    EXPECT_EQ(track().volumeAutomation, (std::vector<AutomationPoint>{points[0], points[2]}));
    EXPECT_FALSE(rig->engine().currentCueID()) << "no seek";
    // A plain click selects nothing and deletes nothing.
    QTest::mouseClick(&display(), Qt::LeftButton, Qt::NoModifier, nodeOf(0));
    EXPECT_EQ(track().volumeAutomation.size(), 2u);
    // A Ctrl-drag that starts on a node moves it: the waveform's point-adding drag never starts there.
    drag(nodeOf(0), {QPoint(xOf(7), 83)}, Qt::ControlModifier);
    ASSERT_EQ(track().volumeAutomation.size(), 2u);
    EXPECT_EQ(track().volumeAutomation[0].id, a);
    EXPECT_DOUBLE_EQ(track().volumeAutomation[0].timeSeconds, 7);

    const auto menu = overlay->nodeMenu(c);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), "Delete Point");
    menu->actions().front()->trigger();
    ASSERT_EQ(track().volumeAutomation.size(), 1u);
    EXPECT_EQ(track().volumeAutomation[0].id, a);
    // Deleting a point that is gone changes nothing.
    const Track before = track();
    overlay->nodeMenu(c)->actions().front()->trigger();
    EXPECT_EQ(track(), before);
}

TEST_F(WaveformOverlayTest, APointRemovedMidDragIsIgnored)
{
    const Uuid a = Uuid::random(), b = Uuid::random();
    setTrack([&](Track& t) {
        t.volumeAutomationEnabled = true;
        t.volumeAutomation = {{a, 5, -6}, {b, 10, -12}};
    });
    QTest::mousePress(&display(), Qt::LeftButton, Qt::NoModifier, nodeOf(1));
    QTest::mouseMove(&display(), QPoint(xOf(12), 50));
    ASSERT_DOUBLE_EQ(track().volumeAutomation[1].timeSeconds, 12);
    setTrack([&](Track& t) { t.volumeAutomation.pop_back(); }); // as an undo would
    const Track before = track();
    QTest::mouseMove(&display(), QPoint(xOf(13), 60));
    QTest::mouseRelease(&display(), Qt::LeftButton, Qt::NoModifier, QPoint(xOf(13), 60));
    EXPECT_EQ(track(), before);
}

TEST_F(WaveformOverlayTest, ANodeInsideTheSelectionMovesEverythingMarkedByTheClampedOffset)
{
    const Uuid p3 = Uuid::random(), p5 = Uuid::random(), p14 = Uuid::random();
    Note note;
    note.timeSeconds = 6;
    Loop loop;
    loop.startSeconds = 7;
    loop.endSeconds = 9;
    setTrack([&](Track& t) {
        t.volumeAutomationEnabled = true;
        t.volumeAutomation = {{p3, 3, -6}, {p5, 5, -6}, {p14, 14, -6}};
        t.timelineNotes = {note};
        t.loops = {loop};
    });
    rig->controller->setSelection(WaveformController::Strip::waveform, 12, 2); // ends in either order
    rig->controller->setSelection(WaveformController::Strip::notes, 2, 12);
    rig->controller->setSelection(WaveformController::Strip::loops, 2, 12);
    const std::size_t depth = state().undoDepth();
    // Dragged 5 s left: the selections starting at 2 s allow only 2.
    drag(nodeOf(1), {QPoint(xOf(3), 83), QPoint(xOf(0), 83)});
    settle();
    const Track t = track();
    ASSERT_EQ(t.volumeAutomation.size(), 3u);
    EXPECT_DOUBLE_EQ(t.volumeAutomation[0].timeSeconds, 1);
    EXPECT_DOUBLE_EQ(t.volumeAutomation[1].timeSeconds, 3);
    EXPECT_DOUBLE_EQ(t.volumeAutomation[1].db, -30) << "the level still follows the pointer";
    EXPECT_DOUBLE_EQ(t.volumeAutomation[0].db, -6);
    EXPECT_DOUBLE_EQ(t.volumeAutomation[2].timeSeconds, 14) << "outside the selection";
    EXPECT_DOUBLE_EQ(t.timelineNotes[0].timeSeconds, 4);
    EXPECT_DOUBLE_EQ(t.loops[0].startSeconds, 5);
    EXPECT_DOUBLE_EQ(t.loops[0].endSeconds, 7);
    EXPECT_DOUBLE_EQ(*rig->controller->selectionStart(), 10) << "the selections move along";
    EXPECT_DOUBLE_EQ(*rig->controller->loopSelectionStart(), 0);
    EXPECT_EQ(state().undoDepth(), depth + 1);

    // Outside the selection a node moves alone.
    drag(nodeOf(2), {QPoint(xOf(16), 83)});
    EXPECT_DOUBLE_EQ(track().volumeAutomation[2].timeSeconds, 16);
    EXPECT_DOUBLE_EQ(track().timelineNotes[0].timeSeconds, 4);
}

TEST_F(WaveformOverlayTest, AnchorStepsWholeBeatsFromAnOffBeatOriginWhileShiftIsHeld)
{
    setTrack([](Track& t) {
        t.beatgridEnabled = true;
        t.bpm = 120; // a beat is 0.5 s
        t.beatgridBars = 1;
        t.beatOffsetSeconds = 3.3;
    });
    const auto anchor = overlay->layout().anchor;
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->wedge, (MarkerShape::Wedge{6, 6, 10}));
    const QPoint start = anchor->hit.center().toPoint();
    EXPECT_EQ(overlay->itemAt(start)->kind, OverlayItem::Kind::anchor);
    const std::size_t depth = state().undoDepth();
    rig->controller->setBeatStepHeld(true);
    QTest::mousePress(&display(), Qt::LeftButton, Qt::ShiftModifier, start);
    QTest::mouseMove(&display(), QPoint(xOf(4.4), start.y()));
    EXPECT_NEAR(track().beatOffsetSeconds, 4.3, 1e-9) << "two beats from 3.3, not a grid line";
    QTest::mouseMove(&display(), QPoint(xOf(4.45), start.y()));
    EXPECT_NEAR(track().beatOffsetSeconds, 4.3, 1e-9);
    rig->controller->setBeatStepHeld(false); // Shift let go mid-drag
    QTest::mouseMove(&display(), QPoint(xOf(5.05), start.y()));
    EXPECT_NEAR(track().beatOffsetSeconds, 5.05, 1e-9);
    QTest::mouseMove(&display(), QPoint(xOf(25), start.y()));
    EXPECT_NEAR(track().beatOffsetSeconds, 20, 1e-9) << "anywhere in the cue";
    QTest::mouseRelease(&display(), Qt::LeftButton, Qt::NoModifier, QPoint(xOf(25), start.y()));
    settle();
    EXPECT_EQ(state().undoDepth(), depth + 1);
    EXPECT_DOUBLE_EQ(track().bpm, 120);
    EXPECT_EQ(overlay->layout().anchor->wedge, (MarkerShape::Wedge{12, 0, 12})) << "at the right end";
    // A new drag steps from where that one ended.
    rig->controller->setBeatStepHeld(true);
    const QPoint end = overlay->layout().anchor->hit.center().toPoint();
    drag(end, {QPoint(xOf(18.8), end.y())});
    EXPECT_NEAR(track().beatOffsetSeconds, 19, 1e-9);
    EXPECT_EQ(WaveformOverlay::anchorToolTip(),
              QString::fromUtf8("Drag to set the first beat — hold Shift to move it in whole beats"));
}

TEST_F(WaveformOverlayTest, ZeroLengthCueMapsEveryDragToZero)
{
    setTrack([](Track& t) {
        t.duration = 0;
        t.beatgridEnabled = true;
        t.beatOffsetSeconds = 0;
    });
    const auto l = overlay->layout();
    ASSERT_TRUE(l.anchor);
    EXPECT_DOUBLE_EQ(l.xEnd, 0);
    const QPoint anchor = l.anchor->hit.center().toPoint();
    drag(anchor, {QPoint(400, anchor.y())});
    EXPECT_DOUBLE_EQ(track().beatOffsetSeconds, 0);
    ASSERT_EQ(overlay->itemAt(QPoint(3, 153))->handle, OverlayHandle::outPoint);
    drag(QPoint(3, 153), {QPoint(400, 150)});
    EXPECT_DOUBLE_EQ(track().endSeconds, 0);
}

// The real engine behind the display, kept in step with the selected cue as the pane does.
TEST_F(WaveformOverlayTest, AFadeOutDraggedOnAPlayingCueIsHeardAtOnce)
{
    const FileUrl dc = rig->media.constant("dc.wav", 20);
    const Uuid playing = rig->addCue({std::filesystem::path(dc.path())}, 20);
    Show show = state().show();
    show.tracks.update(playing, [](Track& t) { t.endSeconds = 4; });
    rig->rig.edit(show);
    EngineFollow follow(state(), *rig->controller, makeEngineTarget(rig->engine()), &rig->engine());
    state().selection().setSelectedTrackID(playing);
    rig->showCue(playing);
    ASSERT_EQ(rig->engine().currentCueID(), playing);
    auto& engineRig = rig->rig.engine;
    const auto from = static_cast<std::int64_t>(engineRig.mainOutput().captured(0).size());
    const auto levelAt = [&](double seconds) {
        const auto samples = engineRig.captured(0, from + static_cast<std::int64_t>(seconds * 48000));
        return samples.empty() ? 0.0 : std::abs(samples.front());
    };
    engineRig.play();
    engineRig.advance(0.2);
    // The fade-out of length 0 sits on the out-point at 4 s; dragged to 2 s it falls from there.
    const QPoint grip = gripOf(OverlayHandle::fadeOut);
    drag(grip, {QPoint(xOf(3), grip.y()), QPoint(xOf(2), grip.y())});
    ASSERT_DOUBLE_EQ(track().fade.fadeOutSeconds, 0);
    ASSERT_DOUBLE_EQ(rig->track(playing).fade.fadeOutSeconds, 2);
    engineRig.advance(3.5);
    const double steady = levelAt(1.0);
    ASSERT_GT(steady, 0.05);
    EXPECT_NEAR(levelAt(1.9), steady, steady * 0.02);
    EXPECT_LT(levelAt(3.0), steady * 0.8) << "inside the new fade, which the old one never reached";
}

// The overlay draws the automation from a kept picture: it must give the pixels of drawing
// straight into the view, at whole and fractional pixel ratios and a fractional scroll, and be
// made again only when the curve changes.
class OverlayCurvePictureTest : public ::testing::TestWithParam<double> {
protected:
    // 2,000 points on 240 s, dense and jagged: every column has points crossing the band.
    static Track jaggedCue()
    {
        Track t;
        t.duration = 240;
        t.volumeAutomationEnabled = true;
        for (int i = 0; i < 2000; ++i)
            t.volumeAutomation.push_back({Uuid::random(), i * 0.12, -static_cast<double>((i * 7) % 61)});
        return t;
    }

    testing::WidgetApplication application;
};

int largestChannelDifference(const QImage& a, const QImage& b)
{
    int largest = a.size() == b.size() ? 0 : 255;
    for (int y = 0; y < a.height() && y < b.height(); ++y)
        for (int x = 0; x < a.width() && x < b.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

TEST_P(OverlayCurvePictureTest, MatchesDrawingStraightAndIsRemadeOnlyOnChange)
{
    const double ratio = GetParam();
    Track t = jaggedCue();
    const double contentWidth = 1920;
    double scroll = 333.3;
    const double viewWidth = 640;
    const auto draw = [&](OverlayCurveCache* cache) {
        const OverlayLayout layout = OverlayLayout::make(t, 12, 154, contentWidth, ratio, true);
        QImage image(QSize(static_cast<int>(viewWidth * ratio), static_cast<int>(160 * ratio)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(QColor(30, 40, 50));
        QPainter painter(&image);
        paintOverlay(painter, layout, t, scroll, viewWidth, std::nullopt, cache);
        return image;
    };
    OverlayCurveCache cache;
    const QImage straight = draw(nullptr);
    const QImage first = draw(&cache);
    EXPECT_LE(largestChannelDifference(straight, first), 2) << "ratio " << ratio;
    EXPECT_EQ(draw(&cache), first);
    EXPECT_EQ(cache.renders(), 1) << "an unchanged curve is drawn from its picture";

    // Edits and scrolls by whole device pixels change the picture in place; each result must look
    // as drawing the whole curve straight would.
    const double pixel = 1 / ratio;
    struct Step {
        const char* what;
        std::function<void()> change;
        bool inPlace;
    };
    const Step steps[] = {
        {"a point in view moves", [&] { t.volumeAutomation[1000].db = -2; }, true},
        {"two far apart move", [&] { t.volumeAutomation[900].db = -50, t.volumeAutomation[1100].db = 0; }, true},
        {"a point is added",
         [&] {
             t.volumeAutomation.insert(t.volumeAutomation.begin() + 1001, {Uuid::random(), 120.05, -40.0});
         },
         true},
        {"a point is deleted", [&] { t.volumeAutomation.erase(t.volumeAutomation.begin() + 950); }, true},
        {"scrolled right", [&] { scroll += 40 * pixel; }, true},
        {"scrolled left past the start", [&] { scroll -= 120 * pixel; }, true},
        {"scrolled with a point moving", [&] { scroll += 3 * pixel, t.volumeAutomation[1050].db = -60; }, true},
        {"scrolled by part of a pixel", [&] { scroll += 0.4 * pixel; }, false},
        {"scrolled by more than the view", [&] { scroll += viewWidth + 10; }, false},
    };
    for (const Step& step : steps) {
        const int renders = cache.renders();
        const int updates = cache.updates();
        step.change();
        const QImage changed = draw(&cache);
        EXPECT_LE(largestChannelDifference(draw(nullptr), changed), 2) << step.what << ", ratio " << ratio;
        EXPECT_EQ(cache.renders() - renders, step.inPlace ? 0 : 1) << step.what;
        EXPECT_EQ(cache.updates() - updates, step.inPlace ? 1 : 0) << step.what;
    }
}

// The strokes of a polyline as plain geometry: the points within `radius` of it, traced from
// above and from below every 1/64 device pixel (the edges of the segments moved out by the radius
// and the discs round the points) and closed into one outline.
QPainterPath strokeOutline(const std::vector<QPointF>& points, double radius)
{
    const auto edge = [&](double x, int side) {
        double best = side < 0 ? 1e300 : -1e300;
        const auto take = [&](double y) { best = side < 0 ? std::min(best, y) : std::max(best, y); };
        // Only segments that start or end within the radius reach x (the points run left to right).
        const auto near = std::lower_bound(points.begin(), points.end(), x - radius,
                                           [](const QPointF& p, double v) { return p.x() < v; });
        const std::size_t from = near == points.begin() ? 0 : static_cast<std::size_t>(near - points.begin()) - 1;
        for (std::size_t i = from; i < points.size() && points[i].x() <= x + radius; ++i) {
            const QPointF& p = points[i];
            if (std::abs(x - p.x()) <= radius)
                take(p.y() + side * std::sqrt(radius * radius - (x - p.x()) * (x - p.x())));
            if (i + 1 == points.size())
                continue;
            const QPointF d = points[i + 1] - p;
            if (d.x() <= 0)
                continue;
            const double length = std::hypot(d.x(), d.y());
            const QPointF from = p + QPointF(-d.y(), d.x()) * (side * radius / length);
            if (x >= from.x() && x <= from.x() + d.x())
                take(from.y() + (x - from.x()) * d.y() / d.x());
        }
        return best;
    };
    const double first = points.front().x() - radius;
    const double last = points.back().x() + radius;
    std::vector<QPointF> below;
    QPainterPath outline;
    for (double x = first; x <= last; x += 1.0 / 64) {
        const QPointF top(x, edge(x, -1));
        if (outline.elementCount() == 0)
            outline.moveTo(top);
        else
            outline.lineTo(top);
        below.emplace_back(x, edge(x, 1));
    }
    for (auto it = below.rbegin(); it != below.rend(); ++it)
        outline.lineTo(*it);
    outline.closeSubpath();
    return outline;
}

// A jagged curve drawn column by column must look as QPainter filling the exact outlines of its
// halo and line over the unantialiased shade: overlapping strokes counted once, joins and caps
// round.
TEST_P(OverlayCurvePictureTest, JaggedCurveMatchesItsStrokesFilledByQPainter)
{
    const double ratio = GetParam();
    const Track t = jaggedCue();
    const double scroll = 333.3;
    const double viewWidth = 640;
    const double top = 12;
    const QPainterPath line = OverlayLayout::automationLine(t, 1920, top, 154, scroll, scroll + viewWidth, ratio);
    const QSize size(static_cast<int>(viewWidth * ratio), static_cast<int>(160 * ratio));

    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(QColor(30, 40, 50));
    {
        QPainter painter(&picture);
        painter.translate(-scroll, 0);
        OverlayCurveCache cache;
        cache.paint(painter, line, top, {}, scroll, viewWidth);
    }

    std::vector<QPointF> points; // device pixels
    for (int i = 0; i < line.elementCount(); ++i)
        points.emplace_back((line.elementAt(i).x - scroll) * ratio, line.elementAt(i).y * ratio);
    // Drawn into a clear layer and blended over, as the overlay keeps its curve.
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        QPainterPath shade;
        shade.moveTo(points.front());
        for (const QPointF& p : points)
            shade.lineTo(p);
        shade.lineTo(points.back().x(), top * ratio);
        shade.lineTo(points.front().x(), top * ratio);
        painter.fillPath(shade, Color::automationShade());
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(strokeOutline(points, 1.75 * ratio), Color::handleHalo());
        painter.fillPath(strokeOutline(points, 0.75 * ratio), Color::fadeHandle());
    }
    QImage expected(size, QImage::Format_ARGB32_Premultiplied);
    expected.fill(QColor(30, 40, 50));
    QPainter(&expected).drawImage(0, 0, layer);
    // QPainter's own fill reads up to 3 levels above the true area at thin slivers of the line's
    // edge (37 where the area is 34.2 of 256); the picture is held to that.
    EXPECT_LE(largestChannelDifference(expected, picture), 3) << "ratio " << ratio;
}

INSTANTIATE_TEST_SUITE_P(Ratios, OverlayCurvePictureTest, ::testing::Values(1.0, 1.25, 2.0));

// Shapes that stress where one stroke's edge gives way to another's, drawn straight, against
// QPainter filling their exact outlines; and a run of columns cleared and drawn again must give
// the very pixels of the whole drawing.
TEST(CurveRasterTest, AwkwardShapesMatchTheirOutlinesAndRedrawnColumnsMatchExactly)
{
    struct Case {
        const char* what;
        std::vector<QPointF> points;
        double halo, line;
    };
    std::vector<QPointF> spikes, wobble;
    for (int i = 0; i < 90; ++i)
        spikes.emplace_back(5 + i * 0.6, i % 2 == 0 ? 20 : 90);
    for (int i = 0; i < 100; ++i)
        wobble.emplace_back(3 + i * 0.55, 50 + 6 * std::sin(i * 0.9));
    // The middle upright segment stands half a sample off the outline's 1/64-pixel grid, where
    // its slant across one sample adds no area.
    const Case cases[] = {
        {"vertical rise and fall", {{10, 80}, {10, 20}, {30.0078125, 20}, {30.0078125, 90}, {50, 60}}, 3.5, 1.5},
        {"repeated points", {{10, 50}, {10, 50}, {20, 30}, {20, 30}, {40, 70}}, 3.5, 1.5},
        {"one point", {{25.3, 40.6}}, 3.5, 1.5},
        {"spikes narrower than the halo", spikes, 7, 3},
        {"off the image at the top and bottom", {{0, -20}, {15, 120}, {30, -5}, {45, 130}, {58, 40}}, 3.5, 1.5},
        {"a gentle slope", {{0.3, 40.2}, {60.7, 47.9}}, 7, 3},
        {"sub-pixel steps", wobble, 3.5, 1.5},
    };
    const QSize size(64, 100);
    const double shadeTop = -40; // above every point: the shade is one plain polygon
    const QColor shadeColour(40, 120, 200, 60), haloColour(0, 0, 0, 110), lineColour(250, 180, 40);
    for (const Case& c : cases) {
        const CurveRaster raster(c.points, {c.halo, c.line, shadeTop, shadeColour, haloColour, lineColour});
        QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        raster.draw(drawn, 0, size.width());

        QImage expected(size, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter painter(&expected);
            QPainterPath shade;
            shade.moveTo(c.points.front());
            for (const QPointF& p : c.points)
                shade.lineTo(p);
            shade.lineTo(c.points.back().x(), shadeTop);
            shade.lineTo(c.points.front().x(), shadeTop);
            painter.fillPath(shade, shadeColour);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.fillPath(strokeOutline(c.points, c.halo / 2), haloColour);
            painter.fillPath(strokeOutline(c.points, c.line / 2), lineColour);
        }
        EXPECT_LE(largestChannelDifference(expected, drawn), 3) << c.what;

        QImage redrawn = drawn;
        for (int y = 0; y < size.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(redrawn.scanLine(y));
            std::fill(row + 17, row + 29, QRgb(0));
        }
        raster.draw(redrawn, 17, 29);
        EXPECT_EQ(redrawn, drawn) << c.what;
    }
}

// Copies of a picture with an opaque core and see-through rim, blended in turn, must give what
// QPainter gives drawing each over the last, wherever the copies lie and whatever columns are
// drawn: pixels a later copy covers may be skipped, but none outside the columns touched.
TEST(StampTest, CopiesBlendedInTurnMatchQPainterDrawingEachOverTheLast)
{
    const auto stamp = [](int size) {
        QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(10, 12, 14));
        p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
        p.setBrush(QColor(250, 150, 20));
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.9f), 1.5));
        p.drawEllipse(QRectF(2.25, 2.25, size - 4.5, size - 4.5));
        return picture;
    };
    std::vector<QPoint> dense, jumps, edges;
    for (int i = 0; i < 120; ++i) {
        dense.emplace_back(i * 29 / 30 - 5, static_cast<int>(30 + 18 * std::sin(i * 0.2)));
        jumps.emplace_back(i / 2, i % 3 == 0 ? 5 : 40 + i % 7);
    }
    edges = {{-9, -9}, {-8, -8}, {-3, 60}, {50, -4}, {50, -4}, {51, -3}, {110, 70}, {111, 71}, {112, 69}};
    struct Case {
        const char* what;
        std::vector<QPoint> corners;
        int size, first, last;
    };
    const Case cases[] = {
        {"a dense curve of copies, every column", dense, 14, 0, 120},
        {"a dense curve of copies, columns off the grid of four", dense, 14, 37, 83},
        {"copies jumping up and down", jumps, 14, 0, 120},
        {"copies off every edge, repeated ones", edges, 14, 0, 120},
        {"copies off every edge, a few columns", edges, 14, 49, 54},
        {"larger copies", dense, 28, 3, 117},
        {"copies too wide for groups", {{-20, 5}, {-19, 6}, {10, 4}}, 140, 0, 120},
    };
    for (const Case& c : cases) {
        const QImage picture = stamp(c.size);
        const Stamp copies(picture);
        QImage base(120, 80, QImage::Format_ARGB32_Premultiplied);
        base.fill(QColor(40, 90, 160, 120));
        QImage drawn = base;
        copies.blend(drawn, c.corners, c.first, c.last);
        QImage again = base;
        copies.blend(again, c.corners, c.first, c.last); // with what the first call worked out
        EXPECT_EQ(again, drawn) << c.what;

        QImage expected = base;
        {
            QPainter painter(&expected);
            painter.setClipRect(QRect(c.first, 0, c.last - c.first, base.height()));
            for (const QPoint& corner : c.corners)
                painter.drawImage(corner, picture);
        }
        EXPECT_EQ(largestChannelDifference(expected, drawn), 0) << c.what;
    }
}

} // namespace
} // namespace brevant
