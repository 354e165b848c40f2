/*
 * Tests MultitrackView as a whole widget on a real state, controller, store and engine. SetUp
 * builds a cue of three generated files, shows the view and waits for the analysis. A test then
 * edits the show, calls the controller or sends mouse and gesture events, lets timers and events
 * run through settle(), and reads the result from the host's description, the controller or the
 * tile counters. The headers take the left 168 points and the top margin 12, so audio x is widget
 * x less 168.
 */
#include <QNativeGestureEvent>
#include <QPointingDevice>

#include "App/Help/HelplineText.h"
#include "Views/LaneEditor/MultitrackView.h"
#include "Views/Waveform/WaveformTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using testing::WaveformRig;

// The lane editor on the waveform tests' rig (real state, offline engine, store on sox files),
// shown offscreen at 968 x 312: an 800-point audio column and 300 points for the rows.
class MultitrackViewTest : public ::testing::Test {
protected:
    // The view takes references into the rig, so the rig comes first. The closing wait and
    // settle() give tests a view whose peaks are in and whose first draws are done, so counters
    // read afterwards start from a quiet state.
    void SetUp() override
    {
        rig = std::make_unique<WaveformRig>();
        for (int i = 0; i < 3; ++i)
            files.push_back(rig->sine("stem" + std::to_string(i) + ".wav", 20, 0.2 + 0.2 * i));
        cue = rig->addCue(files, 20);
        rig->showCue(cue);
        rig->stack.hide(); // the lanes stand in for the waveform
        view = new MultitrackView({rig->state(), rig->engine(), *rig->playhead, rig->rig.store, *rig->controller,
                                   *rig->clock, rig->rig.timers},
                                  &window);
        view->setGeometry(0, 0, 968, 312);
        view->setTrackID(cue);
        window.resize(968, 312);
        window.show();
        ASSERT_TRUE(rig->analysed(cue));
        settle();
    }
    // The view goes before the rig whose objects it refers to. Deleting it also takes it out of
    // the window, which is a member and is destroyed later.
    void TearDown() override
    {
        delete view;
        rig.reset();
    }
    // Runs the timers that are due without moving their time on, then delivers the posted events.
    // Expectations on the view after a change hold only once this has run.
    void settle()
    {
        rig->rig.timers->advance(0);
        QCoreApplication::processEvents();
    }
    // Changes a copy of the show and hands it back through the rig's edit(), so the view learns of
    // it as a change of state.
    void setTrack(const std::function<void(Track&)>& change)
    {
        Show show = rig->state().show();
        show.tracks.update(cue, change);
        rig->rig.edit(show);
        settle();
    }
    const TileCache& tiles() const { return view->host().tiles(); }
    // Draws are counted in int, so the pool size is converted once here for the comparisons.
    int pool() const { return static_cast<int>(tiles().poolSize()); }

    testing::WidgetApplication app;
    std::unique_ptr<WaveformRig> rig;
    std::vector<std::filesystem::path> files;
    Uuid cue;
    QWidget window;
    MultitrackView* view = nullptr;
};

TEST_F(MultitrackViewTest, RowsAndDescriptionFollowTheCue)
{
    const LaneStackSpec& spec = view->host().spec();
    ASSERT_EQ(spec.rows.size(), 3u);
    // Three rows share 300 points less two one-point gaps, about 99.33 each.
    EXPECT_DOUBLE_EQ(spec.rowHeight, (300 - 2) / 3.0);
    EXPECT_DOUBLE_EQ(spec.viewWidth, 800);
    EXPECT_TRUE(spec.rows[0].hasPeaks);
    ASSERT_TRUE(rig->controller->laneRowLayout.has_value());
    EXPECT_EQ(rig->controller->laneRowLayout->ids.size(), 3u);
    EXPECT_DOUBLE_EQ(rig->controller->viewWidth(), 800);
    const auto headers = view->headers();
    ASSERT_EQ(headers.size(), 3u);
    // Header geometry is in whole pixels: row 1 starts at 99.33 + 1 = 100.33, so its header is at
    // 100. The 12-point margin is not part of this position.
    EXPECT_EQ(headers[1]->geometry().top(), static_cast<int>(std::lround(spec.rowHeight + 1)));
    EXPECT_EQ(headers[1]->width(), 168);
    EXPECT_EQ(view->audioArea()->geometry(), QRect(168, 0, 800, 312));

    // Ten lanes overflow 300 points in edit mode: hover reports the lane scroll.
    Show show = rig->state().show();
    show.ensureLaneCount(10);
    show.normalizeLanes(); // seven empty lanes more
    rig->rig.edit(show);
    settle();
    ASSERT_EQ(view->host().spec().rows.size(), 10u);
    EXPECT_DOUBLE_EQ(view->host().spec().rowHeight, 42);
    QTest::mouseMove(view, QPoint(400, 100));
    EXPECT_TRUE(rig->controller->isHovering);
    EXPECT_TRUE(rig->controller->laneScrollActive);
    // Ten rows at the minimum of 42 with nine gaps take 429 points, 129 more than the 300 there
    // are.
    EXPECT_DOUBLE_EQ(rig->controller->laneMaxScrollY, 129);
    rig->controller->scrollLanes(-50, 1);
    settle();
    EXPECT_EQ(view->headers()[2]->geometry().top(), 2 * 43 - 50) << "rows move up by the lane scroll";
}

TEST_F(MultitrackViewTest, HintsComeFromTheMarginAboveTheAudioElseTheStandingHint)
{
    WaveformDisplay::MarginHandlers margins;
    std::vector<double> cursorAt;
    // The detail echoes the x it was given, which lets the test see the coordinates the view
    // passes on: widget x 400 arrives as 400 - 168 = 232.
    margins.hintAbove = [](double x) -> std::optional<WaveformHint> {
        return WaveformHint{QStringLiteral("Loop"), QString::number(x), {}, {}, false};
    };
    margins.resizeCursorAbove = [&](double x) { cursorAt.push_back(x); };
    view->setMarginHandlers(margins);
    const QString standing = HelplineText::multitrack().title;
    EXPECT_EQ(view->hintAt({400, 6})->title, QStringLiteral("Loop"));
    EXPECT_EQ(view->hintAt({400, 6})->detail, QStringLiteral("232"));
    EXPECT_EQ(view->hintAt({100, 6})->title, standing) << "over the headers";
    EXPECT_EQ(view->hintAt({400, 60})->title, standing);
    // The same height as the next move, but over the headers, so only x decides whether the
    // handler is called.
    QTest::mouseMove(view, QPoint(100, 6));
    EXPECT_TRUE(cursorAt.empty()) << "no resize cursor over the headers";
    QTest::mouseMove(view, QPoint(300, 6));
    EXPECT_EQ(cursorAt, std::vector<double>{132});
}

TEST_F(MultitrackViewTest, ScrollMovesTilesAndLiveZoomStretchesThem)
{
    // Zoom 10 makes the content 10 * 800 = 8,000 points wide, the number used for the zoom's
    // anchor below.
    rig->controller->setZoom(10, 0, 0);
    settle();
    const int span = tiles().span();
    int drawn = tiles().drawCount();
    // Moving by exactly one span brings in one new slice, while the tiles already drawn are only
    // moved.
    rig->controller->setScrollX(rig->controller->scrollX() + span);
    settle();
    EXPECT_EQ(tiles().drawCount() - drawn, 1) << "one slice entered";
    drawn = tiles().drawCount();
    rig->controller->setScrollX(rig->controller->scrollX() + 3);
    settle();
    EXPECT_LE(tiles().drawCount() - drawn, 1);

    drawn = tiles().drawCount();
    // About the view's middle: the same slices stay wanted, stretched twice as wide.
    rig->controller->zoomLive(20, (rig->controller->scrollX() + 400) / 8000, 400);
    settle();
    // During the gesture the tiles drawn at zoom 10 are stretched by 20 / 10 = 2, with the
    // overview shown as well.
    EXPECT_TRUE(tiles().overviewShown());
    EXPECT_DOUBLE_EQ(tiles().scale(), 2);
    EXPECT_EQ(tiles().drawCount(), drawn) << "a live zoom draws no tile";
    // Ending the gesture commits the zoom: the scale returns to 1 and the slices are drawn at the
    // new width.
    rig->controller->endViewportGesture();
    settle();
    EXPECT_FALSE(tiles().overviewShown());
    EXPECT_DOUBLE_EQ(tiles().scale(), 1);
    EXPECT_GE(tiles().drawCount() - drawn, pool() - 1) << "the committed zoom redraws the tiles";
}

TEST_F(MultitrackViewTest, AChangedLaneRedrawsOnlyItsBand)
{
    // Both counters are read before the edit. Muting one lane must leave whole-tile draws alone
    // and add one band on each tile of the pool.
    int drawn = tiles().drawCount();
    int bands = tiles().bandDrawCount();
    setTrack([](Track& t) { t.lanes[1].muted = true; });
    EXPECT_EQ(tiles().drawCount(), drawn);
    EXPECT_EQ(tiles().bandDrawCount() - bands, pool());

    // A lane dragged live: its row alone, once per frame.
    const Uuid lane = rig->track(cue).lanes[2].id;
    rig->controller->dragLaneGeometry({cue, lane, 1.5, 0, 0});
    settle();
    // Read again after settle(), so the draws caused by starting the drag are not counted with the
    // four frames.
    drawn = tiles().drawCount();
    bands = tiles().bandDrawCount();
    for (int frame = 0; frame < 4; ++frame) {
        // The engine moves on by one frame of 1/60 s and the clock then steps once, which makes
        // one placement pass.
        rig->rig.engine.advance(1.0 / 60);
        rig->clock->step();
    }
    EXPECT_EQ(tiles().drawCount(), drawn);
    EXPECT_EQ(tiles().bandDrawCount() - bands, 4 * pool());
    rig->controller->liveLaneGeometry.reset();
    rig->controller->endViewportGesture();
}

TEST_F(MultitrackViewTest, MarqueeSelectsOneLaneAndDoubleClickCollapsesOnlyOverAudio)
{
    const Track t = rig->track(cue);
    // The view installs this callback on the controller. The test calls it directly, as if a
    // marquee had just been finished: one lane becomes the selected lane, while two leave none
    // selected.
    ASSERT_TRUE(rig->controller->laneMarqueeCommitted);
    rig->controller->laneMarqueeCommitted({t.lanes[1].id});
    EXPECT_EQ(rig->state().selection().selectedLaneID(), t.lanes[1].id);
    rig->controller->laneMarqueeCommitted({t.lanes[0].id, t.lanes[1].id});
    EXPECT_FALSE(rig->state().selection().selectedLaneID().has_value());

    rig->controller->setMultitrackExpanded(true);
    QTest::mouseDClick(view->headers()[0], Qt::LeftButton, {}, QPoint(60, 20));
    // Checked both before and after settle(), so a collapse that was merely put off would be
    // caught too.
    EXPECT_TRUE(rig->controller->multitrackExpanded()) << "a double-click on a header stays";
    settle();
    EXPECT_TRUE(rig->controller->multitrackExpanded()) << "a double-click on a header stays";
    QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(500, 60));
    settle();
    EXPECT_FALSE(rig->controller->multitrackExpanded());

    // Hidden: the view stops reporting its rows.
    view->hide();
    // The controller can outlive the view's time on screen, so hiding must take back both the row
    // layout and the callback.
    EXPECT_FALSE(rig->controller->laneRowLayout.has_value());
    EXPECT_FALSE(rig->controller->laneMarqueeCommitted);
}

TEST_F(MultitrackViewTest, PinchZoomsAroundTheHoveredTime)
{
    // Audio x 200 of 800 in a 20 s cue is 5 s, the time the zoom has to hold in place.
    QTest::mouseMove(view, QPoint(168 + 200, 80));
    const auto pinch = [&](Qt::NativeGestureType type, double value) {
        // The gesture's own position is x 600, away from the mouse at 368. The expectations below
        // hold only if the zoom is anchored at the hovered time, not at the event's position.
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(600, 80), QPointF(600, 80),
                              QPointF(600, 80), value, QPointF());
        QApplication::sendEvent(view, &e);
    };
    const int drawn = tiles().drawCount();
    pinch(Qt::BeginNativeGesture, 0);
    pinch(Qt::ZoomNativeGesture, 1.0);
    ASSERT_TRUE(rig->controller->liveZoom.has_value());
    // A pinch value of 1.0 multiplies the zoom by 1 + 1 = 2. At that zoom 5 s lies at content x
    // 400, so the scroll must be 200 to keep it at audio x 200.
    EXPECT_NEAR(*rig->controller->liveZoom, 2, 1e-9);
    EXPECT_NEAR(rig->controller->effectiveScroll() + 200, 5.0 / 20 * 800 * 2, 1) << "5 s stays under the pointer";
    EXPECT_EQ(tiles().drawCount(), drawn);
    // Tiles are drawn again only now; until the gesture ends the old ones are stretched.
    pinch(Qt::EndNativeGesture, 0);
    EXPECT_DOUBLE_EQ(rig->controller->zoom(), 2);
    EXPECT_GT(tiles().drawCount(), drawn);
}

TEST_F(MultitrackViewTest, MissingFileIsSeenAtTheNextChangeAndItsReturnWithinTwoSeconds)
{
    const auto moved = files[1].string() + ".away";
    std::filesystem::rename(files[1], moved);
    // Renaming the file on disk does not change the show. Editing the cue's name, which has
    // nothing to do with files, is what makes the view look again.
    setTrack([](Track& t) { t.name = "Renamed"; });
    EXPECT_TRUE(view->host().spec().rows[1].fileMissing);
    EXPECT_FALSE(view->host().spec().rows[0].fileMissing);
    // Without a change the files are looked at again every 2 s.
    std::filesystem::rename(moved, files[1]);
    const int bands = tiles().bandDrawCount();
    // One second is too short for the next look, so the row still counts as missing. The further
    // 1.1 s below brings the total to 2.1 s, past the 2 s interval.
    rig->rig.timers->advance(1.0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->host().spec().rows[1].fileMissing);
    rig->rig.timers->advance(1.1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->host().spec().rows[1].fileMissing);
    EXPECT_EQ(tiles().bandDrawCount() - bands, pool()) << "the row draws again";
}

// Spectral colouring on: a lane given another file gets that file's bands, and its row draws again
// with them.
TEST_F(MultitrackViewTest, ANewFileOfALaneGetsItsBandsAndItsRowFollows)
{
    rig->state().setSpectralColoringEnabled(true);
    settle();
    // The store gives null until a file's bands are ready, so this doubles as the test for their
    // arrival.
    const auto banded = [&](const std::filesystem::path& f) { return rig->rig.store.bands(f.string(), 1) != nullptr; };
    ASSERT_TRUE(testing::spinUntil([&] { return std::all_of(files.begin(), files.end(), banded); }));
    settle();
    EXPECT_TRUE(view->host().spec().rows[1].hasBands);

    const auto fresh = rig->sine("fresh.wav", 20, 0.9);
    // As the main window reports the selected cue's files: the store tells of their arrival.
    std::set<std::filesystem::path> shown(files.begin(), files.end());
    // The new file is added to the shown set before the lane switches to it, and the old files
    // stay in.
    shown.insert(fresh);
    rig->rig.store.setShownURLs(shown);
    setTrack([&](Track& t) { t.lanes[1].url = FileUrl::fromPath(fresh.string()); });
    // Taken after setTrack() has settled, so the redraw for the changed file itself is not
    // counted, only what follows.
    const int bands = tiles().bandDrawCount();
    ASSERT_TRUE(testing::spinUntil([&] { return banded(fresh); })) << "the view asked for the new file's bands";
    settle();
    EXPECT_TRUE(view->host().spec().rows[1].hasBands);
    // At least one band per tile, not exactly one, because the row may be drawn more than once
    // while the new file's data comes in.
    EXPECT_GE(tiles().bandDrawCount() - bands, pool()) << "its row drew again";
}

} // namespace
} // namespace brevant
