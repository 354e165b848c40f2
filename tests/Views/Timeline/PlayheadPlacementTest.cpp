/*
 * Checks where the playhead line is placed and when it needs per-frame updates, with an engine
 * position set by hand in an 800-point view. A test sets zoom and engine time, then compares the
 * placement with points worked out from the content width. The last test steps the frame clock
 * directly to check its holders and signal order.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/PlayheadPlacement.h"
#include "Views/Timeline/TimelineTestSupport.h"

using namespace brevant;
using namespace brevant::testing;

namespace {

// Member order matters: the application comes before the controller, and the placement comes last
// because it is built from the three members above it.
struct PlacementRig {
    WidgetApplication application;
    PlacementRig()
    {
        ensureWidgetApplication();
        c.setViewWidth(800);
        engine.cue = cue;
        engine.length = 100;
    }
    WaveformController c;
    FakePlayhead engine;
    Uuid cue = Uuid::random();
    PlayheadPlacement p{c, engine, cue};
};

} // namespace

TEST(PlayheadPlacement, LineMotionAtTheTimelineScale)
{
    PlacementRig r;
    r.c.setZoom(2, 0, 0); // content 1600, scroll 0
    r.engine.playing = true;
    r.engine.tickPosition = 10;
    r.engine.cap = 60;
    // At 1600 points for 100 s, 10 s lies at 160, the 60 s cap at 960, and one second covers 16
    // points.
    const LinearMotion m = r.p.lineMotion(800, r.engine.clock);
    EXPECT_DOUBLE_EQ(m.value, 160);
    EXPECT_DOUBLE_EQ(m.target, 960);
    EXPECT_DOUBLE_EQ(m.rate, 16);
    r.engine.playing = false;
    const LinearMotion still = r.p.lineMotion(800, r.engine.clock);
    EXPECT_EQ(still.rate, 0);
    EXPECT_EQ(still.target, still.value);
    // A zero length still gives finite numbers.
    r.engine.length = 0;
    EXPECT_TRUE(std::isfinite(r.p.lineMotion(800, r.engine.clock).value));
    EXPECT_FALSE(r.p.shows());
}

TEST(PlayheadPlacement, FollowStoresTheScrollAndClearsIt)
{
    PlacementRig r;
    r.c.setZoom(4, 0, 0); // content 3200
    r.c.setFollowPlayhead(true);
    r.engine.playing = true;
    r.engine.tickPosition = 50;
    r.engine.tickDate = r.engine.clock;
    EXPECT_TRUE(r.p.perFrame());
    const auto x = r.p.frameX(800, r.engine.clock);
    ASSERT_TRUE(x);
    // 50 s lies at content x 1600; the follow scroll of 1200 brings it to 400, half the view.
    EXPECT_DOUBLE_EQ(*x, 400) << "centred";
    EXPECT_EQ(r.c.liveFollowScrollX, 1200);
    r.engine.playing = false;
    EXPECT_FALSE(r.p.perFrame());
    r.p.displayScroll(50, 800);
    EXPECT_FALSE(r.c.liveFollowScrollX);
    // Scrolled past the playhead: nothing on the per-frame path.
    r.c.setZoom(4, 0.9, 0);
    // Fraction 0.9 of 3200 asks for scroll 2880, which the content's end limits to 2400, so the
    // playhead at 1600 is off the left edge.
    r.c.zoomLive(4, 0.9, 0);
    EXPECT_TRUE(r.p.perFrame());
    EXPECT_FALSE(r.p.frameX(800, r.engine.clock));
    // Another cue loaded: no line.
    r.engine.cue = Uuid::random();
    EXPECT_FALSE(r.p.shows());
}

TEST(FrameClock, RunsWhileHeldAndPreparesFirst)
{
    ensureWidgetApplication();
    double date = 5;
    FrameClock clock([&] { return date; }, 0.016);
    EXPECT_FALSE(clock.isRunning());
    int a = 0;
    int b = 0;
    clock.hold(&a, true);
    clock.hold(&b, true);
    clock.hold(&a, false);
    EXPECT_TRUE(clock.isRunning());
    clock.hold(&b, false);
    EXPECT_FALSE(clock.isRunning());

    std::vector<std::pair<char, double>> order;
    // Connected in the reverse of the expected order, so the result shows the clock's emission
    // order and not the connection order.
    QObject::connect(&clock, &FrameClock::frame, [&](double d) { order.emplace_back('f', d); });
    QObject::connect(&clock, &FrameClock::preparing, [&](double d) { order.emplace_back('p', d); });
    date = 7.5;
    clock.step();
    EXPECT_EQ(order, (std::vector<std::pair<char, double>>{{'p', 7.5}, {'f', 7.5}}));
    EXPECT_GT(FrameClock::screenInterval(), 0);
}
