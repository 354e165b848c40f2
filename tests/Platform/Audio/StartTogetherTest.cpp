// The lanes of one start on a hand-driven output, with readers that work only when told: a start
// asked for by a thread held up between its lanes, or with a lane whose audio comes late, still
// sounds with every lane from its first sample at one engine sample.
#include <gtest/gtest.h>

#include <algorithm>

#include "GraphTestSupport.h"
#include "Platform/Audio/PlayerCore.h"

namespace brevant {
namespace {

constexpr double kRate = 48000;
constexpr int kCycle = 128;
constexpr int kLanes = 4;
constexpr std::int64_t kFrames = 256;

// Lane k plays the ramp (i + 1) x 2^k: the mix tells which lanes sounded from which sample.
std::shared_ptr<const PcmBuffer> laneAudio(int lane)
{
    return testing::makeBuffer(kRate, 1, kFrames,
                               [lane](std::int64_t i, int) { return static_cast<float>((i + 1) * (1 << lane)); });
}

struct Rig {
    explicit Rig(int lateLanes)
    {
        for (int lane = 0; lane < kLanes; ++lane) {
            auto player = std::make_shared<PlayerNode>(lane < kLanes - lateLanes ? early : late);
            graph.engine.attach(player);
            graph.engine.connect(*player, graph.engine.mainMixer(), lane, AudioFormat{kRate, 1});
            player->scheduleBuffer(laneAudio(lane), std::nullopt);
            players.push_back(std::move(player));
        }
        graph.output->pump(kCycle);
    }

    // Where every lane sounded from its first sample together, or why not.
    ::testing::AssertionResult soundsTogetherFrom(std::int64_t at) const
    {
        const auto& out = graph.output->captured[0];
        if (static_cast<std::int64_t>(out.size()) < at + kFrames + kCycle)
            return ::testing::AssertionFailure() << "not rendered far enough";
        const float all = (1 << kLanes) - 1;
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(out.size()); ++i) {
            const float expected = i >= at && i < at + kFrames ? static_cast<float>(i - at + 1) * all : 0.0f;
            if (out[static_cast<std::size_t>(i)] != expected)
                return ::testing::AssertionFailure()
                       << "engine sample " << i << " is " << out[static_cast<std::size_t>(i)] << ", not " << expected
                       << " (a start at " << at << ")";
        }
        for (const auto& player : players)
            if (player->underrunCount() != 0 || player->lateFrameCount() != 0)
                return ::testing::AssertionFailure() << "a lane lost " << player->lateFrameCount() << " frames";
        return ::testing::AssertionSuccess();
    }

    player::Reader early{0};
    player::Reader late{0};
    testing::SimpleGraph graph{kRate, 1};
    std::vector<std::shared_ptr<PlayerNode>> players;
};

// GO asks each lane to play in turn. A thread kept from running between two lanes (a busy
// machine) must not let the first lanes start alone: the others would join late, attack lost.
TEST(StartTogether, LanesAskedForAcrossTheirStartTimeStillStartTogether)
{
    struct Case {
        const char* name;
        int cyclesHeldUp; // cycles rendered between the first half of the plays and the rest
    };
    for (const Case c : {Case{"no delay", 0}, Case{"past the start", 6}, Case{"far past the start", 100}}) {
        Rig rig(0);
        rig.early.serviceAll();
        const std::int64_t start = rig.graph.output->sampleTime() + 3 * kCycle + 37;
        {
            const PlayerNode::StartBatch together;
            for (int lane = 0; lane < kLanes / 2; ++lane)
                rig.players[static_cast<std::size_t>(lane)]->play(AudioTime::atSample(start, kRate));
            for (int i = 0; i < c.cyclesHeldUp; ++i)
                rig.graph.output->pump(kCycle);
            for (int lane = kLanes / 2; lane < kLanes; ++lane)
                rig.players[static_cast<std::size_t>(lane)]->play(AudioTime::atSample(start, kRate));
        }
        // Asked for after its time (but well within the longest hold), the start sounds from the
        // next cycle with its attack.
        const std::int64_t next = rig.graph.output->sampleTime();
        const std::int64_t heard = std::max(start, next);
        while (rig.graph.output->sampleTime() < heard + kFrames + 2 * kCycle)
            rig.graph.output->pump(kCycle);
        EXPECT_TRUE(rig.soundsTogetherFrom(heard)) << c.name;
    }
}

// A lane whose reader has not made its first audio when the start comes due holds every lane of
// the start until it has, also far longer than a few cycles.
TEST(StartTogether, ALateLaneHoldsTheWholeStart)
{
    for (const int lateCycles : {0, 1, 20, 90}) {
        Rig rig(1);
        rig.early.serviceAll();
        const std::int64_t start = rig.graph.output->sampleTime() + 3 * kCycle + 37;
        {
            const PlayerNode::StartBatch together;
            for (const auto& player : rig.players)
                player->play(AudioTime::atSample(start, kRate));
        }
        const std::int64_t due = start / kCycle * kCycle; // the cycle the start falls in
        while (rig.graph.output->sampleTime() < due + lateCycles * kCycle)
            rig.graph.output->pump(kCycle);
        rig.late.serviceAll();
        const std::int64_t heard = lateCycles == 0 ? start : rig.graph.output->sampleTime();
        while (rig.graph.output->sampleTime() < heard + kFrames + 2 * kCycle)
            rig.graph.output->pump(kCycle);
        EXPECT_TRUE(rig.soundsTogetherFrom(heard)) << lateCycles << " cycles late";
    }
}

// Lanes started in step with other engines keep their time: asked for late, or held up by a lane
// whose audio is not read, they lose what is past instead of starting apart from those engines.
TEST(StartTogether, AStartInStepWithOtherEnginesKeepsItsTime)
{
    for (const bool audioLate : {false, true}) {
        SCOPED_TRACE(audioLate ? "a lane's audio not read when the start is due" : "asked for after its time");
        Rig rig(audioLate ? 1 : 0);
        rig.early.serviceAll();
        const std::int64_t asked = rig.graph.output->sampleTime();
        const std::int64_t start = asked + (audioLate ? kCycle + 5 : -37);
        {
            const PlayerNode::StartBatch together;
            for (const auto& player : rig.players)
                player->play(AudioTime::atSample(start, kRate), PlayerNode::Placement::inStep);
        }
        // The late lane's reader works once the cycle the start falls in is rendered.
        const std::int64_t missing = audioLate ? (start / kCycle + 1) * kCycle : 0;
        while (rig.graph.output->sampleTime() < missing)
            rig.graph.output->pump(kCycle);
        rig.late.serviceAll();
        while (rig.graph.output->sampleTime() < start + kFrames + kCycle)
            rig.graph.output->pump(kCycle);
        // From the first cycle after the ask, every sample holds each lane's own frame of that
        // moment; the lane read late is silent only for what it missed.
        const auto& out = rig.graph.output->captured[0];
        for (std::int64_t i = asked; i < start + kFrames + kCycle; ++i) {
            float expected = 0;
            for (int lane = 0; lane < kLanes; ++lane) {
                const std::int64_t frame = i - start;
                if (frame >= 0 && frame < kFrames && !(audioLate && lane == kLanes - 1 && i < missing))
                    expected += static_cast<float>((frame + 1) * (1 << lane));
            }
            ASSERT_EQ(out[static_cast<std::size_t>(i)], expected) << "engine sample " << i;
        }
    }
}

} // namespace
} // namespace brevant
