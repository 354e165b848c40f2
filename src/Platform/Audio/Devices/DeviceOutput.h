#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/AudioOutput.h"
#include "Platform/Audio/Devices/AudioDevices.h"

namespace brevant {

namespace devices {
class SignalRelay;
}

// An output with a current device, the way an output unit has one: binding another device
// replaces the stream underneath and keeps the channel map, the configuration-change handler
// and, when it was running, the source, whose sample time carries on across the change.
// Made on the catalogue's default output device. Not for the real-time thread.
//
// A stream on an audio server is opened (and an old one closed) on a thread of ours, so that a
// server that does not answer holds up no caller: until the stream is open the output is
// pending. It then renders nothing, reports the device's listed format and holds its sample
// time; a source started meanwhile starts with the stream. The silent device needs no server
// and is bound at once.
class DeviceOutput final : public AudioOutput {
public:
    // A server that has not opened a pending stream after this long is reported as not answering.
    static constexpr std::chrono::seconds unansweredAfter{2};

    // Throws MediaError when not even the silent device can be opened.
    DeviceOutput(AudioDevices& devices, int sourceChannels);
    ~DeviceOutput() override;

    // Binds the output device `id` and returns at once. Throws MediaError with the reason and
    // keeps the current binding when it is not a connected output device. A stream that cannot be
    // opened puts the previous binding back (the silent device when there was none), tells why
    // in failure() and raises the configuration-change handler.
    void setCurrentDevice(AudioDeviceID id);
    // The device asked for last, while it is pending too.
    AudioDeviceID currentDevice() const;
    // False when the device now runs at another rate than the stream was opened at, or than it
    // had when a pending stream was asked for (its rate was switched): binding it again then
    // opens a stream at the new rate.
    bool matchesDeviceRate() const;
    // True while the device asked for has no open stream yet.
    bool isPending() const;
    // Why the last binding failed, or that the server has not answered a pending one for
    // `unansweredAfter`; none otherwise.
    std::optional<std::string> failure() const;

    AudioFormat format() const override;
    int sourceChannelCount() const override { return sourceChannels_; }
    void start(RenderSource& source) override;
    void stop() override;
    bool isRunning() const override;
    std::int64_t currentSampleTime() const override;
    std::optional<RenderTick> lastRenderTick() const override;
    void setChannelMap(const std::vector<int>& map) override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;
    std::uint64_t xrunCount() const override;
    bool isAudible() const override;

private:
    // The source as one stream sees it: its sample time moved on by where the output stood
    // when the stream took over.
    class Continued final : public RenderSource {
    public:
        Continued(RenderSource& source, std::int64_t offset) : source_(source), offset_(offset) {}
        void render(float* const* planes, int channelCount, int frames, std::int64_t sampleTime) noexcept override
        {
            source_.render(planes, channelCount, frames, sampleTime + offset_);
        }

    private:
        RenderSource& source_;
        const std::int64_t offset_;
    };

    void openWanted();
    std::optional<std::string> bindLocked(std::unique_ptr<AudioOutput>& stream, AudioDeviceID id);
    std::int64_t sampleTimeLocked() const;
    void raise();

    AudioDevices& devices_;
    int sourceChannels_;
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
    // Streams let go of, closed on the opener's thread (closing one waits for its server).
    std::vector<std::unique_ptr<AudioOutput>> retired_;
    RenderSource* source_ = nullptr;
    std::optional<std::vector<int>> map_;
    std::mutex handlerMutex_;
    std::function<void()> handler_;
    std::unique_ptr<devices::SignalRelay> opener_;
};

} // namespace brevant
