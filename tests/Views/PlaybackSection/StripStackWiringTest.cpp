// The strip stack with the real waveform display, lane rows and playhead overlay: hover and
// presses in their margins reach the strips beneath, the overlay lies over the strips at its
// insets, and the wheel works on the timeline exactly while the stack is on screen.

#include <QContextMenuEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "App/Help/HelplineController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Views/Help/Helpline.h"
#include "Views/KitTestSupport.h"
#include "Views/LaneEditor/MultitrackView.h"
#include "Views/MainWindow/MainPanels.h"
#include "Views/PlaybackSection/PlaybackSectionView.h"
#include "Views/Support/RowFit.h"
#include "Views/Theme/Theme.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/TimelineTestSupport.h"
#include "Views/Timeline/Widgets/PlayheadOverlay.h"
#include "Views/Waveform/WaveformDisplay.h"
#include "App/AppState/ShowSelection.h"

using namespace brevant;
using namespace brevant::testing;

namespace {

using Toggle = PlaybackSectionView::Toggle;

// A strip beneath the waveform's margins: hints by x, a resize cursor, and what reaches it.
class MarginStrip : public StripPlaceholder, public StripMarginHints {
public:
    MarginStrip(const QString& name, QWidget* parent) : StripPlaceholder(name, parent) {}
    HelplineHint hintAt(double x) const override
    {
        HelplineHint hint;
        hint.title = name() + QStringLiteral(" at ") + QString::number(x);
        return hint;
    }
    void setResizeCursor(double x) override
    {
        cursorAt = x;
        setCursor(Qt::SizeHorCursor);
    }
    std::vector<std::pair<QEvent::Type, QPointF>> events;
    double cursorAt = -1;

protected:
    void mousePressEvent(QMouseEvent* e) override { events.emplace_back(e->type(), e->position()); }
    void mouseMoveEvent(QMouseEvent* e) override { events.emplace_back(e->type(), e->position()); }
    void mouseReleaseEvent(QMouseEvent* e) override { events.emplace_back(e->type(), e->position()); }
    void contextMenuEvent(QContextMenuEvent* e) override { events.emplace_back(e->type(), QPointF(e->pos())); }
};

class StripStackWiring : public KitTest {
protected:
    StripStackWiring()
    {
        app.start();
        const FileUrl audio = media.constant("wired.wav", 20);
        Show show;
        show.ensureLaneCount(2);
        Track cue = cueWith({audio, audio}, 20);
        cue.name = "A";
        cue.duration = 20;
        show.tracks.push_back(cue);
        show.normalizeLanes();
        app.edit(show);
        a = state().show().tracks[0].id;

        PlaybackSectionView::Parts parts;
        parts.strips.loops = [this](QWidget* parent) -> QWidget* {
            loops = new MarginStrip(QStringLiteral("Loops"), parent);
            return loops;
        };
        parts.strips.notes = [this](QWidget* parent) -> QWidget* {
            notes = new MarginStrip(QStringLiteral("Notes"), parent);
            return notes;
        };
        parts.strips.waveform = [this](QWidget* parent) -> QWidget* {
            auto* display =
                new WaveformDisplay({state(), engine(), playhead, app.store, controller, clock, app.timers}, parent);
            display->setTrackID(state().selection().selectedTrackID());
            return display;
        };
        parts.strips.laneRows = [this](QWidget* parent) -> QWidget* {
            auto* lanes =
                new MultitrackView({state(), engine(), playhead, app.store, controller, clock, app.timers}, parent);
            lanes->setTrackID(state().selection().selectedTrackID());
            return lanes;
        };
        parts.strips.setBottomMargin = [](QWidget* waveform, bool on) {
            if (auto* display = qobject_cast<WaveformDisplay*>(waveform))
                display->setBottomMargin(on);
            else if (auto* lanes = qobject_cast<MultitrackView*>(waveform))
                lanes->setBottomMargin(on);
        };
        parts.strips.timeline = {&controller, &playhead, &clock};
        pane = std::make_unique<PlaybackSectionView>(state(), engine(), controller, fit, app.timers, &clock, parts);
        pane->resize(1280, 380);
        pane->show();
        state().selection().setSelectedTrackID(a);
        QCoreApplication::processEvents();
    }
    ~StripStackWiring() override { pane.reset(); }
    AppState& state() { return *app.state; }
    PlaybackEngine& engine() { return *app.engine.engine; }
    TimelineStripStack& stack() { return *pane->strips(); }
    // A point of the stack in the coordinates of the view over the strips.
    QPoint over(const QPoint& stackPoint) { return stack().waveform()->mapFrom(&stack(), stackPoint); }
    // A point of the stack in the coordinates of the pane's window.
    QPoint inWindow(const QPoint& stackPoint) { return stack().mapTo(pane.get(), stackPoint); }

    AppRig app;
    Media media;
    WaveformController controller{app.timers, std::make_shared<FakeMonitors>()};
    FakePlayhead playhead;
    FrameClock clock{[this] { return playhead.clock; }, 1.0 / 60};
    RowFit fit{78, 8};
    QPointer<MarginStrip> loops, notes;
    std::unique_ptr<PlaybackSectionView> pane;
    Uuid a;
};

bool isPlayheadRed(const QColor& c)
{
    const QColor red = Color::playhead();
    return std::abs(c.red() - red.red()) < 40 && std::abs(c.green() - red.green()) < 40
           && std::abs(c.blue() - red.blue()) < 40;
}

} // namespace

// A margin press goes to the display, which keeps Qt's implicit grab, so its moves and release,
// and a double-click's, have to find their way to the strip beneath too. The gestures go through
// the window, so Qt picks the receiver and keeps the grab as it does for the real pointer.
TEST_F(StripStackWiring, WaveformMarginsReachTheStripsBeneath)
{
    auto* display = qobject_cast<WaveformDisplay*>(stack().waveform());
    ASSERT_TRUE(display && loops && notes);
    ASSERT_TRUE(display->bottomMargin());
    const QPoint inTop(300, loops->geometry().bottom() - 4);
    const QPoint inBottom(500, notes->geometry().top() + 4);

    // Hover: the loop strip's hint at x and its resize cursor on the display; the note strip's below.
    QTest::mouseMove(display, over(inTop));
    EXPECT_EQ(display->hintAt(over(inTop))->title, QStringLiteral("Loops at 300"));
    EXPECT_EQ(Helpline::hintAround(display).value_or(HelplineHint{}).title, QStringLiteral("Loops at 300"));
    EXPECT_DOUBLE_EQ(loops->cursorAt, 300);
    EXPECT_EQ(display->cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(display->hintAt(over(inBottom))->title, QStringLiteral("Notes at 500"));

    // A drag in the top margin goes to the loop strip at its own coordinates; the strip owns the
    // pointer shape meanwhile.
    QWindow* window = pane->windowHandle();
    ASSERT_TRUE(window);
    ASSERT_EQ(display->childAt(display->mapFrom(&stack(), inTop)), nullptr);
    ASSERT_EQ(pane->childAt(inWindow(inTop)), display);
    QTest::mousePress(window, Qt::LeftButton, {}, inWindow(inTop));
    QTest::mouseMove(window, inWindow(inTop + QPoint(40, 0)));
    QTest::mouseMove(window, inWindow(inTop + QPoint(60, 60)));
    QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow(inTop + QPoint(60, 60)));
    using Event = std::pair<QEvent::Type, QPointF>;
    auto onLoops = [&](const QPoint& p) { return QPointF(loops->mapFrom(&stack(), p)); };
    EXPECT_EQ(loops->events, (std::vector<Event>{{QEvent::MouseButtonPress, onLoops(inTop)},
                                                 {QEvent::MouseMove, onLoops(inTop + QPoint(40, 0))},
                                                 {QEvent::MouseMove, onLoops(inTop + QPoint(60, 60))},
                                                 {QEvent::MouseButtonRelease, onLoops(inTop + QPoint(60, 60))}}))
        << "moves over the box and a release there stay with the strip";
    EXPECT_DOUBLE_EQ(loops->cursorAt, 300);
    EXPECT_FALSE(controller.liveMarquee) << "the display started no marquee of its own";

    // A click and a double-click below go to the note strip with their releases. (Qt delivers a
    // double-click's second press as MouseButtonDblClick to the widget holding the grab, sent
    // here directly: the test platform does not pair window presses into one.)
    const QPointF onNotes(notes->mapFrom(&stack(), inBottom));
    QTest::mouseClick(window, Qt::LeftButton, {}, inWindow(inBottom));
    QTest::mouseDClick(display, Qt::LeftButton, {}, over(inBottom));
    QTest::mouseRelease(display, Qt::LeftButton, {}, over(inBottom));
    EXPECT_EQ(notes->events, (std::vector<Event>{{QEvent::MouseButtonPress, onNotes},
                                                 {QEvent::MouseButtonRelease, onNotes},
                                                 {QEvent::MouseButtonDblClick, onNotes},
                                                 {QEvent::MouseButtonRelease, onNotes}}));
    EXPECT_FALSE(controller.multitrackExpanded()) << "a double-click in the margin leaves the lanes closed";
    // A right-click there: the strip's press, its context menu and the release.
    notes->events.clear();
    QTest::mouseClick(window, Qt::RightButton, {}, inWindow(inBottom));
    EXPECT_EQ(notes->events, (std::vector<Event>{{QEvent::MouseButtonPress, onNotes},
                                                 {QEvent::ContextMenu, onNotes},
                                                 {QEvent::MouseButtonRelease, onNotes}}));

    // A press in the box stays with the display.
    loops->events.clear();
    notes->events.clear();
    QTest::mouseClick(window, Qt::LeftButton, {}, display->mapTo(pane.get(), display->boxRect().center().toPoint()));
    EXPECT_TRUE(loops->events.empty());
    EXPECT_TRUE(notes->events.empty());

    // Show mode: hints stay, the resize cursor goes.
    state().setMode(AppMode::show);
    QTest::mouseMove(display, over(inTop + QPoint(10, 0)));
    EXPECT_EQ(display->cursor().shape(), Qt::ArrowCursor);
    EXPECT_DOUBLE_EQ(loops->cursorAt, 300);
    EXPECT_EQ(display->hintAt(over(inTop))->title, QStringLiteral("Loops at 300"));

    // Loop and note strips hidden: the ruler's hint above for any x, the display's own below.
    state().setMode(AppMode::edit);
    pane->toggle(Toggle::loops)->click();
    pane->toggle(Toggle::notes)->click();
    ASSERT_FALSE(notes);
    ASSERT_EQ(stack().waveform(), display) << "the display keeps its place";
    ASSERT_TRUE(display->bottomMargin()) << "MIDI and OSC strips lie below";
    EXPECT_EQ(display->hintAt(QPointF(900, 4))->title, QStringLiteral("Time Ruler"));
    EXPECT_EQ(display->hintAt(QPointF(900, display->height() - 4)), WaveformDisplay::editHint());
}

TEST_F(StripStackWiring, LaneRowsTakeTheTopMarginFromTheHeaderColumnOn)
{
    controller.setMultitrackExpanded(true);
    auto* lanes = qobject_cast<MultitrackView*>(stack().waveform());
    ASSERT_TRUE(lanes && loops);
    const double column = StripStackLayout::laneColumn;
    const QPoint inTop(int(column) + 30, loops->geometry().bottom() - 4);
    EXPECT_EQ(lanes->hintAt(over(inTop))->title, QStringLiteral("Loops at 30"))
        << "x is measured from the start of the timeline";
    QTest::mouseMove(lanes, over(inTop));
    EXPECT_DOUBLE_EQ(loops->cursorAt, 30);
    EXPECT_EQ(lanes->cursor().shape(), Qt::SizeHorCursor);

    QTest::mouseClick(lanes, Qt::LeftButton, {}, over(inTop));
    ASSERT_EQ(loops->events.size(), 2u);
    EXPECT_EQ(loops->events[0].second, QPointF(loops->mapFrom(&stack(), inTop)));

    // A double-click there is the loop strip's too (its second press sent to the view under the
    // grab, as Qt does); the lanes stay open.
    loops->events.clear();
    QWindow* window = pane->windowHandle();
    ASSERT_TRUE(window);
    ASSERT_EQ(pane->childAt(inWindow(inTop)), lanes);
    QTest::mouseClick(window, Qt::LeftButton, {}, inWindow(inTop));
    QTest::mouseDClick(lanes, Qt::LeftButton, {}, over(inTop));
    QTest::mouseRelease(lanes, Qt::LeftButton, {}, over(inTop));
    app.timers->advance(0);
    QCoreApplication::processEvents();
    using Event = std::pair<QEvent::Type, QPointF>;
    const QPointF onLoops(loops->mapFrom(&stack(), inTop));
    EXPECT_EQ(loops->events, (std::vector<Event>{{QEvent::MouseButtonPress, onLoops},
                                                 {QEvent::MouseButtonRelease, onLoops},
                                                 {QEvent::MouseButtonDblClick, onLoops},
                                                 {QEvent::MouseButtonRelease, onLoops}}));
    EXPECT_TRUE(controller.multitrackExpanded()) << "a double-click in the margin leaves the lanes open";
    ASSERT_EQ(stack().waveform(), lanes);

    // Over the rows it closes them.
    loops->events.clear();
    const QPoint onRows = over(inTop) + QPoint(0, 30);
    QTest::mouseDClick(lanes, Qt::LeftButton, {}, onRows);
    app.timers->advance(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(loops->events.empty());
    EXPECT_FALSE(controller.multitrackExpanded());
}

TEST_F(StripStackWiring, PlayheadOverlayLiesOverTheStripsAtItsInsets)
{
    auto* overlay = qobject_cast<PlayheadOverlay*>(stack().playhead());
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(stack().children().back(), overlay) << "on top of every strip";
    EXPECT_EQ(QRectF(overlay->geometry()), *stack().frames().playhead);
    // The strips report their frames in the stack's space.
    EXPECT_EQ(controller.stripFrame(WaveformController::Strip::waveform), stack().frames().waveform);

    // Another cue loaded: no line; the selected cue loaded: a line at its position.
    playhead.cue = Uuid::random();
    playhead.length = 20;
    playhead.tickPosition = 5;
    playhead.changed();
    EXPECT_FALSE(overlay->lineX());
    playhead.cue = a;
    playhead.changed();
    ASSERT_TRUE(overlay->lineX());

    struct Case {
        bool loopsShown;
        bool laneRows;
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(::testing::Message() << "loops " << c.loopsShown << ", lane rows " << c.laneRows);
        if (pane->showLoopStrip() != c.loopsShown)
            pane->toggle(Toggle::loops)->click();
        controller.setMultitrackExpanded(c.laneRows);
        QCoreApplication::processEvents();
        overlay = qobject_cast<PlayheadOverlay*>(stack().playhead());
        ASSERT_TRUE(overlay && overlay->lineX());
        const StripStackFrames& frames = stack().frames();
        const double leading = frames.laneColumnWidth;
        EXPECT_EQ(leading, c.laneRows ? StripStackLayout::laneColumn : 0);
        const double timeline = overlay->width() - leading;
        EXPECT_NEAR(*overlay->lineX(), timeline * 5 / 20, 1);

        const QImage picture = stack().grab().toImage();
        const int column = int(std::lround(overlay->geometry().left() + leading + *overlay->lineX())) + 1;
        const int lineTop = int(overlay->geometry().top() + frames.playheadTopInset);
        const double ratio = picture.devicePixelRatio();
        auto at = [&](int x, int y) { return picture.pixelColor(int(x * ratio), int(y * ratio)); };
        EXPECT_TRUE(isPlayheadRed(at(column, lineTop + 30))) << at(column, lineTop + 30).name().toStdString();
        EXPECT_FALSE(isPlayheadRed(at(column, lineTop - 3))) << "nothing above the top inset";
        if (c.laneRows) {
            EXPECT_FALSE(isPlayheadRed(at(int(*overlay->lineX()) + 1, lineTop + 30)))
                << "the line moved by the lane-header column";
        }
    }
}

TEST_F(StripStackWiring, WheelWorksWhileTheStackIsOnScreen)
{
    EXPECT_TRUE(stack().filtersScrollWheel());
    controller.setViewWidth(1000);
    controller.isHovering = true;
    auto shiftWheel = [this] {
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, 120), Qt::NoButton, Qt::ShiftModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(pane.get(), &wheel);
    };
    shiftWheel();
    ASSERT_TRUE(controller.liveZoom);
    EXPECT_NEAR(*controller.liveZoom, 1.15, 1e-9);

    pane->hide();
    EXPECT_FALSE(stack().filtersScrollWheel());
    app.timers->advance(1);
    ASSERT_NEAR(controller.zoom(), 1.15, 1e-9);
    shiftWheel();
    EXPECT_FALSE(controller.liveZoom) << "no zoom while the pane is off screen";

    pane->show();
    EXPECT_TRUE(stack().filtersScrollWheel());
    state().selection().setSelectedTrackID(std::nullopt);
    EXPECT_FALSE(stack().filtersScrollWheel()) << "the empty state has no timeline";
}

// The waveform and the strips name the hint under the pointer themselves and register it below
// every nested hint: the strips above the waveform, any hinted widget above both, whatever the
// sizes of their frames; a hinted widget inside the waveform counts from 0 again.
TEST_F(StripStackWiring, TimelineHintsRankBelowHintedWidgets)
{
    auto* display = qobject_cast<WaveformDisplay*>(stack().waveform());
    ASSERT_TRUE(display && loops);
    // The loop strip as the real strips register.
    Helpline::setDepth(loops, HelplineController::timelineStripDepth);
    Helpline::setHint(loops, HelplineHint{QStringLiteral("Loop Strip"), {}, {}, {}, {}});
    HelplineController helpline;
    HelplineTracker tracker(helpline, pane.get());
    auto shownAt = [&](const QPoint& stackPoint) -> QString {
        QTest::mouseMove(display, over(stackPoint));
        tracker.flush();
        helpline.setPointer(QPointF(inWindow(stackPoint)));
        return helpline.hint() ? helpline.hint()->title : QString();
    };
    const QPoint inBox = display->geometry().center();
    const QPoint inTop(300, loops->geometry().bottom() - 4);
    EXPECT_EQ(shownAt(inBox), WaveformDisplay::editHint().title);
    EXPECT_EQ(shownAt(inTop), QStringLiteral("Loop Strip")) << "the strip over the waveform beneath";

    // A hinted widget inside the waveform, as a control drawn on it.
    auto* handle = new QWidget(display);
    handle->setGeometry(QRect(display->mapFrom(&stack(), inBox) - QPoint(10, 10), QSize(20, 20)));
    Helpline::setHint(handle, HelplineHint{QStringLiteral("Handle"), {}, {}, {}, {}});
    handle->show();
    EXPECT_EQ(shownAt(inBox), QStringLiteral("Handle"));
    EXPECT_EQ(shownAt(inBox + QPoint(0, 30)), WaveformDisplay::editHint().title);

    // A hinted widget over the whole stack, larger than the waveform: it wins over both.
    auto* panel = new QWidget(pane.get());
    panel->setGeometry(stack().geometry().adjusted(0, -4, 0, 4));
    Helpline::setHint(panel, HelplineHint{QStringLiteral("Panel"), {}, {}, {}, {}});
    panel->show();
    EXPECT_EQ(shownAt(inBox + QPoint(0, 30)), QStringLiteral("Panel"));
    EXPECT_EQ(shownAt(inTop), QStringLiteral("Panel"));
    delete panel;
}
