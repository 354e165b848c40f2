#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/AudioNode.h"
#include "Platform/Audio/AudioOutput.h"
#include "Platform/Audio/AudioTime.h"
#include "Platform/Audio/Devices/WakeBell.h"
#include "Platform/Audio/MeterTap.h"
#include "Platform/Audio/MixerNode.h"
#include "Platform/Audio/RenderStamp.h"
#include "Platform/Audio/SeqLockCell.h"
#include "Platform/Audio/StartGate.h"

namespace brevant {

class RenderPlan;

// The terminal node of an engine: what reaches its input bus goes to the bound output.
class OutputNode : public AudioNode {
public:
    int inputBusLimit() const noexcept override { return 1; }

protected:
    void render(const RenderCycle&, const NodeInput*, int, float* const*, int) noexcept override {}
};

// An audio graph rendered by one output stream. Nodes are attached, connected output bus 0 to a
// numbered input bus, and rendered from the output node back; what does not lead to the output
// node does not render. Every change is made on a control thread under the engine's lock and
// reaches the real-time thread as a new immutable render plan, swapped in atomically; replaced
// plans are freed on control threads once the real-time thread has left them (at the next change,
// stop or destruction).
//
// Every node but a player renders at the output's rate; a connection's rate matters only for a
// player (it is the player's rate until something is queued). Misuse throws AudioGraphException.
class AudioEngine : public RenderSource {
public:
    struct ConnectionPoint {
        AudioNode* node = nullptr;
        int bus = 0;
        bool operator==(const ConnectionPoint&) const = default;
    };

    // The host clock stamps every render and dates shared starts; a device pulled by hand (tests,
    // offline renders) passes one that follows its own sample time.
    using HostClock = std::function<double()>;

    static constexpr std::size_t recentRenderCount = 16;

    explicit AudioEngine(HostClock hostClock = {});
    ~AudioEngine() override;
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    void attach(std::shared_ptr<AudioNode> node);
    // Disconnects the node's input and output first, and returns once no cycle in progress renders
    // it any more (it may then be attached to another engine). A node not attached here is left
    // alone.
    void detach(AudioNode& node);
    bool isAttached(const AudioNode& node) const;

    // Connects `from`'s output to input `toBus` of `to`, replacing what either had there. Without
    // a format the engine picks two channels at the output's rate (the existing width of `from`'s
    // output when it had one).
    void connect(AudioNode& from, AudioNode& to, int toBus, std::optional<AudioFormat> format = std::nullopt);
    void disconnectNodeOutput(AudioNode& node);
    void disconnectNodeInput(AudioNode& node, int bus);
    // Where the node's output bus leads (empty when it is not connected).
    std::vector<ConnectionPoint> outputConnectionPoints(const AudioNode& node, int outputBus) const;
    std::optional<AudioFormat> outputFormat(const AudioNode& node) const;
    std::optional<AudioFormat> inputFormat(const AudioNode& node, int bus) const;

    // Seconds on the clock the render ticks are stamped with.
    double hostClockSeconds() const noexcept;

    MixerNode& mainMixer() { return *mainMixer_; }
    OutputNode& outputNode() { return *outputNode_; }

    // Binds the device stream (stopping the engine first when it runs). Its configuration-change
    // events reach the handler set below.
    void setOutput(std::shared_ptr<AudioOutput> output);
    std::shared_ptr<AudioOutput> output() const;
    // The bound device's format; invalid (rate 0) without one.
    AudioFormat outputFormat() const;
    void setConfigurationChangeHandler(std::function<void()> handler);

    // Throws AudioGraphException without an output, and MediaError when the device refuses.
    void start();
    void stop();
    bool isRunning() const;
    // Started and not stopped since, whether or not its stream still runs (a server that died
    // stops the stream under it).
    bool isStarted() const;

    // Runs graph work and returns the failure text of the AudioGraphException it threw, if any.
    static std::optional<std::string> attempt(const std::function<void()>& work);

    // Listens to the node's output (see MeterTap). One tap per node; throws AudioGraphException
    // for a second one or a node that is not attached. Without a format the tap takes the
    // output's current width. The callback must not call into this engine: removing a tap waits
    // for its delivery thread under the engine's lock.
    std::shared_ptr<MeterTap> installTap(AudioNode& node, int bufferFrames, MeterTap::Callback callback,
                                         std::optional<AudioFormat> format = std::nullopt);
    void removeTap(AudioNode& node);

    // The first sample of the last rendered cycle on the output's clock; none before one.
    std::optional<AudioTime> lastRenderTime() const;
    // The host time of the latest start; none before one. Every start begins the sample time
    // again: a render tick from before it counts samples of a stream that has gone.
    std::optional<double> startedAtHostSeconds() const noexcept;
    // Starts that waited the longest hold for a lane's audio and went on without it.
    std::uint64_t startsGivenUp() const noexcept { return starts_.givenUp(); }

    // The same as engine sample and host seconds, without waiting (any thread).
    struct RenderTickStamp {
        std::int64_t sampleTime = 0;
        double hostSeconds = 0;
    };
    std::optional<RenderTickStamp> lastRenderTick() const noexcept;
    // The audio server's frame count (32 bits, wrapping) at the first frame of the render call
    // that began at `hostSeconds` (a render's own host time, as its nodes report it): none unless
    // that is one of the latest `recentRenderCount` calls and the stream runs on a server that
    // counts frames (JACK).
    std::optional<std::uint32_t> serverFrameOfRender(double hostSeconds) const noexcept;
    // The render call that began at `hostSeconds`, under the same terms.
    std::optional<RenderStamp> renderStampOf(double hostSeconds) const noexcept;
    // Every render call as it begins, for readers on other real-time threads.
    std::shared_ptr<const RenderStampCell> renderStamps() const noexcept { return renderStamp_; }
    // Control thread, once the players were asked for a change of the transport (a start, a seek,
    // a stop): every render that begins from now on has applied it and carries the returned mark
    // in its stamp, so that real-time readers find the frame where the audio changed. Given while
    // a StartBatch is open, the mark goes out with the batch, with the players' plays, pauses and
    // stops; its stamp gives the sample where the players it started sound (after any hold) rather
    // than where the render began; so does a render that began before the mark: it cannot have
    // armed them.
    std::uint32_t markTransport() noexcept;
    // The latest mark given.
    std::uint32_t transportMark() const noexcept
    {
        return static_cast<std::uint32_t>(marks_.load(std::memory_order_acquire));
    }

    // Any thread, never waits: a node changed so that the next cycle must render every node
    // again, even when all of them were at rest (see AudioNode::atRest).
    void wake() noexcept override { wakes_.ring(); }
    // Between cycles on the device's thread: the wake count the last cycle's rest began with.
    std::optional<std::uint64_t> restingSince() const noexcept override;
    void waitForWake(std::uint64_t since) const noexcept override { wakes_.waitPast(since); }

    // Real-time: renders one cycle into the output planes.
    void render(float* const* planes, int channelCount, int frames, std::int64_t sampleTime) noexcept override
    {
        renderCycle(planes, channelCount, frames, sampleTime, true);
    }
    [[gnu::hot]] bool renderUnlessSilent(float* const* planes, int channelCount, int frames,
                                         std::int64_t sampleTime) noexcept override
    {
        return renderCycle(planes, channelCount, frames, sampleTime, false);
    }
    void nextRenderAtServerFrame(std::uint32_t serverFrame) noexcept override;
    // Taken where the engine's host clock is the monotonic one.
    [[gnu::hot]] void nextRenderAtHostSeconds(double hostSeconds) noexcept override { nextHost_ = hostSeconds; }
    // Any thread: whether this engine's renders are the ones the MIDI cycle writers follow.
    void setLeadsServerCycles(bool leads) noexcept { leadsServerCycles_.store(leads, std::memory_order_relaxed); }
    [[gnu::hot]] bool leadsServerCycles() const noexcept override
    {
        return leadsServerCycles_.load(std::memory_order_relaxed);
    }

private:
    struct Connection {
        AudioNode* from = nullptr;
        AudioNode* to = nullptr;
        int toBus = 0;
        AudioFormat format;
    };

    void requireAttachedLocked(const AudioNode& node) const;
    void removeConnectionsLocked(const std::function<bool(const Connection&)>& drop);
    bool leadsTo(const AudioNode& from, const AudioNode& target) const;
    void publishLocked();
    void reclaimLocked();
    void waitForRenderToLeave(const RenderPlan* published, std::uint32_t cycles) const;
    double rateLocked() const;
    RenderPlan* enterPlan() const noexcept;
    // False when the cycle was silence; the planes are then zeroed only when `clearSilence`.
    bool renderCycle(float* const* planes, int channelCount, int frames, std::int64_t sampleTime,
                     bool clearSilence) noexcept;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<AudioNode>> nodes_;
    std::vector<Connection> connections_;
    std::map<const AudioNode*, std::shared_ptr<MeterTap>> taps_;
    const HostClock hostClock_;
    std::shared_ptr<MixerNode> mainMixer_;
    std::shared_ptr<OutputNode> outputNode_;
    std::shared_ptr<AudioOutput> output_;
    bool running_ = false;
    double lastRate_ = 0;
    struct HandlerSlot;
    std::shared_ptr<HandlerSlot> handlerSlot_;

    std::atomic<RenderPlan*> plan_{nullptr};
    mutable std::atomic<RenderPlan*> inUse_{nullptr};
    std::vector<std::unique_ptr<RenderPlan>> retired_;
    std::unique_ptr<RenderPlan> current_;

    // Last cycle, written by the real-time thread (sequence lock).
    std::atomic<std::uint32_t> tickSequence_{0};
    std::atomic<std::int64_t> tickSample_{0};
    std::atomic<double> tickHost_{0};
    std::atomic<bool> ticked_{false};
    std::atomic<double> startedAt_{-1}; // host seconds; negative: never started
    // The latest render call, published as it begins; shared with readers that may outlive us.
    const std::shared_ptr<RenderStampCell> renderStamp_ = std::make_shared<RenderStampCell>();
    // The calls before it too: a reader on a busy main thread often finds the call it read the
    // position of overtaken by the next one, and its frame is still known here.
    std::array<RenderStampCell, recentRenderCount> recentStamps_;
    std::uint32_t recentNext_ = 0; // real-time thread only
    std::optional<std::uint32_t> nextServerFrame_; // real-time thread only
    std::optional<double> nextHost_; // real-time thread only
    std::atomic<bool> leadsServerCycles_{false};
    // The latest mark in the low 32 bits, the start batch it goes out with in the high ones (0:
    // none).
    std::atomic<std::uint64_t> marks_{0};
    // Real-time thread only: where the latest mark was first rendered, or where the start it goes
    // out with sounds; the mark taken, the first sample of the render that took it, and the batch
    // of the start still followed (0: none).
    RenderStamp marked_;
    std::uint32_t takenMark_ = 0;
    std::int64_t takenSample_ = 0;
    std::uint32_t soundBatch_ = 0;
    devices::WakeBell wakes_;
    StartGate starts_; // real-time thread only
};

} // namespace brevant
