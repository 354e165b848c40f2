#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>

#include "Audio/Scheduler/SeamNotices.h"
#include "Audio/Timecode/Common/CycleAnchor.h"
#include "Audio/Timecode/Mtc/MtcMessages.h"
#include "Audio/Timecode/Common/TransportRecord.h"
#include "Platform/Audio/SeqLockCell.h"
#include "Platform/Midi/MidiSystem.h"

namespace brevant {

// MIDI timecode made on the MIDI service's real-time thread, each message at the frame where the
// rendered transport reaches its moment: a full frame at the located position, then a quarter
// frame every quarter of a frame of transport time. The transport comes from the record: its
// position at a render's start, placed on the cycle clock by the server frame that render began
// with (by its monotonic time where the audio runs elsewhere), so the error is zero frames however
// late the main thread publishes it. A locate or a stop numbered with the engine's transport mark
// takes effect at the frame of the render that made it: the full frame where the located audio
// begins, no quarter frame after the audio stopped (nor in a silence before the located audio).
// A jump of the transport (a loop seam) keeps the pace and moves the labels; a small difference
// only puts the pace right. A seam the record announces is taken on the frame where the rendered
// transport reaches it, not at the reading after it. Quarter frames missed by a stalled server go
// out late at the start of the next cycle, never dropped.
class MtcCycleWriter final : public midi::CycleSource {
public:
    explicit MtcCycleWriter(const TransportRecordCell& cell) : cell_(cell) {}

    std::size_t renderCycle(const midi::CycleClock& clock, std::span<midi::CycleMessage> out,
                            std::uint32_t& portMask) noexcept override;
    bool hasWork() noexcept override;
    // Any thread: the engine's renders, read every cycle (the cell outlives its use here).
    void followRenders(const RenderStampCell* renders) noexcept { renders_.follow(renders); }
    // Any thread: where the playing scheduler tells its next seam, taken where no reading names
    // one (the notices outlive their use here).
    void followSeams(const SeamNotices* notices) noexcept { notices_.store(notices, std::memory_order_release); }

private:
    struct Cycle {
        const midi::CycleClock& clock;
        std::span<midi::CycleMessage> out;
        std::size_t count = 0;
        double from = 0; // the first frame for what is placed now
        double end = 0;
        double limit = 0; // what falls due from here on waits
    };
    // The stream goes on as the record says.
    void stream(Cycle& cycle, const TransportRecord& t, const RenderStamp* latest) noexcept;
    void quarters(Cycle& cycle, const TransportRecord& t) noexcept;
    // Whether the followed reading is from before the taken seam `id` (any when none is named):
    // where that seam was taken it stood at the seam's start, not where the audio jumped to. Told
    // by its position, not by the seam its record names: a reading from the render with the seam,
    // heard before it, names the next one. A reading the window thread left standing for passes
    // of a loop stood before each of them.
    bool beforeTaken(double rate, std::int64_t id) const noexcept;
    // How far the seams taken moved the transport past where the followed reading runs on to.
    double shiftOf(double rate) const noexcept;
    // Seam by seam, oldest first: `each(seam, before)`, whether the followed reading, run on to the
    // frame where that seam was taken and moved by the seams before it that it stood before, stood
    // before this one too. Stops where `each` returns true.
    template <class Each>
    void eachTaken(double rate, Each each) const noexcept;

    const TransportRecordCell& cell_;
    TransportRecord record_;
    bool sending_ = false;
    std::uint32_t seenFullFrames_ = 0;
    std::uint32_t seenRestarts_ = 0;
    TimecodeRate rate_;
    int pieceIndex_ = 0;
    TimecodeLabel latched_;
    MtcFrameCounter counter_;
    // Quarter k is due where the transport reaches gridBase_ + k / (4 × fps).
    double gridBase_ = 0;
    std::int64_t nextQuarter_ = 1;
    CycleAnchor anchor_; // the record's position on the cycle clock
    LatestRender renders_;
    bool provisional_ = false; // placed by a guess, not yet by a rendered position
    bool capHeld_ = false; // the latest label stood at the cap
    std::uint32_t appliedMark_ = 0;
    QuietSince quiet_; // hasWork() found none, nothing rendered since
    // The audio of the record followed ends at `endedAt_`, before the next mark applies.
    bool ended_ = false;
    double endedAt_ = 0;
    MarkedReading marked_;
    struct Seam {
        std::int64_t id = 0;
        double at = 0;
        double to = 0;
    };
    // The latest seams taken (oldest first), each with the frame where it was taken.
    struct Taken {
        Seam seam;
        double frame = 0;
    };
    static constexpr std::size_t keptSeams = 16;
    std::array<Taken, keptSeams> taken_{};
    std::size_t takenCount_ = 0;
    void take(const Seam& seam, double frame) noexcept;
    // The seam named last and not reached yet: it stands while a reading from before it names
    // none (one from the render before it, published once the renders had passed it, when what
    // follows the next pass is not queued yet).
    std::optional<Seam> ahead_;
    // The seam the playing scheduler tells for the audio this follows, as a record would name it.
    std::optional<Seam> noticed(const TransportRecord& t, double rate) noexcept;
    double shift_ = 0; // shiftOf() the reading the anchor follows
    std::atomic<const SeamNotices*> notices_{nullptr};
    SeamNotice notice_;
};

} // namespace brevant
