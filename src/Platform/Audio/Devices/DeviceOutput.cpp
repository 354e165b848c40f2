#include "Platform/Audio/Devices/DeviceOutput.h"

#include <cmath>
#include <utility>

#include "Platform/Audio/Devices/StreamParts.h"

namespace brevant {

namespace {

// A stream let go of raises nothing more on our behalf.
std::unique_ptr<AudioOutput> quieted(std::unique_ptr<AudioOutput> stream)
{
    if (stream)
        stream->setConfigurationChangeHandler({});
    return stream;
}

} // namespace

DeviceOutput::DeviceOutput(AudioDevices& devices, int sourceChannels)
    : devices_(devices), sourceChannels_(sourceChannels)
{
    opener_ = std::make_unique<devices::SignalRelay>([this](bool) { openWanted(); });
    const auto preferred = devices_.defaultOutputDevice();
    try {
        if (!preferred)
            throw MediaError("No audio output device.");
        setCurrentDevice(*preferred);
    } catch (const MediaError&) {
        const auto silent = devices_.deviceIDForUID(AudioDevices::silentDeviceUID);
        if (!silent || silent == preferred)
            throw;
        setCurrentDevice(*silent);
    }
}

DeviceOutput::~DeviceOutput()
{
    opener_.reset(); // after an open in progress
    std::vector<std::unique_ptr<AudioOutput>> streams;
    {
        std::lock_guard lock(mutex_);
        if (stream_)
            stream_->stop();
        streams.push_back(quieted(std::move(stream_)));
        streams.push_back(quieted(std::move(standby_)));
        for (auto& retired : retired_)
            streams.push_back(quieted(std::move(retired)));
    }
    // Closed before the members their notification threads could still reach.
    streams.clear();
}

void DeviceOutput::setCurrentDevice(AudioDeviceID id)
{
    const auto listed = devices_.device(id, AudioScope::output);
    if (!listed)
        throw MediaError("The audio output device is not connected.");
    if (listed->uid == AudioDevices::silentDeviceUID) {
        // No server to wait for: bound here and now.
        auto fresh = devices_.openOutput(id, sourceChannels_);
        fresh->setConfigurationChangeHandler([this] { raise(); });
        {
            std::lock_guard lock(mutex_);
            heldSampleTime_ = sampleTimeLocked();
            if (stream_)
                stream_->stop();
            retired_.push_back(quieted(std::move(stream_)));
            retired_.push_back(quieted(std::move(standby_)));
            wanted_.reset();
            pendingHold_.reset();
            ++generation_;
            failure_.reset();
            if (auto refused = bindLocked(fresh, id)) {
                retired_.push_back(quieted(std::move(fresh)));
                failure_ = std::move(refused);
            }
        }
        opener_->signal(); // closes what was let go of
        return;
    }
    const AudioFormat format{devices_.nominalSampleRate(id).value_or(0), listed->channelCount};
    auto hold = devices_.holdSampleRates();
    {
        std::lock_guard lock(mutex_);
        std::swap(pendingHold_, hold); // the one it replaces goes after the lock
        heldSampleTime_ = sampleTimeLocked();
        if (stream_) {
            stream_->stop();
            retired_.push_back(quieted(std::move(standby_)));
            standby_ = std::move(stream_);
            standbyDevice_ = device_;
        }
        wanted_ = id;
        ++generation_;
        device_ = id;
        pendingFormat_ = format;
        pendingName_ = listed->name;
        pendingSince_ = std::chrono::steady_clock::now();
        failure_.reset();
    }
    opener_->signal();
}

// On the opener's thread: closes what was let go of, then opens the stream asked for last.
void DeviceOutput::openWanted()
{
    std::vector<std::unique_ptr<AudioOutput>> retired;
    std::optional<AudioDeviceID> id;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        retired.swap(retired_);
        id = wanted_;
        generation = generation_;
    }
    retired.clear();
    if (!id)
        return;
    std::unique_ptr<AudioOutput> fresh;
    std::optional<std::string> why;
    try {
        fresh = devices_.openOutput(*id, sourceChannels_);
        fresh->setConfigurationChangeHandler([this] { raise(); });
    } catch (const MediaError& error) {
        why = error.what();
    }
    bool tell = false;
    std::shared_ptr<void> hold;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) {
            // Asked for another meanwhile: that request has signalled again.
            retired_.push_back(quieted(std::move(fresh)));
        } else {
            wanted_.reset();
            hold = std::move(pendingHold_); // let go once what it covered is settled
            if (fresh) {
                tell = fresh->format() != pendingFormat_;
                why = bindLocked(fresh, *id);
                retired_.push_back(quieted(std::move(fresh)));
            }
            if (why) {
                failure_ = why;
                tell = true;
                if (standby_) {
                    if (bindLocked(standby_, standbyDevice_))
                        retired_.push_back(quieted(std::move(standby_)));
                } else if (const auto silent = devices_.deviceIDForUID(AudioDevices::silentDeviceUID)) {
                    try {
                        auto fallback = devices_.openOutput(*silent, sourceChannels_);
                        fallback->setConfigurationChangeHandler([this] { raise(); });
                        if (!bindLocked(fallback, *silent))
                            device_ = *silent;
                    } catch (const MediaError&) {}
                }
            }
            retired_.push_back(quieted(std::move(standby_)));
        }
        retired.swap(retired_);
    }
    retired.clear();
    if (tell)
        raise();
}

// Takes `stream` over as the binding, started where the output stands when it runs; on a
// refusal to start, leaves `stream` with the caller and returns why.
std::optional<std::string> DeviceOutput::bindLocked(std::unique_ptr<AudioOutput>& stream, AudioDeviceID id)
{
    if (map_)
        stream->setChannelMap(*map_);
    std::unique_ptr<Continued> continued;
    if (source_ != nullptr) {
        continued = std::make_unique<Continued>(*source_, heldSampleTime_);
        try {
            stream->start(*continued);
        } catch (const MediaError& error) {
            return std::string(error.what());
        }
    }
    offset_ = heldSampleTime_;
    stream_ = std::move(stream);
    continued_ = std::move(continued);
    device_ = id;
    return std::nullopt;
}

std::int64_t DeviceOutput::sampleTimeLocked() const
{
    return stream_ ? offset_ + stream_->currentSampleTime() : heldSampleTime_;
}

AudioDeviceID DeviceOutput::currentDevice() const
{
    std::lock_guard lock(mutex_);
    return device_;
}

bool DeviceOutput::matchesDeviceRate() const
{
    AudioDeviceID device = 0;
    double streamRate = 0;
    {
        std::lock_guard lock(mutex_);
        if (stream_) {
            device = device_;
            streamRate = stream_->format().sampleRate;
        } else if (wanted_) {
            // Judged by the rate the device had when it was asked for: a stream asked for before
            // the rate switched may come up at the old rate.
            device = *wanted_;
            streamRate = pendingFormat_.sampleRate;
        } else {
            return true;
        }
    }
    const auto deviceRate = devices_.nominalSampleRate(device);
    return !deviceRate || std::abs(*deviceRate - streamRate) < 0.5;
}

bool DeviceOutput::isPending() const
{
    std::lock_guard lock(mutex_);
    return wanted_.has_value();
}

std::optional<std::string> DeviceOutput::failure() const
{
    std::lock_guard lock(mutex_);
    if (wanted_ && std::chrono::steady_clock::now() - pendingSince_ >= unansweredAfter)
        return "The audio server does not answer: " + pendingName_ + " is not open yet.";
    return failure_;
}

AudioFormat DeviceOutput::format() const
{
    std::lock_guard lock(mutex_);
    return stream_ ? stream_->format() : pendingFormat_;
}

void DeviceOutput::start(RenderSource& source)
{
    std::lock_guard lock(mutex_);
    source_ = &source;
    // Every start begins the sample time again, as a stream's own start does.
    heldSampleTime_ = 0;
    if (!stream_)
        return; // starts with the stream
    // A started stream would keep rendering through the Continued replaced below.
    stream_->stop();
    auto continued = std::make_unique<Continued>(source, 0);
    try {
        stream_->start(*continued);
    } catch (const MediaError&) {
        source_ = nullptr;
        throw;
    }
    offset_ = 0;
    continued_ = std::move(continued);
}

void DeviceOutput::stop()
{
    std::lock_guard lock(mutex_);
    if (stream_)
        stream_->stop();
    source_ = nullptr;
}

bool DeviceOutput::isRunning() const
{
    std::lock_guard lock(mutex_);
    return stream_ ? stream_->isRunning() : source_ != nullptr;
}

std::int64_t DeviceOutput::currentSampleTime() const
{
    std::lock_guard lock(mutex_);
    return sampleTimeLocked();
}

std::optional<RenderTick> DeviceOutput::lastRenderTick() const
{
    std::lock_guard lock(mutex_);
    if (!stream_)
        return std::nullopt;
    auto tick = stream_->lastRenderTick();
    if (tick)
        tick->sampleTime += offset_;
    return tick;
}

void DeviceOutput::setChannelMap(const std::vector<int>& map)
{
    std::lock_guard lock(mutex_);
    map_ = map;
    if (stream_)
        stream_->setChannelMap(map);
}

void DeviceOutput::setConfigurationChangeHandler(std::function<void()> handler)
{
    std::lock_guard lock(handlerMutex_);
    handler_ = std::move(handler);
}

std::uint64_t DeviceOutput::xrunCount() const
{
    std::lock_guard lock(mutex_);
    return stream_ ? stream_->xrunCount() : 0;
}

bool DeviceOutput::isAudible() const
{
    std::lock_guard lock(mutex_);
    return stream_ && stream_->isAudible();
}

void DeviceOutput::raise()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(handlerMutex_);
        handler = handler_;
    }
    if (handler)
        handler();
}

} // namespace brevant
