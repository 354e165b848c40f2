#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "Audio/Timecode/Ltc/LtcEncoder.h"
#include "Audio/Timecode/Ltc/LtcMainPost.h"
#include "Audio/Timecode/Ltc/LtcOutput.h"
#include "Platform/Audio/AudioOutput.h"
#include "Platform/Audio/SeqLockCell.h"
#include "Platform/Audio/Devices/AudioDevices.h"

namespace brevant {

// What the render thread needs of the transport, published by the main thread.
struct LtcTransport {
    bool enabled = false;
    bool running = false;
    double baseTime = 0; // timecode seconds at baseClock
    double baseClock = 0; // monotonic seconds at which baseTime was rendered (or set)
    double cap = std::numeric_limits<double>::max();
    TimecodeRate rate = TimecodeRate::fps25;
    float amplitude = 0.12589253f; // −18 dB
    std::uint64_t locates = 0; // bumped by every locate and rate change
};

// The render side of LTC output: extrapolates the transport from the last published state,
// steers an encoder to it and writes one plane. A published position is placed on the samples
// rendered once, by the render call nearest to when it was read; from there on the transport
// advances by the samples rendered, as the audio does. A stalled server, a late tick or a wall
// clock running at another rate therefore never parts the target from the encoder (which would
// relocate it and break a frame). The state crosses over a sequence lock; the
// encoder is rebuilt in place. Never locks or allocates on the render thread.
class LtcRenderSource final : public RenderSource {
public:
    using Clock = double (*)();
    LtcRenderSource(double sampleRate, Clock clock);

    // Main thread only (a single writer).
    void publish(const LtcTransport& transport) noexcept;
    void render(float* const* planes, int channelCount, int frames, std::int64_t sampleTime) noexcept override;

    double sampleRate() const { return sampleRate_; }
    // Render thread (or tests between render calls).
    const std::optional<LtcEncoder>& encoder() const { return encoder_; }

private:
    LtcTransport snapshot() noexcept;

    double sampleRate_;
    Clock clock_;
    SeqLockCell<LtcTransport> published_;

    // Render thread only.
    LtcTransport last_;
    std::optional<LtcEncoder> encoder_;
    std::uint64_t seenLocates_ = 0;
    bool placeAfresh_ = true;
    std::int64_t rendered_ = 0; // samples rendered so far
    double anchorSample_ = 0; // where the published position falls on that count
    double anchoredTime_ = -1; // the published position anchorSample_ belongs to
    double anchoredClock_ = -1;
    // The last render calls: their first sample and the clock then.
    struct Call {
        std::int64_t sample = 0;
        double clock = 0;
    };
    std::array<Call, 512> calls_{};
    std::size_t nextCall_ = 0;
    std::size_t callCount_ = 0;
    double sampleAt(double clock) const noexcept;
    int driftStrikes_ = 0;
};

// Sends LTC as audio on one channel of a chosen output device, in step with playback: a stream
// of its own with one source plane and a channel map naming only the LTC channel, never the
// playback buses. Follows device changes and keeps why it is silent in `failure`. Main thread.
// A stream on an audio server is opened and closed on devices::serverCalls(), so that a server
// that does not answer holds up no caller: the engine is opening until the stream answers on the
// main thread, and a failure found then reaches onFailure.
class LtcOutputEngine final : public LtcOutput {
public:
    using Post = std::function<void(std::function<void()>)>;

    // `postToMain` runs a task on the main thread; `clock` is the monotonic clock.
    LtcOutputEngine(AudioDevices& devices, Post postToMain, LtcRenderSource::Clock clock = nullptr);
    ~LtcOutputEngine() override;
    LtcOutputEngine(const LtcOutputEngine&) = delete;
    LtcOutputEngine& operator=(const LtcOutputEngine&) = delete;

    void configure(std::optional<std::string> deviceUID, int channel);
    void setActive(bool on);

    void setRate(TimecodeRate rate) override;
    void setLevel(double db) override;
    void locate(double seconds) override;
    void update(double seconds, double cap) override;
    void update(double seconds, double cap, double renderHostSeconds) override;
    void stop() override;

    const std::optional<std::string>& failure() const { return failure_; }
    bool active() const { return active_; }
    bool routeApplied() const { return routeApplied_; }
    bool isRunning() const { return output_ && output_->isRunning(); }
    // True from a rebuild until its stream has answered.
    bool isOpening() const { return opening_; }
    const std::optional<std::string>& deviceUID() const { return deviceUID_; }
    int channel() const { return channel_; }
    // The stream, for tests that look at its ports.
    AudioOutput* output() const { return output_.get(); }
    const LtcTransport& transport() const { return transport_; }

    // Called on the main thread when devices change, instead of re-applying the route here.
    std::function<void()> onDevicesChanged;
    // Why a stream opened in the background could not be set up (as failure() tells it).
    std::function<void()> onFailure;

private:
    bool rebuild();
    void opened(std::uint64_t generation, std::shared_ptr<AudioOutput> output, std::string reason);
    bool bind(std::shared_ptr<AudioOutput> output, AudioDeviceID id, const std::string& reason);
    bool applyDeviceAndMap();
    void startEngineIfNeeded();
    void publish();
    std::optional<AudioDeviceID> findDevice() const;
    void closeOutput();

    AudioDevices& devices_;
    Post post_;
    LtcRenderSource::Clock clock_;
    LtcTransport transport_;
    std::unique_ptr<LtcRenderSource> source_;
    std::shared_ptr<AudioOutput> output_;
    AudioDeviceID boundDevice_ = 0; // also while its stream is opening
    bool opening_ = false;
    std::uint64_t generation_ = 0;
    bool active_ = false;
    std::optional<std::string> deviceUID_;
    int channel_ = 1;
    std::optional<std::string> failure_;
    bool routeApplied_ = false;
    int listenerToken_ = 0;
    std::shared_ptr<LtcOutputEngine*> self_;
    // What the opener's thread posts through: closed when the engine goes.
    std::shared_ptr<GuardedPost> toMain_;
};

} // namespace brevant
