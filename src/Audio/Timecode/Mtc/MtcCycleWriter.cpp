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

AnchorReading readingOf(const TransportRecord& t) noexcept
{
    return {t.seconds, t.hostSeconds, t.framed, t.serverFrame, t.sampled, t.sampleTime};
}

} // namespace

bool MtcCycleWriter::hasWork() noexcept
{
    // Asked before a render that may still run (a port is connected): it notes nothing, so the
    // render sees every change as if it had not been asked. Off or stopped, a render sends nothing.
    // Nothing written since a look that found no work: none now, without copying the record.
    const std::uint32_t version = cell_.version();
    if (quiet_.holds(version))
        return false;
    TransportRecord latest = record_;
    const bool read = cell_.tryRead(latest);
    const bool work = (latest.enabled && latest.running) || (latest.marked && latest.mark.number != appliedMark_);
    quiet_.note(version, read, !work);
    return work;
}

std::size_t MtcCycleWriter::renderCycle(const midi::CycleClock& clock, std::span<midi::CycleMessage> out,
                                        std::uint32_t& portMask) noexcept
{
    quiet_.forget();
    TransportRecord incoming = record_;
    cell_.tryRead(incoming);
    const RenderStamp* latest = renders_.read();
    const auto first = static_cast<double>(clock.firstFrame);
    const double end = first + clock.frames;
    const bool cycling = clock.sampleRate > 0 && clock.frames != 0;
    Cycle cycle{clock, out, 0, first, end, end};
    // A locate or stop waits for the render that makes it; what the audio played before that
    // frame still goes out as it was.
    if (incoming.marked && incoming.mark.number != appliedMark_) {
        const MarkReach reach = MarkReach::of(latest, incoming.mark, appliedMark_, clock);
        // The audio played so far ends there, whenever what follows it sounds: nothing of its
        // stream from that frame on.
        if (reach.ended && !ended_ && std::ceil(reach.endFrame - 1e-6) < end) {
            ended_ = true;
            endedAt_ = std::ceil(reach.endFrame - 1e-6);
        }
        if (reach.pending || (reach.placed && reach.frame >= end)) {
            incoming = record_;
            if (ended_)
                cycle.limit = endedAt_;
        } else {
            appliedMark_ = incoming.mark.number;
            const double change = std::ceil(reach.frame - 1e-6);
            const double from = reach.placed && cycling ? std::clamp(change, first, end) : first;
            if (ended_ && cycling && sending_ && record_.enabled && record_.running) {
                // Due before the end, where the MIDI thread missed it: late, never dropped.
                cycle.limit = endedAt_;
                stream(cycle, record_, latest);
                cycle.limit = end;
            }
            ended_ = false;
            cycle.from = from;
            // The located position stands at that render: a reading published since (the MIDI
            // thread learned of the render late) keeps its own place only where its frame tells it.
            marked_.place(readingOf(incoming), reach, incoming.locatedSeconds);
        }
    } else {
        ended_ = false;
    }
    record_ = incoming;
    const TransportRecord& t = record_;
    portMask = t.portMask;
    const bool full = t.fullFrames != seenFullFrames_;
    const bool restart = full || t.restarts != seenRestarts_ || !sending_ || t.rate != rate_;
    seenFullFrames_ = t.fullFrames;
    seenRestarts_ = t.restarts;
    if (!(t.enabled && t.running) || !cycling) {
        sending_ = false;
        return cycle.count;
    }
    if (!restart) {
        stream(cycle, t, latest);
        return cycle.count;
    }
    const double rate = clock.sampleRate;
    sending_ = true;
    rate_ = t.rate;
    pieceIndex_ = 0;
    counter_ = MtcFrameCounter{};
    // A restarted player counts its seams afresh.
    takenCount_ = 0;
    ahead_.reset();
    shift_ = 0;
    anchor_.follow(marked_(readingOf(t)), clock, true, latest);
    provisional_ = !t.rendered;
    capHeld_ = false;
    nextQuarter_ = 1;
    // A locate paces from the located moment; a switch-on or a rate change from now.
    gridBase_ = full ? t.locatedSeconds : anchor_.seconds() + (cycle.from - anchor_.frame()) / rate;
    if (full) {
        // Where the audio began the located position, when a render says so.
        const double at = cycle.from > first ? cycle.from : anchor_.frame();
        put(out, cycle.count,
            static_cast<std::uint32_t>(std::clamp(at - first, 0.0, static_cast<double>(clock.frames - 1))),
            mtcFullFrame(t.rate.components(t.rate.frameNumber(t.locatedSeconds)), t.rate));
    }
    quarters(cycle, t);
    return cycle.count;
}

void MtcCycleWriter::stream(Cycle& cycle, const TransportRecord& t, const RenderStamp* latest) noexcept
{
    const double rate = cycle.clock.sampleRate;
    const CycleAnchor before = anchor_;
    const double shiftBefore = shift_;
    const bool taken = anchor_.follow(marked_(readingOf(t)), cycle.clock, false, latest);
    shift_ = shiftOf(rate);
    // A locate's moment is the main thread's guess at when the audio plays it; the first
    // position read from the audio puts the pace right, however far off the guess was. A
    // stall of the audio is no jump: the grid stays, and so does a reading from after a seam
    // already taken. Where the labels stood at the cap meanwhile (the timecode held at zero
    // through a lead-in), the transport stood too, and runs on from where the audio reads.
    if (anchor_.seconds() != before.seconds() || anchor_.frame() != before.frame() || shift_ != shiftBefore) {
        const double jump = anchor_.jumpSince(before, rate) + shift_ - shiftBefore;
        const bool guessed = provisional_ && taken && t.rendered && !capHeld_;
        if (std::abs(jump) * t.rate.framesPerSecond() >= 1 && !guessed)
            gridBase_ += jump;
    }
    if (taken)
        provisional_ = provisional_ && !t.rendered;
    quarters(cycle, t);
}

template <class Each>
void MtcCycleWriter::eachTaken(double rate, Each each) const noexcept
{
    double shift = 0;
    for (std::size_t i = 0; i < takenCount_; ++i) {
        const Taken& k = taken_[i];
        const double then = anchor_.seconds() + (k.frame - anchor_.frame()) / rate + shift;
        const bool before = std::abs(then - k.seam.at) < std::abs(then - k.seam.to);
        if (each(k.seam, before))
            return;
        if (before)
            shift += k.seam.to - k.seam.at;
    }
}

bool MtcCycleWriter::beforeTaken(double rate, std::int64_t id) const noexcept
{
    bool found = false;
    eachTaken(rate, [&](const Seam& seam, bool before) { return found = before && seam.id == id; });
    return found;
}

double MtcCycleWriter::shiftOf(double rate) const noexcept
{
    double shift = 0;
    eachTaken(rate, [&](const Seam& seam, bool before) {
        shift += before ? seam.to - seam.at : 0;
        return false;
    });
    return shift;
}

void MtcCycleWriter::take(const Seam& seam, double frame) noexcept
{
    if (takenCount_ == keptSeams) {
        std::move(taken_.begin() + 1, taken_.end(), taken_.begin());
        --takenCount_;
    }
    taken_[takenCount_++] = {seam, frame};
}

std::optional<MtcCycleWriter::Seam> MtcCycleWriter::noticed(const TransportRecord& t, double rate) noexcept
{
    const SeamNotices* notices = notices_.load(std::memory_order_acquire);
    if (notices == nullptr || !notices->read(notice_))
        return std::nullopt;
    const SeamNotice& n = notice_;
    // Only a jump of the audio this follows, within the timecode's range (as the readings name it).
    if (!n.marked || n.mark != appliedMark_ || !n.hasSeam || !n.seam.to)
        return std::nullopt;
    const Seam seam{n.seam.sample, n.seam.at + t.seamOffset, *n.seam.to + t.seamOffset};
    if (seam.at < 0 || seam.to < 0 || beforeTaken(rate, seam.id))
        return std::nullopt;
    return seam;
}

void MtcCycleWriter::quarters(Cycle& cycle, const TransportRecord& t) noexcept
{
    const double rate = cycle.clock.sampleRate;
    const double q = 4 * t.rate.framesPerSecond();
    const std::optional<std::int64_t> capFrame =
        t.cap < 1'000'000'000.0 ? std::optional<std::int64_t>(t.rate.frameNumber(t.cap)) : std::nullopt;
    if (t.hasSeam)
        ahead_ = beforeTaken(rate, t.seamId) ? std::nullopt : std::optional<Seam>({t.seamId, t.seamAt, t.seamTo});
    // No reading named it in time (the main thread was held up): the scheduler's word for it.
    if (!ahead_)
        ahead_ = noticed(t, rate);
    while (cycle.count < cycle.out.size()) {
        const double at = gridBase_ + static_cast<double>(nextQuarter_) / q;
        const double due = std::ceil(anchor_.frame() + (at - anchor_.seconds() - shift_) * rate - 1e-6);
        if (ahead_ && anchor_.readingSeconds() + shift_ <= ahead_->at) {
            // The audio jumps where its transport reaches the seam: from that frame on the labels
            // describe where it plays on, at the same pace. A reading from before the seam taken
            // reaches the next one from where the audio jumped to.
            const double seam = std::ceil(anchor_.frame() + (ahead_->at - anchor_.seconds() - shift_) * rate - 1e-6);
            if (seam <= due && seam < cycle.limit) {
                const double jump = ahead_->to - ahead_->at;
                take(*ahead_, seam);
                ahead_.reset();
                shift_ += jump;
                gridBase_ += jump;
                continue;
            }
        }
        if (due >= cycle.limit)
            break;
        if (static_cast<double>(cycle.clock.firstFrame) - due > 8 * rate / q) {
            // Stalled for more than a cycle of eight: a fresh cycle from the first quarter frame
            // still ahead, on the same grid.
            const double ahead = ((static_cast<double>(cycle.clock.firstFrame) - anchor_.frame()) / rate
                                  + anchor_.seconds() + shift_ - gridBase_)
                                 * q;
            nextQuarter_ = std::max(nextQuarter_ + 1, static_cast<std::int64_t>(std::ceil(ahead - 1e-6)));
            pieceIndex_ = 0;
            continue;
        }
        if (pieceIndex_ == 0) {
            capHeld_ = at > t.cap;
            latched_ = t.rate.components(counter_.next(t.rate.frameNumber(std::min(at, t.cap)), capFrame));
        }
        put(cycle.out, cycle.count,
            static_cast<std::uint32_t>(std::max(due, cycle.from) - static_cast<double>(cycle.clock.firstFrame)),
            mtcQuarterFrame(pieceIndex_, latched_, t.rate));
        pieceIndex_ = (pieceIndex_ + 1) % 8;
        ++nextQuarter_;
    }
}

} // namespace brevant
