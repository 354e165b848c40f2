#pragma once

#include <cstdint>

#include "Audio/Timecode/Common/CycleAnchor.h"
#include "Audio/Timecode/Mtc/MtcMessages.h"
#include "Audio/Timecode/Common/TransportRecord.h"
#include "Platform/Midi/MidiSystem.h"

namespace brevant {

// MIDI timecode made on the MIDI service's real-time thread, each message at the frame where the
// rendered transport reaches its moment: a full frame at the located position, then a quarter
// frame every quarter of a frame of transport time. The transport comes from the record: its
// position at a render's start, placed on the cycle clock by the server frame that render began
// with (by its monotonic time where the audio runs elsewhere), so the error is zero frames however
// late the main thread publishes it. A jump of the transport (a loop seam, a seek within the run)
// keeps the pace and moves the labels; a small difference only puts the pace right. Quarter
// frames missed by a stalled server go out late at the start of the next cycle, never dropped.
class MtcCycleWriter final : public midi::CycleSource {
public:
    explicit MtcCycleWriter(const TransportRecordCell& cell) : cell_(cell) {}

    std::size_t renderCycle(const midi::CycleClock& clock, std::span<midi::CycleMessage> out,
                            std::uint32_t& portMask) noexcept override;
    bool hasWork() noexcept override;
    // Any thread: the engine's renders, read every cycle (the cell outlives its use here).
    void followRenders(const RenderStampCell* renders) noexcept { renders_.follow(renders); }

private:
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
};

} // namespace brevant
