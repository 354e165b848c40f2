// LTC output follows the samples it renders: over a long run with cycles of every size, late
// ticks, server stalls and a wall clock running at another rate, libltc reads every frame, one
// after the other, each where the sample count puts it.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include <ltc.h>

#include "Audio/Timecode/Ltc/LtcOutputEngine.h"

namespace brevant {
namespace {

double wallNow = 0;
double wallClock()
{
    return wallNow;
}

struct Reading {
    double host = 0;
    double position = 0;
};

TEST(LtcSampleClock, EveryFrameReadableInOrderOverALongRunOfVariedCycles)
{
    constexpr double rate = 48000;
    constexpr double samplesPerFrame = rate / 25;
    // What the machine does to us, all deterministic: cycles of many sizes, a wall clock 0.08 %
    // fast against the samples, ticks that read a position up to 120 ms before they are sent, and
    // a stall of the server every 7 s that renders nothing for up to 90 ms.
    const std::vector<int> sizes = {64, 256, 1024, 37, 2048, 128, 512, 4096, 96, 300, 1, 1500};
    const std::vector<double> tickDelays = {0, 0.005, 0.04, 0.12, 0.002, 0.07};
    const std::vector<double> stalls = {0.016, 0.09, 0.045};
    constexpr double wallPerSample = 1.0008 / rate;
    constexpr double seconds = 300;

    LtcRenderSource source(rate, &wallClock);
    LtcTransport transport;
    transport.enabled = true;
    transport.running = true;
    transport.baseTime = 3600;
    wallNow = 50;
    transport.baseClock = wallNow;
    transport.locates = 1;
    source.publish(transport);

    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(seconds * rate) + 8192);
    std::vector<float> plane(4096);
    std::deque<Reading> readings; // the audio engine's, one per cycle
    double position = 3600; // the audio's position at the next cycle's start
    double nextTick = wallNow + 1.0 / 30;
    double nextStall = wallNow + 7;
    std::size_t cycle = 0;
    std::size_t tick = 0;
    std::size_t stall = 0;
    while (static_cast<double>(out.size()) < seconds * rate) {
        if (wallNow >= nextStall) {
            // Neither the audio nor we render while the server stalls; the wall clock goes on.
            wallNow += stalls[stall++ % stalls.size()];
            nextStall += 7;
        }
        const int frames = sizes[cycle++ % sizes.size()];
        readings.push_back({wallNow + 0.0002, position});
        if (readings.size() > 4000)
            readings.pop_front();
        float* planes[] = {plane.data()};
        const double renderAt = wallNow;
        wallNow += 0.0004; // we run after the audio engine in the cycle
        source.render(planes, 1, frames, 0);
        wallNow = renderAt + frames * wallPerSample;
        out.insert(out.end(), plane.begin(), plane.begin() + frames);
        position += frames / rate;
        while (wallNow >= nextTick) {
            // The main thread sends the latest position it read, taken `delay` before the tick.
            const double delay = tickDelays[tick++ % tickDelays.size()];
            const Reading* latest = nullptr;
            for (const Reading& r : readings)
                if (r.host <= nextTick - delay)
                    latest = &r;
            if (latest != nullptr) {
                transport.baseTime = latest->position;
                transport.baseClock = latest->host;
                transport.cap = std::numeric_limits<double>::max();
                source.publish(transport);
            }
            nextTick += 1.0 / 30;
        }
    }

    LTCDecoder* decoder = ltc_decoder_create(static_cast<int>(samplesPerFrame), 64);
    std::vector<LTCFrameExt> frames;
    for (std::size_t pos = 0; pos < out.size(); pos += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, out.size() - pos);
        ltc_decoder_write_float(decoder, out.data() + pos, n, static_cast<ltc_off_t>(pos));
        LTCFrameExt frame;
        while (ltc_decoder_read(decoder, &frame))
            frames.push_back(frame);
    }
    ltc_decoder_free(decoder);

    const auto total = static_cast<std::int64_t>(out.size() / samplesPerFrame);
    ASSERT_GE(static_cast<std::int64_t>(frames.size()), total - 2) << "frames libltc could not read";
    const TimecodeRate fps25(TimecodeRate::fps25);
    const auto frameOf = [&](const LTCFrameExt& f) {
        SMPTETimecode time{};
        ltc_frame_to_time(&time, const_cast<LTCFrame*>(&f.ltc), 0);
        return static_cast<std::int64_t>(
            std::llround(fps25.seconds(time.hours, time.mins, time.secs, time.frame) * 25));
    };
    const std::int64_t first = frameOf(frames.front());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frameOf(frames[i]), first + static_cast<std::int64_t>(i)) << "frame " << i << " of " << frames.size();
        // Where the samples put it: no drift, no jump, over the whole run.
        ASSERT_NEAR(static_cast<double>(frames[i].off_start) - static_cast<double>(frames[0].off_start),
                    static_cast<double>(i) * samplesPerFrame, samplesPerFrame / 80)
            << "frame " << i;
    }
}

} // namespace
} // namespace brevant
