#include "Audio/Timecode/Ltc/LtcChaseInput.h"

#include <cstdio>

#include "Audio/Scheduler/SerialQueue.h"
#include "Audio/Timecode/Ltc/LtcLog.h"
#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Media/AudioFormat.h"

namespace brevant {

const QLoggingCategory& ltcLog()
{
    static const QLoggingCategory category("dov.azezizo.ltc");
    return category;
}

LtcChaseInput::LtcChaseInput(AudioDevices& devices, Post postToMain, Clock clock)
    : LtcChaseInput(
        [&devices](const std::optional<std::string>& uid) -> std::unique_ptr<AudioInput> {
            const auto id = uid ? devices.inputDeviceIDForUID(*uid) : devices.defaultInputDevice();
            if (!id)
                return nullptr;
            return devices.openInput(*id);
        },
        std::move(postToMain), std::move(clock))
{}

LtcChaseInput::LtcChaseInput(Opener open, Post postToMain, Clock clock, bool drainTimer)
    : open_(std::move(open)), post_(std::move(postToMain)), clock_(std::move(clock)),
      queue_(std::make_unique<SerialQueue>("ltc-in", true)), drainTimer_(drainTimer)
{}

LtcChaseInput::~LtcChaseInput()
{
    stop();
}

std::optional<std::string> LtcChaseInput::start(const std::optional<std::string>& uid, int channel,
                                                std::optional<TimecodeRate> rate)
{
    stop();
    std::unique_ptr<AudioInput> stream;
    try {
        stream = open_(uid);
    } catch (const MediaError& error) {
        return "The LTC input device could not be opened: " + std::string(error.what());
    }
    if (!stream) {
        // Without a chosen device there is nothing to be connected: the default has no inputs.
        if (!uid)
            return "The LTC input device has no input channels.";
        return "The LTC input device is not connected.";
    }
    const AudioFormat format = stream->format();
    if (format.channelCount < 1 || !(format.sampleRate > 0))
        return "The LTC input device has no input channels.";

    LtcChannelBank::Options options;
    options.channels = format.channelCount;
    options.channel = channel;
    options.sampleRate = format.sampleRate;
    options.forcedRate = rate;
    options.maxAutoChannels = 16;
    auto bank = std::make_shared<LtcChannelBank>(options, post_, onReading, clock_);
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "%.1f", format.sampleRate);
    info_ = "device=" + uid.value_or("system default") + " rate=" + rateText
            + " channels=" + std::to_string(format.channelCount) + " listening=" + bank->description();
    try {
        stream->start(*bank);
    } catch (const MediaError& error) {
        return "LTC input could not start: " + std::string(error.what());
    }
    bank_ = std::move(bank);
    stream_ = std::move(stream);
    if (drainTimer_)
        LtcChannelBank::drainOn(*queue_, bank_);
    return std::nullopt;
}

void LtcChaseInput::stop()
{
    // The stream stops first, so no capture call can reach the bank once it is dropped.
    if (stream_)
        stream_->stop();
    stream_.reset();
    queue_->cancelTimer();
    bank_.reset();
}

} // namespace brevant
