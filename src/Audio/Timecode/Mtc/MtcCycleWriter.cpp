#include "Audio/Timecode/Mtc/MtcCycleWriter.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

template <std::size_t N>
bool put(std::span<midi::CycleMessage> out, std::size_t& count, std::uint32_t offset,
         const std::array<std::uint8_t, N>& bytes) noexcept
{
    if (count >= out.size())
        return false;
    midi::CycleMessage& message = out[count++];
    message.offset = offset;
    message.size = static_cast<std::uint8_t>(N);
    std::copy(bytes.begin(), bytes.end(), message.bytes.begin());
    return true;
}

} // namespace

// Off or stopped, a render only takes note of the counts it has seen: done here instead.
bool MtcCycleWriter::hasWork() noexcept
{
    cell_.tryRead(record_);
    if (record_.enabled && record_.running)
        return true;
    seenFullFrames_ = record_.fullFrames;
    seenRestarts_ = record_.restarts;
    sending_ = false;
    return false;
}

std::size_t MtcCycleWriter::renderCycle(const midi::CycleClock& clock, std::span<midi::CycleMessage> out,
                                        std::uint32_t& portMask) noexcept
{
    cell_.tryRead(record_);
    const TransportRecord& t = record_;
    portMask = t.portMask;
    const bool full = t.fullFrames != seenFullFrames_;
    const bool restart = full || t.restarts != seenRestarts_ || !sending_ || t.rate != rate_;
    seenFullFrames_ = t.fullFrames;
    seenRestarts_ = t.restarts;
    if (!(t.enabled && t.running) || !(clock.sampleRate > 0) || clock.frames == 0) {
        sending_ = false;
        return 0;
    }
    const double rate = clock.sampleRate;
    const double q = 4 * t.rate.framesPerSecond();
    const AnchorReading reading{t.seconds, t.hostSeconds, t.framed, t.serverFrame, t.sampled, t.sampleTime};
    const RenderStamp* latest = renders_.read();
    const auto first = static_cast<double>(clock.firstFrame);
    const double end = first + clock.frames;
    std::size_t count = 0;
    if (restart) {
        sending_ = true;
        rate_ = t.rate;
        pieceIndex_ = 0;
        counter_ = MtcFrameCounter{};
        anchor_.follow(reading, clock, true, latest);
        provisional_ = !t.rendered;
        nextQuarter_ = 1;
        // A locate paces from the located moment; a switch-on or a rate change from now.
        gridBase_ = full ? t.seconds : anchor_.seconds() + (first - anchor_.frame()) / rate;
        if (full) {
            const double at = std::clamp(anchor_.frame() - first, 0.0, static_cast<double>(clock.frames - 1));
            put(out, count, static_cast<std::uint32_t>(at),
                mtcFullFrame(t.rate.components(t.rate.frameNumber(t.seconds)), t.rate));
        }
    } else {
        const CycleAnchor before = anchor_;
        const bool taken = anchor_.follow(reading, clock, false, latest);
        // A locate's moment is the main thread's guess at when the audio plays it; the first
        // position read from the audio puts the pace right, however far off the guess was. A
        // stall of the audio is no jump: the grid stays.
        if (anchor_.seconds() != before.seconds() || anchor_.frame() != before.frame()) {
            const double jump = anchor_.jumpSince(before, rate);
            if (std::abs(jump) * t.rate.framesPerSecond() >= 1 && !(provisional_ && taken && t.rendered))
                gridBase_ += jump;
        }
        if (taken)
            provisional_ = provisional_ && !t.rendered;
    }
    const std::optional<std::int64_t> capFrame =
        t.cap < 1'000'000'000.0 ? std::optional<std::int64_t>(t.rate.frameNumber(t.cap)) : std::nullopt;
    while (count < out.size()) {
        const double at = gridBase_ + static_cast<double>(nextQuarter_) / q;
        const double due = std::ceil(anchor_.frame() + (at - anchor_.seconds()) * rate - 1e-6);
        if (due >= end)
            break;
        if (first - due > 8 * rate / q) {
            // Stalled for more than a cycle of eight: a fresh cycle from the first quarter frame
            // still ahead, on the same grid.
            const double ahead = ((first - anchor_.frame()) / rate + anchor_.seconds() - gridBase_) * q;
            nextQuarter_ = std::max(nextQuarter_ + 1, static_cast<std::int64_t>(std::ceil(ahead - 1e-6)));
            pieceIndex_ = 0;
            continue;
        }
        if (pieceIndex_ == 0)
            latched_ = t.rate.components(counter_.next(t.rate.frameNumber(std::min(at, t.cap)), capFrame));
        put(out, count, static_cast<std::uint32_t>(std::max(due - first, 0.0)),
            mtcQuarterFrame(pieceIndex_, latched_, t.rate));
        pieceIndex_ = (pieceIndex_ + 1) % 8;
        ++nextQuarter_;
    }
    return count;
}

} // namespace brevant
