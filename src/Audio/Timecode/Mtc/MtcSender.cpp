/*
 * Keeps an anchor (timecode position, clock time and cap) under lock_ and turns it into outgoing
 * MTC in one of two ways. With a cycle source attached, changes are published as a record for the
 * cycle writer and the timer stays unused. Otherwise a timer on the queue extrapolates from the
 * anchor and sends one quarter frame per deadline. The piece index, latched label and frame
 * counter are touched only by tasks on the queue, so they need no lock. A generation number
 * retires timer tasks left over from an earlier start.
 */
#include "Audio/Timecode/Mtc/MtcSender.h"

#include <cmath>

namespace brevant {

MtcSender::MtcSender(midi::MidiSystem& midi, std::unique_ptr<PacedQueue> queue)
    : midi_(midi), queue_(queue ? std::move(queue) : std::make_unique<DeadlineQueue>("brevant-mtc", true))
{
    baseClock_ = queue_->now();
    source_ = midi_.createVirtualSource("Brevant MTC");
    outputPort_ = midi_.createOutputPort("Brevant TC Out");
    {
        // A first record is published before the writer is attached below, so its first cycle
        // already finds the current rate and switch.
        std::lock_guard lock(lock_);
        record_.enabled = enabled_;
        record_.rate = rate_;
        publishLocked();
    }
    frameExact_ = midi_.attachCycleSource(writer_, {source_, outputPort_});
}

MtcSender::~MtcSender()
{
    // The writer is detached while it, the cell and the followed objects still exist; they are
    // members and go after this body.
    if (frameExact_)
        midi_.detachCycleSource(writer_);
    cancelTimer();
    // The worker is joined while queue_ still points at its queue: a task still running reads
    // the queue's clock through it (reset() would empty the pointer first).
    std::default_delete<PacedQueue>{}(queue_.get());
    // The queue is already deleted, so the pointer is given up here to keep unique_ptr from
    // deleting it a second time.
    static_cast<void>(queue_.release());
}

void MtcSender::setEnabled(bool on)
{
    bool running = false;
    {
        // The scope ends before the timer calls below: they take lock_ themselves, and std::mutex
        // cannot be locked twice by one thread.
        std::lock_guard lock(lock_);
        enabled_ = on;
        running = running_;
        // The restart count moves under the same condition that restarts the timer, so the record
        // carries the same event to the cycle writer.
        if (on && running)
            ++record_.restarts;
        publishLocked();
    }
    if (frameExact_)
        return;
    if (!on)
        cancelTimer();
    else if (running)
        restartTimer();
}

void MtcSender::setRate(TimecodeRate rate)
{
    bool restart = false;
    {
        std::lock_guard lock(lock_);
        rate_ = rate;
        // A running timer has the old period captured in its task, so a new rate needs a new
        // timer. While stopped or disabled, storing the rate is enough.
        restart = enabled_ && running_;
        if (restart)
            ++record_.restarts;
        publishLocked();
    }
    if (restart && !frameExact_)
        restartTimer();
}

void MtcSender::setDestinations(std::vector<midi::EndpointRef> destinations)
{
    {
        std::lock_guard lock(lock_);
        // Copied here because the vector is moved into the MIDI call after the lock is released.
        destinations_ = destinations;
        publishLocked();
    }
    if (outputPort_ != 0)
        midi_.setDestinations(outputPort_, std::move(destinations));
}

void MtcSender::setVirtualPortEnabled(bool on)
{
    std::lock_guard lock(lock_);
    virtualPortEnabled_ = on;
    publishLocked();
}

void MtcSender::locate(double seconds, std::optional<TransportMark> mark)
{
    bool enabled = false;
    TimecodeRate rate;
    {
        std::lock_guard lock(lock_);
        // Set even while disabled, so that a later setEnabled(true) finds playback running and
        // starts the quarter frames from this anchor.
        running_ = true;
        baseTime_ = seconds;
        baseClock_ = queue_->now();
        // No cap applies until the next update brings one.
        cap_ = std::numeric_limits<double>::max();
        enabled = enabled_;
        rate = rate_;
        record_.seconds = seconds;
        record_.locatedSeconds = seconds;
        record_.hostSeconds = baseClock_;
        // A locate is not tied to a render, so the stamps and the seam of the previous position
        // are dropped.
        record_.rendered = false;
        record_.framed = false;
        record_.sampled = false;
        record_.cap = cap_;
        record_.hasSeam = false;
        record_.marked = mark.has_value();
        record_.mark = mark.value_or(TransportMark{});
        if (enabled) {
            ++record_.fullFrames;
            ++record_.restarts;
        }
        publishLocked();
    }
    if (!enabled || frameExact_)
        return;
    // The full frame is posted before restartTimer() posts its reset, so receivers get the new
    // position ahead of the first quarter frame. The values are captured, so a later locate cannot
    // change this message.
    queue_->post([this, seconds, rate] {
        counter_ = MtcFrameCounter{};
        const TimecodeLabel label = rate.components(rate.frameNumber(seconds));
        const auto message = mtcFullFrame(label, rate);
        sendMessage(message, queue_->now());
    });
    restartTimer();
}

void MtcSender::update(double seconds, double cap)
{
    place(seconds, cap, queue_->now(), false, std::nullopt);
}

void MtcSender::update(double seconds, double cap, double renderHostSeconds,
                       std::optional<std::uint32_t> renderServerFrame, std::optional<PlayedSpans::Seam> seam)
{
    place(seconds, cap, renderHostSeconds, true, renderServerFrame, std::nullopt, seam);
}

void MtcSender::updateRendered(double seconds, double cap, const RenderStamp& render,
                               std::optional<PlayedSpans::Seam> seam)
{
    // The sample time is passed on only together with a server frame; without one, both stay
    // empty.
    const bool framed = render.hasServerFrame;
    place(seconds, cap, render.hostSeconds, true, framed ? std::optional(render.serverFrame) : std::nullopt,
          framed ? std::optional(render.sampleTime) : std::nullopt, seam);
}

void MtcSender::followRenders(std::shared_ptr<const RenderStampCell> renders)
{
    if (!renders)
        return;
    // The writer gets a bare pointer, so followed_ keeps a share of each cell for as long as the
    // sender lives.
    writer_.followRenders(renders.get());
    followed_.push_back(std::move(renders));
}

void MtcSender::followSeams(std::shared_ptr<const SeamNotices> notices)
{
    if (!notices)
        return;
    writer_.followSeams(notices.get());
    followedSeams_.push_back(std::move(notices));
}

void MtcSender::setSeamOffset(double offset)
{
    // Only the record is changed; the value goes out with the next publishLocked().
    std::lock_guard lock(lock_);
    record_.seamOffset = offset;
}

// Moves the anchor without touching the timer or the restart count: a running cycle goes on, and
// the next latch reads the new position. Position, clock time and cap change under one lock, so
// tick() cannot mix old and new values.
void MtcSender::place(double seconds, double cap, double hostSeconds, bool rendered,
                      std::optional<std::uint32_t> serverFrame, std::optional<std::int64_t> sampleTime,
                      std::optional<PlayedSpans::Seam> seam)
{
    std::lock_guard lock(lock_);
    baseTime_ = seconds;
    baseClock_ = hostSeconds;
    cap_ = cap;
    record_.seconds = seconds;
    record_.hostSeconds = hostSeconds;
    record_.rendered = rendered;
    record_.framed = serverFrame.has_value();
    record_.serverFrame = serverFrame.value_or(0);
    record_.sampled = serverFrame && sampleTime;
    record_.sampleTime = sampleTime.value_or(0);
    record_.cap = cap;
    // Only a jump: where the audio ends, the cap holds the labels.
    record_.hasSeam = seam && seam->to;
    record_.seamAt = record_.hasSeam ? seam->at : 0;
    record_.seamTo = record_.hasSeam ? *seam->to : 0;
    record_.seamId = record_.hasSeam ? seam->sample : 0;
    publishLocked();
}

void MtcSender::stop(std::optional<TransportMark> mark)
{
    {
        std::lock_guard lock(lock_);
        // The flag is cleared before the timer is cancelled, so a tick that reads its state in
        // between sends nothing.
        running_ = false;
        record_.marked = mark.has_value();
        record_.mark = mark.value_or(TransportMark{});
        publishLocked();
    }
    if (!frameExact_)
        cancelTimer();
}

void MtcSender::publishLocked()
{
    record_.enabled = enabled_;
    record_.running = running_;
    record_.rate = rate_;
    // Bit 0 stands for the virtual source, bit 1 for the output port, each only if it exists and
    // is wanted. With both in use the mask is 3; with the virtual port off and one destination
    // chosen it is 2.
    record_.portMask =
        (virtualPortEnabled_ && source_ != 0 ? 1u : 0u) | (!destinations_.empty() && outputPort_ != 0 ? 2u : 0u);
    // The record is complete in the cell before raiseWork() signals it. lock_ also keeps two
    // callers from writing the cell at once.
    cell_.write(record_);
    writer_.raiseWork();
}

// Raising the generation covers what disarm() cannot: a tick already past its check may arm once
// more after the disarm, but that next tick finds a newer generation and returns without arming.
void MtcSender::cancelTimer()
{
    {
        std::lock_guard lock(lock_);
        ++timerGeneration_;
    }
    queue_->disarm();
}

void MtcSender::restartTimer()
{
    std::uint64_t generation = 0;
    double period = 0;
    {
        std::lock_guard lock(lock_);
        // Raised even when nothing is to run, which retires older tasks. The increment comes
        // first, so a live generation is at least 1 and 0 can mean "do not start".
        generation = ++timerGeneration_;
        if (!(enabled_ && running_)) {
            generation = 0;
        }
        // Four quarter frames per frame: at 25 frames per second the period is 10 ms.
        period = 1.0 / (4.0 * rate_.framesPerSecond());
    }
    queue_->disarm();
    if (generation == 0)
        return;
    // Posted before the first deadline: the reset always precedes the first tick.
    queue_->post([this, generation, period] {
        {
            // With two restarts in quick succession, the first posted task finds its generation
            // outdated and arms nothing, leaving one timer.
            std::lock_guard lock(lock_);
            if (generation != timerGeneration_)
                return;
        }
        pieceIndex_ = 0;
        counter_ = MtcFrameCounter{};
        queue_->armAt(queue_->now() + period,
                      [this, generation, period](double deadline) { tick(deadline, generation, period); });
    });
}

void MtcSender::tick(double deadline, std::uint64_t generation, double period)
{
    bool enabled = false;
    bool running = false;
    TimecodeRate rate;
    double baseTime = 0;
    double baseClock = 0;
    double cap = 0;
    {
        // Everything is copied under one lock, so the position, clock time and cap used below
        // belong to the same update.
        std::lock_guard lock(lock_);
        if (generation != timerGeneration_)
            return;
        enabled = enabled_;
        running = running_;
        rate = rate_;
        baseTime = baseTime_;
        baseClock = baseClock_;
        cap = cap_;
    }
    // The next deadline follows from this one, not from when we woke. A late wake sends what
    // is due at once, each message stamped with its own deadline, so the MIDI layer still
    // places it on time; only after a long stall does the stream start a fresh cycle from now.
    const double now = queue_->now();
    // Eight periods are one full cycle, 80 ms at 25 frames per second. Up to that delay the missed
    // pieces are still sent in order; beyond it, piece 0 starts again with a newly latched label.
    if (now - deadline > 8 * period) {
        deadline = now;
        pieceIndex_ = 0;
    }
    queue_->armAt(deadline + period, [this, generation, period](double d) { tick(d, generation, period); });
    if (!(enabled && running))
        return;
    // The position is that of the deadline, not of the wake-up: base 12.0 s at clock 100.0 gives
    // 12.25 s for deadline 100.25. If the anchor's clock time lies after the deadline, the base
    // position is held rather than run backwards.
    const double elapsed = deadline - baseClock;
    double position = elapsed >= 0 ? baseTime + elapsed : baseTime;
    if (cap < position)
        position = cap;
    // The label is latched once per cycle, since receivers join the eight pieces into one time;
    // changing it midway would mix digits of two labels.
    if (pieceIndex_ == 0) {
        std::optional<std::int64_t> capFrame;
        // The "no cap" value is the largest double, which would not fit a 64-bit frame number, so
        // huge caps are passed on as none.
        if (cap < 1'000'000'000.0)
            capFrame = rate.frameNumber(cap);
        const std::int64_t frame = counter_.next(rate.frameNumber(position), capFrame);
        latched_ = rate.components(frame);
    }
    const auto message = mtcQuarterFrame(pieceIndex_, latched_, rate);
    sendMessage(message, deadline);
    pieceIndex_ = (pieceIndex_ + 1) % 8;
}

void MtcSender::sendMessage(std::span<const std::uint8_t> message, double time)
{
    bool toVirtual = false;
    bool toDestinations = false;
    {
        // The switches are copied so that lock_ is not held during the MIDI calls. source_ and
        // outputPort_ are set only in the constructor and need no lock.
        std::lock_guard lock(lock_);
        toVirtual = virtualPortEnabled_;
        toDestinations = !destinations_.empty();
    }
    // Seconds become whole nanoseconds: 1.25 s gives 1250000000.
    const auto timeNs = static_cast<std::int64_t>(std::llround(time * 1e9));
    if (toVirtual && source_ != 0)
        midi_.publish(source_, message, timeNs);
    if (toDestinations && outputPort_ != 0)
        midi_.send(outputPort_, message, timeNs);
}

} // namespace brevant

namespace brevant {

// The getters from here on lock because the timer's tasks and callers may use these fields from
// different threads.
TimecodeRate MtcSender::rate() const
{
    std::lock_guard lock(lock_);
    return rate_;
}

bool MtcSender::isEnabled() const
{
    std::lock_guard lock(lock_);
    return enabled_;
}

bool MtcSender::isRunning() const
{
    std::lock_guard lock(lock_);
    return running_;
}

bool MtcSender::virtualPortEnabled() const
{
    std::lock_guard lock(lock_);
    return virtualPortEnabled_;
}

// Returns a copy, as a reference would be read after the lock is gone.
std::vector<midi::EndpointRef> MtcSender::destinations() const
{
    std::lock_guard lock(lock_);
    return destinations_;
}

} // namespace brevant
