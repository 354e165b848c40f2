/*
 * Runs scroll input through the timeline's handler and checks the live values it may leave behind:
 * zoom, horizontal pan and lane scroll. The first test is a table that calls the handler directly;
 * Shift zooms, and other input pans, scrolls lanes or is passed on. The second sends Qt wheel
 * events through the filter and advances hand-driven timers until the live pan is committed.
 */
#include <QSignalSpy>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "Views/Timeline/ScrollWheel.h"
#include "Views/Timeline/TimelineTestSupport.h"

using namespace brevant;
using namespace brevant::testing;

namespace {

struct WheelRig {
    WidgetApplication application;
    WheelRig()
    {
        ensureWidgetApplication();
        c.setViewWidth(800);
        c.isHovering = true;
    }
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    WaveformController c{timers};
};

} // namespace

TEST(ScrollWheel, ZoomPanAndLanes)
{
    // The input's four values are the precise flag, horizontal delta, vertical delta and Shift. A
    // wheel line of -1 pans by +12, from scroll 400 to 412; a precise delta of 5 pans by -5, to
    // 395.
    struct Case {
        const char* name;
        double zoom;
        bool lanes;
        bool follow;
        bool playing;
        ScrollInput input;
        bool consumed;
        double liveZoom; // 0: none
        double livePan; // -1: none
        double laneScroll; // -1: none
    };
    const Case cases[] = {
        {"shift wheel +1 zooms by 1.15", 2, false, false, false, {false, 0, 1, true}, true, 2.3, 400 * 2.3 - 400, -1},
        {"shift wheel -1 by 0.85", 2, false, false, false, {false, 0, -1, true}, true, 1.7, 400 * 1.7 - 400, -1},
        {"shift pad by 1 + 0.01 d", 2, false, false, false, {true, 0, 10, true}, true, 2.2, 400 * 2.2 - 400, -1},
        {"shift with no delta is used up", 2, false, false, false, {false, 0, 0, true}, true, 0, -1, -1},
        {"zoomed out: passes on", 1, false, false, false, {false, 1, 0, false}, false, 0, -1, -1},
        {"zoomed in: pans 12 per line", 2, false, false, false, {false, -1, 0, false}, true, 0, 400 + 12, -1},
        {"pad pans 1 per point", 2, false, false, false, {true, 0, 5, false}, true, 0, 400 - 5, -1},
        {"following a playing cue: passes on", 2, false, true, true, {false, 1, 0, false}, false, 0, -1, -1},
        {"lanes scroll vertically", 2, true, false, false, {false, 0.2, -2, false}, true, 0, -1, 24},
        {"lanes: shift still zooms", 2, true, false, false, {false, 0, 1, true}, true, 2.3, 400 * 2.3 - 400, -1},
        {"lanes: mostly horizontal pans", 2, true, false, false, {false, -2, 1, false}, true, 0, 400 + 24, -1},
        {"lanes stop at 0", 2, true, false, false, {false, 0, 3, false}, true, 0, -1, 0},
    };
    for (const auto& k : cases) {
        // A new rig per row, because live values left by one row would otherwise feed the next.
        WheelRig r;
        r.c.setZoom(k.zoom, 0.5, 400); // scroll 400 at zoom 2
        r.c.setMultitrackExpanded(k.lanes);
        r.c.laneScrollActive = k.lanes;
        r.c.laneMaxScrollY = 100;
        r.c.setFollowPlayhead(k.follow);
        EXPECT_EQ(handleTimelineScroll(r.c, k.input, k.playing), k.consumed) << k.name;
        if (k.liveZoom > 0) {
            ASSERT_TRUE(r.c.liveZoom) << k.name;
            EXPECT_NEAR(*r.c.liveZoom, k.liveZoom, 1e-9) << k.name;
            // At 2.3 the content is 1840 wide and the scroll 520, so the view's middle is (520 +
            // 400) / 1840 = 0.5, as before the zoom.
            EXPECT_NEAR(r.c.centerFraction(), 0.5, 1e-9) << k.name << ": the centre stays";
        } else {
            EXPECT_FALSE(r.c.liveZoom) << k.name;
        }
        if (k.livePan >= 0) {
            ASSERT_TRUE(r.c.livePanScrollX) << k.name;
            EXPECT_NEAR(*r.c.livePanScrollX, k.livePan, 1e-9) << k.name;
        } else {
            EXPECT_FALSE(r.c.livePanScrollX) << k.name;
        }
        if (k.laneScroll >= 0) {
            ASSERT_TRUE(r.c.liveLaneScrollY) << k.name;
            EXPECT_EQ(*r.c.liveLaneScrollY, k.laneScroll) << k.name;
        } else {
            EXPECT_FALSE(r.c.liveLaneScrollY) << k.name;
        }
    }
}

TEST(ScrollWheel, OutsideTheTimelineAndTheFilter)
{
    WheelRig r;
    r.c.setZoom(2, 0.5, 400);
    // Both inputs would be used up at zoom 2 with the pointer inside, so hovering alone decides
    // here.
    r.c.isHovering = false;
    EXPECT_FALSE(handleTimelineScroll(r.c, {false, 0, 1, true}, false));
    EXPECT_FALSE(handleTimelineScroll(r.c, {false, 1, 0, false}, false));

    // Through the application filter: wheel lines, then a stream that commits once.
    r.c.isHovering = true;
    ScrollWheelFilter filter(r.c, [] { return false; });
    // A bare QObject does not handle wheel events, so a true result from sendEvent comes from the
    // filter.
    QObject target;
    QSignalSpy scroll(&r.c, &WaveformController::scrollXChanged);
    for (int i = 0; i < 3; ++i) {
        QWheelEvent wheel(QPointF(), QPointF(), QPoint(), QPoint(-120, 0), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        EXPECT_TRUE(QCoreApplication::sendEvent(&target, &wheel)) << "used up";
        // 0.2 s is shorter than the quiet time before a commit, so the three lines add up to 36
        // points of live pan while the committed scroll stays put.
        r.timers->advance(0.2);
    }
    EXPECT_EQ(scroll.count(), 0);
    EXPECT_EQ(*r.c.livePanScrollX, 400 + 36);
    r.timers->advance(0.3);
    EXPECT_EQ(scroll.count(), 1);
    EXPECT_EQ(r.c.scrollX(), 436);
    // Pixel deltas are precise: one point each.
    QWheelEvent pad(QPointF(), QPointF(), QPoint(-7, 0), QPoint(-120, 0), Qt::NoButton, Qt::NoModifier,
                    Qt::ScrollUpdate, false);
    // The event carries both deltas and the pixel one wins: 436 + 7 = 443, where the angle of -120
    // would have added 12.
    QCoreApplication::sendEvent(&target, &pad);
    EXPECT_EQ(*r.c.livePanScrollX, 443);
}
