// GO while the stop fade runs, on a real application state and engine (offline device).
#include <gtest/gtest.h>

#include "App/AppState/ShowSelection.h"
#include "App/ShowControl/ShowControlTestSupport.h"

namespace brevant {
namespace {

using testing::ShowRig;

// The stop fade stops the cue; GO while it runs plays the cue on from where it is, at its own
// level, as GO would once it stood there. A second GO then only acts on what plays.
TEST(CueCommands, GoDuringTheStopFadePlaysTheCueOnAtItsLevel)
{
    ShowRig r;
    const auto ids = r.addCues({"A"});
    r.playCue(ids[0]);
    r.rig().advance(1.0);
    r.engine().fadeOutAndStop(4, nullptr);
    r.rig().advance(1.0);
    ASSERT_TRUE(r.engine().isEscFading());
    const double faded = r.engine().currentTime();
    EXPECT_LT(r.rig().captured(0).back(), 0.45f) << "the fade has begun";

    ShowCommands::go(r.state(), r.engine(), r.waveform);
    EXPECT_FALSE(r.engine().isEscFading());
    // Longer than what was left of the fade.
    r.rig().advance(4.0);
    ASSERT_TRUE(r.engine().isPlaying());
    EXPECT_EQ(r.engine().currentCueID(), ids[0]);
    EXPECT_NEAR(r.engine().currentTime(), faded + 4.0, 0.1) << "on from where it faded, not from its start";
    EXPECT_NEAR(r.rig().captured(0).back(), 0.5f, 0.02f) << "at the cue's own level";

    ShowCommands::go(r.state(), r.engine(), r.waveform);
    r.rig().advance(0.5);
    EXPECT_TRUE(r.engine().isPlaying());
    EXPECT_NEAR(r.engine().currentTime(), faded + 4.5, 0.1);
}

} // namespace
} // namespace brevant
