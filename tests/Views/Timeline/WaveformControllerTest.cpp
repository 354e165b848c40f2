/*
 * Checks the controller that holds the timeline's zoom, scroll, selections and drags. Zoom and
 * scroll exist twice: a live value that changes during a gesture and a committed one whose write
 * sends a signal. Tests feed gesture steps, then end them by advancing hand-driven timers, firing
 * a fake mouse release or calling the end method, and count the writes with signal spies. Expected
 * positions follow from content width = view width times zoom.
 */
#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "App/AppTestSupport.h"
#include "Views/Timeline/TimelineTestSupport.h"

using namespace brevant;
using namespace brevant::testing;
using Strip = WaveformController::Strip;

namespace {

// Timers and monitors are declared before the controller because it is constructed from them; the
// tests keep their own pointers to advance time and fire releases.
struct Rig {
    WidgetApplication application;
    Rig() { ensureWidgetApplication(); }
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::shared_ptr<FakeMonitors> monitors = std::make_shared<FakeMonitors>();
    WaveformController c{timers, monitors};
};

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// How many writes the strip's selection signalled.
long changes(const QSignalSpy& spy, Strip strip)
{
    return std::count_if(spy.begin(), spy.end(),
                         [strip](const QList<QVariant>& arguments) { return arguments.at(0).value<Strip>() == strip; });
}

} // namespace

TEST(WaveformViewport, NewControllerDefaults)
{
    Rig r;
    EXPECT_EQ(r.c.zoom(), 1);
    EXPECT_EQ(r.c.scrollX(), 0);
    EXPECT_EQ(r.c.viewWidth(), 1);
    EXPECT_EQ(r.c.laneScrollY(), 0);
    EXPECT_FALSE(r.c.viewBounds());
    EXPECT_FALSE(r.c.isViewportLive() || r.c.followPlayhead() || r.c.multitrackExpanded() || r.c.snapSuppressed());
    EXPECT_FALSE(r.c.liveZoom || r.c.livePanScrollX || r.c.liveMarquee || r.c.liveBar);
}

TEST(WaveformViewport, ZoomLimitsAndFit)
{
    // setZoom takes the zoom, a content fraction and the view x where that fraction should land.
    // Without bounds zoom stops at 50. With bounds the span sets the minimum: 0.25 ... 0.75 gives
    // 1 / 0.5 = 2, and fit scrolls to 0.25 * 1600 = 400. A span of 1/64 needs 64, past the usual
    // 50, and the 0.00005 span stops at 10000 instead of 20000.
    struct Case {
        std::optional<WaveformController::ViewBounds> bounds;
        double width;
        double requested;
        double zoom; // after setZoom(requested, 0, 0)
        double fitZoom;
        double fitScroll;
    };
    const Case cases[] = {
        {std::nullopt, 800, 80, 50, 1, 0},
        {WaveformController::ViewBounds{0.25, 0.75}, 800, 1, 2, 2, 400},
        {WaveformController::ViewBounds{0.5, 0.515625}, 800, 50, 64, 64, 25600}, // span 1/64
        {WaveformController::ViewBounds{0.5, 0.50005}, 800, 3, 10000, 10000, 4000000},
        {WaveformController::ViewBounds{0.5, 1.0}, 1000, 2, 2, 2, 1000},
    };
    for (const auto& k : cases) {
        Rig r;
        r.c.setViewWidth(k.width);
        r.c.applyViewBounds(k.bounds);
        r.c.setZoom(k.requested, 0, 0);
        EXPECT_DOUBLE_EQ(r.c.zoom(), k.zoom) << k.requested;
        r.c.fit();
        EXPECT_DOUBLE_EQ(r.c.zoom(), k.fitZoom);
        EXPECT_DOUBLE_EQ(r.c.scrollX(), k.fitScroll);
    }
    // Bounds 0.5 ... 1 at zoom 2 in 1000 points: the scroll range is 1000 ... 1000.
    Rig r;
    r.c.setViewWidth(1000);
    r.c.applyViewBounds(WaveformController::ViewBounds{0.5, 1.0});
    // Fraction 0 asks for scroll 0 and, below, fraction 1 asks for 2000; both end at 1000 because
    // the bounds exactly fill the view.
    r.c.setZoom(2, 0, 0);
    EXPECT_DOUBLE_EQ(r.c.scrollX(), 1000);
    r.c.setZoom(2, 1, 0);
    EXPECT_DOUBLE_EQ(r.c.scrollX(), 1000);
}

TEST(WaveformViewport, WritesAndSignals)
{
    Rig r;
    r.c.setViewWidth(800);
    QSignalSpy zoom(&r.c, &WaveformController::zoomChanged);
    QSignalSpy scroll(&r.c, &WaveformController::scrollXChanged);
    // setZoom and fit always write, even with nothing new.
    r.c.setZoom(1, 0, 0);
    EXPECT_EQ(zoom.count(), 1);
    EXPECT_EQ(scroll.count(), 1);
    r.c.fit();
    EXPECT_EQ(zoom.count(), 2);
    // The same width changes nothing; a new one re-clamps and writes only what changed.
    r.c.setZoom(4, 1, 800); // scroll 2400, the end
    zoom.clear();
    scroll.clear();
    r.c.setViewWidth(800);
    EXPECT_EQ(zoom.count() + scroll.count(), 0);
    // Content shrinks from 3200 to 1600 points, so the furthest scroll is 1600 - 400 = 1200 and
    // the old 2400 is pulled back, while zoom 4 stays valid and sends nothing.
    r.c.setViewWidth(400);
    EXPECT_EQ(zoom.count(), 0);
    EXPECT_EQ(scroll.count(), 1);
    EXPECT_DOUBLE_EQ(r.c.scrollX(), 1200);
    // Non-finite input changes nothing.
    scroll.clear();
    // One non-finite argument at a time, so a single bad value must stop the whole call, including
    // the start of a live gesture.
    r.c.setZoom(notANumber, 0.5, 0);
    r.c.setZoom(2, std::numeric_limits<double>::infinity(), 0);
    r.c.zoomLive(2, notANumber, 0);
    r.c.center(notANumber);
    r.c.setViewWidth(notANumber);
    EXPECT_EQ(scroll.count(), 0);
    EXPECT_FALSE(r.c.isViewportLive());
    EXPECT_EQ(r.c.viewWidth(), 400);
    // A NaN pan gives the lower limit; a zero width makes centerFraction 0.
    r.c.pan(notANumber);
    EXPECT_EQ(*r.c.livePanScrollX, 0);
    r.c.discardLiveViewport();
    r.c.setViewWidth(0);
    EXPECT_EQ(r.c.centerFraction(), 0);
}

TEST(WaveformViewport, FollowScrollAndCenterFraction)
{
    Rig r;
    r.c.setViewWidth(800);
    // The scroll puts the given fraction at the view's middle: 0.5 * 800 - 400 = 0 here, and 0.5 *
    // 3200 - 400 = 1200 at zoom 4.
    EXPECT_DOUBLE_EQ(r.c.followScroll(0.5, 800), 0);
    r.c.setZoom(4, 0, 0);
    EXPECT_DOUBLE_EQ(r.c.followScroll(0.5, 800), 1200);
    EXPECT_DOUBLE_EQ(r.c.centerFraction(), 400.0 / 3200);
    // The live pan overrides the committed scroll, and the live follow set below overrides the
    // pan, which is still 800 at that point.
    r.c.livePanScrollX = 800;
    EXPECT_DOUBLE_EQ(r.c.centerFraction(), 1200.0 / 3200);
    r.c.liveFollowScrollX = 1600;
    EXPECT_DOUBLE_EQ(r.c.centerFraction(), 2000.0 / 3200);
}

TEST(WaveformViewport, FitsOnCueSwitch)
{
    Rig r;
    EXPECT_TRUE(r.c.fitsOnCueSwitch(false, true));
    EXPECT_TRUE(r.c.fitsOnCueSwitch(true, false));
    EXPECT_TRUE(r.c.fitsOnCueSwitch(true, true));
    // Following changes the answer for (true, true) but not for (false, true), so it does not turn
    // fitting off by itself.
    r.c.setFollowPlayhead(true);
    EXPECT_FALSE(r.c.fitsOnCueSwitch(true, true));
    EXPECT_TRUE(r.c.fitsOnCueSwitch(false, true));
}

TEST(WaveformGesture, CommitsOnceAfterTheLastEvent)
{
    Rig r;
    r.c.setViewWidth(800);
    QSignalSpy zoom(&r.c, &WaveformController::zoomChanged);
    QSignalSpy live(&r.c, &WaveformController::isViewportLiveChanged);
    r.c.zoomLive(2, 0.5, 400);
    r.timers->advance(0.3);
    // The second event restarts the wait: 0.39 s later nothing is written although 0.69 s have
    // passed since the first, and by 0.41 s the commit has come.
    r.c.zoomLive(3, 0.5, 400);
    EXPECT_EQ(live.count(), 1) << "only the first event flips the live flag";
    r.timers->advance(0.39);
    EXPECT_EQ(zoom.count(), 0);
    EXPECT_DOUBLE_EQ(r.c.effectiveZoom(), 3);
    r.timers->advance(0.02);
    EXPECT_EQ(zoom.count(), 1);
    EXPECT_DOUBLE_EQ(r.c.zoom(), 3);
    EXPECT_DOUBLE_EQ(r.c.scrollX(), 0.5 * 2400 - 400);
    EXPECT_FALSE(r.c.isViewportLive());
    EXPECT_FALSE(r.c.liveZoom);
    r.timers->advance(1);
    EXPECT_EQ(zoom.count(), 1);
}

TEST(WaveformGesture, FitDuringAPinchDiscards)
{
    Rig r;
    r.c.setViewWidth(800);
    r.c.zoomLive(5, 0.5, 400);
    r.c.fit();
    EXPECT_FALSE(r.c.isViewportLive());
    // Created after fit, which writes zoom itself, so a count of 0 means the discarded pinch does
    // not commit late.
    QSignalSpy zoom(&r.c, &WaveformController::zoomChanged);
    r.timers->advance(1);
    EXPECT_EQ(zoom.count(), 0);
    EXPECT_EQ(r.c.zoom(), 1);
    // Ending while not live only cancels.
    r.c.endViewportGesture();
    EXPECT_EQ(zoom.count(), 0);
}

TEST(WaveformGesture, PinchEndingUnderABarDragStaysLive)
{
    Rig r;
    r.c.setViewWidth(800);
    r.c.zoomLive(2, 0.5, 400);
    int commits = 0;
    WaveformController::LiveBar bar{WaveformController::LiveBar::Kind::loop, Uuid::random(), Uuid::random(), 1, 2};
    r.c.dragBar(bar, [&](const auto&) { ++commits; });
    r.timers->advance(1);
    EXPECT_EQ(r.c.zoom(), 1) << "a bar drag holds the commit";
    // An explicit end commits the zoom that the timer held back, but the bar is still live, so the
    // live flag stays up until endBarDrag.
    r.c.endViewportGesture();
    EXPECT_EQ(r.c.zoom(), 2);
    EXPECT_TRUE(r.c.isViewportLive());
    r.c.endBarDrag();
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(r.c.isViewportLive());
}

TEST(WaveformGesture, LaneScrollClamps)
{
    Rig r;
    r.c.laneMaxScrollY = 100;
    // Deltas are multiplied by the step and subtracted from the live value: -5 * 12 moves 0 to 60,
    // -50 * 12 would reach 660 and stops at 100, and 500 stops at 0.
    r.c.scrollLanes(-5, 12);
    EXPECT_EQ(*r.c.liveLaneScrollY, 60);
    r.c.scrollLanes(-50, 12);
    EXPECT_EQ(*r.c.liveLaneScrollY, 100);
    r.c.scrollLanes(500, 1);
    EXPECT_EQ(*r.c.liveLaneScrollY, 0);
    r.c.scrollLanes(-30, 1);
    r.timers->advance(0.5);
    EXPECT_EQ(r.c.laneScrollY(), 30);
    r.c.clampLaneScroll(10);
    EXPECT_EQ(r.c.laneScrollY(), 10);
}

TEST(WaveformSelections, RangesAndClears)
{
    Rig r;
    // The ends may be given in either order; the range sorts them, so 4.0 and 2.5 give 2.5 ... 4.0
    // and a length of 1.5.
    r.c.setSelection(Strip::loops, 4.0, 2.5);
    EXPECT_EQ(r.c.loopSelectionRange(), (WaveformController::Range{2.5, 4.0}));
    EXPECT_DOUBLE_EQ(*r.c.loopSelectionDuration(), 1.5);
    // Ends 0.0005 s apart are too close to count as a selection range, yet marquee still returns
    // them for the strip.
    r.c.setSelection(Strip::loops, 3.0, 3.0005);
    EXPECT_FALSE(r.c.loopSelectionRange());
    EXPECT_FALSE(r.c.loopSelectionDuration());
    EXPECT_EQ(r.c.marquee(Strip::loops), (WaveformController::Range{3.0, 3.0005}));
    r.c.setSelection(Strip::waveform, 1, 1.0005);
    EXPECT_FALSE(r.c.selectionStartSeconds());

    // Only the section end set: clearAllSelections leaves it.
    r.c.setSelection(Strip::sections, std::nullopt, 7);
    r.c.clearAllSelections();
    EXPECT_EQ(r.c.sectionSelectionEnd(), 7);
    EXPECT_FALSE(r.c.loopSelectionStart());

    // Single clears write only set ends.
    QSignalSpy selections(&r.c, &WaveformController::selectionChanged);
    r.c.clearNoteSelection();
    EXPECT_EQ(changes(selections, Strip::notes), 0);
    // Setting just the start signals once and clearing it once more; the unset end adds nothing,
    // so the total is 2.
    r.c.setSelection(Strip::notes, 1, std::nullopt);
    r.c.clearNoteSelection();
    EXPECT_EQ(changes(selections, Strip::notes), 2);

    // A non-finite end writes neither end.
    r.c.setSelection(Strip::loops, notANumber, 2);
    r.c.setSelection(Strip::loops, 1, std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.c.selection(Strip::loops), StripSelection{});
    EXPECT_EQ(changes(selections, Strip::loops), 0);
}

TEST(WaveformSelections, ToggleMarkedLane)
{
    Rig r;
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    int reports = 0;
    // Counts the three accepted toggles below; setMarkedLaneIDs and the refused calls do not
    // report.
    r.c.laneMarqueeCommitted = [&](const std::set<Uuid>&) { ++reports; };
    EXPECT_FALSE(r.c.toggleMarkedLane(a)) << "nothing marked";
    r.c.setMarkedLaneIDs({a});
    EXPECT_FALSE(r.c.toggleMarkedLane(b)) << "no waveform selection";
    EXPECT_EQ(r.c.markedLaneIDs(), std::set<Uuid>{a});
    r.c.setSelection(Strip::waveform, 1, 2);
    EXPECT_TRUE(r.c.toggleMarkedLane(b));
    EXPECT_EQ(r.c.markedLaneIDs(), (std::set<Uuid>{a, b}));
    r.c.toggleMarkedLane(a);
    EXPECT_TRUE(r.c.toggleMarkedLane(b));
    EXPECT_TRUE(r.c.markedLaneIDs().empty());
    EXPECT_FALSE(r.c.selectionStart()) << "the last lane away clears the selection";
    EXPECT_EQ(reports, 3);
}

namespace {

// Strips 20 high stacked from y 0: sections, loops, then the waveform 100 ... 300, notes, MIDI.
void stack(WaveformController& c)
{
    c.setStripFrame(Strip::sections, QRectF(0, 0, 800, 20));
    c.setStripFrame(Strip::loops, QRectF(0, 80, 800, 20));
    c.setStripFrame(Strip::waveform, QRectF(0, 100, 800, 200));
    c.setStripFrame(Strip::notes, QRectF(0, 300, 800, 16));
    c.setStripFrame(Strip::midiTriggers, QRectF(0, 316, 800, 16));
}

} // namespace

TEST(WaveformMarquee, CoversStripsStrictlyAndMarksLanes)
{
    Rig r;
    stack(r.c);
    // From the note strip down over the MIDI strip: both take the range, the rest are cleared.
    r.c.setSelection(Strip::loops, 1, 2);
    // The arguments are two y positions, two times and the strip the drag began in. Notes span 300
    // ... 316 and MIDI 316 ... 332, so 305 ... 320 overlaps both.
    r.c.applyMarquee(305, 320, 3, 5, Strip::notes);
    EXPECT_EQ(r.c.marquee(Strip::notes), (WaveformController::Range{3, 5}));
    EXPECT_EQ(r.c.marquee(Strip::midiTriggers), (WaveformController::Range{3, 5}));
    EXPECT_FALSE(r.c.loopSelectionStart());
    EXPECT_FALSE(r.c.oscTriggerSelectionStart()) << "no frame: not covered";
    // Ending exactly at the next strip's top edge does not cover it.
    r.c.applyMarquee(305, 316, 3, 5, Strip::notes);
    EXPECT_FALSE(r.c.midiTriggerSelectionStart());

    // Rows of 40 with spacing 2 in the editor at 100 ... 300.
    const std::vector<Uuid> lanes{Uuid::random(), Uuid::random(), Uuid::random(), Uuid::random()};
    r.c.laneRowLayout = WaveformController::LaneRowLayout{lanes, 40, 2};
    // Rows start every 42 points: lane 1 fills 142 ... 182 and holds 150 ... 180. After scrolling
    // by 42, lane 2 moves up into that place.
    EXPECT_EQ(r.c.lanesCovered({150, 180}), std::set<Uuid>{lanes[1]});
    r.c.liveLaneScrollY = 42;
    EXPECT_EQ(r.c.lanesCovered({150, 180}), std::set<Uuid>{lanes[2]});
}

TEST(WaveformMarquee, ReleaseCommitsLanesOnceAndEndsOnce)
{
    Rig r;
    stack(r.c);
    const std::vector<Uuid> lanes{Uuid::random(), Uuid::random(), Uuid::random()};
    r.c.laneRowLayout = WaveformController::LaneRowLayout{lanes, 40, 2};
    std::vector<std::set<Uuid>> reports;
    r.c.laneMarqueeCommitted = [&](const std::set<Uuid>& ids) { reports.push_back(ids); };
    QSignalSpy selections(&r.c, &WaveformController::selectionChanged);

    // No lanes before, none after: no report.
    r.c.dragMarquee(82, 90, 1, 2, Strip::loops);
    EXPECT_TRUE(r.c.isViewportLive());
    EXPECT_EQ(r.monitors->installed(), 1);
    r.c.dragMarquee(82, 95, 1, 3, Strip::loops);
    EXPECT_EQ(r.monitors->installed(), 1) << "one monitor per marquee";
    EXPECT_TRUE(r.c.markedLanesToDraw().empty());
    r.monitors->release();
    // The two drag steps changed the live marquee but wrote no selection; the release writes start
    // and end once each.
    EXPECT_EQ(changes(selections, Strip::loops), 2) << "one write per changed end";
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(r.c.isViewportLive());
    EXPECT_EQ(r.monitors->installed(), 0);
    r.c.endMarqueeDrag(); // the strip's own end comes second and finds nothing

    // Marking lanes reports once with the new set.
    r.c.dragMarquee(150, 180, 1, 2, Strip::waveform);
    EXPECT_EQ(r.c.markedLanesToDraw(), std::set<Uuid>{lanes[1]});
    // Here the strip's own end comes before the monitor's release, the reverse of the first drag,
    // and the report still comes once.
    r.c.endMarqueeDrag();
    r.monitors->release();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::set<Uuid>{lanes[1]});
    // None marked while some were: reported once, empty.
    r.c.dragMarquee(82, 90, 1, 2, Strip::loops);
    r.c.endMarqueeDrag();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[1].empty());
}

TEST(WaveformMarquee, StripFramesKeepTheNewerOne)
{
    Rig r;
    const QRectF old(0, 100, 800, 20);
    const QRectF moved(0, 140, 800, 20);
    r.c.setStripFrame(Strip::notes, old);
    r.c.setStripFrame(Strip::notes, moved); // the rebuilt view appeared first
    // A view passes the frame it recorded, and the entry is removed only on a match, so an old
    // view going away late cannot erase its replacement's frame.
    r.c.clearStripFrame(Strip::notes, old);
    EXPECT_EQ(r.c.stripFrame(Strip::notes), moved);
    r.c.clearStripFrame(Strip::notes, moved);
    EXPECT_FALSE(r.c.stripFrame(Strip::notes));
}

TEST(WaveformBarDrag, CommitsTheLastBarOnce)
{
    Rig r;
    const Uuid track = Uuid::random();
    const Uuid loop = Uuid::random();
    using Kind = WaveformController::LiveBar::Kind;
    std::vector<WaveformController::LiveBar> commits;
    // Starts true so that the check below fails unless the commit ran and found the live bar
    // already gone.
    bool rangeDuringCommit = true;
    const auto commit = [&](const WaveformController::LiveBar& bar) {
        commits.push_back(bar);
        rangeDuringCommit = r.c.liveBarRange(Kind::loop, track, loop).has_value();
    };
    // While a bar is live its two edges are the guides; the note drag's 9 shows again once the bar
    // ends.
    r.c.setNoteDragSeconds(9);
    r.c.dragBar({Kind::loop, track, loop, 1, 2}, commit);
    r.c.dragBar({Kind::loop, track, loop, 1.5, 2.5}, commit);
    EXPECT_EQ(r.c.liveBarRange(Kind::loop, track, loop), (WaveformController::Range{1.5, 2.5}));
    EXPECT_FALSE(r.c.liveBarRange(Kind::section, track, loop));
    EXPECT_EQ(r.c.dragGuideSeconds(), (std::vector<double>{1.5, 2.5}));
    r.monitors->release();
    r.c.endBarDrag();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].start, 1.5);
    EXPECT_FALSE(rangeDuringCommit);
    EXPECT_EQ(r.c.dragGuideSeconds(), (std::vector<double>{9}));

    // Without a live bar an end only removes the monitor: a running pinch stays.
    r.c.setViewWidth(800);
    r.c.zoomLive(2, 0.5, 400);
    r.c.endBarDrag();
    EXPECT_TRUE(r.c.isViewportLive());
}

TEST(WaveformBarDrag, LaneGeometryAndFade)
{
    Rig r;
    Lane lane;
    const Uuid track = Uuid::random();
    // The geometry names a track and a lane, then gives the offset of 2 first and the trim end of
    // 0.25 last. effectiveLane lays these over the lane for that track; another track id gets the
    // lane's own offset.
    r.c.dragLaneGeometry({track, lane.id, 2, 0.5, 0.25});
    EXPECT_TRUE(r.c.isViewportLive());
    const Lane shown = r.c.effectiveLane(lane, track);
    EXPECT_EQ(shown.offsetSeconds, 2);
    EXPECT_EQ(shown.trimEndSeconds, 0.25);
    EXPECT_EQ(r.c.effectiveLane(lane, Uuid::random()).offsetSeconds, lane.offsetSeconds);
    r.timers->advance(1);
    EXPECT_TRUE(r.c.isViewportLive()) << "no timer ends a lane drag";
    // A lane drag is ended in two steps: the live geometry is cleared, then the gesture is ended,
    // and after that the live flag is down.
    r.c.liveLaneGeometry.reset();
    r.c.endViewportGesture();
    EXPECT_FALSE(r.c.isViewportLive());
}
