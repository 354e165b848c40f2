#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "Audio/Scheduler/SeamNotices.h"
#include "Audio/Timecode/Common/CycleAnchor.h"
#include "Audio/Timecode/MidiClock/MidiClockCounter.h"
#include "Platform/Audio/SeqLockCell.h"
#include "Platform/Midi/MidiSystem.h"

namespace brevant {

// Where the cue stood at one rendered moment, for the MIDI clock made on the MIDI service's
// real-time thread, with what the clock needs to follow it.
struct ClockRecord {
    bool enabled = false;
    bool running = false;
    // A beat grid with a tempo, and some port to send on.
    bool usable = false;
    MidiClockCounter::Timing timing;
    double seconds = 0; // cue seconds
    double hostSeconds = 0; // the monotonic moment of `seconds` (a render's start, or a guess)
    // The audio server's frame at which the render of `seconds` began, where the audio runs on the
    // MIDI service's server.
    bool framed = false;
    std::uint32_t serverFrame = 0;
    // That render's first sample on the engine's clock, where known with its frame.
    bool sampled = false;
    std::int64_t sampleTime = 0;
    // The next discontinuity of the played audio, in cue seconds.
    bool hasSeam = false;
    double seamAt = 0;
    std::optional<double> seamTo;
    std::int64_t seamId = 0;
    // Bumped by a locate or a switch: the clock is placed afresh.
    std::uint32_t locates = 0;
    // Bumped when the clock is to stop (Stop when it ran).
    std::uint32_t halts = 0;
    // Bit 0 the virtual source, bit 1 the output to destinations.
    std::uint32_t portMask = 0;
    // The engine's transport mark of the latest locate or stop, where the audio makes it: the
    // record waits until a render has made it, and takes effect from that render's frame.
    bool marked = false;
    TransportMark mark;
    bool operator==(const ClockRecord&) const = default;
};

using ClockRecordCell = SeqLockCell<ClockRecord>;

// MIDI beat clock made on the MIDI service's real-time cycle: the counter runs on the cycle's frame
// clock, woken at the exact frame of every pulse and seam, and each pulse goes out at the frame at
// which the rendered transport reaches it. The transport is placed on that clock by the frame its
// render began with (by its monotonic moment where the audio runs elsewhere), so it never drifts
// against the sample clock and needs no correction. A locate or a stop numbered with the engine's
// transport mark takes effect at the frame of the render that made it; where the audio that played
// before it ended earlier (a locate's audio a cushion ahead), the clock stops there.
class ClockCycleWriter final : public midi::CycleSource {
public:
    explicit ClockCycleWriter(const ClockRecordCell& cell) : cell_(cell) {}

    std::size_t renderCycle(const midi::CycleClock& clock, std::span<midi::CycleMessage> out,
                            std::uint32_t& portMask) noexcept override;
    bool hasWork() noexcept override;
    // Any thread: the engine's renders, read every cycle (the cell outlives its use here).
    void followRenders(const RenderStampCell* renders) noexcept { renders_.follow(renders); }
    // Any thread: where the playing scheduler tells its next seam, taken where no reading names
    // one (the notices outlive their use here).
    void followSeams(const SeamNotices* notices) noexcept { notices_.store(notices, std::memory_order_release); }

private:
    // The next discontinuity of the played audio as the record names it or, where it names none,
    // as the playing scheduler tells it for the audio this follows.
    struct Seam {
        bool has = false;
        double at = 0;
        std::optional<double> to;
        std::int64_t id = 0;
    };
    Seam seamOf(const ClockRecord& t) noexcept;

    struct Cycle {
        const midi::CycleClock& clock;
        std::span<midi::CycleMessage> out;
        std::size_t count = 0;
        std::int64_t last = 0; // the frame of the last message placed
        std::int64_t from = 0; // the first frame for what is placed now
        std::int64_t end = 0;
        std::int64_t limit = 0; // what falls due from here on waits
        // Where the counter follows the transport from: before `from` where the MIDI thread
        // learned of a change late, so that what fell due since goes out late, never dropped.
        std::int64_t start = 0;
    };
    // The counter's messages from cycle.from to cycle.end as the record says.
    void run(Cycle& cycle, const ClockRecord& t, bool relocate, const RenderStamp* latest) noexcept;
    // The events made, at `at` (pulses at their own frames).
    void place(Cycle& cycle, std::int64_t at) noexcept;
    void stopClock(Cycle& cycle, std::int64_t at) noexcept;

    const ClockRecordCell& cell_;
    ClockRecord record_;
    std::uint32_t seenLocates_ = 0;
    std::uint32_t seenHalts_ = 0;
    MidiClockCounter counter_;
    std::optional<MidiClockCounter::Timing> timing_;
    MidiClockCounter::FixedEvents events_;
    CycleAnchor anchor_; // the record's position on the cycle clock
    LatestRender renders_;
    std::uint32_t appliedMark_ = 0;
    QuietSince quiet_; // hasWork() found none, nothing rendered since
    bool ended_ = false; // the audio of the record followed ended (the clock stopped) before the next mark applies
    MarkedReading marked_;
    // The latest seams the counter took (oldest first): a reading the window thread left standing
    // for passes of a loop stood before each of them.
    static constexpr std::size_t keptSeams = 16;
    std::array<MidiClockCounter::Taken, keptSeams> taken_{};
    std::size_t takenCount_ = 0;
    void noteTaken() noexcept;
    std::atomic<const SeamNotices*> notices_{nullptr};
    SeamNotice notice_;
};

} // namespace brevant
