/*
 * Runs one capture stream at a time into a channel bank made for it. With the system's devices the
 * stream is opened on another thread and comes back through opened(); with an opener passed in it
 * is opened on the caller, and both ways meet in bind(). A generation number, raised by each start
 * and stop, tells a late answer from the current one. The background task works on copies and
 * leaves the members to the main thread.
 */
#include "Audio/Timecode/Ltc/LtcChaseInput.h"

#include <cstdio>

#include "Audio/Scheduler/SerialQueue.h"
#include "Audio/Timecode/Ltc/LtcLog.h"
#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/ServerCalls.h"
#include "Platform/Media/AudioFormat.h"

namespace brevant {

const QLoggingCategory& ltcLog()
{
    static const QLoggingCategory category("dov.azezizo.ltc");
    return category;
}

LtcChaseInput::LtcChaseInput(AudioDevices& devices, Post postToMain, Clock clock)
    : LtcChaseInput(Opener{}, std::move(postToMain), std::move(clock))
{
    // A non-null devices_ is what selects the background way in start(), where the empty opener is
    // not called. start() uses the pointer, so the devices must outlive any call to it.
    devices_ = &devices;
}

LtcChaseInput::LtcChaseInput(Opener open, Post postToMain, Clock clock, bool drainTimer)
    : open_(std::move(open)), post_(std::move(postToMain)), clock_(std::move(clock)),
      queue_(std::make_unique<SerialQueue>("ltc-in", true)), drainTimer_(drainTimer),
      self_(std::make_shared<LtcChaseInput*>(this)), toMain_(std::make_shared<GuardedPost>(post_))
{}

LtcChaseInput::~LtcChaseInput()
{
    // The guard closes before the members go, and dropping self_ turns answers already waiting on
    // the main thread into ones that find no input.
    toMain_->close();
    self_.reset();
    stop();
}

std::optional<std::string> LtcChaseInput::start(const std::optional<std::string>& uid, int channel,
                                                std::optional<TimecodeRate> rate)
{
    stop();
    const Request request{uid, channel, rate};
    // Without a chosen device there is nothing to be connected: the default has no inputs.
    const std::string missing =
        uid ? "The LTC input device is not connected." : "The LTC input device has no input channels.";
    if (!devices_) {
        std::unique_ptr<AudioInput> stream;
        try {
            stream = open_(uid);
        } catch (const MediaError& error) {
            return "The LTC input device could not be opened: " + std::string(error.what());
        }
        if (!stream)
            return missing;
        return bind(std::move(stream), request);
    }
    const auto id = uid ? devices_->inputDeviceIDForUID(*uid) : devices_->defaultInputDevice();
    if (!id)
        return missing;
    // From 0, a first start has stop() make this 1 and takes 2 for itself; a second start takes 4,
    // so an answer carrying 2 is recognised as stale.
    const std::uint64_t generation = ++generation_;
    opening_ = true;
    info_ = "device=" + uid.value_or("system default") + " opening";
    std::weak_ptr<LtcChaseInput*> weak = self_;
    devices::serverCalls().post([devices = devices_->keep(), id = *id, toMain = toMain_, weak, generation, request] {
        std::shared_ptr<AudioInput> stream;
        std::optional<std::string> failure;
        try {
            stream = devices->openInput(id);
        } catch (const MediaError& error) {
            failure = "The LTC input device could not be opened: " + std::string(error.what());
        }
        // Closed on this thread when the input is gone.
        (void)toMain->post([weak, generation, stream, failure, request] {
            if (const auto self = weak.lock())
                (*self)->opened(generation, stream, failure, request);
            else if (stream)
                devices::serverCalls().post([stream]() mutable { stream.reset(); });
        });
    });
    // No failure here means only that the opening is under way; the outcome comes through
    // opened().
    return std::nullopt;
}

// On the main thread: binds the stream a start in the background opened, unless the input has
// been started or stopped since.
void LtcChaseInput::opened(std::uint64_t generation, std::shared_ptr<AudioInput> stream,
                           std::optional<std::string> failure, const Request& request)
{
    // A stale answer leaves opening_ alone, because the flag may by now belong to a newer start.
    if (generation != generation_) {
        retire(std::move(stream));
        return;
    }
    opening_ = false;
    if (!failure)
        failure = bind(stream, request);
    if (!failure)
        return;
    // bind() was given its own reference, so the stream is still held here and can be closed when
    // binding failed.
    retire(std::move(stream));
    info_ = "device=" + request.uid.value_or("system default") + " failed";
    qCWarning(ltcLog()).noquote() << QString::fromStdString(*failure);
    if (onFailure)
        onFailure(*failure);
}

std::optional<std::string> LtcChaseInput::bind(std::shared_ptr<AudioInput> stream, const Request& request)
{
    const AudioFormat format = stream->format();
    // The negated comparison also turns away a sample rate that is not a number.
    if (format.channelCount < 1 || !(format.sampleRate > 0))
        return "The LTC input device has no input channels.";

    LtcChannelBank::Options options;
    options.channels = format.channelCount;
    options.channel = request.channel;
    options.sampleRate = format.sampleRate;
    options.forcedRate = request.rate;
    options.maxAutoChannels = 16;
    auto bank = std::make_shared<LtcChannelBank>(options, post_, onReading, clock_);
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "%.1f", format.sampleRate);
    // Reads, for example, "device=system default rate=48000.0 channels=2 listening=every channel".
    info_ = "device=" + request.uid.value_or("system default") + " rate=" + rateText
            + " channels=" + std::to_string(format.channelCount) + " listening=" + bank->description();
    try {
        stream->start(*bank);
    } catch (const MediaError& error) {
        return "LTC input could not start: " + std::string(error.what());
    }
    // Kept only once the stream runs: after a failed start bank() and stream() stay null.
    bank_ = std::move(bank);
    stream_ = std::move(stream);
    if (drainTimer_)
        LtcChannelBank::drainOn(*queue_, bank_);
    return std::nullopt;
}

void LtcChaseInput::stop()
{
    // Makes the answer of an opening still under way stale, so a stop during it cannot be followed
    // by a stream starting.
    ++generation_;
    opening_ = false;
    // The stream stops first, so no capture call can reach the bank once it is dropped.
    if (stream_)
        stream_->stop();
    retire(std::move(stream_));
    // The queue outlives the bank and serves the next one, so the old timer must go before another
    // drainOn().
    queue_->cancelTimer();
    bank_.reset();
}

// Closing a stream of the system's devices waits for its server: on the opener's thread.
void LtcChaseInput::retire(std::shared_ptr<AudioInput> stream)
{
    // Without system devices the stream is simply released as the parameter goes out of scope, on
    // the calling thread.
    if (!stream || !devices_)
        return;
    devices::serverCalls().post([stream = std::move(stream)]() mutable { stream.reset(); });
}

} // namespace brevant
