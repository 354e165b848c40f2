/*
 * Keeps the latest transport reading, grid, seam and outputs under lock_, and feeds them to one of
 * two clock paths. When the MIDI system accepts the cycle source, publishLocked hands the state to
 * writer_ through cell_, and wake posts nothing. Otherwise tick runs on the queue: it copies the
 * state, extrapolates the position, advances counter_, sends the events and arms the next
 * deadline. counter_, counterTiming_ and hasTimer_ are used without the lock, so they must be
 * touched from the queue's tasks only. Changing the switch or clearing the run sends no Stop by
 * itself; on the queue path halt does that.
 */
#include "Audio/Timecode/MidiClock/MidiClockSender.h"

#include <algorithm>
#include <cmath>

namespace brevant {

MidiClockSender::MidiClockSender(midi::MidiSystem& midi, std::unique_ptr<PacedQueue> queue)
    : midi_(midi), queue_(queue ? std::move(queue) : std::make_unique<DeadlineQueue>("brevant-clock", true))
{
    source_ = midi_.createVirtualSource("Brevant Clock");
    outputPort_ = midi_.createOutputPort("Brevant Clock Out");
    {
        // The record is filled before the writer is attached, so that a first cycle finds the
        // current state.
        std::lock_guard lock(lock_);
        publishLocked();
    }
    frameExact_ = midi_.attachCycleSource(writer_, {source_, outputPort_});
}

MidiClockSender::~MidiClockSender()
{
    // The writer refers to cell_ and to the raw pointers kept alive in followed_ and
    // followedSeams_, so it is detached before any member is destroyed.
    if (frameExact_)
        midi_.detachCycleSource(writer_);
    queue_->disarm();
    // The worker is joined while queue_ still points at its queue: a task still running reads
    // the queue's clock through it (reset() would empty the pointer first).
    std::default_delete<PacedQueue>{}(queue_.get());
    // The queue is already deleted here; releasing the pointer keeps the member's own destructor
    // from deleting it again.
    static_cast<void>(queue_.release());
}

void MidiClockSender::locate(double seconds, std::optional<PlayedSpans::Seam> seam, std::optional<BeatGrid> grid,
                             std::optional<TransportMark> mark)
{
    bool enabled = false;
    {
        std::lock_guard lock(lock_);
        running_ = true;
        baseTime_ = seconds;
        baseClock_ = queue_->now();
        seam_ = seam;
        grid_ = grid;
        locatePending_ = true;
        enabled = enabled_;
        record_.framed = false;
        record_.sampled = false;
        record_.marked = mark.has_value();
        record_.mark = mark.value_or(TransportMark{});
        ++record_.locates;
        publishLocked();
    }
    // Called after the lock is released, since the work it posts takes lock_ in tick.
    if (enabled)
        wake();
}

void MidiClockSender::update(double seconds, std::optional<PlayedSpans::Seam> seam, std::optional<BeatGrid> grid)
{
    place(seconds, seam, grid, queue_->now(), std::nullopt);
}

void MidiClockSender::update(double seconds, std::optional<PlayedSpans::Seam> seam, std::optional<BeatGrid> grid,
                             double renderHostSeconds, std::optional<std::uint32_t> renderServerFrame)
{
    place(seconds, seam, grid, renderHostSeconds, renderServerFrame);
}

void MidiClockSender::updateRendered(double seconds, std::optional<PlayedSpans::Seam> seam,
                                     std::optional<BeatGrid> grid, const RenderStamp& render)
{
    const bool framed = render.hasServerFrame;
    place(seconds, seam, grid, render.hostSeconds, framed ? std::optional(render.serverFrame) : std::nullopt,
          framed ? std::optional(render.sampleTime) : std::nullopt);
}

void MidiClockSender::followRenders(std::shared_ptr<const RenderStampCell> renders)
{
    if (!renders)
        return;
    writer_.followRenders(renders.get());
    // The writer holds a bare pointer, so earlier cells are kept as well, until the sender goes.
    // Dropping one here could leave a running cycle reading freed memory.
    followed_.push_back(std::move(renders));
}

void MidiClockSender::followSeams(std::shared_ptr<const SeamNotices> notices)
{
    if (!notices)
        return;
    writer_.followSeams(notices.get());
    followedSeams_.push_back(std::move(notices));
}

void MidiClockSender::place(double seconds, std::optional<PlayedSpans::Seam> seam, std::optional<BeatGrid> grid,
                            double host, std::optional<std::uint32_t> serverFrame,
                            std::optional<std::int64_t> sampleTime)
{
    std::lock_guard lock(lock_);
    // Position and clock are a pair: tick adds the time passed since baseClock_ to baseTime_, so
    // both must change under one lock.
    baseTime_ = seconds;
    baseClock_ = host;
    seam_ = seam;
    grid_ = grid;
    record_.framed = serverFrame.has_value();
    record_.serverFrame = serverFrame.value_or(0);
    record_.sampled = serverFrame && sampleTime;
    record_.sampleTime = sampleTime.value_or(0);
    publishLocked();
}

void MidiClockSender::publishLocked()
{
    const bool hasOutput = virtualPortEnabled_ || !destinations_.empty();
    record_.enabled = enabled_;
    record_.running = running_;
    // The tempo is tested before it divides. At 120 bpm a beat lasts 0.5 s and a pulse about
    // 0.0208 s. Without a usable grid the record keeps its old timing, so usable has to be checked
    // before timing is read.
    record_.usable = grid_ && hasOutput && grid_->bpm > 0
                     && grid_->barsPerLine * (60.0 / grid_->bpm) * static_cast<double>(grid_->beatsPerBar) > 0;
    if (record_.usable)
        record_.timing = {grid_->firstBarLine(0), (60.0 / grid_->bpm) / 24.0};
    record_.seconds = baseTime_;
    record_.hostSeconds = baseClock_;
    record_.hasSeam = seam_.has_value();
    if (seam_) {
        record_.seamAt = seam_->at;
        record_.seamTo = seam_->to;
        record_.seamId = seam_->sample;
    }
    // Bit 1 stands for the virtual source and bit 2 for the output port; a port whose reference is
    // 0 stays out of the mask.
    record_.portMask =
        (virtualPortEnabled_ && source_ != 0 ? 1u : 0u) | (!destinations_.empty() && outputPort_ != 0 ? 2u : 0u);
    cell_.write(record_);
    writer_.raiseWork();
}

// Counts as a locate, so a clock switched on during playback is placed afresh at the current
// position. The caller has to follow up with wake or halt, and the result tells it whether the
// transport runs.
bool MidiClockSender::applySwitch(bool enabled)
{
    std::lock_guard lock(lock_);
    enabled_ = enabled;
    locatePending_ = true;
    ++record_.locates;
    publishLocked();
    return running_;
}

void MidiClockSender::clearRunning(std::optional<TransportMark> mark)
{
    std::lock_guard lock(lock_);
    running_ = false;
    record_.marked = mark.has_value();
    record_.mark = mark.value_or(TransportMark{});
    publishLocked();
}

void MidiClockSender::setVirtualPortEnabled(bool on)
{
    std::lock_guard lock(lock_);
    virtualPortEnabled_ = on;
    publishLocked();
}

void MidiClockSender::setDestinations(std::vector<midi::EndpointRef> destinations)
{
    {
        std::lock_guard lock(lock_);
        // Copied, not moved, because the list is still needed for the port below, which is set
        // without holding lock_.
        destinations_ = destinations;
        publishLocked();
    }
    if (outputPort_ != 0)
        midi_.setDestinations(outputPort_, std::move(destinations));
}

bool MidiClockSender::isEnabled() const
{
    std::lock_guard lock(lock_);
    return enabled_;
}

bool MidiClockSender::virtualPortEnabled() const
{
    std::lock_guard lock(lock_);
    return virtualPortEnabled_;
}

std::vector<midi::EndpointRef> MidiClockSender::destinations() const
{
    std::lock_guard lock(lock_);
    return destinations_;
}

void MidiClockSender::wake()
{
    if (frameExact_)
        return;
    queue_->post([this] {
        if (!hasTimer_) {
            hasTimer_ = true;
            arm(queue_->now());
        } else {
            // A tick that found the clock off returns without arming but leaves hasTimer_ set.
            // Ticking directly restarts the chain in that case, and otherwise applies a locate
            // without waiting for the deadline.
            tick();
        }
    });
}

void MidiClockSender::halt()
{
    if (frameExact_) {
        std::lock_guard lock(lock_);
        ++record_.halts;
        publishLocked();
        return;
    }
    queue_->post([this] {
        queue_->disarm();
        // A tick that still arrives after this sees the cleared flag and returns without sending
        // or arming.
        hasTimer_ = false;
        counterTiming_.reset();
        MidiClockCounter::Events events;
        if (counter_.running)
            events.push_back(MidiClockCounter::Event::stop());
        counter_.resetRun();
        send(events, queue_->now());
    });
}

void MidiClockSender::arm(double at)
{
    // Deadlines are one-shot, so a tick that should be followed by another has to arm it itself.
    queue_->armAt(at, [this](double) { tick(); });
}

void MidiClockSender::resetCounter(MidiClockCounter::Events& events)
{
    if (counter_.running)
        events.push_back(MidiClockCounter::Event::stop());
    counter_.resetRun();
}

void MidiClockSender::tick()
{
    bool enabled = false;
    bool running = false;
    bool hasOutput = false;
    std::optional<PlayedSpans::Seam> seam;
    std::optional<BeatGrid> grid;
    double baseTime = 0;
    double baseClock = 0;
    bool relocate = false;
    {
        std::lock_guard lock(lock_);
        enabled = enabled_;
        running = running_;
        hasOutput = virtualPortEnabled_ || !destinations_.empty();
        seam = seam_;
        grid = grid_;
        baseTime = baseTime_;
        baseClock = baseClock_;
        relocate = locatePending_;
        // Taken under the same lock as the position, so one locate relocates the counter once,
        // together with the reading it came with.
        locatePending_ = false;
    }
    if (!(enabled && running) || !hasTimer_)
        return;
    const double now = queue_->now();
    const bool usable = grid && hasOutput && grid->bpm > 0
                        && grid->barsPerLine * (60.0 / grid->bpm) * static_cast<double>(grid->beatsPerBar) > 0;
    MidiClockCounter::Events events;
    if (!usable) {
        resetCounter(events);
        counterTiming_.reset();
        send(events, now);
        // A new grid or output arrives without a wake, so the state is looked at again every 0.05
        // s.
        arm(now + 0.05);
        return;
    }
    const MidiClockCounter::Timing timing{grid->firstBarLine(0), (60.0 / grid->bpm) / 24.0};
    // Pulse numbers count from the grid's origin in units of its pulse length. When either changes
    // the old schedule means nothing, so the run is stopped and the counter places itself again.
    if (!counterTiming_ || *counterTiming_ != timing) {
        resetCounter(events);
        counterTiming_ = timing;
    }
    // A reading stamped ahead of now is held at its own position and not run backwards.
    const double pos = baseTime + std::max(now - baseClock, 0.0);
    double transport = pos;
    std::optional<MidiClockCounter::Seam> counterSeam;
    if (seam) {
        // A reading already past the seam needs no mapping. Otherwise, with a seam from 8 s to 4
        // s, a position extrapolated to 8.02 becomes 4.02. Once the counter has taken the seam,
        // 7.99 becomes 3.99 too; left at 7.99 it would look like a large drift and relocate the
        // clock back.
        if (baseTime > seam->at)
            transport = pos;
        else if (!seam->to)
            transport = std::min(pos, seam->at);
        else if (pos >= seam->at || counter_.takenSeam == seam->sample)
            transport = *seam->to + (pos - seam->at);
        counterSeam = MidiClockCounter::Seam{
            (seam->at - timing.origin) / timing.pulseSeconds,
            seam->to ? std::optional<double>((*seam->to - timing.origin) / timing.pulseSeconds) : std::nullopt,
            seam->sample};
    }
    MidiClockCounter::Events advanced = counter_.advance(now, (transport - timing.origin) / timing.pulseSeconds,
                                                         counterSeam, timing.pulseSeconds, relocate);
    events.insert(events.end(), advanced.begin(), advanced.end());
    send(events, now);

    // At most 0.01 s passes between ticks, so new readings and drift are noticed between pulses. A
    // held pulse sets no deadline, as it waits for the seam and not for its due time.
    double next = now + 0.01;
    if (counter_.running && !counter_.held)
        next = std::min(next, counter_.nextPulseTime);
    if (counter_.running && counterSeam && counterSeam->to && counter_.takenSeam != counterSeam->id) {
        const double seamTime = counter_.nextPulseTime
                                + (counterSeam->at - static_cast<double>(counter_.nextPulse)) * counter_.pulseInterval;
        next = std::min(next, seamTime);
    }
    // The counter starts once the position is less than six pulses before the origin. With the
    // origin at 2 s and 120 bpm that is 1.875 s; a reading of 1.87 taken at 10 s asks for a tick
    // at 10.005.
    if (!counter_.running && baseTime < timing.origin - 6 * timing.pulseSeconds)
        next = std::min(next, baseClock + (timing.origin - 6 * timing.pulseSeconds - baseTime));
    // The floor of 0.2 ms keeps a deadline that has already passed from making the queue spin.
    arm(now + std::max(next - now, 0.0002));
}

void MidiClockSender::send(const MidiClockCounter::Events& events, double now)
{
    if (events.empty())
        return;
    bool toVirtual = false;
    bool toDestinations = false;
    {
        std::lock_guard lock(lock_);
        toVirtual = virtualPortEnabled_;
        toDestinations = !destinations_.empty();
    }
    double last = 0;
    for (const auto& event : events) {
        std::uint8_t bytes[3];
        const int size = event.bytes(bytes);
        // A pulse goes out stamped with the moment it was due (never before the event ahead).
        double time = event.kind == MidiClockCounter::Event::Kind::pulse && event.time > 0 ? event.time : now;
        // After a Stop and Continue stamped 10.00, a pulse due at 9.99 is stamped 10.00 too, so
        // times within one batch never run backwards.
        time = std::max(std::min(time, now), last);
        last = time;
        const auto timeNs = static_cast<std::int64_t>(std::llround(time * 1e9));
        if (toVirtual && source_ != 0)
            midi_.publish(source_, {bytes, static_cast<std::size_t>(size)}, timeNs);
        if (toDestinations && outputPort_ != 0)
            midi_.send(outputPort_, {bytes, static_cast<std::size_t>(size)}, timeNs);
    }
}

} // namespace brevant
