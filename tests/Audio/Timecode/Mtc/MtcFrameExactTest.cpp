// MIDI timecode made on the MIDI service's real-time cycle: every message at the frame where the
// rendered audio reaches its moment, whatever the cycle sizes and however late the ticks come.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "Audio/Timecode/Mtc/MtcSender.h"
#include "CycleMidi.h"
#include "Audio/Timecode/ManualQueue.h"

namespace brevant {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr double rate = test::CycleMidi::rate;
constexpr std::int64_t quarter = 480; // frames per quarter frame at 25 fps and 48 kHz

// An MTC sender on a simulated real-time MIDI cycle, and the audio it follows: the transport
// plays `start` seconds at frame `startFrame`, jumping by `jumpBy` seconds at `jumpFrame`.
struct CycleRig {
    test::CycleMidi midi;
    double host = test::CycleMidi::hostAtZero;
    MtcSender sender{midi, std::make_unique<test::ManualQueue>(&host)};
    double start = 3723.16;
    std::int64_t startFrame = 0;
    std::int64_t jumpFrame = std::numeric_limits<std::int64_t>::max();
    double jumpBy = 0;
    double cap = std::numeric_limits<double>::max();
    std::int64_t firstReading = -1; // the first cycle after the audio's first reading was sent
    // The readings carry the server frame their render began with (the audio on the same
    // server), and a host time off by this many frames (a busy machine's late wake): the frame
    // must win. Unframed, the host time alone places them (the audio on another device).
    bool framed = true;
    double hostOffBy = 0.5;
    int readings = 0;

    double positionAt(std::int64_t frame) const
    {
        return start + static_cast<double>(frame - startFrame) / rate + (frame >= jumpFrame ? jumpBy : 0);
    }
    void locateAt(std::int64_t frame)
    {
        host = test::CycleMidi::hostOf(static_cast<double>(frame));
        sender.locate(positionAt(std::max(frame, startFrame)));
    }
    // Runs cycles to `until`; every 1600 frames (a 30 Hz tick) publishes the position read at
    // the start of a cycle `lag` cycles back.
    void run(std::int64_t until, const std::vector<std::uint32_t>& pattern, int lag = 2)
    {
        std::vector<std::int64_t> starts;
        std::int64_t nextTick = midi.frame + 1600;
        for (std::size_t i = 0; midi.frame < until; ++i) {
            starts.push_back(midi.frame);
            midi.cycle(pattern[i % pattern.size()]);
            if (midi.frame >= nextTick && starts.size() > static_cast<std::size_t>(lag)) {
                const std::int64_t read = starts[starts.size() - 1 - static_cast<std::size_t>(lag)];
                if (read >= startFrame && firstReading < 0)
                    firstReading = midi.frame;
                // Every third framed one after the first lost its frame (a new render began
                // between the two reads).
                if (read >= startFrame) {
                    const auto frame = framed && ++readings % 3 != 0
                                           ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(read))
                                           : std::nullopt;
                    sender.update(positionAt(read), cap, test::CycleMidi::hostOf(static_cast<double>(read) + hostOffBy),
                                  frame);
                }
                nextTick += 1600;
            }
        }
    }
    std::vector<test::CycleMidi::Message> quarters() const
    {
        std::vector<test::CycleMidi::Message> out;
        for (const auto& m : midi.received)
            if (m.bytes.size() == 2 && m.bytes[0] == 0xF1)
                out.push_back(m);
        return out;
    }
};

TEST(MtcFrameExact, EveryMessageAtTheFrameTheAudioReachesItWhateverTheCycles)
{
    const std::vector<std::vector<std::uint32_t>> patterns = {{256}, {64}, {37, 1000, 4096, 5, 333}, {8192}};
    for (const auto& pattern : patterns) {
        SCOPED_TRACE(::testing::Message() << "cycles of " << pattern.front() << " frames first");
        for (const int lag : {1, 4}) {
            CycleRig rig;
            rig.locateAt(0);
            rig.run(48000 * 2, pattern, lag);
            ASSERT_FALSE(rig.midi.received.empty());
            EXPECT_EQ(rig.midi.received.front().frame, 0);
            EXPECT_EQ(rig.midi.received.front().bytes,
                      (Bytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7}));
            const auto q = rig.quarters();
            ASSERT_GE(q.size(), 199u);
            for (std::size_t k = 0; k < 199; ++k)
                ASSERT_EQ(q[k].frame, quarter * static_cast<std::int64_t>(k + 1)) << "quarter frame " << k;
            // 01:02:03:03, then every cycle two frames on.
            const Bytes first{0x03, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72};
            const Bytes second{0x05, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72};
            for (std::size_t k = 0; k < 8; ++k) {
                EXPECT_EQ(q[k].bytes[1], first[k]);
                EXPECT_EQ(q[k + 8].bytes[1], second[k]);
            }
            EXPECT_EQ(rig.midi.queued, 0) << "nothing goes through the paced queue";
        }
    }
}

TEST(MtcFrameExact, ARenderStampedWithItsServerFrameLandsOnItWhateverItsClockSaysAndAcrossTheWrap)
{
    // The server's 32-bit frame count wraps 10000 frames in; the audio starts 700 frames after
    // the locate, so only the readings place the quarter frames.
    // Unframed with an exact host time: the audio on another device, placed by the server's
    // time estimate.
    const std::int64_t wrap = std::int64_t{1} << 32;
    const struct {
        bool framed;
        double hostOffBy;
    } cases[] = {{true, -300}, {true, 0.5}, {true, 200}, {true, 3000}, {false, 0}};
    for (const auto& c : cases) {
        for (const auto& pattern : std::vector<std::vector<std::uint32_t>>{{256}, {37, 1000, 4096, 5, 333}}) {
            SCOPED_TRACE(::testing::Message() << (c.framed ? "framed" : "unframed") << ", clock off by " << c.hostOffBy
                                              << " frames, cycles of " << pattern.front());
            CycleRig rig;
            rig.framed = c.framed;
            rig.hostOffBy = c.hostOffBy;
            rig.midi.frame = wrap - 10000;
            rig.startFrame = rig.midi.frame + 700;
            rig.locateAt(rig.midi.frame);
            rig.run(wrap + 48000, pattern);
            std::size_t checked = 0;
            for (const auto& m : rig.quarters())
                if (m.frame >= rig.firstReading) {
                    ASSERT_EQ((m.frame - rig.startFrame) % quarter, 0) << "at frame " << m.frame;
                    ++checked;
                }
            EXPECT_GT(checked, 100u);
            // The readings without a frame, placed by their misleading clock, moved nothing.
            const auto q = rig.quarters();
            for (std::size_t k = 1; k < q.size(); ++k) {
                if (q[k - 1].frame >= rig.firstReading) {
                    ASSERT_EQ(q[k].frame - q[k - 1].frame, quarter) << "after frame " << q[k - 1].frame;
                }
            }
        }
    }
}

TEST(MtcFrameExact, FollowsTheAudioThroughStartsJumpsStallsCapsAndStops)
{
    {
        SCOPED_TRACE("the audio starts 1500 frames after the locate: from its first reading on, on its frames");
        CycleRig rig;
        rig.startFrame = 1500;
        rig.locateAt(0);
        rig.run(48000, {256});
        const auto q = rig.quarters();
        std::size_t checked = 0;
        for (const auto& m : q)
            if (m.frame >= rig.firstReading) {
                EXPECT_EQ((m.frame - 1500) % quarter, 0) << "at frame " << m.frame;
                ++checked;
            }
        EXPECT_GT(checked, 90u);
    }
    {
        SCOPED_TRACE("a loop seam 0.5 s back: the pace goes on unbroken, the labels follow two cycles later");
        CycleRig rig;
        rig.jumpFrame = 24000;
        rig.jumpBy = -0.5;
        rig.locateAt(0);
        rig.run(48000 * 2, {256});
        const auto q = rig.quarters();
        for (std::size_t k = 1; k < q.size(); ++k)
            ASSERT_EQ(q[k].frame - q[k - 1].frame, quarter) << "after frame " << q[k - 1].frame;
        // The last whole cycle describes the audio's frame at its piece 0, rounded down to even.
        std::size_t last = q.size() - 8;
        while ((q[last].bytes[1] >> 4) != 0)
            --last;
        const std::int64_t audioFrame =
            TimecodeRate(TimecodeRate::fps25)
                .components(TimecodeRate(TimecodeRate::fps25).frameNumber(rig.positionAt(q[last].frame)))
                .f;
        EXPECT_EQ((q[last].bytes[1] & 0x0F) | ((q[last + 1].bytes[1] & 0x0F) << 4), audioFrame - audioFrame % 2);
    }
    {
        SCOPED_TRACE("a server stall of 2000 frames: the quarter frames it held go out late, none dropped");
        CycleRig rig;
        rig.locateAt(0);
        rig.run(9984, {256});
        const std::size_t before = rig.quarters().size();
        rig.midi.skip(2000);
        rig.run(48000, {256});
        const auto q = rig.quarters();
        EXPECT_EQ(q[before].frame, 9984 + 2000) << "held quarter frames at the next cycle's start";
        for (std::size_t k = 1; k < q.size(); ++k)
            ASSERT_EQ(q[k].bytes[1] >> 4, ((q[k - 1].bytes[1] >> 4) + 1) % 8) << "pieces in order";
        EXPECT_EQ(q.back().frame % quarter, 0) << "and then back on the audio's frames";
        EXPECT_EQ(static_cast<std::int64_t>(q.size()), (rig.midi.frame - 1) / quarter) << "one for every quarter frame";
    }
    {
        SCOPED_TRACE("a cap at 3723.58 s: the label stops there, quarter frames go on");
        CycleRig rig;
        rig.cap = 3723.58;
        rig.locateAt(0);
        rig.run(48000, {256});
        const auto q = rig.quarters();
        EXPECT_EQ(static_cast<std::int64_t>(q.size()), (rig.midi.frame - 1) / quarter);
        std::size_t last = q.size() - 8;
        while ((q[last].bytes[1] >> 4) != 0)
            --last;
        EXPECT_EQ(q[last].bytes[1], 0x0D) << "frame 13 (the cap's frame 14 rounded down to even) and no further";
    }
    {
        SCOPED_TRACE("stop: nothing from the next cycle on; a new locate sends a full frame there");
        CycleRig rig;
        rig.locateAt(0);
        rig.run(10000, {256});
        rig.sender.stop();
        const std::size_t count = rig.midi.received.size();
        rig.run(20000, {256});
        EXPECT_EQ(rig.midi.received.size(), count);
        rig.start = 10;
        rig.startFrame = rig.midi.frame;
        rig.locateAt(rig.midi.frame);
        rig.run(30000, {256});
        ASSERT_GT(rig.midi.received.size(), count);
        EXPECT_EQ(rig.midi.received[count].bytes.size(), 10u);
        EXPECT_EQ(rig.midi.received[count].frame, rig.startFrame);
    }
    {
        SCOPED_TRACE("switched off, or without a port, the record says so");
        CycleRig rig;
        rig.sender.setVirtualPortEnabled(false);
        rig.locateAt(0);
        rig.run(2000, {256});
        ASSERT_FALSE(rig.midi.received.empty());
        EXPECT_EQ(rig.midi.received.back().portMask, 0u);
        rig.sender.setEnabled(false);
        const std::size_t count = rig.midi.received.size();
        rig.run(4000, {256});
        EXPECT_EQ(rig.midi.received.size(), count);
    }
}

} // namespace
} // namespace brevant
