// MIDI timecode and clock made on the MIDI service's real-time cycle, following the audio's renders
// cycle by cycle: when the audio misses cycles, what it plays later goes out later with it, on
// its exact frame, from the next MIDI cycle on (in the cycle it missed, the MIDI thread cannot
// know yet); messages due in a cycle the MIDI thread missed go out at the start of the next one.
// Simulated server, no JACK.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>

#include "Audio/Timecode/ManualQueue.h"
#include "Audio/Timecode/MidiClock/MidiClockSender.h"
#include "Audio/Timecode/Mtc/CycleMidi.h"
#include "Audio/Timecode/Mtc/MtcSender.h"

namespace brevant {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr double followRate = test::CycleMidi::rate;
constexpr std::uint32_t cycleFrames = 256;

struct Case {
    const char* what;
    std::set<int> audioSkips; // cycles the audio client missed
    std::set<int> midiMisses; // cycles the MIDI client missed
    bool audioFirst = true; // the audio renders before the MIDI thread in each cycle
    int chunks = 1; // render calls per audio cycle
};

const Case cases[] = {
    {"the audio misses one cycle", {40}, {}},
    {"the audio misses eight cycles in a row", {40, 41, 42, 43, 44, 45, 46, 47}, {}},
    {"the audio misses cycles here and there", {40, 77, 78, 120, 200, 201, 202}, {}},
    {"the audio misses cycles, rendered in two calls", {40, 90, 91}, {}, true, 2},
    {"the MIDI thread misses one cycle", {}, {50}},
    {"the MIDI thread misses twelve cycles", {}, {50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61}},
    {"both miss, apart and together", {40, 100, 101}, {70, 100, 101, 102}},
    {"the audio after the MIDI thread, which misses cycles", {}, {50, 90, 91, 92}, false},
};

// A simulated server running both clients: the audio plays the transport from `start` at engine
// sample 0, a cycle at a time, and a 30 Hz main thread publishes the position of the render one
// cycle back with its stamp.
template <class Sender>
struct FollowRig {
    explicit FollowRig(const Case& c) : c(c) { sender.followRenders(renders); }
    const Case& c;
    test::CycleMidi midi;
    double host = test::CycleMidi::hostAtZero;
    Sender sender{midi, std::make_unique<test::ManualQueue>(&host)};
    std::shared_ptr<RenderStampCell> renders = std::make_shared<RenderStampCell>();
    struct Render {
        std::int64_t sample;
        std::int64_t frame;
        std::uint32_t frames;
    };
    std::vector<Render> played;
    std::vector<std::pair<std::int64_t, std::int64_t>> midiCycles; // first frame, end
    std::int64_t firstReading = -1;

    template <class Publish>
    void run(int cycles, Publish publish)
    {
        std::int64_t sample = 0;
        std::int64_t nextTick = 1600;
        std::vector<RenderStamp> stamps;
        for (int i = 0; i < cycles; ++i) {
            const std::int64_t frame = static_cast<std::int64_t>(i) * cycleFrames;
            const auto audio = [&] {
                if (c.audioSkips.count(i))
                    return;
                const std::uint32_t chunk = cycleFrames / static_cast<std::uint32_t>(c.chunks);
                for (int k = 0; k < c.chunks; ++k) {
                    const std::int64_t at = frame + k * static_cast<std::int64_t>(chunk);
                    const RenderStamp stamp{test::CycleMidi::hostOf(static_cast<double>(at) + 0.5), sample, chunk,
                                            static_cast<std::uint32_t>(at), true};
                    renders->write(stamp);
                    stamps.push_back(stamp);
                    played.push_back({sample, at, chunk});
                    sample += chunk;
                }
            };
            if (c.audioFirst)
                audio();
            midi.frame = frame;
            if (c.midiMisses.count(i)) {
                midi.skip(cycleFrames);
            } else {
                midi.cycle(cycleFrames);
                midiCycles.emplace_back(frame, frame + cycleFrames);
            }
            if (!c.audioFirst)
                audio();
            if (midi.frame >= nextTick && stamps.size() > 1) {
                // The position read one render back, with that render's stamp.
                publish(stamps[stamps.size() - 2]);
                if (firstReading < 0)
                    firstReading = midi.frame;
                nextTick += 1600;
            }
        }
    }
    // Where the audio played engine sample `sample`; none if it has not.
    std::optional<std::int64_t> playedAt(std::int64_t sample) const
    {
        for (const Render& r : played)
            if (r.sample <= sample && sample < r.sample + r.frames)
                return r.frame + (sample - r.sample);
        return std::nullopt;
    }
    // Sent in a cycle the audio missed before the MIDI thread ran: placed as if it had not.
    bool unknowable(std::int64_t frame) const
    {
        return c.audioFirst && c.audioSkips.count(static_cast<int>(frame / cycleFrames)) != 0;
    }
    // Where a message due at `exact` goes out: there, or at the start of the next cycle the MIDI
    // thread ran when it missed that one.
    std::optional<std::int64_t> sentAt(std::int64_t exact) const
    {
        for (const auto& [first, end] : midiCycles)
            if (end > exact)
                return std::max(first, exact);
        return std::nullopt;
    }
};

TEST(RenderFollow, QuarterFramesOnTheFramesTheAudioPlaysThemWhateverEitherClientMisses)
{
    constexpr double start = 3723.16;
    constexpr std::int64_t quarter = 480;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FollowRig<MtcSender> rig(c);
        rig.sender.locate(start);
        rig.run(400, [&](const RenderStamp& s) {
            rig.sender.updateRendered(start + static_cast<double>(s.sampleTime) / followRate,
                                      std::numeric_limits<double>::max(), s);
        });
        std::vector<test::CycleMidi::Message> quarters;
        for (const auto& m : rig.midi.received)
            if (m.bytes.size() == 2 && m.bytes[0] == 0xF1)
                quarters.push_back(m);
        ASSERT_FALSE(quarters.empty());
        // Quarter k is due where the audio plays engine sample k × 480: the grid of the locate,
        // never moved by a stall.
        std::size_t checked = 0;
        for (std::size_t k = 0; k < quarters.size(); ++k) {
            const auto& m = quarters[k];
            if (k > 0) {
                ASSERT_EQ(m.bytes[1] >> 4, ((quarters[k - 1].bytes[1] >> 4) + 1) % 8) << "pieces in order";
            }
            const auto exact = rig.playedAt(static_cast<std::int64_t>(k + 1) * quarter);
            if (!exact)
                break;
            if (m.frame < rig.firstReading || rig.unknowable(m.frame))
                continue;
            ASSERT_EQ(m.frame, rig.sentAt(*exact)) << "quarter frame " << k << ", played at " << *exact;
            ++checked;
        }
        EXPECT_GT(checked, 180u);
    }
}

TEST(RenderFollow, ClockPulsesOnTheFramesTheAudioPlaysThemWhateverEitherClientMisses)
{
    constexpr std::int64_t pulse = 1000; // frames per pulse at 120 bpm
    const BeatGrid grid{120, 0, 1, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FollowRig<MidiClockSender> rig(c);
        rig.sender.applySwitch(true);
        rig.sender.locate(0, std::nullopt, grid);
        rig.run(400, [&](const RenderStamp& s) {
            rig.sender.updateRendered(static_cast<double>(s.sampleTime) / followRate, std::nullopt, grid, s);
        });
        std::vector<test::CycleMidi::Message> pulses;
        for (const auto& m : rig.midi.received) {
            ASSERT_NE(m.bytes, Bytes{0xFC}) << "the clock runs on, never placed afresh";
            if (m.bytes == Bytes{0xF8})
                pulses.push_back(m);
        }
        std::size_t checked = 0;
        for (std::size_t k = 0; k < pulses.size(); ++k) {
            const auto exact = rig.playedAt(static_cast<std::int64_t>(k) * pulse);
            if (!exact)
                break;
            if (pulses[k].frame < rig.firstReading || rig.unknowable(pulses[k].frame))
                continue;
            ASSERT_EQ(pulses[k].frame, rig.sentAt(*exact)) << "pulse " << k << ", played at " << *exact;
            ++checked;
        }
        EXPECT_GT(checked, 90u);
    }
}

} // namespace
} // namespace brevant
