/*
 * Drives real Qt mouse events through two stub strips stacked in one parent and checks what
 * WaveformController makes of them. A stub turns a press and its moves into marquee calls, with y
 * in the parent's space and x as a time. The controller sets these against the strip frames
 * reported to it and the lane row layout to find the covered strips and lanes. A release can end a
 * drag twice, through the stub and through the pointer monitor, whose part arrives by the event
 * loop, so the tests process events after a release before they read the outcome.
 */
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

#include "Views/Timeline/QtPointerMonitors.h"
#include "Views/Timeline/TimelineGeometry.h"
#include "Views/Timeline/TimelineTestSupport.h"
#include "Views/Timeline/Widgets/StripFrameReporter.h"

using namespace brevant;
using namespace brevant::testing;
using Strip = WaveformController::Strip;

namespace {

// A strip that marks a range with the marquee, as the real strips do: y in the stack's space,
// times from its own x. `ownEnd` off: its release handler is never reached.
class StubStrip : public QWidget {
public:
    StubStrip(Strip strip, WaveformController& c, QWidget* stack) : QWidget(stack), strip_(strip), c_(c)
    {
        // Ties the strip's frame in the controller to this widget: moving, hiding, showing or
        // deleting the widget changes what c.stripFrame(strip) returns.
        stripFrame(strip, *this, c);
    }
    bool ownEnd = true;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        // A drag can leave the strip it began in, so y is kept in the parent's space, where it can
        // be compared with the frames of the other strips.
        fromY_ = mapTo(parentWidget(), e->position().toPoint()).y();
        // The width of 800 spans 100 seconds, so x 100 gives 12.5 and x 300 gives 37.5, the range
        // the tests expect.
        start_ = TimelineGeometry(c_, width(), 100).time(e->position().x());
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const double toY = mapTo(parentWidget(), e->position().toPoint()).y();
        c_.dragMarquee(fromY_, toY, start_, TimelineGeometry(c_, width(), 100).time(e->position().x()), strip_);
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (ownEnd)
            c_.endMarqueeDrag();
    }

private:
    Strip strip_;
    WaveformController& c_;
    double fromY_ = 0;
    double start_ = 0;
};

// The note strip takes y 0 to 16 of the stack and the lane area 16 to 216. Lane rows are 40 high,
// so the first ends at y 56.
struct StackRig {
    WidgetApplication application;
    StackRig()
    {
        ensureWidgetApplication();
        stack.setObjectName(WaveformController::stripSpace);
        stack.resize(800, 216);
        notes = new StubStrip(Strip::notes, c, &stack);
        notes->setGeometry(0, 0, 800, 16);
        lanes = new StubStrip(Strip::waveform, c, &stack);
        lanes->setGeometry(0, 16, 800, 200);
        stack.show();
        c.setViewWidth(800);
        c.laneRowLayout = WaveformController::LaneRowLayout{ids, 40, 2};
        c.laneMarqueeCommitted = [this](const std::set<Uuid>& marked) { reports.push_back(marked); };
    }
    void drag(QWidget* w, QPoint from, QPoint to)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        // A move has no button of its own; the left button is passed as held, as in a real drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(w->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
    }

    // Declared before the stack, so the stack and its child strips, which hold references to the
    // controller, are destroyed first.
    WaveformController c{{}, std::make_shared<QtPointerMonitors>()};
    QWidget stack;
    StubStrip* notes = nullptr;
    StubStrip* lanes = nullptr;
    std::vector<Uuid> ids{Uuid::random(), Uuid::random(), Uuid::random()};
    std::vector<std::set<Uuid>> reports;
};

} // namespace

TEST(StripStack, FramesFollowTheWidgets)
{
    StackRig r;
    EXPECT_EQ(r.c.stripFrame(Strip::waveform), QRectF(0, 16, 800, 200));
    r.lanes->move(0, 20);
    EXPECT_EQ(r.c.stripFrame(Strip::waveform), QRectF(0, 20, 800, 200));
    r.lanes->hide();
    EXPECT_FALSE(r.c.stripFrame(Strip::waveform));
    r.lanes->show();
    // A deleted child leaves its parent's list, so the stack won't delete it again.
    delete r.notes;
    EXPECT_FALSE(r.c.stripFrame(Strip::notes));
    EXPECT_TRUE(r.c.stripFrame(Strip::waveform));
}

TEST(StripStack, MarqueeEdgeAndLanes)
{
    StackRig r;
    // From the note strip down to y 16 of the stack: touching the lane area's edge covers nothing.
    r.drag(r.notes, QPoint(100, 4), QPoint(300, 16));
    EXPECT_FALSE(r.c.marquee(Strip::waveform));
    EXPECT_TRUE(r.c.marquee(Strip::notes));
    QTest::mouseRelease(r.notes, Qt::LeftButton, Qt::NoModifier, QPoint(300, 16));
    QCoreApplication::processEvents();
    EXPECT_FALSE(r.c.selectionStart());
    EXPECT_TRUE(r.reports.empty());
    EXPECT_FALSE(r.c.isViewportLive());

    // One more pixel reaches the first lane row (16 ... 56 of the stack).
    r.drag(r.notes, QPoint(100, 4), QPoint(300, 17));
    EXPECT_EQ(r.c.markedLanesToDraw(), std::set<Uuid>{r.ids[0]});
    QTest::mouseRelease(r.notes, Qt::LeftButton, Qt::NoModifier, QPoint(300, 17));
    QCoreApplication::processEvents();
    EXPECT_EQ(r.c.selectionRange(), (WaveformController::Range{12.5, 37.5}));
    ASSERT_EQ(r.reports.size(), 1u) << "the strip's end and the monitor's end report once";
    EXPECT_EQ(r.reports[0], std::set<Uuid>{r.ids[0]});

    // Inside the lane editor over the second and third rows.
    r.drag(r.lanes, QPoint(0, 50), QPoint(400, 100));
    QTest::mouseRelease(r.lanes, Qt::LeftButton, Qt::NoModifier, QPoint(400, 100));
    QCoreApplication::processEvents();
    ASSERT_EQ(r.reports.size(), 2u);
    // In the stack the drag ran from y 66 to 116: below the first row's end at 56, and into the
    // next two.
    EXPECT_EQ(r.reports[1], (std::set<Uuid>{r.ids[1], r.ids[2]}));
    EXPECT_FALSE(r.c.noteSelectionStart()) << "not covered: cleared";
}

TEST(StripStack, ReleaseElsewhereEndsTheMarquee)
{
    StackRig r;
    // Leaves the pointer monitor as the only one to end the drag, since the release goes to
    // another window.
    r.notes->ownEnd = false;
    QWidget elsewhere;
    elsewhere.resize(50, 50);
    elsewhere.show();
    r.drag(r.notes, QPoint(100, 4), QPoint(300, 10));
    EXPECT_TRUE(r.c.isViewportLive());
    QTest::mouseRelease(&elsewhere, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(r.c.liveMarquee) << "the end waits behind the release";
    QCoreApplication::processEvents();
    EXPECT_FALSE(r.c.liveMarquee);
    EXPECT_FALSE(r.c.isViewportLive());
    EXPECT_EQ(r.c.noteSelectionRange(), (WaveformController::Range{12.5, 37.5}));
}

TEST(StripStack, StripGoneDuringABarDragCommitsOnce)
{
    StackRig r;
    int commits = 0;
    WaveformController::LiveBar bar{WaveformController::LiveBar::Kind::section, Uuid::random(), Uuid::random(), 1, 2};
    r.c.dragBar(bar, [&](const auto&) { ++commits; });
    delete r.notes;
    QTest::mouseRelease(r.lanes, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QCoreApplication::processEvents();
    EXPECT_EQ(commits, 1);
    // The drag has already ended, so neither this call nor the next release may commit again.
    r.c.endBarDrag();
    QTest::mouseRelease(r.lanes, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QCoreApplication::processEvents();
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(r.c.isViewportLive());
}
