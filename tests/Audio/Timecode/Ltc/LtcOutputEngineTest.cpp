/*
 * Drives LtcRenderSource through small render calls on a hand-moved clock and checks where its
 * encoder stands afterwards. RenderRig holds the source, the transport to publish and the output
 * buffer; a test changes the transport, publishes it, then renders. The clock moves inside
 * render(), so expected positions are counts of 64-sample calls. The last test feeds the rendered
 * samples to LtcDecoder to see that they carry consecutive timecode.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Timecode/Ltc/LtcDecoder.h"
#include "Audio/Timecode/Ltc/LtcOutputEngine.h"
#include "Platform/Audio/AllocationCounter.h"

namespace brevant {
namespace {

using R = TimecodeRate;

// Shared by all rigs and set back to 1000 by each constructor, so two rigs alive at once would
// disturb each other; the cases below keep theirs in separate scopes.
double fakeNow = 0;
double fakeClock()
{
    return fakeNow;
}

// Render calls of 64 frames at 48 kHz on a clock that advances with the audio.
struct RenderRig {
    static constexpr int frames = 64;
    static constexpr double rate = 48000;
    LtcRenderSource source{rate, &fakeClock};
    LtcTransport transport;
    // Starts at 1 rather than 0, so silent() holds only if render() really wrote zeros.
    std::vector<float> plane = std::vector<float>(frames, 1.0f);

    RenderRig()
    {
        fakeNow = 1000;
        transport.enabled = true;
    }
    void locate(double seconds)
    {
        transport.running = true;
        transport.baseTime = seconds;
        transport.baseClock = fakeNow;
        transport.cap = std::numeric_limits<double>::max();
        // The new count is what sets a locate apart from tick(), which publishes a base time under
        // the old count.
        ++transport.locates;
        source.publish(transport);
    }
    void tick(double seconds, double cap)
    {
        transport.baseTime = seconds;
        transport.baseClock = fakeNow;
        transport.cap = cap;
        source.publish(transport);
    }
    // One render call; returns the encoder's position after it.
    double render()
    {
        float* planes[] = {plane.data()};
        source.render(planes, 1, frames, 0);
        // The clock moves after the call, so the source sees the time at which the block begins.
        fakeNow += frames / rate;
        return source.encoder() ? source.encoder()->currentSeconds() : -1;
    }
    bool silent() const
    {
        return std::all_of(plane.begin(), plane.end(), [](float s) { return s == 0.0f; });
    }
};

TEST(LtcRenderSource, FollowsTheTransportWithinAFrame)
{
    const double frame = 0.04;
    // 0.04 s over 160 half cells is 0.25 ms, or 12 samples at 48 kHz.
    const double halfBit = frame / 160; // the encoder reports its position in half bit cells
    {
        SCOPED_TRACE("stopped or switched off: silence at once; a new locate resumes there");
        RenderRig rig;
        rig.locate(3600);
        EXPECT_NEAR(rig.render(), 3600 + 64 / 48000.0, halfBit);
        EXPECT_FALSE(rig.silent());
        rig.transport.running = false;
        rig.source.publish(rig.transport);
        rig.render();
        EXPECT_TRUE(rig.silent());
        rig.locate(7200);
        EXPECT_NEAR(rig.render(), 7200 + 64 / 48000.0, halfBit);
        rig.transport.enabled = false;
        rig.source.publish(rig.transport);
        rig.render();
        EXPECT_TRUE(rig.silent());
    }
    {
        SCOPED_TRACE("a cap of 12.0 at 11.9: the output never runs on past it");
        RenderRig rig;
        rig.locate(11.9);
        rig.tick(11.9, 12.0);
        double highest = 0;
        for (int i = 0; i < 300; ++i) // 0.4 s without ticks
            highest = std::max(highest, rig.render());
        // Uncapped, the 300 calls would reach 12.3; one frame and one call past the cap are
        // allowed.
        EXPECT_LE(highest, 12.0 + frame + 64 / 48000.0);
        EXPECT_GE(highest, 12.0);
    }
    {
        SCOPED_TRACE("half a frame of jitter between ticks never relocates");
        RenderRig rig;
        rig.locate(100);
        rig.render();
        for (int i = 0; i < 200; ++i) {
            // On every 25th call a tick reads 20 ms ahead of or behind the true position, in turn.
            if (i % 25 == 0)
                rig.tick(100 + (i + 1) * 64 / 48000.0 + (i % 50 == 0 ? 0.5 : -0.5) * frame, 1e9);
            // Running on undisturbed: exactly where 64 samples a call lead.
            EXPECT_NEAR(rig.render(), 100 + (i + 2) * 64 / 48000.0, halfBit) << "call " << i;
        }
    }
    {
        SCOPED_TRACE("a tick 5 s back below the cap: placed there on the third call off target");
        RenderRig rig;
        rig.locate(100);
        rig.render();
        rig.tick(95, 1e9);
        EXPECT_GT(rig.render(), 100);
        EXPECT_GT(rig.render(), 100);
        // The tick was taken two calls ago, so the target is 95 plus two calls, and this call adds
        // its own 64 samples.
        EXPECT_NEAR(rig.render(), 95 + 2 * 64 / 48000.0 + 64 / 48000.0, 1e-3);
    }
    {
        SCOPED_TRACE("a tick back behind the cap: placed at once when the encoder ran past it");
        RenderRig rig;
        rig.locate(100);
        rig.render();
        rig.tick(95, 96);
        EXPECT_LT(rig.render(), 96.1);
    }
    {
        SCOPED_TRACE("a rate change builds a new encoder at the new rate on the next call");
        RenderRig rig;
        rig.locate(50);
        rig.render();
        rig.transport.rate = R::fps30;
        ++rig.transport.locates;
        rig.source.publish(rig.transport);
        rig.render();
        ASSERT_TRUE(rig.source.encoder());
        EXPECT_EQ(rig.source.encoder()->rate(), R::fps30);
    }
}

TEST(LtcRenderSource, RendersDecodableTimecodeWithoutAllocating)
{
    RenderRig rig;
    rig.locate(3600);
    rig.render(); // the first call builds the encoder in place
    LtcDecoder decoder(48000);
    std::vector<LtcDecoder::Decoded> decoded;
    decoded.reserve(256);
    std::vector<float> all(1500 * 64);
    // The count covers rendering and copying alone: the buffers are sized before it and decoding
    // waits until after.
    testing::AllocationCounter::begin();
    for (int i = 0; i < 1500; ++i) { // 2 s
        rig.render();
        std::copy(rig.plane.begin(), rig.plane.end(), all.begin() + i * 64);
    }
    EXPECT_EQ(testing::AllocationCounter::end(), 0u);
    decoder.feed(all, decoded);
    ASSERT_GT(decoded.size(), 40u);
    for (std::size_t i = 1; i < decoded.size(); ++i)
        EXPECT_NEAR(decoded[i].reading.seconds - decoded[i - 1].reading.seconds, 0.04, 1e-9);
    // The rig's first call is not among the samples, so the start of the first frame is cut; the
    // tolerance takes a first reading from about 3600.04 to 3600.12.
    EXPECT_NEAR(decoded.front().reading.seconds, 3600.08, 0.041);
}

} // namespace
} // namespace brevant
