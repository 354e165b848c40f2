#include "Audio/Timecode/MidiClock/ClockCycleWriter.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

// A moment due within this share of a frame of a frame's start falls on that frame: what is
// computed for a frame is never pushed to the next one by rounding.
constexpr double frameTolerance = 0.001;

} // namespace

// Off or stopped with no Stop to send, a render only takes note of the locates it has seen: done
// here instead.
bool ClockCycleWriter::hasWork() noexcept
{
    cell_.tryRead(record_);
    if ((record_.enabled && record_.running) || record_.halts != seenHalts_)
        return true;
    seenLocates_ = record_.locates;
    return false;
}

std::size_t ClockCycleWriter::renderCycle(const midi::CycleClock& clock, std::span<midi::CycleMessage> out,
                                          std::uint32_t& portMask) noexcept
{
    cell_.tryRead(record_);
    const ClockRecord& t = record_;
    portMask = t.portMask;
    const double rate = clock.sampleRate;
    const std::int64_t first = clock.firstFrame;
    const std::int64_t end = first + clock.frames;
    std::size_t count = 0;
    std::int64_t last = first;
    // Events at frame `at`, pulses at the frame they fall due; in order, never before the last.
    const auto place = [&](std::int64_t at) {
        for (std::size_t i = 0; i < events_.size() && count < out.size(); ++i) {
            const MidiClockCounter::Event& e = events_[i];
            std::int64_t frame = at;
            if (e.kind == MidiClockCounter::Event::Kind::pulse)
                frame = static_cast<std::int64_t>(std::ceil(e.time * rate - frameTolerance));
            frame = std::clamp(frame, last, end - 1);
            last = frame;
            midi::CycleMessage& message = out[count++];
            message.offset = static_cast<std::uint32_t>(frame - first);
            message.size = static_cast<std::uint8_t>(e.bytes(message.bytes.data()));
        }
        events_.clear();
    };
    const auto stopClock = [&] {
        events_.clear();
        if (counter_.running)
            events_.push(MidiClockCounter::Event::stop());
        counter_.resetRun();
        place(first);
    };
    if (!(rate > 0) || clock.frames == 0)
        return 0;
    if (t.halts != seenHalts_) {
        seenHalts_ = t.halts;
        timing_.reset();
        stopClock();
    }
    bool relocate = t.locates != seenLocates_;
    seenLocates_ = t.locates;
    if (!(t.enabled && t.running))
        return count;

    anchor_.follow({t.seconds, t.hostSeconds, t.framed, t.serverFrame, t.sampled, t.sampleTime}, clock, relocate,
                   renders_.read());

    if (!t.usable) {
        timing_.reset();
        stopClock();
        return count;
    }
    if (timing_ != t.timing) {
        timing_ = t.timing;
        stopClock();
    }
    const double origin = t.timing.origin;
    const double interval = t.timing.pulseSeconds;
    std::optional<MidiClockCounter::Seam> seam;
    if (t.hasSeam)
        seam = MidiClockCounter::Seam{(t.seamAt - origin) / interval,
                                      t.seamTo ? std::optional<double>((*t.seamTo - origin) / interval) : std::nullopt,
                                      t.seamId};
    // The counter's own wake-ups, each at the frame it asks for, until the cycle ends.
    counter_.exactTransport = anchor_.framed();
    for (std::int64_t at = first; at < end && count < out.size();) {
        // The transport at the same moment as `now`, so that what is placed from it falls on the
        // frame exactly.
        const double moment = static_cast<double>(at) + frameTolerance;
        const double now = moment / rate;
        // Before a guessed anchor the transport stands at its position.
        const double since = moment - anchor_.frame();
        const double pos = anchor_.seconds() + (anchor_.carried() ? since : std::max(since, 0.0)) / rate;
        double transport = pos;
        if (t.hasSeam && anchor_.readingSeconds() <= t.seamAt) {
            if (!t.seamTo)
                transport = std::min(pos, t.seamAt);
            else if (pos >= t.seamAt || counter_.takenSeam == t.seamId)
                transport = *t.seamTo + (pos - t.seamAt);
        }
        counter_.advance(now, (transport - origin) / interval, seam, interval, relocate, events_);
        relocate = false;
        place(at);
        double next = now + 0.01;
        if (counter_.running && !counter_.held)
            next = std::min(next, counter_.nextPulseTime);
        if (counter_.running && seam && seam->to && counter_.takenSeam != seam->id)
            next = std::min(next, counter_.nextPulseTime
                                      + (seam->at - static_cast<double>(counter_.nextPulse)) * counter_.pulseInterval);
        if (!counter_.running && anchor_.seconds() < origin - 6 * interval)
            next = std::min(next, anchor_.frame() / rate + (origin - 6 * interval - anchor_.seconds()));
        at = std::max(at + 1, static_cast<std::int64_t>(std::ceil(next * rate - frameTolerance)));
    }
    return count;
}

} // namespace brevant
