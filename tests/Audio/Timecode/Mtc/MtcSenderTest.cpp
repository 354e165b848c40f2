#include <gtest/gtest.h>

#include "Audio/Timecode/Mtc/MtcDecoder.h"
#include "Audio/Timecode/Mtc/MtcSender.h"
#include "Audio/Timecode/SenderTestSupport.h"

namespace brevant {
namespace {

using R = TimecodeRate;
using Bytes = std::vector<std::uint8_t>;

struct MtcRig {
    test::SimulatedMidi sim;
    test::ManualQueue* queue = nullptr;
    std::unique_ptr<MtcSender> sender;

    MtcRig()
    {
        auto q = sim.queue();
        queue = q.get();
        sender = std::make_unique<MtcSender>(sim.midi, std::move(q));
    }
    void advance(double seconds) { queue->advanceTo(sim.clock + seconds); }
    std::vector<test::SimulatedMidi::Message> sent() const { return sim.on(sender->source()); }
    // The data bytes of the quarter frames sent, in order.
    Bytes quarterData() const
    {
        Bytes data;
        for (const auto& m : sent())
            if (m.bytes.size() == 2 && m.bytes[0] == 0xF1)
                data.push_back(m.bytes[1]);
        return data;
    }
    // The labels the complete cycles described, read back by our decoder.
    std::vector<double> cycleSeconds() const
    {
        MtcDecoder decoder;
        std::vector<double> seconds;
        for (const auto byte : quarterData())
            if (const auto r = decoder.quarterFrame(byte))
                seconds.push_back(r->seconds);
        return seconds;
    }
};

TEST(MtcSender, LocateSendsAFullFrameThenQuarterFramesAtFourPerFrame)
{
    MtcRig rig;
    rig.sender->locate(3723.16);
    rig.advance(0.0801);
    const auto sent = rig.sent();
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent[0].bytes, (Bytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7}));
    EXPECT_DOUBLE_EQ(sent[0].time, 100.0);
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_NEAR(sent[i].time, 100.0 + 0.01 * double(i), 1e-9) << i;
    // The first cycle describes the target rounded down to even: 01:02:03:03.
    EXPECT_EQ(rig.quarterData(), (Bytes{0x03, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72}));
}

TEST(MtcSender, SteadyPlaybackDescribesTwoMoreFramesEveryCycle)
{
    for (const R rate : R::allCases) {
        MtcRig rig;
        rig.sender->setRate(rate);
        rig.sender->locate(600.0);
        const double frame = 1.0 / rate.framesPerSecond();
        for (int i = 0; i < 30; ++i) {
            rig.advance(1.0 / 30);
            rig.sender->update(600.0 + (rig.sim.clock - 100.0), 1e300);
        }
        const auto seconds = rig.cycleSeconds();
        ASSERT_GE(seconds.size(), 10u) << rate.label();
        for (std::size_t i = 1; i < seconds.size(); ++i)
            EXPECT_NEAR(seconds[i] - seconds[i - 1], 2 * frame, 1e-6) << rate.label();
        const std::int64_t firstFrame = rate.frameNumber(600.0 + frame / 4);
        EXPECT_NEAR(seconds[0], double(firstFrame - firstFrame % 2) / rate.framesPerSecond() + 2 * frame, 1e-6)
            << rate.label();
    }
}

// Between engine ticks the position runs on the queue's monotonic clock: with no tick for two
// seconds the stream carries on from the located position instead of freezing or jumping.
TEST(MtcSender, ExtrapolatesOnTheMonotonicClock)
{
    MtcRig rig;
    rig.sender->locate(10.0);
    rig.advance(2.0);
    const auto seconds = rig.cycleSeconds();
    ASSERT_GE(seconds.size(), 20u);
    for (std::size_t i = 1; i < seconds.size(); ++i)
        EXPECT_NEAR(seconds[i] - seconds[i - 1], 0.08, 1e-9);
    EXPECT_NEAR(seconds.back(), 12.0, 0.081);
}

TEST(MtcSender, StopsAtTheCapAndKeepsSending)
{
    MtcRig rig;
    rig.sender->locate(39.0);
    rig.sender->update(39.0, 40.0); // cap at frame 1000
    rig.advance(2.0);
    const auto seconds = rig.cycleSeconds();
    ASSERT_GE(seconds.size(), 20u);
    EXPECT_NEAR(seconds.back(), 40.0 + 0.08, 1e-9);
    EXPECT_NEAR(seconds[seconds.size() - 5], 40.0 + 0.08, 1e-9);
    for (const double s : seconds)
        EXPECT_LE(s, 40.08 + 1e-9);
}

TEST(MtcSender, StopSwitchAndRateChanges)
{
    MtcRig rig;
    rig.sender->locate(5.0);
    rig.advance(0.1);
    rig.sender->stop();
    rig.sim.midi.clearDeliveries();
    rig.sender->update(6.0, 100.0);
    rig.advance(0.5);
    EXPECT_TRUE(rig.sent().empty()); // only a locate starts it again

    rig.sender->setEnabled(false);
    rig.sender->locate(7.0);
    rig.advance(0.5);
    EXPECT_TRUE(rig.sent().empty());
    rig.sender->setEnabled(true); // running: quarter frames again, no full frame
    rig.advance(0.1);
    auto sent = rig.sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().bytes[0], 0xF1);
    EXPECT_EQ(sent.front().bytes[1] & 0x70, 0x00);

    rig.sim.midi.clearDeliveries();
    rig.advance(0.015);
    rig.sender->setRate(R::fps30); // restarts the cycle at piece 0, no full frame
    rig.advance(0.009);
    sent = rig.sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().bytes[0], 0xF1);
    EXPECT_EQ(sent.back().bytes[1] & 0x70, 0x00);
    rig.advance(0.0834 * 2);
    const auto seconds = rig.cycleSeconds();
    ASSERT_FALSE(seconds.empty());
    EXPECT_NEAR(seconds.back() * 30, std::round(seconds.back() * 30), 1e-6);
}

TEST(MtcSender, ReachesTheVirtualSourceAndTheChosenDestinations)
{
    MtcRig rig;
    const auto a = rig.sim.midi.addDestination("Desk");
    const auto b = rig.sim.midi.addDestination("Lights");
    rig.sender->setDestinations({a});
    rig.sender->locate(1.0);
    rig.advance(0.0501);
    EXPECT_EQ(rig.sim.on(a).size(), 6u);
    EXPECT_TRUE(rig.sim.on(b).empty());
    EXPECT_EQ(rig.sent().size(), 6u);

    rig.sim.midi.clearDeliveries();
    rig.sender->setVirtualPortEnabled(false);
    rig.sender->setDestinations({});
    rig.advance(0.05);
    EXPECT_TRUE(rig.sim.midi.deliveries().empty()); // nothing leaves, the timer still runs
    EXPECT_TRUE(rig.queue->armed());
}

} // namespace
} // namespace brevant

namespace brevant {
namespace {

// A queue that wakes late sends what was due at once, each message stamped with its deadline, so
// the stream stays whole; after a long stall it starts a fresh cycle.
TEST(MtcSender, LateWakesKeepTheStreamWhole)
{
    MtcRig rig;
    rig.sender->locate(20.0);
    rig.advance(0.0501);
    rig.sim.clock += 0.03; // the queue stalls for 30 ms
    rig.queue->advanceTo(rig.sim.clock);
    rig.advance(0.2);
    const auto sent = rig.sent();
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_NEAR(sent[i].time, 100.0 + 0.01 * double(i), 1e-9) << i;
    const auto seconds = rig.cycleSeconds();
    ASSERT_GE(seconds.size(), 3u);
    for (std::size_t i = 1; i < seconds.size(); ++i)
        EXPECT_NEAR(seconds[i] - seconds[i - 1], 0.08, 1e-9);

    rig.sim.clock += 1.0; // a long stall: no burst of a second's worth
    const std::size_t before = rig.sent().size();
    rig.queue->advanceTo(rig.sim.clock);
    ASSERT_EQ(rig.sent().size(), before + 1);
    EXPECT_EQ(rig.sent().back().bytes[1] & 0x70, 0x00); // piece 0 of a fresh cycle, sent now
    EXPECT_DOUBLE_EQ(rig.sent().back().time, rig.sim.clock);
}

} // namespace
} // namespace brevant
