#include "Platform/Audio/Devices/DeviceOutput.h"

#include <cmath>
#include <utility>

namespace brevant {

DeviceOutput::DeviceOutput(AudioDevices& devices, int sourceChannels)
    : devices_(devices), sourceChannels_(sourceChannels)
{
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
    std::unique_ptr<AudioOutput> stream;
    {
        std::lock_guard lock(mutex_);
        stream = std::move(stream_);
    }
    if (stream)
        stream->stop();
}

void DeviceOutput::setCurrentDevice(AudioDeviceID id)
{
    auto fresh = devices_.openOutput(id, sourceChannels_);
    fresh->setConfigurationChangeHandler([this] { raise(); });
    std::unique_ptr<AudioOutput> previous;
    {
        std::lock_guard lock(mutex_);
        if (map_)
            fresh->setChannelMap(*map_);
        if (stream_)
            stream_->stop();
        if (source_ != nullptr)
            fresh->start(*source_);
        previous = std::exchange(stream_, std::move(fresh));
        device_ = id;
    }
    // Closed outside the lock: its notification thread may be inside our handler.
    previous.reset();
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
        device = device_;
        streamRate = stream_->format().sampleRate;
    }
    const auto deviceRate = devices_.nominalSampleRate(device);
    return !deviceRate || std::abs(*deviceRate - streamRate) < 0.5;
}

AudioFormat DeviceOutput::format() const
{
    std::lock_guard lock(mutex_);
    return stream_->format();
}

void DeviceOutput::start(RenderSource& source)
{
    std::lock_guard lock(mutex_);
    stream_->start(source);
    source_ = &source;
}

void DeviceOutput::stop()
{
    std::lock_guard lock(mutex_);
    stream_->stop();
    source_ = nullptr;
}

bool DeviceOutput::isRunning() const
{
    std::lock_guard lock(mutex_);
    return stream_->isRunning();
}

std::int64_t DeviceOutput::currentSampleTime() const
{
    std::lock_guard lock(mutex_);
    return stream_->currentSampleTime();
}

std::optional<RenderTick> DeviceOutput::lastRenderTick() const
{
    std::lock_guard lock(mutex_);
    return stream_->lastRenderTick();
}

void DeviceOutput::setChannelMap(const std::vector<int>& map)
{
    std::lock_guard lock(mutex_);
    map_ = map;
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
    return stream_->xrunCount();
}

bool DeviceOutput::isAudible() const
{
    std::lock_guard lock(mutex_);
    return stream_->isAudible();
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
