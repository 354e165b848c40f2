#include "Platform/Audio/Devices/DeviceOutput.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <utility>

#include "Platform/Audio/Devices/ServerCalls.h"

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

class DeviceOutput::Binding final : public std::enable_shared_from_this<DeviceOutput::Binding> {
public:
    Binding(const AudioDevices& devices, int sourceChannels) : devices_(devices.keep()), sourceChannels_(sourceChannels)
    {}

    void setCurrentDevice(AudioDeviceID id);
    AudioDeviceID currentDevice() const;
    bool matchesDeviceRate() const;
    bool isPending() const;
    std::optional<std::string> failure() const;
    AudioFormat format() const;
    void start(RenderSource& source);
    void stop();
    bool isRunning() const;
    std::int64_t currentSampleTime() const;
    std::optional<RenderTick> lastRenderTick() const;
    void setChannelMap(const std::vector<int>& map);
    void setConfigurationChangeHandler(std::function<void()> handler);
    std::uint64_t xrunCount() const;
    std::optional<std::uint64_t> serverCycleCount() const;
    bool isAudible() const;
    bool hasEnded() const;
    void setAudibleChangeHandler(std::function<void()> handler);
    // Stops rendering and hands every stream to the server's thread to close; tells nothing more.
    void letGo();

private:
    // The source as one stream sees it: its sample time moved on by where the output stood
    // when the stream took over. Everything else a stream tells its source passes through
    // unchanged: the server's frame places the render on the server's clock, the rests save a
    // device with no hardware clock from rendering silence.
    class Continued final : public RenderSource {
    public:
        Continued(RenderSource& source, std::int64_t offset) : source_(source), offset_(offset) {}
        void render(float* const* planes, int channelCount, int frames, std::int64_t sampleTime) noexcept override
        {
            source_.render(planes, channelCount, frames, sampleTime + offset_);
        }
        [[gnu::hot]] bool renderUnlessSilent(float* const* planes, int channelCount, int frames,
                                             std::int64_t sampleTime) noexcept override
        {
            return source_.renderUnlessSilent(planes, channelCount, frames, sampleTime + offset_);
        }
        std::optional<std::uint64_t> restingSince() const noexcept override { return source_.restingSince(); }
        void waitForWake(std::uint64_t since) const noexcept override { source_.waitForWake(since); }
        void wake() noexcept override { source_.wake(); }
        [[gnu::hot]] void nextRenderAtServerFrame(std::uint32_t serverFrame) noexcept override
        {
            source_.nextRenderAtServerFrame(serverFrame);
        }
        [[gnu::hot]] void nextRenderAtHostSeconds(double hostSeconds) noexcept override
        {
            source_.nextRenderAtHostSeconds(hostSeconds);
        }
        [[gnu::hot]] bool leadsServerCycles() const noexcept override { return source_.leadsServerCycles(); }

    private:
        RenderSource& source_;
        const std::int64_t offset_;
    };

    // Asks the server's thread to close what was let go of and open what is wanted.
    void signal();
    void openWanted();
    std::optional<std::string> bindLocked(std::unique_ptr<AudioOutput>& stream, AudioDeviceID id);
    std::int64_t sampleTimeLocked() const;
    void raise();
    std::function<void()> raiser();
    // Tells the owner that the stream underneath changed, so that it asks isAudible() again.
    void tellAudible();

    // Kept, so that a call on the server's thread may outlive the catalogue.
    const std::shared_ptr<const AudioDevices> devices_;
    const int sourceChannels_;
    mutable std::mutex mutex_;
    std::unique_ptr<AudioOutput> stream_; // none while pending
    std::unique_ptr<Continued> continued_; // what stream_ renders while started
    std::int64_t offset_ = 0; // the output's sample time at stream_'s 0
    AudioDeviceID device_ = 0;
    // While pending: the binding to go back to, the device asked for and how it was listed.
    std::unique_ptr<AudioOutput> standby_;
    AudioDeviceID standbyDevice_ = 0;
    std::optional<AudioDeviceID> wanted_;
    std::uint64_t generation_ = 0;
    // Keeps a forced rate from lapsing while the stream asked for is not open yet, whatever is
    // closed meanwhile.
    std::shared_ptr<void> pendingHold_;
    AudioFormat pendingFormat_;
    std::string pendingName_;
    std::chrono::steady_clock::time_point pendingSince_{};
    std::int64_t heldSampleTime_ = 0;
    std::optional<std::string> failure_;
    // Streams let go of, closed on the server's thread (closing one waits for its server).
    std::vector<std::unique_ptr<AudioOutput>> retired_;
    RenderSource* source_ = nullptr;
    std::optional<std::vector<int>> map_;
    std::mutex handlerMutex_;
    std::function<void()> handler_;
    std::function<void()> audibleHandler_;
};

DeviceOutput::DeviceOutput(AudioDevices& devices, int sourceChannels)
    : sourceChannels_(sourceChannels), binding_(std::make_shared<Binding>(devices, sourceChannels))
{
    const auto preferred = devices.defaultOutputDevice();
    try {
        if (!preferred)
            throw MediaError("No audio output device.");
        setCurrentDevice(*preferred);
    } catch (const MediaError&) {
        const auto silent = devices.deviceIDForUID(AudioDevices::silentDeviceUID);
        if (!silent || silent == preferred)
            throw;
        setCurrentDevice(*silent);
    }
}

DeviceOutput::~DeviceOutput()
{
    binding_->letGo();
}

void DeviceOutput::setCurrentDevice(AudioDeviceID id)
{
    binding_->setCurrentDevice(id);
}

AudioDeviceID DeviceOutput::currentDevice() const
{
    return binding_->currentDevice();
}

bool DeviceOutput::matchesDeviceRate() const
{
    return binding_->matchesDeviceRate();
}

bool DeviceOutput::isPending() const
{
    return binding_->isPending();
}

std::optional<std::string> DeviceOutput::failure() const
{
    return binding_->failure();
}

AudioFormat DeviceOutput::format() const
{
    return binding_->format();
}

void DeviceOutput::start(RenderSource& source)
{
    binding_->start(source);
}

void DeviceOutput::stop()
{
    binding_->stop();
}

bool DeviceOutput::isRunning() const
{
    return binding_->isRunning();
}

std::int64_t DeviceOutput::currentSampleTime() const
{
    return binding_->currentSampleTime();
}

std::optional<RenderTick> DeviceOutput::lastRenderTick() const
{
    return binding_->lastRenderTick();
}

void DeviceOutput::setChannelMap(const std::vector<int>& map)
{
    binding_->setChannelMap(map);
}

void DeviceOutput::setConfigurationChangeHandler(std::function<void()> handler)
{
    binding_->setConfigurationChangeHandler(std::move(handler));
}

std::uint64_t DeviceOutput::xrunCount() const
{
    return binding_->xrunCount();
}

std::optional<std::uint64_t> DeviceOutput::serverCycleCount() const
{
    return binding_->serverCycleCount();
}

bool DeviceOutput::isAudible() const
{
    return binding_->isAudible();
}

bool DeviceOutput::hasEnded() const
{
    return binding_->hasEnded();
}

void DeviceOutput::setAudibleChangeHandler(std::function<void()> handler)
{
    binding_->setAudibleChangeHandler(std::move(handler));
}

void DeviceOutput::Binding::letGo()
{
    {
        std::lock_guard lock(handlerMutex_);
        handler_ = {};
        audibleHandler_ = {};
    }
    std::shared_ptr<void> hold;
    {
        std::lock_guard lock(mutex_);
        // No render reaches the source or a Continued once the stream has stopped.
        if (stream_)
            stream_->stop();
        retired_.push_back(quieted(std::move(stream_)));
        retired_.push_back(quieted(std::move(standby_)));
        wanted_.reset();
        ++generation_; // an open in progress is closed as soon as it returns
        hold = std::move(pendingHold_);
        source_ = nullptr;
    }
    signal();
}

void DeviceOutput::Binding::signal()
{
    devices::serverCalls().post([self = shared_from_this()] { self->openWanted(); });
}

std::function<void()> DeviceOutput::Binding::raiser()
{
    // A stream's handler never outlives its binding: streams are quieted before they are closed.
    return [this] { raise(); };
}

void DeviceOutput::Binding::setCurrentDevice(AudioDeviceID id)
{
    const auto listed = devices_->device(id, AudioScope::output);
    if (!listed)
        throw MediaError("The audio output device is not connected.");
    if (listed->uid == AudioDevices::silentDeviceUID) {
        // No server to wait for: bound here and now.
        auto fresh = devices_->openOutput(id, sourceChannels_);
        fresh->setConfigurationChangeHandler(raiser());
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
        tellAudible();
        signal(); // closes what was let go of
        return;
    }
    const AudioFormat format{devices_->nominalSampleRate(id).value_or(0), listed->channelCount};
    auto hold = devices_->holdSampleRates();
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
    tellAudible(); // pending: nothing is heard until the stream opens
    signal();
}

// On the server's thread: closes what was let go of, then opens the stream asked for last.
void DeviceOutput::Binding::openWanted()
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
    // Asked once more while the device is still listed and still wanted: PipeWire's JACK library
    // turns away now and then an open that meets the close of another of our clients (every
    // output moving to the backup at once), and a bus that fell back is not asked again while it
    // plays: its lanes would stay silent.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        try {
            fresh = devices_->openOutput(*id, sourceChannels_);
            fresh->setConfigurationChangeHandler(raiser());
            why.reset();
            break;
        } catch (const MediaError& error) {
            why = error.what();
        }
        std::lock_guard lock(mutex_);
        if (generation != generation_ || !devices_->device(*id, AudioScope::output))
            break;
    }
    bool tell = false;
    bool settled = false;
    std::shared_ptr<void> hold;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) {
            // Asked for another meanwhile: that request has signalled again.
            retired_.push_back(quieted(std::move(fresh)));
        } else {
            settled = true;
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
                // Back on the stream it was to replace; without one, or when that one cannot run
                // either (its server went, or its device left the list: the stream would never
                // link to its ports again), on the silent device.
                const bool back = standby_ && !standby_->hasEnded()
                                  && devices_->device(standbyDevice_, AudioScope::output).has_value()
                                  && !bindLocked(standby_, standbyDevice_);
                const auto silent = back ? std::nullopt : devices_->deviceIDForUID(AudioDevices::silentDeviceUID);
                if (silent) {
                    try {
                        auto fallback = devices_->openOutput(*silent, sourceChannels_);
                        fallback->setConfigurationChangeHandler(raiser());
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
    // The owner learns of the open here, its only notice when the format is as listed.
    if (settled)
        tellAudible();
    if (tell)
        raise();
}

// Takes `stream` over as the binding, started where the output stands when it runs; on a
// refusal to start, leaves `stream` with the caller and returns why.
std::optional<std::string> DeviceOutput::Binding::bindLocked(std::unique_ptr<AudioOutput>& stream, AudioDeviceID id)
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

std::int64_t DeviceOutput::Binding::sampleTimeLocked() const
{
    return stream_ ? offset_ + stream_->currentSampleTime() : heldSampleTime_;
}

AudioDeviceID DeviceOutput::Binding::currentDevice() const
{
    std::lock_guard lock(mutex_);
    return device_;
}

bool DeviceOutput::Binding::matchesDeviceRate() const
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
    const auto deviceRate = devices_->nominalSampleRate(device);
    return !deviceRate || std::abs(*deviceRate - streamRate) < 0.5;
}

bool DeviceOutput::Binding::isPending() const
{
    std::lock_guard lock(mutex_);
    return wanted_.has_value();
}

std::optional<std::string> DeviceOutput::Binding::failure() const
{
    std::lock_guard lock(mutex_);
    if (wanted_ && std::chrono::steady_clock::now() - pendingSince_ >= unansweredAfter)
        return "The audio server does not answer: " + pendingName_ + " is not open yet.";
    return failure_;
}

AudioFormat DeviceOutput::Binding::format() const
{
    std::lock_guard lock(mutex_);
    return stream_ ? stream_->format() : pendingFormat_;
}

void DeviceOutput::Binding::start(RenderSource& source)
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

void DeviceOutput::Binding::stop()
{
    std::lock_guard lock(mutex_);
    if (stream_)
        stream_->stop();
    source_ = nullptr;
}

bool DeviceOutput::Binding::isRunning() const
{
    std::lock_guard lock(mutex_);
    return stream_ ? stream_->isRunning() : source_ != nullptr;
}

std::int64_t DeviceOutput::Binding::currentSampleTime() const
{
    std::lock_guard lock(mutex_);
    return sampleTimeLocked();
}

std::optional<RenderTick> DeviceOutput::Binding::lastRenderTick() const
{
    std::lock_guard lock(mutex_);
    if (!stream_)
        return std::nullopt;
    auto tick = stream_->lastRenderTick();
    if (tick)
        tick->sampleTime += offset_;
    return tick;
}

void DeviceOutput::Binding::setChannelMap(const std::vector<int>& map)
{
    std::lock_guard lock(mutex_);
    map_ = map;
    if (stream_)
        stream_->setChannelMap(map);
}

void DeviceOutput::Binding::setConfigurationChangeHandler(std::function<void()> handler)
{
    std::lock_guard lock(handlerMutex_);
    handler_ = std::move(handler);
}

std::uint64_t DeviceOutput::Binding::xrunCount() const
{
    std::lock_guard lock(mutex_);
    return stream_ ? stream_->xrunCount() : 0;
}

std::optional<std::uint64_t> DeviceOutput::Binding::serverCycleCount() const
{
    std::lock_guard lock(mutex_);
    return stream_ ? stream_->serverCycleCount() : std::nullopt;
}

bool DeviceOutput::Binding::isAudible() const
{
    std::lock_guard lock(mutex_);
    return stream_ && stream_->isAudible();
}

bool DeviceOutput::Binding::hasEnded() const
{
    std::lock_guard lock(mutex_);
    return stream_ && stream_->hasEnded();
}

void DeviceOutput::Binding::setAudibleChangeHandler(std::function<void()> handler)
{
    std::lock_guard lock(handlerMutex_);
    audibleHandler_ = std::move(handler);
}

void DeviceOutput::Binding::tellAudible()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(handlerMutex_);
        handler = audibleHandler_;
    }
    if (handler)
        handler();
}

void DeviceOutput::Binding::raise()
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
