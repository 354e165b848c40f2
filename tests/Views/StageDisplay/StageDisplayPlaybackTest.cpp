/*
 * Checks when the stage display repaints during playback and how it draws a jump that is still
 * waiting. Both tests start from a PlayingCue, whose rig holds the state, engine and stage
 * settings; play() starts the sound and a view is made from the same rig. Frame values and
 * pictures are taken for a date that the test passes in, so a later moment can be examined without
 * waiting for it.
 */
#include <QCoreApplication>
#include <QScreen>

#include "App/StageDisplay/StagePanelValues.h"

#include "Audio/Engine/EngineTestSupport.h"
#include "StageViewRig.h"
#include "Views/Theme/Theme.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using testing::litBounds;
using testing::pixelsNear;
using testing::renderView;
using testing::StageViewRig;
using P = StagePanel;

class StageDisplayPlaybackTest : public KitTest {};

Section section(const std::string& name, double at)
{
    Section s;
    s.name = name;
    s.timeSeconds = at;
    return s;
}

// A cue of 60 s at 120 BPM (2 s bars) with three sections, loaded and playing from 10 s.
struct PlayingCue {
    StageViewRig rig;
    testing::Media media;

    PlayingCue()
    {
        Track cue = testing::cueWith({media.constant("a.wav", 60, 0.5f, 48000, 1)}, 60);
        cue.name = "Song";
        cue.duration = 60;
        cue.endSeconds = 60;
        cue.beatgridEnabled = true;
        cue.bpm = 120;
        // From 10 s the cue is in Intro and Verse follows, so Chorus can come next only through a
        // jump.
        cue.sections = {section("Intro", 0), section("Verse", 20), section("Chorus", 40)};
        rig.setCues({cue});
        rig.engine().load(rig.state().show().tracks[0]);
        rig.engine().seek(10);
    }
    // Kept out of the constructor so that a test can look at the stopped state first. The advance
    // takes the playhead from 10 s to about 10.1 s.
    void play()
    {
        rig.app.engine.play();
        rig.app.engine.advance(0.1);
    }
};

TEST_F(StageDisplayPlaybackTest, RepaintsFollowFramesOnlyWhilePlaying)
{
    PlayingCue cue;
    auto view = cue.rig.makeView();
    view->resize(600, 400);
    view->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->frameTimer().isActive());

    cue.play();
    ASSERT_TRUE(cue.rig.engine().isPlaying());
    EXPECT_TRUE(view->frameTimer().isActive());
    const double rate = view->screen()->refreshRate() > 1 ? view->screen()->refreshRate() : 60.0;
    // A screen that reports no usable rate counts as 60 Hz: 1000 / 60 is 16.67, rounded to 17 ms.
    EXPECT_EQ(view->frameTimer().interval(), static_cast<int>(std::lround(1000.0 / rate)));
    // Each frame of the timer asks for one paint.
    QCoreApplication::processEvents();
    // Read after pending events have run, so that paints caused by starting playback are not
    // counted as the frame's.
    const int before = view->paintCount();
    // Fires the timer's signal by hand, so the test does not depend on real time. The accessor is
    // const, hence the cast.
    QMetaObject::invokeMethod(const_cast<QTimer*>(&view->frameTimer()), "timeout");
    QCoreApplication::processEvents();
    EXPECT_EQ(view->paintCount(), before + 1);

    // The countdown follows the frame date between ticks.
    const auto frame =
        StageValues::readFrame(cue.rig.state().selection().selectedTrack(), cue.rig.engine(), cue.rig.now() + 0.5);
    ASSERT_TRUE(frame.countdown.remaining);
    // The cue ends at 60 s, so a playhead of 10.6 would leave 49.4. Both values come from one
    // frame and must agree almost exactly.
    EXPECT_NEAR(*frame.countdown.remaining, 60 - frame.playhead, 1e-9);
    EXPECT_GT(frame.playhead, 10.05);

    cue.rig.engine().stop();
    EXPECT_FALSE(view->frameTimer().isActive());
    QCoreApplication::processEvents();
    const int stopped = view->paintCount();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->paintCount(), stopped); // nothing repaints without a change
    // An announced change still repaints.
    cue.rig.stage.binding(P::note).member(&StagePanelConfig::isOn).set(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->paintCount(), stopped + 1);
}

TEST_F(StageDisplayPlaybackTest, PendingJumpLineBlinks)
{
    PlayingCue cue;
    auto& settings = cue.rig.stage;
    auto list = settings.panels();
    // With the section panel alone switched on, marker-coloured pixels in the pictures cannot come
    // from another panel.
    for (auto& c : list)
        c.isOn = c.panel == P::section;
    settings.setPanels(list);
    cue.play();
    // At 120 BPM a bar lasts 2 s; with bars counted from 0, a jump asked for at 10.1 s waits until
    // 12 s. It is therefore still pending while the rest of the test reads it.
    ASSERT_TRUE(cue.rig.engine().jump(40, JumpQuantize::bar));

    const auto* track = cue.rig.state().selection().selectedTrack();
    EXPECT_EQ(StageValues::jumpTarget(track, true, cue.rig.engine()), 40.0);
    const auto readout = StageSectionReadout::make(track, 10.1, true, 40.0);
    EXPECT_EQ(readout.next, "Chorus");
    EXPECT_TRUE(readout.nextIsJump);

    auto view = cue.rig.makeView();
    // A frame date in an even fifth of a second, and one a fifth later.
    double fifth = std::floor(cue.rig.now() * 5);
    if (std::fmod(fifth, 2.0) != 0)
        fifth += 1;
    // Example: at 3.5 s the fifth is 17, raised to 18, which gives 3.65 for the even date and 3.85
    // for the odd one. The extra 0.05 keeps both away from the edge of a fifth, where rounding
    // could tip them over.
    const double even = fifth / 5 + 0.05;
    const double odd = even + 0.2;
    const QSize size(900, 560);
    const auto bright = renderView(*view, size, even);
    const auto dim = renderView(*view, size, odd);
    const QRect all(QPoint(0, 0), size);
    EXPECT_GT(testing::pixelsNear(bright, all, Color::marker(), 30), 100);
    EXPECT_EQ(testing::pixelsNear(dim, all, Color::marker(), 30), 0);
    // The dim phase draws the marker at a quarter of its opacity over black. Looking for that
    // mixed colour shows that the line is still there and has not just vanished, which the zero
    // count above would also allow.
    EXPECT_GT(testing::pixelsNear(dim, all, composited(withOpacity(Color::marker(), 0.25), Qt::black), 12), 100);
}

} // namespace
} // namespace brevant
