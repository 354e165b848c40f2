/*
 * Stands in for sound hardware by pacing a render thread with the monotonic clock. The device and
 * the streams it opens share one State, so a rate requested on the device reaches the render
 * thread, which compares it with the rate its stream was opened at and has a relay thread call the
 * handler. That loop waits for the next due time, renders the cycles owed and moves the sample
 * time on. During a rest the thread sleeps, and currentSampleTime() works the time out from a
 * snapshot taken as the rest began. The source passed to start() has to stay alive until stop()
 * has joined the thread.
 */
#include "Platform/Audio/Devices/SilentDevice.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include <pthread.h>
#include <sched.h>

#include "Platform/Audio/Devices/AudioDevices.h"

namespace brevant::devices {

namespace {

constexpr int maxSourceChannels = 1024;

bool isStandardRate(double rate)
{
    const auto& rates = AudioDevices::standardSampleRates();
    // Compared exactly: a rate a fraction of a hertz off a listed one is refused.
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

std::int64_t nowNanoseconds() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

std::string DeviceBackend::rateRefusal(const BackendDevice& device, double rate) const
{
    return device.name + " doesn't run at " + sampleRateLabel(rate) + ".";
}

SilentDevice::SilentDevice(std::string uid, std::string name, int channels, std::function<void()> changed)
    : uid_(std::move(uid)), name_(std::move(name)), channels_(channels), changed_(std::move(changed))
{}

std::vector<BackendDevice> SilentDevice::list()
{
    BackendDevice device;
    device.uid = uid_;
    device.name = name_;
    device.outputChannels = channels_;
    device.nominalSampleRate = state_->sampleRate.load();
    device.offeredSampleRates = AudioDevices::standardSampleRates();
    return {device};
}

std::optional<std::string> SilentDevice::requestSampleRate(const std::string& uid, double rate)
{
    if (uid != uid_)
        return "The audio device is not connected.";
    if (!isStandardRate(rate))
        return rateRefusal(list().front(), rate);
    // The new rate is stored before the callback runs, so a list() made from it already shows that
    // rate. Asking for the rate in force succeeds without a callback.
    if (state_->sampleRate.exchange(rate) != rate)
        changed_();
    return std::nullopt;
}

std::unique_ptr<AudioOutput> SilentDevice::openOutput(const std::string& uid, int sourceChannels)
{
    if (uid != uid_)
        throw MediaError("The audio device is not connected.");
    // The stream holds the state by shared pointer, so it can outlive this device. A source
    // channel count outside 1 to 1024 throws from the constructor.
    return std::make_unique<SilentOutput>(state_, channels_, sourceChannels);
}

std::int64_t SilentPace::dueAt(std::int64_t k) const noexcept
{
    // Worked out from k each time, not by adding up rounded cycle lengths, so rounding never
    // accumulates. At 48000 Hz with 256 frames, cycle 1 falls due 5,333,333 ns after the start and
    // cycle 3 exactly 16,000,000 ns after it.
    return start + static_cast<std::int64_t>(std::llround(static_cast<double>(k) * cycleFrames * 1e9 / sampleRate));
}

// Counts the next cycle itself, so the result is 1 at the very moment it falls due. With start and
// cycles 0 at 48000 Hz and 256 frames, 11,000,000 ns gives an estimate of 2, and cycles 0, 1 and 2
// make 3 owed.
std::int64_t SilentPace::owed(std::int64_t now) const noexcept
{
    if (now < due())
        return 0;
    // The estimate may be one off where rounding meets a cycle's edge.
    std::int64_t last = std::max(
        cycles, static_cast<std::int64_t>(static_cast<double>(now - start) * sampleRate / (1e9 * cycleFrames)));
    while (dueAt(last + 1) <= now)
        ++last;
    while (last > cycles && dueAt(last) > now)
        --last;
    return last - cycles + 1;
}

bool SilentPace::resyncIfLost(std::int64_t now) noexcept
{
    if (now - due() <= maxLag)
        return false;
    // Cycle 0 now falls due at `now`, so owed() gives 1 and the backlog is dropped. The caller's
    // sample time is not moved on for it.
    start = now;
    cycles = 0;
    return true;
}

SilentClock SilentClock::monotonic()
{
    return {nowNanoseconds, [](std::int64_t due) {
                timespec deadline{static_cast<time_t>(due / 1'000'000'000), static_cast<long>(due % 1'000'000'000)};
                // The deadline is absolute, so a wait resumed after a signal doesn't grow longer,
                // and one already past returns at once. clock_nanosleep returns its error instead
                // of setting errno.
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
            }};
}

// The map's size is clamped because members are built before the body can refuse the count. The
// rate is read through device_, as the parameter has been moved from by then.
SilentOutput::SilentOutput(std::shared_ptr<SilentDevice::State> device, int deviceChannels, int sourceChannels,
                           SilentClock clock)
    : device_(std::move(device)), clock_(std::move(clock)), deviceChannels_(deviceChannels),
      sourceChannels_(sourceChannels), sampleRate_(device_->sampleRate.load()),
      map_(std::clamp(sourceChannels, 0, maxSourceChannels))
{
    if (sourceChannels < 1 || sourceChannels > maxSourceChannels)
        throw MediaError("An audio output needs between 1 and 1024 channels.");
    planeStorage_.assign(static_cast<std::size_t>(sourceChannels) * cycleFrames, 0.0f);
    // These pointers lead into planeStorage_, which must not be resized afterwards. Channel 2
    // starts at float 512.
    for (int c = 0; c < sourceChannels; ++c)
        planes_.push_back(planeStorage_.data() + static_cast<std::size_t>(c) * cycleFrames);
    relay_ = std::make_unique<SignalRelay>([this](bool) { relayed(); });
}

SilentOutput::~SilentOutput()
{
    // The render thread has to end first because it signals the relay. Resetting the relay then
    // joins its thread while the handler and its mutex still exist.
    stop();
    relay_.reset();
}

void SilentOutput::start(RenderSource& source)
{
    // A second start() is ignored, even with another source, until stop() has run.
    if (thread_.joinable())
        return;
    // Reset before the thread exists, since from then on the thread is the one that publishes
    // ticks.
    tick_.clear();
    sampleTime_.store(0, std::memory_order_release);
    quit_.store(false);
    running_.store(true);
    source_.store(&source);
    thread_ = std::thread([this, &source] { run(source); });
    // Paced like a server's audio thread, so a busy machine does not hold the clock's cycles
    // back. Refused without real-time rights: the thread then keeps the normal policy.
    sched_param param{};
    param.sched_priority = std::max(sched_get_priority_min(SCHED_FIFO), 1);
    (void)pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &param);
}

void SilentOutput::stop()
{
    // Set before the wake-up, so that a thread roused from a rest finds it and leaves the loop.
    quit_.store(true);
    // Ends a rest; the source outlives the stream's run.
    if (RenderSource* source = source_.exchange(nullptr))
        source->wake();
    if (thread_.joinable())
        thread_.join();
    running_.store(false);
}

std::int64_t SilentOutput::currentSampleTime() const
{
    if (resting_.load(std::memory_order_acquire)) {
        // An odd or changed sequence means the snapshot was being rewritten; the stored sample
        // time is returned then. With a snapshot at sample 25600 and 4 cycles owed, 3 are skipped
        // and the result is 26368.
        const std::uint32_t before = restSequence_.load(std::memory_order_acquire);
        SilentPace pace{sampleRate_, cycleFrames};
        pace.start = restPaceStart_.load(std::memory_order_relaxed);
        pace.cycles = restCycles_.load(std::memory_order_relaxed);
        const std::int64_t sampleTime = restSampleTime_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (before % 2 == 0 && restSequence_.load(std::memory_order_relaxed) == before) {
            // The cycle that would render now: the one the wake-up renders first.
            const std::int64_t skipped = std::max<std::int64_t>(pace.owed(clock_.now()) - 1, 0);
            return sampleTime + skipped * cycleFrames;
        }
    }
    return sampleTime_.load(std::memory_order_acquire);
}

void SilentOutput::setConfigurationChangeHandler(std::function<void()> handler)
{
    std::lock_guard lock(handlerMutex_);
    handler_ = std::move(handler);
}

void SilentOutput::run(RenderSource& source) noexcept
{
    SilentPace pace{sampleRate_, cycleFrames};
    pace.start = clock_.now();
    std::int64_t sampleTime = 0;
    while (!quit_.load()) {
        clock_.waitUntil(pace.due());
        if (quit_.load())
            break;
        // Read once per pass: cycles that fall due while these render are left to the next pass,
        // whose wait then returns at once.
        const std::int64_t now = clock_.now();
        if (pace.resyncIfLost(now))
            xruns_.fetch_add(1, std::memory_order_relaxed);
        // The flag is set only when the rates differ and start() doesn't clear it, so a stream
        // signals one rate change in its lifetime.
        if (device_->sampleRate.load(std::memory_order_relaxed) != sampleRate_ && !rateChangeSignalled_.exchange(true))
            relay_->signal();
        // A late wake-up renders every cycle it owes: with no hardware clock, play time lost here
        // would put this stream behind the clock for good.
        for (std::int64_t n = pace.owed(now); n > 0 && !quit_.load(); --n) {
            // Published before rendering and stamped with the due time, not the wake-up time, so
            // ticks stay evenly spaced even when several cycles are caught up together.
            tick_.publish(sampleTime, static_cast<double>(pace.due()) * 1e-9);
            for (float* plane : planes_)
                std::memset(plane, 0, sizeof(float) * cycleFrames);
            source.render(planes_.data(), sourceChannels_, cycleFrames, sampleTime);
            sampleTime += cycleFrames;
            ++pace.cycles;
            sampleTime_.store(sampleTime, std::memory_order_release);
        }
        if (const auto since = source.restingSince(); since && !quit_.load())
            sampleTime = rest(source, *since, pace, sampleTime);
    }
}

// Sleeps until the resting source is woken, then counts the cycles that fell due meanwhile as
// played, all but the last, which the next pass renders at once. Returns the sample time then.
std::int64_t SilentOutput::rest(RenderSource& source, std::uint64_t since, SilentPace& pace,
                                std::int64_t sampleTime) noexcept
{
    // Relaxed is enough, as only the render thread writes this sequence.
    const std::uint32_t sequence = restSequence_.load(std::memory_order_relaxed);
    restSequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    restPaceStart_.store(pace.start, std::memory_order_relaxed);
    restCycles_.store(pace.cycles, std::memory_order_relaxed);
    restSampleTime_.store(sampleTime, std::memory_order_relaxed);
    restSequence_.store(sequence + 2, std::memory_order_release);
    // Raised after the snapshot is complete, so a reader that sees it set finds a whole one.
    resting_.store(true, std::memory_order_release);

    source.waitForWake(since);

    // With 5 cycles owed, 4 are skipped and the sample time gains 1024. Advancing pace.cycles as
    // well keeps a rest longer than maxLag from being taken for a lost pace and counted as an
    // xrun.
    const std::int64_t skipped = std::max<std::int64_t>(pace.owed(clock_.now()) - 1, 0);
    pace.cycles += skipped;
    sampleTime += skipped * cycleFrames;
    // Stored before resting_ is cleared, so a reader that finds the rest over doesn't get the time
    // from before it.
    sampleTime_.store(sampleTime, std::memory_order_release);
    resting_.store(false, std::memory_order_release);
    return sampleTime;
}

void SilentOutput::relayed()
{
    // Copied under the lock but called outside it, so the handler may set another handler without
    // deadlock. A handler just replaced may therefore still run once.
    std::function<void()> handler;
    {
        std::lock_guard lock(handlerMutex_);
        handler = handler_;
    }
    if (handler)
        handler();
}

} // namespace brevant::devices
