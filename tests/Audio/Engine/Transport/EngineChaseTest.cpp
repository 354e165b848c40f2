/*
 * Pins down which pending requests a chase holds and when it lets go of them: a start position, a
 * park position and a link pre-roll, each optional. withPending builds an EngineChase with chosen
 * modes and requests, and the tests then leave a mode, load or drop, and read what is left. The
 * last test covers a separate matter, the wait of a follow drain, which depends only on the times
 * passed in.
 */
#include <gtest/gtest.h>

#include "Audio/Engine/Transport/EngineChase.h"

namespace brevant {
namespace {

struct Pending {
    std::optional<double> start;
    std::optional<double> park;
    std::optional<double> linkPreRoll;
};

EngineChase withPending(bool chasing, bool following, const Pending& pending)
{
    EngineChase chase;
    chase.setChasing(chasing);
    chase.setFollowingLink(following);
    chase.setStartPosition(pending.start);
    chase.setParkPosition(pending.park);
    chase.setLinkPreRollRemaining(pending.linkPreRoll);
    return chase;
}

TEST(EngineChase, LeavingAModeForgetsOnlyWhatThatModeAskedFor)
{
    const Pending pending{1.0, 2.0, 0.5};
    struct Case {
        const char* name;
        bool chasing;
        bool following;
        void (*leave)(EngineChase&);
        bool keepsPositions;
        bool keepsLinkPreRoll;
    };
    // Leaving the chase drops both positions and spares the link pre-roll. Leaving the link drops
    // the pre-roll, and takes the positions along only when no chase is left to use them.
    const Case cases[] = {
        {"chase left", true, false, [](EngineChase& c) { c.setChasing(false); }, false, true},
        {"link left", false, true, [](EngineChase& c) { c.setFollowingLink(false); }, false, false},
        {"link left while chasing", true, true, [](EngineChase& c) { c.setFollowingLink(false); }, true, false},
        {"chase kept", true, false, [](EngineChase& c) { c.setChasing(true); }, true, true},
        {"link never followed", false, false, [](EngineChase& c) { c.setFollowingLink(false); }, true, true},
    };
    for (const auto& c : cases) {
        auto chase = withPending(c.chasing, c.following, pending);
        c.leave(chase);
        EXPECT_EQ(chase.startPosition().has_value(), c.keepsPositions) << c.name;
        EXPECT_EQ(chase.parkPosition().has_value(), c.keepsPositions) << c.name;
        EXPECT_EQ(chase.linkPreRollRemaining().has_value(), c.keepsLinkPreRoll) << c.name;
    }
    // Setting a mode to the value it already has reports false and, as the last two cases show,
    // clears nothing.
    EXPECT_FALSE(EngineChase().setChasing(false));
}

TEST(EngineChase, ALoadTakesTheStartBeforeTheParkAndLeavesNothingPending)
{
    auto both = withPending(true, false, {1.0, 2.0, std::nullopt});
    const auto first = both.takeOnLoad();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->position, 1.0);
    EXPECT_TRUE(first->start);
    // Taking the start at 1.0 also cleared the park at 2.0; otherwise this second load would park
    // the cue.
    EXPECT_FALSE(both.takeOnLoad());

    auto park = withPending(true, false, {std::nullopt, 2.0, std::nullopt});
    const auto parked = park.takeOnLoad();
    ASSERT_TRUE(parked);
    EXPECT_EQ(parked->position, 2.0);
    EXPECT_FALSE(parked->start);

    auto failed = withPending(false, true, {1.0, 2.0, 0.5});
    // All three requests go at once, the link pre-roll as well as the positions.
    failed.dropPending();
    EXPECT_FALSE(failed.takeOnLoad());
    EXPECT_FALSE(failed.takeLinkPreRoll());
}

TEST(EngineChase, AFollowDrainWaitsItsDelayFromTheFirstDrainedTick)
{
    EngineChase chase;
    EXPECT_FALSE(chase.followDrainWaited(10.0, 0.5));
    EXPECT_FALSE(chase.followDrainWaited(10.25, 0.5));
    // The wait counts from the first call at 10.0, and a wait of exactly the delay is over: 10.5 -
    // 10.0 = 0.5.
    EXPECT_TRUE(chase.followDrainWaited(10.5, 0.5));
    // The wait starts afresh after it ran out, and after the main's next title came.
    EXPECT_FALSE(chase.followDrainWaited(11.0, 0.5));
    chase.endFollowDrain();
    EXPECT_FALSE(chase.followDrainWaited(11.25, 0.5));
    // endFollowDrain dropped the wait begun at 11.0, so this one counts from 11.25.
    EXPECT_TRUE(chase.followDrainWaited(11.75, 0.5));
}

} // namespace
} // namespace brevant
