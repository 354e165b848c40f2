// MIDI timecode and clock made on the MIDI service's real-time cycle, following the audio's renders
// cycle by cycle: when the audio misses cycles, what it plays later goes out later with it, on
// its exact frame, from the next MIDI cycle on (in the cycle it missed, the MIDI thread cannot
// know yet); messages due in a cycle the MIDI thread missed go out at the start of the next one.
// Simulated server, no JACK.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "Audio/Timecode/ManualQueue.h"
#include "Audio/Timecode/MidiClock/MidiClockSender.h"
#include "Audio/Timecode/Mtc/CycleMidi.h"
#include "Audio/Timecode/Mtc/MtcSender.h"
#include "Platform/Audio/GraphTestSupport.h"
#include "Platform/Audio/PlayerCore.h"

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
    std::set<int> midiFirst = {}; // cycles the MIDI thread runs before the audio renders them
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
    // A MIDI client the server ran so late that it took the next cycle before the audio rendered it.
    {"the MIDI thread misses a cycle, then runs the next before the audio", {}, {50, 120}, true, 1, {51, 121, 122}},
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
    // A change of the transport the main thread makes before render `changeRender` (counted from
    // 0 over every render call): it returns the mark it gave, which that render takes.
    std::function<std::uint32_t()> change;
    int changeRender = -1;
    std::uint32_t mark = 0;
    std::int64_t markSample = 0;
    std::int64_t markFrame = -1;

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
                    if (change && static_cast<int>(played.size()) == changeRender) {
                        mark = change();
                        markSample = sample;
                        markFrame = at;
                    }
                    const RenderStamp stamp{test::CycleMidi::hostOf(static_cast<double>(at) + 0.5),
                                            sample,
                                            chunk,
                                            static_cast<std::uint32_t>(at),
                                            true,
                                            mark,
                                            markSample,
                                            static_cast<std::uint32_t>(std::max<std::int64_t>(markFrame, 0)),
                                            markFrame >= 0};
                    renders->write(stamp);
                    stamps.push_back(stamp);
                    played.push_back({sample, at, chunk});
                    sample += chunk;
                }
            };
            const bool audioFirst = c.audioFirst && c.midiFirst.count(i) == 0;
            if (audioFirst)
                audio();
            midi.frame = frame;
            if (c.midiMisses.count(i)) {
                midi.skip(cycleFrames);
            } else {
                midi.cycle(cycleFrames);
                midiCycles.emplace_back(frame, frame + cycleFrames);
            }
            if (!audioFirst)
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

// A seek or a stop the main thread asks of the audio lands on the frame of the render that made
// it, whatever the main thread publishes afterwards: the full frame and the clock's new place where
// the sought audio begins, nothing after the audio stopped but the clock's Stop on its frame.
struct ChangeCase {
    const char* what;
    bool stop;
    int changeRender; // the render that makes it
    std::set<int> midiMisses;
    int chunks = 1;
    // The main thread publishes a reading of the render before the change after it: the old
    // audio's time read on the sought position's plan, as a player that has not yet applied the
    // seek would give it.
    bool staleReading = false;
};

const ChangeCase changeCases[] = {
    {"a seek at a cycle's start", false, 150, {}},
    {"a seek in the middle of a cycle", false, 301, {}, 2},
    {"a seek in a cycle the MIDI thread missed", false, 150, {150}},
    // A reading of the sought audio published before the MIDI thread runs again: the full frame
    // still describes the sought position, not the reading's later one.
    {"a seek the MIDI thread learns of after a later reading",
     false,
     150,
     {150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161}},
    {"a seek followed by a reading of the render before it", false, 156, {}, 1, true},
    {"a stop at a cycle's start", true, 150, {}},
    {"a stop in the middle of a cycle", true, 301, {}, 2},
    {"a stop in a cycle the MIDI thread missed", true, 150, {150, 151}},
};

struct ShapedCase {
    Case shaped;
};

template <class Sender>
struct ChangeRig : ShapedCase, FollowRig<Sender> {
    explicit ChangeRig(const ChangeCase& c)
        : ShapedCase{{c.what, {}, c.midiMisses, true, c.chunks}}, FollowRig<Sender>(shaped)
    {
        this->changeRender = c.changeRender;
    }
    // A reading of a render before the change, which the engine no longer gives once it is asked.
    bool stale(const RenderStamp& s) const { return this->mark != 0 && s.sampleTime < this->markSample; }
    // Where the MIDI thread can place what happens at `frame`.
    std::int64_t heardAt(std::int64_t frame) const { return *this->sentAt(frame); }
};

TEST(RenderFollow, ASeekOrStopGoesOutOnTheFrameOfTheRenderThatMadeIt)
{
    constexpr double start = 3723.16;
    constexpr double seekTo = 3800.5;
    for (const ChangeCase& c : changeCases) {
        SCOPED_TRACE(c.what);
        ChangeRig<MtcSender> rig(c);
        bool stopped = false;
        std::uint32_t given = 0;
        rig.change = [&] {
            // The main thread publishes the change, then gives the mark the render takes.
            if (c.stop) {
                rig.sender.stop(TransportMark{given + 1});
                stopped = true;
            } else {
                rig.sender.locate(seekTo, TransportMark{given + 1});
            }
            return ++given;
        };
        rig.sender.locate(start);
        bool staleSent = false;
        rig.run(500, [&](const RenderStamp& s) {
            if (stopped)
                return;
            if (rig.stale(s)) {
                if (c.staleReading && !std::exchange(staleSent, true))
                    rig.sender.updateRendered(seekTo + static_cast<double>(s.sampleTime) / followRate,
                                              std::numeric_limits<double>::max(), s);
                return;
            }
            const double at = rig.mark != 0 ? seekTo + static_cast<double>(s.sampleTime - rig.markSample) / followRate
                                            : start + static_cast<double>(s.sampleTime) / followRate;
            rig.sender.updateRendered(at, std::numeric_limits<double>::max(), s);
        });
        EXPECT_EQ(staleSent, c.staleReading);
        ASSERT_GE(rig.markFrame, 0);
        const std::int64_t changeAt = rig.heardAt(rig.markFrame);
        // The stream before the change: every quarter frame the audio reached before it, the last
        // one late where the MIDI thread missed its cycle.
        const auto& received = rig.midi.received;
        ASSERT_EQ(received.front().bytes.size(), 10u) << "the start's full frame";
        std::vector<test::CycleMidi::Message> before;
        std::vector<test::CycleMidi::Message> after;
        for (std::size_t i = 1; i < received.size(); ++i)
            (after.empty() && received[i].bytes.size() == 2 ? before : after).push_back(received[i]);
        const std::int64_t lastDue = (rig.markFrame - 1) / 480 * 480;
        ASSERT_EQ(before.size(), static_cast<std::size_t>(lastDue / 480)) << "quarter frames before the change";
        EXPECT_EQ(before.back().frame, rig.heardAt(lastDue));
        if (c.stop) {
            EXPECT_TRUE(after.empty()) << "a message at " << after.front().frame << " after the stop at " << changeAt;
            continue;
        }
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.front().frame, changeAt) << "the full frame where the sought audio begins";
        EXPECT_EQ(after.front().bytes, (Bytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x03, 0x14, 0x0C, 0xF7}));
        // Then a fresh cycle of quarter frames on the sought position's grid.
        std::size_t k = 0;
        for (std::size_t i = 1; i < after.size(); ++i) {
            ASSERT_EQ(after[i].bytes.size(), 2u);
            EXPECT_EQ(after[i].bytes[1] >> 4, static_cast<int>(k % 8));
            ++k;
            EXPECT_EQ(after[i].frame, rig.heardAt(rig.markFrame + static_cast<std::int64_t>(k) * 480))
                << "quarter frame " << k << " after the seek";
        }
        EXPECT_GT(k, 100u);
    }
}

TEST(RenderFollow, TheClockPlacesItselfAgainOrStopsOnTheFrameOfTheRenderThatMadeIt)
{
    constexpr std::int64_t pulse = 1000; // frames per pulse at 120 bpm
    constexpr double seekTo = 10.0;
    const BeatGrid grid{120, 0, 1, 4};
    for (const ChangeCase& c : changeCases) {
        SCOPED_TRACE(c.what);
        ChangeRig<MidiClockSender> rig(c);
        bool stopped = false;
        std::uint32_t given = 0;
        rig.change = [&] {
            if (c.stop) {
                rig.sender.clearRunning(TransportMark{given + 1});
                rig.sender.halt();
                stopped = true;
            } else {
                rig.sender.locate(seekTo, std::nullopt, grid, TransportMark{given + 1});
            }
            return ++given;
        };
        rig.sender.applySwitch(true);
        rig.sender.locate(0, std::nullopt, grid);
        bool staleSent = false;
        rig.run(500, [&](const RenderStamp& s) {
            if (stopped)
                return;
            if (rig.stale(s)) {
                if (c.staleReading && !std::exchange(staleSent, true))
                    rig.sender.updateRendered(seekTo + static_cast<double>(s.sampleTime) / followRate, std::nullopt,
                                              grid, s);
                return;
            }
            const double at = rig.mark != 0 ? seekTo + static_cast<double>(s.sampleTime - rig.markSample) / followRate
                                            : static_cast<double>(s.sampleTime) / followRate;
            rig.sender.updateRendered(at, std::nullopt, grid, s);
        });
        EXPECT_EQ(staleSent, c.staleReading);
        ASSERT_GE(rig.markFrame, 0);
        const std::int64_t changeAt = rig.heardAt(rig.markFrame);
        // Start, then every pulse the audio reached before the change, then the change.
        std::vector<test::CycleMidi::Message> before;
        std::vector<test::CycleMidi::Message> after;
        for (const auto& m : rig.midi.received)
            (after.empty() && m.bytes != Bytes{0xFC} ? before : after).push_back(m);
        const std::int64_t lastDue = (rig.markFrame - 1) / pulse * pulse;
        ASSERT_EQ(before.size(), static_cast<std::size_t>(lastDue / pulse + 2)) << "pulses before the change";
        EXPECT_EQ(before.back().frame, rig.heardAt(lastDue));
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.front().frame, changeAt);
        EXPECT_EQ(after.front().bytes, Bytes{0xFC}) << "Stop first, on the change's frame";
        if (c.stop) {
            EXPECT_EQ(after.size(), 1u) << "nothing after the Stop";
            continue;
        }
        // Song position 80 and Continue with the Stop, then the pulses from the sought place.
        ASSERT_GE(after.size(), 4u);
        EXPECT_EQ(after[1].bytes, (Bytes{0xF2, 0x50, 0x00}));
        EXPECT_EQ(after[2].bytes, Bytes{0xFB});
        EXPECT_EQ(after[1].frame, changeAt);
        EXPECT_EQ(after[2].frame, changeAt);
        std::size_t k = 0;
        for (std::size_t i = 3; i < after.size(); ++i) {
            ASSERT_EQ(after[i].bytes, Bytes{0xF8});
            EXPECT_EQ(after[i].frame, rig.heardAt(rig.markFrame + static_cast<std::int64_t>(k) * pulse))
                << "pulse " << k << " after the seek";
            ++k;
        }
        EXPECT_GT(k, 40u);
    }
}

// A loop seam the tick announces: the quarter frames keep the audio's pace through it, and the
// first cycle of eight that begins where the audio has jumped describes where it plays on,
// whenever the next reading comes and whatever either client misses.
TEST(RenderFollow, AtALoopSeamTheLabelsJumpOnTheFrameTheAudioDoes)
{
    constexpr double start = 3723.16;
    constexpr std::int64_t quarter = 480;
    constexpr std::int64_t jumpSample = 72100; // where the audio jumps, inside a cycle
    constexpr double seamAt = start + static_cast<double>(jumpSample) / followRate;
    constexpr double seamTo = start + 0.5;
    const TimecodeRate rate(TimecodeRate::fps25);
    const auto position = [&](std::int64_t sample) {
        return sample < jumpSample ? start + static_cast<double>(sample) / followRate
                                   : seamTo + static_cast<double>(sample - jumpSample) / followRate;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FollowRig<MtcSender> rig(c);
        rig.sender.locate(start);
        rig.run(600, [&](const RenderStamp& s) {
            const auto seam =
                s.sampleTime < jumpSample ? std::optional(PlayedSpans::Seam{seamAt, seamTo, jumpSample}) : std::nullopt;
            rig.sender.updateRendered(position(s.sampleTime), std::numeric_limits<double>::max(), s, seam);
        });
        std::vector<test::CycleMidi::Message> quarters;
        for (const auto& m : rig.midi.received)
            if (m.bytes.size() == 2 && m.bytes[0] == 0xF1)
                quarters.push_back(m);
        std::size_t cyclesAfter = 0;
        for (std::size_t k = 0; k + 8 <= quarters.size(); ++k) {
            const auto sample = static_cast<std::int64_t>(k + 1) * quarter;
            const auto exact = rig.playedAt(sample);
            if (!exact)
                break;
            if (quarters[k].frame < rig.firstReading || rig.unknowable(quarters[k].frame))
                continue;
            ASSERT_EQ(quarters[k].frame, rig.sentAt(*exact)) << "quarter frame " << k << ", played at " << *exact;
            if ((quarters[k].bytes[1] >> 4) != 0)
                continue;
            const std::int64_t frame = rate.frameNumber(position(sample));
            const TimecodeLabel label = rate.components(frame - frame % 2);
            for (int piece = 0; piece < 8; ++piece)
                ASSERT_EQ(quarters[k + static_cast<std::size_t>(piece)].bytes[1],
                          mtcQuarterFrame(piece, label, rate)[1])
                    << "piece " << piece << " of the cycle at sample " << sample;
            cyclesAfter += sample >= jumpSample;
        }
        EXPECT_GT(cyclesAfter, 10u) << "cycles judged after the seam";
    }
}

// Lanes of one level each on a real engine, rendered a cycle at a time before the MIDI cycle of
// the MTC and clock outputs that follow its renders, on the same frames.
struct LanesOnEngine {
    explicit LanesOnEngine(int lanes)
    {
        for (int lane = 0; lane < lanes; ++lane) {
            auto player = std::make_shared<PlayerNode>(reader);
            graph.engine.attach(player);
            graph.engine.connect(*player, graph.engine.mainMixer(), lane, AudioFormat{followRate, 1});
            players.push_back(player);
        }
        mtc.followRenders(graph.engine.renderStamps());
        clock.followRenders(graph.engine.renderStamps());
        clock.applySwitch(true);
    }
    // A second of `level` on every lane, after what is queued.
    void queue(float level)
    {
        for (const auto& player : players)
            player->scheduleBuffer(
                testing::makeBuffer(followRate, 1, 48000, [level](std::int64_t, int) { return level; }), std::nullopt);
    }
    // `read`: the reader makes what the lanes queued before the cycle renders. `beforeMidi`: what
    // the main thread does between the audio's render and the MIDI thread's cycle.
    // With `midiFirst` the MIDI thread runs before the audio in each cycle: it knows only the
    // renders before.
    void cycle(bool read = true, const std::function<void()>& beforeMidi = {})
    {
        const std::int64_t frame = graph.output->sampleTime();
        const auto midiCycle = [&] {
            mtcMidi.frame = frame;
            mtcMidi.cycle(cycleFrames);
            clockMidi.frame = frame;
            clockMidi.cycle(cycleFrames);
        };
        if (midiFirst)
            midiCycle();
        if (read)
            reader.serviceAll();
        graph.engine.nextRenderAtServerFrame(static_cast<std::uint32_t>(frame));
        graph.output->renderInto(planes, static_cast<int>(cycleFrames));
        audio.insert(audio.end(), plane.begin(), plane.end());
        if (beforeMidi)
            beforeMidi();
        if (!midiFirst)
            midiCycle();
    }
    // The next mark, as the main thread hands it to the outputs before giving it.
    TransportMark nextMark() const { return TransportMark{graph.engine.transportMark() + 1}; }
    // The first frame the audio sounds.
    std::int64_t firstSound() const
    {
        const auto sounding = std::find_if(audio.begin(), audio.end(), [](float v) { return v != 0.0f; });
        return sounding == audio.end() ? -1 : static_cast<std::int64_t>(sounding - audio.begin());
    }

    bool midiFirst = false;
    player::Reader reader{0};
    testing::SimpleGraph graph{followRate, 1};
    std::vector<std::shared_ptr<PlayerNode>> players;
    test::CycleMidi mtcMidi;
    test::CycleMidi clockMidi;
    double host = test::CycleMidi::hostAtZero;
    MtcSender mtc{mtcMidi, std::make_unique<test::ManualQueue>(&host)};
    MidiClockSender clock{clockMidi, std::make_unique<test::ManualQueue>(&host)};
    std::vector<float> audio;
    std::vector<float> plane = std::vector<float>(cycleFrames);
    float* planes[1] = {plane.data()};
};

// A cue's start on a real engine: the located position's full frame and the clock's Start go out
// on the very frame where the started audio sounds, then the quarter frames and pulses from there.
// The main thread announces the locate and gives the mark inside the lanes' start batch, but may
// be kept from running between the plays and the mark while renders go on; lanes may start at a
// shared time a cushion ahead; a start may wait for its audio. Where the MIDI thread runs before
// the audio in each cycle, a start that may still be held is placed only once a render started
// it: a cycle late, never early (a start that has its audio a cycle ahead is placed exactly).
TEST(RenderFollow, APlayStartGoesOutWhereTheStartedAudioSounds)
{
    struct StartCase {
        const char* what;
        std::optional<std::int64_t> cushion; // none: at once
        int rendersBetween; // renders between the plays and the mark
        int audioLate; // cycles after the start falls due before the lanes' audio is ready
        bool midiFirst = false;
        std::int64_t late = 0; // frames after the first sound where the MIDI thread can place it
    };
    const StartCase startCases[] = {
        {"at once", std::nullopt, 0, 0},
        {"at once, a render between the plays and the mark", std::nullopt, 1, 0},
        {"a shared start 960 frames ahead, renders between", 960, 2, 0},
        {"at once, the audio three cycles late", std::nullopt, 1, 3},
        {"a shared start 960 frames ahead, the audio late", 960, 1, 5},
        {"at once, the MIDI thread first", std::nullopt, 0, 0, true, cycleFrames},
        {"a shared start 960 frames ahead, the MIDI thread first", 960, 1, 0, true, 0},
        {"at once, the audio three cycles late, the MIDI thread first", std::nullopt, 1, 3, true, cycleFrames},
        {"a shared start 960 frames ahead, the audio late, the MIDI thread first", 960, 1, 5, true, cycleFrames},
    };
    constexpr double start = 3723.16;
    constexpr int startCycle = 20;
    const BeatGrid grid{120, 0, 1, 4};
    for (const StartCase& c : startCases) {
        SCOPED_TRACE(c.what);
        LanesOnEngine rig(2);
        rig.midiFirst = c.midiFirst;
        rig.queue(0.25f);
        std::int64_t due = -1; // the first cycle the start falls in
        const auto cycle = [&] {
            const std::int64_t frame = rig.graph.output->sampleTime();
            rig.cycle(c.audioLate == 0 || (due >= 0 && frame >= due + c.audioLate * cycleFrames));
        };
        for (int i = 0; i < startCycle; ++i)
            cycle();
        {
            const PlayerNode::StartBatch together;
            const std::int64_t now = rig.graph.output->sampleTime();
            due = c.cushion ? (now + *c.cushion) / cycleFrames * cycleFrames : now + c.rendersBetween * cycleFrames;
            for (const auto& player : rig.players)
                player->play(c.cushion ? std::optional(AudioTime::atSample(now + *c.cushion, followRate))
                                       : std::nullopt);
            for (int i = 0; i < c.rendersBetween; ++i)
                cycle();
            const TransportMark mark = rig.nextMark();
            rig.mtc.locate(start, mark);
            rig.clock.locate(0, std::nullopt, grid, mark);
            rig.graph.engine.markTransport();
        }
        for (int i = 0; i < 100; ++i)
            cycle();

        const std::int64_t sound = rig.firstSound();
        ASSERT_GE(sound, 0) << "the cue never sounded";
        const auto& timecode = rig.mtcMidi.received;
        ASSERT_GT(timecode.size(), 20u);
        // What fell due before the MIDI thread could know goes out there, late.
        const std::int64_t known = sound + c.late;
        EXPECT_EQ(timecode.front().frame, known) << "the full frame where the started audio sounds";
        EXPECT_EQ(timecode.front().bytes, (Bytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7}));
        for (std::size_t k = 1; k < timecode.size(); ++k) {
            ASSERT_EQ(timecode[k].bytes.size(), 2u);
            EXPECT_EQ(timecode[k].bytes[1] >> 4, static_cast<int>((k - 1) % 8));
            EXPECT_EQ(timecode[k].frame, std::max(known, sound + static_cast<std::int64_t>(k) * 480))
                << "quarter frame " << k;
        }
        const auto& beats = rig.clockMidi.received;
        ASSERT_GT(beats.size(), 10u);
        EXPECT_EQ(beats.front().bytes, Bytes{0xFA});
        EXPECT_EQ(beats.front().frame, known) << "the clock's Start where the started audio sounds";
        for (std::size_t k = 1; k < beats.size(); ++k) {
            ASSERT_EQ(beats[k].bytes, Bytes{0xF8});
            EXPECT_EQ(beats[k].frame, std::max(known, sound + static_cast<std::int64_t>(k - 1) * 1000))
                << "pulse " << k - 1;
        }
    }
}

// A stop, a pause, a seek or a change of cue while one plays, on a real engine: the players' stop
// goes out with the change's mark, as a start does, so the audio ends on the frame of the render
// that takes the mark and so do the outputs: the last quarter frame and pulse are those due before
// it, the clock's Stop on it. Where the sought audio begins later (lanes that start together a
// cushion ahead, a start held for its audio), nothing goes out in between: the full frame, song
// position and Continue come with the sought audio. The main thread may be kept from running
// between the players' stop and the mark while renders go on; at a change of cue it may publish
// the next cue's locate before the MIDI thread has seen the render that took the stop, or ask the
// next cue's lanes to play before any render took the stop and be held up before their mark.
TEST(RenderFollow, AStopOrSeekEndsTheAudioAndTheOutputsOnOneFrame)
{
    enum class Change { stop, pause, seek, nextCue, nextCueAskedFirst };
    struct ChangeOnEngine {
        const char* what;
        Change change;
        int rendersBetween; // renders between the players' stop and the mark
        std::optional<std::int64_t> cushion = std::nullopt; // the sought audio's start ahead; none: at once
        int audioLate = 0; // cycles after the mark before the sought audio is ready
        int nextHeld = 0; // renders between the next cue's plays and its mark
    };
    const ChangeOnEngine engineCases[] = {
        {"a stop", Change::stop, 0},
        {"a stop, a render between the players' stop and the mark", Change::stop, 1},
        {"a stop, three renders between", Change::stop, 3},
        {"a pause, two renders between", Change::pause, 2},
        {"a seek", Change::seek, 0},
        {"a seek, a render between the players' locate and the mark", Change::seek, 1},
        {"a seek, three renders between", Change::seek, 3},
        {"a seek whose lanes start together 960 frames ahead", Change::seek, 0, 960},
        {"a seek 960 frames ahead, two renders between", Change::seek, 2, 960},
        {"a seek 960 frames ahead, the sought audio five cycles late", Change::seek, 0, 960, 5},
        {"a seek at once, the sought audio three cycles late", Change::seek, 0, std::nullopt, 3},
        {"the next cue 960 frames ahead, located before the MIDI thread saw the stop", Change::nextCue, 0, 960},
        {"the next cue 960 frames ahead, its lanes asked to play before the stop's render, two renders held",
         Change::nextCueAskedFirst, 0, 960, 0, 2},
        {"the next cue at once, its lanes asked to play before the stop's render, a render held",
         Change::nextCueAskedFirst, 0, std::nullopt, 0, 1},
    };
    constexpr double start = 3723.16;
    constexpr double seekTo = 3800.5;
    constexpr double clockSeekTo = 10.0;
    constexpr float before = 0.5f; // two lanes of 0.25
    constexpr float sought = 0.25f; // two lanes of 0.125
    const BeatGrid grid{120, 0, 1, 4};
    for (const ChangeOnEngine& c : engineCases) {
        SCOPED_TRACE(c.what);
        LanesOnEngine rig(2);
        rig.queue(before / 2);
        for (int i = 0; i < 20; ++i)
            rig.cycle();
        {
            const PlayerNode::StartBatch together;
            for (const auto& player : rig.players)
                player->play();
            const TransportMark mark = rig.nextMark();
            rig.mtc.locate(start, mark);
            rig.clock.locate(0, std::nullopt, grid, mark);
            rig.graph.engine.markTransport();
        }
        for (int i = 0; i < 61; ++i)
            rig.cycle();
        const auto playSought = [&] {
            rig.queue(sought / 2);
            const std::int64_t now = rig.graph.output->sampleTime();
            for (const auto& player : rig.players)
                player->play(c.cushion ? std::optional(AudioTime::atSample(now + *c.cushion, followRate))
                                       : std::nullopt);
        };
        const auto locateSought = [&](const TransportMark& mark) {
            rig.mtc.locate(seekTo, mark);
            rig.clock.locate(clockSeekTo, std::nullopt, grid, mark);
        };
        const bool resumes =
            c.change == Change::seek || c.change == Change::nextCue || c.change == Change::nextCueAskedFirst;
        std::int64_t change = 0; // the frame of the render that takes the change
        {
            const PlayerNode::StartBatch together;
            for (const auto& player : rig.players) {
                if (c.change == Change::pause)
                    player->pause();
                else
                    player->stop();
            }
            if (c.change == Change::seek)
                playSought();
            for (int i = 0; i < c.rendersBetween; ++i)
                rig.cycle();
            if (c.audioLate == 0)
                rig.reader.serviceAll(); // the sought audio is ready when its start comes due
            const TransportMark mark = rig.nextMark();
            if (c.change == Change::seek) {
                locateSought(mark);
            } else {
                rig.mtc.stop(mark);
                rig.clock.clearRunning(mark);
                rig.clock.halt();
            }
            rig.graph.engine.markTransport();
            change = rig.graph.output->sampleTime();
        }
        if (c.change == Change::nextCue) {
            // The stop's render, then the next cue's start and locate before the MIDI cycle.
            rig.cycle(true, [&] {
                const PlayerNode::StartBatch together;
                playSought();
                const TransportMark mark = rig.nextMark();
                locateSought(mark);
                rig.graph.engine.markTransport();
            });
        }
        if (c.change == Change::nextCueAskedFirst) {
            // The renders between the next cue's plays and its mark take the stop's.
            const PlayerNode::StartBatch together;
            playSought();
            for (int i = 0; i < c.nextHeld; ++i)
                rig.cycle();
            const TransportMark mark = rig.nextMark();
            locateSought(mark);
            rig.graph.engine.markTransport();
        }
        for (int i = 0; i < 60; ++i)
            rig.cycle(i >= c.audioLate);

        const std::int64_t sound = rig.firstSound();
        ASSERT_GE(sound, 0) << "the cue never sounded";
        const auto& audio = rig.audio;
        // Where the sought audio begins: the change itself when it starts at once.
        std::int64_t resume = change;
        if (resumes) {
            while (resume < static_cast<std::int64_t>(audio.size()) && audio[static_cast<std::size_t>(resume)] == 0.0f)
                ++resume;
            if (c.cushion || c.audioLate > 0) {
                EXPECT_GT(resume, change) << "the sought audio starts later than the old audio ends";
            }
        }
        for (auto i = static_cast<std::size_t>(sound); i < audio.size(); ++i) {
            const auto frame = static_cast<std::int64_t>(i);
            const float expected = frame < change ? before : (resumes && frame >= resume ? sought : 0.0f);
            ASSERT_EQ(audio[i], expected) << "frame " << i << ", the change at " << change << ", resumed at " << resume;
        }

        // MTC: the quarter frames due before the change, then only the sought audio's stream.
        const auto& timecode = rig.mtcMidi.received;
        ASSERT_FALSE(timecode.empty());
        EXPECT_EQ(timecode.front().frame, sound);
        std::size_t k = 1;
        for (; k < timecode.size() && timecode[k].bytes.size() == 2; ++k)
            ASSERT_EQ(timecode[k].frame, sound + static_cast<std::int64_t>(k) * 480) << "quarter frame " << k;
        EXPECT_EQ(k - 1, static_cast<std::size_t>((change - 1 - sound) / 480)) << "quarter frames before the change";
        // The clock: Start, the pulses due before the change, Stop on it.
        const auto& beats = rig.clockMidi.received;
        ASSERT_FALSE(beats.empty());
        EXPECT_EQ(beats.front().bytes, Bytes{0xFA});
        EXPECT_EQ(beats.front().frame, sound);
        std::size_t p = 1;
        for (; p < beats.size() && beats[p].bytes == Bytes{0xF8}; ++p)
            ASSERT_EQ(beats[p].frame, sound + static_cast<std::int64_t>(p - 1) * 1000) << "pulse " << p - 1;
        EXPECT_EQ(p - 1, static_cast<std::size_t>((change - 1 - sound) / 1000 + 1)) << "pulses before the change";
        ASSERT_LT(p, beats.size());
        EXPECT_EQ(beats[p].bytes, Bytes{0xFC});
        EXPECT_EQ(beats[p].frame, change) << "the clock's Stop where the audio changes";
        if (!resumes) {
            EXPECT_EQ(k, timecode.size()) << "a message at " << timecode[k].frame << " after the audio stopped";
            EXPECT_EQ(p + 1, beats.size()) << "nothing after the Stop";
            continue;
        }
        ASSERT_LT(k, timecode.size());
        EXPECT_EQ(timecode[k].frame, resume) << "the full frame where the sought audio begins";
        EXPECT_EQ(timecode[k].bytes, (Bytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x03, 0x14, 0x0C, 0xF7}));
        for (std::size_t i = k + 1; i < timecode.size(); ++i) {
            ASSERT_EQ(timecode[i].bytes.size(), 2u);
            EXPECT_EQ(timecode[i].bytes[1] >> 4, static_cast<int>((i - k - 1) % 8));
            ASSERT_EQ(timecode[i].frame, resume + static_cast<std::int64_t>(i - k) * 480)
                << "quarter frame " << i - k << " after the seek";
        }
        EXPECT_GT(timecode.size() - k, 20u);
        ASSERT_GE(beats.size(), p + 4);
        EXPECT_EQ(beats[p + 1].bytes, (Bytes{0xF2, 0x50, 0x00}));
        EXPECT_EQ(beats[p + 2].bytes, Bytes{0xFB});
        EXPECT_EQ(beats[p + 1].frame, resume) << "the song position where the sought audio begins";
        EXPECT_EQ(beats[p + 2].frame, resume);
        for (std::size_t i = p + 3; i < beats.size(); ++i) {
            ASSERT_EQ(beats[i].bytes, Bytes{0xF8});
            ASSERT_EQ(beats[i].frame, resume + static_cast<std::int64_t>(i - p - 3) * 1000)
                << "pulse " << i - p - 3 << " after the seek";
        }
    }
}

} // namespace
} // namespace brevant
