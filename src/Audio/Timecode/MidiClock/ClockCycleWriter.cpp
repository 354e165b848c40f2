#include "Audio/Timecode/MidiClock/ClockCycleWriter.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

// A moment due within this share of a frame of a frame's start falls on that frame: what is
// computed for a frame is never pushed to the next one by rounding.
constexpr double frameTolerance = 0.001;

AnchorReading readingOf(const ClockRecord& t) noexcept
{
    return {t.seconds, t.hostSeconds, t.framed, t.serverFrame, t.sampled, t.sampleTime};
}

} // namespace

// Asked before a render that may still run (a port is connected): it notes nothing, so the render
// sees every change as if it had not been asked. Off or stopped with no Stop to send, a render
// sends nothing.
bool ClockCycleWriter::hasWork() noexcept
{
    // Nothing written since a look that found no work: none now, without copying the record.
    const std::uint32_t version = cell_.version();
    if (quiet_.holds(version))
        return false;
    ClockRecord latest = record_;
    const bool read = cell_.tryRead(latest);
    const bool work = (latest.enabled && latest.running) || latest.halts != seenHalts_
                      || (latest.marked && latest.mark.number != appliedMark_);
    quiet_.note(version, read, !work);
    return work;
}

std::size_t ClockCycleWriter::renderCycle(const midi::CycleClock& clock, std::span<midi::CycleMessage> out,
                                          std::uint32_t& portMask) noexcept
{
    quiet_.forget();
    ClockRecord incoming = record_;
    cell_.tryRead(incoming);
    const RenderStamp* latest = renders_.read();
    const std::int64_t first = clock.firstFrame;
    const std::int64_t end = first + clock.frames;
    Cycle cycle{clock, out, 0, first, first, end, end, first};
    if (!(clock.sampleRate > 0) || clock.frames == 0) {
        record_ = incoming;
        portMask = record_.portMask;
        return 0;
    }
    // A locate or stop waits for the render that makes it; what the audio played before that
    // frame still goes out as it was.
    if (incoming.marked && incoming.mark.number != appliedMark_) {
        const MarkReach reach = MarkReach::of(latest, incoming.mark, appliedMark_, clock);
        const auto stopAt = static_cast<std::int64_t>(std::ceil(reach.endFrame - frameTolerance));
        if (reach.ended && !ended_ && stopAt < end) {
            // The audio played so far ends there, whenever what follows it sounds: the clock
            // stops on that frame. Due before it, where the MIDI thread missed it: late, never
            // dropped.
            ended_ = true;
            cycle.limit = stopAt;
            cycle.start = std::min(stopAt, first);
            run(cycle, record_, false, latest);
            cycle.limit = end;
            cycle.start = first;
            stopClock(cycle, stopAt);
        }
        if (reach.pending || (reach.placed && reach.frame >= static_cast<double>(end))) {
            incoming = record_;
            if (ended_) {
                portMask = record_.portMask;
                return cycle.count;
            }
        } else {
            appliedMark_ = incoming.mark.number;
            ended_ = false;
            const auto change = static_cast<std::int64_t>(std::ceil(reach.frame - frameTolerance));
            const std::int64_t from = reach.placed ? std::clamp(change, first, end) : first;
            cycle.from = from;
            cycle.start = reach.placed ? std::min(change, from) : from;
            marked_.place(readingOf(incoming), reach);
        }
    } else {
        ended_ = false;
    }
    record_ = incoming;
    const ClockRecord& t = record_;
    portMask = t.portMask;
    if (t.halts != seenHalts_) {
        seenHalts_ = t.halts;
        timing_.reset();
        stopClock(cycle, cycle.from);
    }
    const bool relocate = t.locates != seenLocates_;
    seenLocates_ = t.locates;
    run(cycle, t, relocate, latest);
    return cycle.count;
}

void ClockCycleWriter::place(Cycle& cycle, std::int64_t at) noexcept
{
    // Events at frame `at`, pulses at the frame they fall due; in order, never before the last.
    const double rate = cycle.clock.sampleRate;
    for (std::size_t i = 0; i < events_.size() && cycle.count < cycle.out.size(); ++i) {
        const MidiClockCounter::Event& e = events_[i];
        std::int64_t frame = at;
        if (e.kind == MidiClockCounter::Event::Kind::pulse)
            frame = static_cast<std::int64_t>(std::ceil(e.time * rate - frameTolerance));
        frame = std::clamp(frame, std::max(cycle.last, cycle.from), cycle.end - 1);
        cycle.last = frame;
        midi::CycleMessage& message = cycle.out[cycle.count++];
        message.offset = static_cast<std::uint32_t>(frame - cycle.clock.firstFrame);
        message.size = static_cast<std::uint8_t>(e.bytes(message.bytes.data()));
    }
    events_.clear();
}

void ClockCycleWriter::stopClock(Cycle& cycle, std::int64_t at) noexcept
{
    events_.clear();
    if (counter_.running)
        events_.push(MidiClockCounter::Event::stop());
    counter_.resetRun();
    takenCount_ = 0;
    place(cycle, at);
}

ClockCycleWriter::Seam ClockCycleWriter::seamOf(const ClockRecord& t) noexcept
{
    if (t.hasSeam)
        return {true, t.seamAt, t.seamTo, t.seamId};
    // No reading named it in time (the main thread was held up): the scheduler's word for it.
    const SeamNotices* notices = notices_.load(std::memory_order_acquire);
    if (notices == nullptr || !notices->read(notice_))
        return {};
    const SeamNotice& n = notice_;
    if (!n.marked || n.mark != appliedMark_ || !n.hasSeam)
        return {};
    return {true, n.seam.at, n.seam.to, n.seam.sample};
}

void ClockCycleWriter::noteTaken() noexcept
{
    const auto& last = counter_.lastTaken;
    if (!last) {
        // A locate or a stop: no reading is from before a seam taken earlier.
        takenCount_ = 0;
        return;
    }
    if (takenCount_ > 0 && taken_[takenCount_ - 1].seam == last->seam && taken_[takenCount_ - 1].time == last->time)
        return;
    if (takenCount_ == keptSeams) {
        std::move(taken_.begin() + 1, taken_.end(), taken_.begin());
        --takenCount_;
    }
    taken_[takenCount_++] = *last;
}

void ClockCycleWriter::run(Cycle& cycle, const ClockRecord& t, bool relocate, const RenderStamp* latest) noexcept
{
    const std::int64_t until = std::min(cycle.end, cycle.limit);
    if (!(t.enabled && t.running) || cycle.from >= cycle.end)
        return;
    anchor_.follow(marked_(readingOf(t)), cycle.clock, relocate, latest);

    if (!t.usable) {
        timing_.reset();
        stopClock(cycle, cycle.from);
        return;
    }
    if (timing_ != t.timing) {
        timing_ = t.timing;
        stopClock(cycle, cycle.from);
    }
    const double rate = cycle.clock.sampleRate;
    const double origin = t.timing.origin;
    const double interval = t.timing.pulseSeconds;
    const Seam named = seamOf(t);
    std::optional<MidiClockCounter::Seam> seam;
    if (named.has)
        seam = MidiClockCounter::Seam{(named.at - origin) / interval,
                                      named.to ? std::optional<double>((*named.to - origin) / interval) : std::nullopt,
                                      named.id};
    // The counter's own wake-ups, each at the frame it asks for, until the cycle ends.
    counter_.exactTransport = anchor_.framed();
    if (relocate)
        takenCount_ = 0;
    // A limit before the cycle: what fell due before it, at once.
    for (std::int64_t at = std::min(std::min(cycle.start, cycle.from), until - 1);
         at < until && cycle.count < cycle.out.size();) {
        // The transport at the same moment as `now`, so that what is placed from it falls on the
        // frame exactly.
        const double moment = static_cast<double>(at) + frameTolerance;
        const double now = moment / rate;
        // Before a guessed anchor the transport stands at its position.
        const double since = moment - anchor_.frame();
        const double pos = anchor_.seconds() + (anchor_.carried() ? since : std::max(since, 0.0)) / rate;
        // A reading from before seams the counter took (the scheduler had not queued what follows
        // the next one yet, or the window thread stood still for passes of a loop): it stood at
        // each one's start, not where the audio jumped to, when the counter took it, and runs on
        // from where the audio went. Told seam by seam by where it stood then.
        double shift = 0; // pulses
        bool namedTaken = false;
        for (std::size_t i = 0; i < takenCount_; ++i) {
            const MidiClockCounter::Taken& k = taken_[i];
            const double then = (pos + (k.time * rate - moment) / rate - origin) / interval + shift;
            if (k.seam.to && std::fabs(then - k.seam.at) < std::fabs(then - *k.seam.to)) {
                shift += *k.seam.to - k.seam.at;
                namedTaken = namedTaken || (named.has && k.seam.id == named.id);
            }
        }
        const double shifted = pos + shift * interval;
        double transport = shifted;
        if (named.has && !namedTaken && anchor_.readingSeconds() + shift * interval <= named.at) {
            const bool mapped = !named.to || shifted >= named.at || counter_.takenSeam == named.id;
            if (!named.to)
                transport = std::min(shifted, named.at);
            else if (mapped)
                transport = *named.to + (shifted - named.at);
        }
        counter_.advance(now, (transport - origin) / interval, seam, interval, relocate, events_);
        noteTaken();
        relocate = false;
        place(cycle, at);
        double next = now + 0.01;
        if (counter_.running && !counter_.held)
            next = std::min(next, counter_.nextPulseTime);
        // The seam the counter waits for, which a later record may no longer name.
        const auto& waited = counter_.expected;
        if (counter_.running && waited && waited->to && counter_.takenSeam != waited->id)
            next =
                std::min(next, counter_.nextPulseTime
                                   + (waited->at - static_cast<double>(counter_.nextPulse)) * counter_.pulseInterval);
        if (!counter_.running && anchor_.seconds() < origin - 6 * interval)
            next = std::min(next, anchor_.frame() / rate + (origin - 6 * interval - anchor_.seconds()));
        at = std::max(at + 1, static_cast<std::int64_t>(std::ceil(next * rate - frameTolerance)));
    }
}

} // namespace brevant
