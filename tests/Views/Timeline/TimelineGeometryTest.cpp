#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "Models/Cue/Track.h"
#include "Views/Timeline/TimelineGeometry.h"
#include "Views/Timeline/TimelineTestSupport.h"

using namespace brevant;
using namespace brevant::testing;
using Strip = WaveformController::Strip;

TEST(TimelineGeometry, MapsTimeAndPointerAlike)
{
    ensureWidgetApplication();
    WaveformController c;
    c.setViewWidth(800);
    const TimelineGeometry g(c, 800, 100);
    EXPECT_EQ(g.contentWidth(), 800);
    EXPECT_EQ(g.viewX(100), 800);
    EXPECT_EQ(g.time(0), 0);
    EXPECT_EQ(g.time(800), 100);
    EXPECT_EQ(g.time(-10), 0) << "left of the content";
    EXPECT_EQ(g.time(900), 100) << "right of the content";
    EXPECT_EQ(g.time(std::numeric_limits<double>::quiet_NaN()), 0);

    // Zoomed 4x, scrolled 1200: x 400 is content 1600, the middle.
    c.setZoom(4, 0.5, 400);
    const TimelineGeometry z(c, 800, 100);
    EXPECT_EQ(z.contentWidth(), 3200);
    EXPECT_EQ(z.effectiveScroll(), 1200);
    EXPECT_DOUBLE_EQ(z.time(400), 50);
    EXPECT_DOUBLE_EQ(z.viewX(50), 400);
    EXPECT_DOUBLE_EQ(z.time(z.viewX(37.25)), 37.25);
    // The live follow beats a live pan, which beats the committed scroll.
    c.livePanScrollX = 800;
    EXPECT_EQ(TimelineGeometry(c, 800, 100).effectiveScroll(), 800);
    c.liveFollowScrollX = 1000;
    EXPECT_EQ(TimelineGeometry(c, 800, 100).effectiveScroll(), 1000);

    // In the strip stack the strip's recorded left edge is subtracted first.
    c.liveFollowScrollX.reset();
    c.livePanScrollX.reset();
    c.setStripFrame(Strip::notes, QRectF(168, 300, 800, 16));
    const TimelineGeometry s(c, 800, 100);
    EXPECT_DOUBLE_EQ(s.timeInStack(168 + 400, Strip::notes), 50);
    EXPECT_DOUBLE_EQ(s.timeInStack(400, Strip::loops), 50) << "nothing recorded: nothing subtracted";
}

TEST(TimelineGeometry, ShortCuesAndNarrowContent)
{
    ensureWidgetApplication();
    WaveformController c;
    // A cue of length 0 maps into 0 ... 0.0001; a content x maps to 0.
    const TimelineGeometry zero(c, 800, 0);
    EXPECT_EQ(zero.span(), 0.0001);
    EXPECT_DOUBLE_EQ(zero.time(800), 0.0001);
    EXPECT_EQ(zero.timeOfContentX(400), 0);
    // A content width of 1 or less: the sum is the fraction, undivided.
    const TimelineGeometry narrow(c, 0.5, 10);
    EXPECT_DOUBLE_EQ(narrow.time(0.25), 2.5);
}

TEST(TimelineGeometry, FollowAndPlayheadTests)
{
    ensureWidgetApplication();
    WaveformController c;
    c.setViewWidth(800);
    c.setZoom(4, 0, 0);
    FakePlayhead engine;
    const Uuid cue = Uuid::random();
    engine.cue = cue;
    engine.length = 100;
    engine.playing = true;
    engine.tickPosition = 50;
    engine.tickDate = engine.clock;
    c.livePanScrollX = 100;

    struct Case {
        bool follow;
        bool playing;
        bool ours;
        double engineLength;
        bool following;
        bool moves;
        double offset;
    };
    const Case cases[] = {
        {true, true, true, 100, true, true, 1200}, // centred on 50 s of 100
        {true, true, true, 0, false, true, 100}, // no length yet: the live pan
        {true, false, true, 100, false, false, 100}, // paused
        {true, true, false, 100, false, false, 100}, // another cue plays
        {false, true, true, 100, false, false, 100},
    };
    for (const auto& k : cases) {
        c.setFollowPlayhead(k.follow);
        engine.playing = k.playing;
        engine.length = k.engineLength;
        const TimelineGeometry g(c, 800, 100, k.ours ? cue : Uuid::random(), &engine);
        EXPECT_EQ(g.isFollowingLive(), k.following);
        EXPECT_EQ(g.movesWithPlayhead(), k.moves);
        EXPECT_DOUBLE_EQ(g.scrollOffset(engine.clock), k.offset);
        EXPECT_EQ(g.playheadTime(engine.clock) < 0, !k.ours);
    }
}

TEST(TimelineGeometry, GridSnap)
{
    Track t;
    t.duration = 60;
    t.beatgridEnabled = true;
    t.bpm = 120;
    t.beatgridBars = 1; // a line every 2 s
    t.beatOffsetSeconds = 0.5;
    struct Case {
        double offset;
        double in;
        double out;
    };
    const Case cases[] = {
        {0.5, 3.4, 2.5}, {0.5, 3.5, 4.5}, // halfway goes away from zero
        {2.5, 1.5, 0.5}, // also below the offset
        {0.5, 59.9, 60}, // past the end: the length
        {2.5, 0.2, 0.5}, {1.0, -0.5, 0}, // below 0: 0
    };
    for (const auto& k : cases) {
        t.beatOffsetSeconds = k.offset;
        EXPECT_DOUBLE_EQ(gridSnap(k.in, t, false), k.out) << k.offset << " " << k.in;
    }
    t.beatOffsetSeconds = 0.5;
    EXPECT_EQ(gridSnap(3.4, t, true), 3.4) << "Alt held";
    Track off = t;
    off.beatgridEnabled = false;
    EXPECT_EQ(gridSnap(3.4, off, false), 3.4);
    Track noTempo = t;
    noTempo.bpm = 0;
    EXPECT_EQ(gridSnap(3.4, noTempo, false), 3.4);
    Track noBars = t;
    noBars.beatgridBars = 0;
    EXPECT_EQ(gridSnap(3.4, noBars, false), 3.4);
}
