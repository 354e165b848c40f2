/*
 * Keeps an LTC stream on the chosen device and fills it in step with the transport. Calls such as
 * locate() and update() change transport_ on the main thread and publish a copy; render() picks it
 * up, derives a target time and compares the encoder with it before writing samples. A stream
 * usually comes up through rebuild(), opened(), bind() and applyDeviceAndMap(), with the opening
 * itself done on the server's thread and generation_ telling a late answer from the current one.
 * transport_ outlives the streams, so a new source takes up the state already set.
 */
#include "Audio/Timecode/Ltc/LtcOutputEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Audio/Scheduler/SerialQueue.h"
#include "Audio/Timecode/Ltc/LtcChaseInput.h"
#include "Audio/Timecode/Ltc/LtcLog.h"
#include "Platform/Audio/Devices/ServerCalls.h"
#include "Platform/Audio/Devices/StreamParts.h"
#include "Platform/Media/AudioFormat.h"

namespace brevant {

LtcRenderSource::LtcRenderSource(double sampleRate, Clock clock)
    : sampleRate_(sampleRate), clock_(clock ? clock : [] { return devices::monotonicSeconds(); })
{}

void LtcRenderSource::publish(const LtcTransport& t) noexcept
{
    published_.write(t);
}

LtcTransport LtcRenderSource::snapshot() noexcept
{
    // The writer is the main thread and holds the cell only for a few stores; after a few failed
    // tries the previous snapshot serves for this cycle.
    published_.tryRead(last_);
    return last_;
}

void LtcRenderSource::render(float* const* planes, int channelCount, int frames, std::int64_t) noexcept
{
    if (channelCount < 1 || planes == nullptr || planes[0] == nullptr || frames <= 0)
        return;
    float* out = planes[0];
    const LtcTransport t = snapshot();
    const std::int64_t start = rendered_;
    rendered_ += frames;
    // Recorded even when the output is silent, so that a position published meanwhile can still be
    // placed; it also guarantees sampleAt() an entry to find.
    calls_[nextCall_] = {start, clock_()};
    nextCall_ = (nextCall_ + 1) % calls_.size();
    callCount_ = std::min(callCount_ + 1, calls_.size());
    if (!(t.enabled && t.running)) {
        std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(frames));
        // The encoder stands still during silence, so its position is stale when the transport
        // runs again.
        placeAfresh_ = true;
        return;
    }
    // A counter shows a new locate even if its position equals the old one, or if several were
    // published between two renders.
    const bool needsLocate = placeAfresh_ || t.locates != seenLocates_;
    placeAfresh_ = false;
    seenLocates_ = t.locates;
    if (t.baseTime != anchoredTime_ || t.baseClock != anchoredClock_) {
        anchoredTime_ = t.baseTime;
        anchoredClock_ = t.baseClock;
        // Computed once per published position, so clock jitter in later calls can't move the
        // target. The limit keeps elapsed from going negative when the position was read after
        // this call took its clock.
        anchorSample_ = std::min(sampleAt(t.baseClock), static_cast<double>(start));
    }
    const double elapsed = (static_cast<double>(start) - anchorSample_) / sampleRate_;
    const double target = std::min(t.baseTime + elapsed, t.cap);
    if (encoder_ && encoder_->rate() == t.rate && encoder_->sampleRate() == sampleRate_) {
        if (needsLocate) {
            encoder_->locate(target);
            driftStrikes_ = 0;
        } else {
            // Relocating breaks the frame being sent, so a drift of up to one frame (40 ms at 25
            // fps) is accepted and a larger one must last three renders in a row.
            const double frame = 1.0 / t.rate.framesPerSecond();
            const double current = encoder_->currentSeconds();
            // The encoder runs on by itself, so going more than a frame past the cap is corrected
            // at once, without waiting for strikes.
            if (current > t.cap + frame) {
                driftStrikes_ = 0;
                encoder_->locate(target);
            } else if (std::abs(current - target) <= frame) {
                driftStrikes_ = 0;
            } else if (++driftStrikes_ >= 3) {
                driftStrikes_ = 0;
                encoder_->locate(target);
            }
        }
    } else {
        // The encoder's rates are fixed when it is built, so a change needs a new one. It starts
        // at frame 0 and has to be located before it fills anything.
        encoder_.emplace(sampleRate_, t.rate);
        encoder_->locate(target);
        driftStrikes_ = 0;
    }
    encoder_->fill(out, frames, t.amplitude);
}

double LtcRenderSource::sampleAt(double clock) const noexcept
{
    // Needs at least one recorded call, otherwise nearest stays null. With the nearest call at
    // sample 4800 and clock 10.00, a clock of 9.99 at 48 kHz gives 4800 - 480 = sample 4320.
    const Call* nearest = nullptr;
    for (std::size_t i = 0; i < callCount_; ++i)
        if (nearest == nullptr || std::abs(calls_[i].clock - clock) < std::abs(nearest->clock - clock))
            nearest = &calls_[i];
    return static_cast<double>(nearest->sample) + (clock - nearest->clock) * sampleRate_;
}

LtcOutputEngine::LtcOutputEngine(AudioDevices& devices, Post postToMain, LtcRenderSource::Clock clock)
    : devices_(devices), post_(std::move(postToMain)),
      clock_(clock ? clock : [] { return devices::monotonicSeconds(); }),
      self_(std::make_shared<LtcOutputEngine*>(this)), toMain_(std::make_shared<GuardedPost>(post_))
{
    // Queued tasks hold a weak handle instead of the engine, so one that runs after the engine is
    // gone finds it expired and does nothing.
    std::weak_ptr<LtcOutputEngine*> weak = self_;
    listenerToken_ = devices_.addChangeListener([weak, post = post_] {
        post([weak] {
            const auto self = weak.lock();
            if (!self)
                return;
            LtcOutputEngine& engine = **self;
            // The routing decides even with no stream: LTC silenced because its device was
            // missing comes back when the device does.
            if (engine.onDevicesChanged)
                engine.onDevicesChanged();
            else if (engine.output_ || engine.active_)
                engine.applyDeviceAndMap();
        });
    });
}

LtcOutputEngine::~LtcOutputEngine()
{
    // First no new change notices, then no new posts from the opener's thread, then the handle
    // expires for tasks already queued; the stream goes last.
    devices_.removeChangeListener(listenerToken_);
    toMain_->close();
    self_.reset();
    closeOutput();
}

// The stream stops here (no render reaches the source once it has) and is closed on the
// server's thread: closing one waits for its server.
void LtcOutputEngine::closeOutput()
{
    ++generation_; // an open in flight is let go of
    opening_ = false;
    if (output_) {
        output_->setConfigurationChangeHandler(nullptr);
        output_->stop();
        devices::serverCalls().post([output = std::move(output_)]() mutable { output.reset(); });
    }
    output_.reset();
    // Released after stop(), because the stream was started on a reference to this source.
    source_.reset();
    routeApplied_ = false;
}

void LtcOutputEngine::publish()
{
    if (source_)
        source_->publish(transport_);
}

std::optional<AudioDeviceID> LtcOutputEngine::findDevice() const
{
    // A chosen device that is absent gives nothing here, not the default one, so
    // applyDeviceAndMap() falls silent instead of moving LTC to another device.
    return deviceUID_ ? devices_.deviceIDForUID(*deviceUID_) : devices_.defaultOutputDevice();
}

void LtcOutputEngine::configure(std::optional<std::string> deviceUID, int channel)
{
    const bool same = deviceUID == deviceUID_ && channel == channel_;
    deviceUID_ = std::move(deviceUID);
    channel_ = channel;
    // Repeating the same settings leaves a running stream or a pending open alone, so the signal
    // isn't interrupted. A new channel reopens the stream even on the same device.
    if (!same || (!output_ && !opening_))
        rebuild();
    else if (output_ && !output_->isRunning())
        applyDeviceAndMap();
}

void LtcOutputEngine::setActive(bool on)
{
    active_ = on;
    transport_.enabled = on;
    publish();
    if (on) {
        // A recorded failure is not retried here; locate() does that. While a stream is opening
        // nothing needs starting either, as applyDeviceAndMap() starts it once bound if active_ is
        // still set.
        if (!output_ && !failure_ && !opening_) {
            rebuild();
            return;
        }
        if (routeApplied_)
            startEngineIfNeeded();
    } else if (output_) {
        output_->stop();
    }
}

void LtcOutputEngine::locate(double seconds)
{
    // Only a locate sets running, so update() calls after stop() don't bring the signal back. The
    // state is stored even when inactive, ready for a later setActive().
    transport_.running = true;
    transport_.baseTime = std::max(seconds, 0.0);
    transport_.baseClock = clock_();
    transport_.cap = std::numeric_limits<double>::max();
    ++transport_.locates;
    publish();
    if (!active_)
        return;
    // Starting playback is the moment to retry after a failure. True from rebuild() may just mean
    // that an open is under way, so the stream need not exist yet.
    if (!output_ && failure_ && rebuild() && onDevicesChanged)
        onDevicesChanged();
    if (routeApplied_)
        startEngineIfNeeded();
}

void LtcOutputEngine::update(double seconds, double cap)
{
    update(seconds, cap, clock_());
}

void LtcOutputEngine::update(double seconds, double cap, double renderHostSeconds)
{
    // No locate is counted here: the render side takes the new position as a target and leaves the
    // encoder alone while it stays within a frame.
    transport_.baseTime = std::max(seconds, 0.0);
    transport_.baseClock = renderHostSeconds;
    transport_.cap = cap;
    publish();
}

void LtcOutputEngine::stop()
{
    // The stream itself keeps running and render() writes zeros, so the next locate() needs no
    // device start.
    transport_.running = false;
    publish();
}

void LtcOutputEngine::setRate(TimecodeRate rate)
{
    transport_.rate = rate;
    // Counted as a locate so that the encoder is placed afresh on the current target.
    ++transport_.locates;
    publish();
}

void LtcOutputEngine::setLevel(double db)
{
    // Decibels to a linear factor: -20 dB gives 0.1. A level change relocates nothing, so the
    // frame being sent goes on.
    transport_.amplitude = static_cast<float>(std::pow(10.0, db / 20.0));
    publish();
}

bool LtcOutputEngine::rebuild()
{
    closeOutput();
    auto id = findDevice();
    // The fallback only provides a stream to hold: applyDeviceAndMap() looks the chosen device up
    // again without it and keeps LTC silent while that device is missing.
    if (!id)
        id = devices_.defaultOutputDevice();
    if (!id)
        return bind(nullptr, 0, {});
    const auto listed = devices_.device(*id, AudioScope::output);
    if (listed && listed->uid == AudioDevices::silentDeviceUID) {
        // No server to wait for: opened here and now.
        std::string reason;
        std::shared_ptr<AudioOutput> output;
        try {
            output = devices_.openOutput(*id, 1);
        } catch (const MediaError& error) {
            reason = error.what();
        }
        return bind(std::move(output), *id, reason);
    }
    // Remembered now because opened() receives no device id and hands this one to bind().
    boundDevice_ = *id;
    opening_ = true;
    failure_.reset();
    // Taken after closeOutput() has raised the count. If this open carries 5 and another rebuild
    // makes it 6, the answer marked 5 is discarded in opened().
    const std::uint64_t generation = generation_;
    std::weak_ptr<LtcOutputEngine*> weak = self_;
    devices::serverCalls().post([devices = devices_.keep(), id = *id, toMain = toMain_, weak, generation] {
        std::shared_ptr<AudioOutput> output;
        std::string reason;
        try {
            output = devices->openOutput(id, 1);
        } catch (const MediaError& error) {
            reason = error.what();
        }
        // Closed on this thread when the engine is gone.
        (void)toMain->post([weak, generation, output, reason] {
            if (const auto self = weak.lock())
                (*self)->opened(generation, output, reason);
            else if (output)
                devices::serverCalls().post([output]() mutable { output.reset(); });
        });
    });
    // Means that the open has been queued, not that it worked; a later failure arrives through
    // opened().
    return true;
}

// On the main thread: binds the stream a rebuild opened, unless another has been asked for since.
void LtcOutputEngine::opened(std::uint64_t generation, std::shared_ptr<AudioOutput> output, std::string reason)
{
    // opening_ is left untouched for a stale answer, since it now belongs to a newer open or has
    // already been cleared.
    if (generation != generation_) {
        if (output)
            devices::serverCalls().post([output = std::move(output)]() mutable { output.reset(); });
        return;
    }
    opening_ = false;
    // The caller of rebuild() has long returned, so the callback is the way to report this
    // failure.
    if (!bind(std::move(output), boundDevice_, reason) && onFailure)
        onFailure();
}

// Takes `output` over as the stream of device `id`; without it, tells why LTC is silent.
bool LtcOutputEngine::bind(std::shared_ptr<AudioOutput> output, AudioDeviceID id, const std::string& reason)
{
    const double rate = output ? output->format().sampleRate : 0;
    // A rate of zero, infinity or NaN would spoil the encoder's sample arithmetic, so the stream
    // is given up and handled as a device that isn't ready, with an empty reason.
    if (output && !(std::isfinite(rate) && rate > 0)) {
        devices::serverCalls().post([output = std::move(output)]() mutable { output.reset(); });
        return bind(nullptr, id, {});
    }
    if (!output && reason.empty()) {
        qCInfo(ltcLog()) << "LTC output reports no sample rate — LTC silent";
        failure_ = "LTC is silent: its output device isn't ready.";
        return false;
    }
    if (!output) {
        qCCritical(ltcLog()).noquote() << "LTC graph could not be built:" << QString::fromStdString(reason)
                                       << "— LTC silent";
        failure_ = "LTC is silent: its output couldn't be set up for timecode.";
        return false;
    }
    source_ = std::make_unique<LtcRenderSource>(rate, clock_);
    output_ = std::move(output);
    boundDevice_ = id;
    // A new source starts with a disabled transport; without this it would stay silent until the
    // next control call.
    publish();
    std::weak_ptr<LtcOutputEngine*> weak = self_;
    // The handler only posts, so the route is reapplied on the main thread wherever the stream
    // calls it from.
    output_->setConfigurationChangeHandler([weak, toMain = toMain_] {
        (void)toMain->post([weak] {
            if (const auto self = weak.lock())
                (*self)->applyDeviceAndMap();
        });
    });
    failure_.reset();
    // The result is ignored on purpose: bind() reports whether a stream is held, and routeApplied_
    // tells whether it is routed.
    applyDeviceAndMap();
    return true;
}

bool LtcOutputEngine::applyDeviceAndMap()
{
    // Cleared first, so that the early returns below leave setActive() and locate() unable to
    // start a stream with no valid route.
    routeApplied_ = false;
    if (!output_)
        return false;
    const auto found = findDevice();
    if (!found) {
        qCCritical(ltcLog()).noquote() << "LTC output device not found (uid:"
                                       << QString::fromStdString(deviceUID_.value_or("default")) << ") — LTC silent";
        output_->stop();
        return false;
    }
    // Our streams are bound to one device: another device needs a stream of its own.
    if (*found != boundDevice_)
        return rebuild() && routeApplied_;
    // Read before the stop below, so that a stream that was running is started again after its
    // channel map is replaced.
    const bool wasRunning = output_->isRunning();
    output_->stop();
    const int count = devices_.channelCount(*found, AudioScope::output);
    if (count >= 1) {
        // Channels count from 0 here and from 1 in the log: on a two-channel device 0 and 1 pass,
        // while 2 is reported as channel 3 and the stream stays stopped.
        if (channel_ < 0 || channel_ >= count) {
            qCInfo(ltcLog()).noquote()
                << QString("LTC channel %1 exceeds device channels (%2) — LTC silent").arg(channel_ + 1).arg(count);
            return false;
        }
        output_->setChannelMap({channel_});
        // Only the LTC channel is patched: the device's other channels stay free for others.
        if (!output_->connectMappedChannelsOnly())
            qCWarning(ltcLog()).noquote() << QString("LTC channel %1 could not be connected").arg(channel_ + 1);
    }
    // Reached even if the connection failed, which is only logged, so the stream may still start.
    routeApplied_ = true;
    if (wasRunning || active_)
        startEngineIfNeeded();
    return true;
}

void LtcOutputEngine::startEngineIfNeeded()
{
    // Callers may repeat this freely: a stream that is already running is left as it is.
    if (!output_ || !source_ || output_->isRunning())
        return;
    // A failed start is logged and leaves failure_ unset; the stream is kept, so a later locate()
    // or setActive() can try again.
    try {
        output_->start(*source_);
    } catch (const MediaError& error) {
        qCCritical(ltcLog()).noquote() << "LTC audio engine failed to start:" << error.what();
    }
}

} // namespace brevant
