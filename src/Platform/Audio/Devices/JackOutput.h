#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Audio/AudioOutput.h"
#include "Platform/Audio/Devices/JackBackend.h"
#include "Platform/Audio/Devices/StreamParts.h"
#include "Platform/Audio/ServerCycles.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace brevant::devices {

// A stream on a JACK device: a client of our own with one output port per device channel, each
// connected to the device's port of the same index. The process callback renders the source into
// preallocated planes and adds each plane into the port its channel-map entry names, so a map
// change is sample-accurate and needs no reconnection. Shutdown of the server, a change of the
// device's ports or of the server's rate raise the configuration-change handler from a thread of
// ours.
//
// Where the MIDI service's client already runs on the server, the output ports are that client's
// and it renders the stream at the start of each of its cycles (see HostedRender): the server then
// wakes one thread of ours per cycle. The client of our own then has no ports and no process
// callback; it makes the connections and hears the server's news.
//
// Otherwise it has one MIDI output on which nothing flows: the MIDI service's client connects it to
// an input of its own, so that the server runs that client after this one in every cycle. A
// stream that renders the engine the MIDI writers follow (RenderSource::leadsServerCycles) hands
// each cycle, once rendered, to the server's ServerCycles: the writers then run on this thread
// and know the audio of the very cycle their messages go out in.
class JackOutput final : public AudioOutput, private HostedRender {
public:
    // Throws MediaError with the reason.
    JackOutput(const std::string& serverName, const std::string& deviceClient, int sourceChannels);
    ~JackOutput() override;

    AudioFormat format() const override;
    int sourceChannelCount() const override { return sourceChannels_; }
    void start(RenderSource& source) override;
    void stop() override;
    bool isRunning() const override;
    std::int64_t currentSampleTime() const override { return sampleTime_.load(std::memory_order_acquire); }
    std::optional<RenderTick> lastRenderTick() const override { return tick_.read(); }
    void setChannelMap(const std::vector<int>& map) override;
    bool connectMappedChannelsOnly() override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;
    std::uint64_t xrunCount() const override { return xruns_.load(std::memory_order_relaxed); }
    // None once the server or the host has gone: the output is then opened again elsewhere.
    std::optional<std::uint64_t> serverCycleCount() const override;
    bool hasEnded() const override { return serverGone_.load() || hostGone_.load(); }

    // Keeps `hold` until the stream is closed.
    void holdWhileOpen(std::shared_ptr<void> hold) { hold_ = std::move(hold); }

    // Full names of our output ports, in device-channel order (for tests that listen to them).
    std::vector<std::string> portNames() const;

    // Whether the MIDI service's client holds the ports and renders the stream.
    bool isHosted() const { return hosted_; }

private:
    static int process(std::uint32_t frames, void* self) noexcept;
    void renderHosted(std::uint32_t frames, std::chrono::steady_clock::time_point calledAt) noexcept override;
    void hostLost() noexcept override;
    void leaveHost() noexcept;
    // `calledAt`: as the process callback that renders it began.
    int processCycle(std::uint32_t frames, std::chrono::steady_clock::time_point calledAt) noexcept;
    void relayed();
    std::vector<std::string> devicePorts() const;
    void closeClient() noexcept;
    void reconnect();
    bool connectPorts();

    // First, so that it goes last, once the client is closed.
    std::shared_ptr<void> hold_;
    std::string deviceClient_;
    int sourceChannels_;
    int deviceChannels_ = 0;
    double sampleRate_ = 0;
    std::vector<std::string> connectedDevicePorts_;
    const std::shared_ptr<ServerCycles> serverCycles_;
    jack_port_t* orderPort_ = nullptr;
    // Connections of the ordering port, as the server's notifications tell them.
    std::atomic<int> orderLinks_{0};
    std::string orderPortName_;

    // Real-time state, sized once.
    static constexpr int planeCapacity = 4096;
    std::vector<float> planeStorage_;
    std::vector<float*> planes_;
    // Leading samples of every plane known to be zero: a silent render leaves them so.
    int clearFrames_ = planeCapacity;
    std::vector<jack_port_t*> ports_;
    std::vector<float*> portBuffers_;
    std::vector<float*> portCursor_;
    // JACK's own server gives each output port one buffer, written by its client alone: one left
    // silent stays so, and an idle cycle writes none. PipeWire's library may hand out another
    // buffer of a pool each cycle: cleared every cycle.
    bool buffersKeep_ = false;
    // Leading frames of every port buffer in portBuffers_ known to be zero.
    std::uint32_t silentPortFrames_ = 0;
    void* orderBuffer_ = nullptr; // cleared for orderFrames_
    std::uint32_t orderFrames_ = 0;
    ChannelMap map_;
    RenderGate gate_;
    RenderTickCell tick_;
    std::atomic<std::int64_t> sampleTime_{0};
    std::atomic<std::uint64_t> xruns_{0};
    std::atomic<std::uint64_t> cycles_{0};

    std::atomic<bool> started_{false};
    std::atomic<bool> serverGone_{false};
    // Hosted: the ports are the host's, and so is the client whose thread renders.
    bool hosted_ = false;
    std::weak_ptr<CycleHost> host_;
    jack_client_t* renderClient_ = nullptr;
    std::atomic<bool> hostGone_{false};
    std::mutex clientMutex_; // guards client_ between the relay thread and closing
    std::mutex handlerMutex_;
    std::function<void()> handler_;
    bool reportedChange_ = false; // relay thread only
    // The map as last set and whether unmapped channels stay unconnected; under connectMutex_,
    // which is never held across a call to the server.
    std::mutex connectMutex_;
    std::vector<int> mapEntries_;
    bool mapSet_ = false;
    bool mappedOnly_ = false;
    std::atomic<bool> reconnectWanted_{false}; // the server's thread makes the connections again
    std::atomic<bool> refused_{false}; // the server refused the last connections
    std::unique_ptr<SignalRelay> relay_;
    jack_client_t* client_ = nullptr;
    std::shared_ptr<NotificationTarget<JackOutput>> target_;
    // What a reconnection posted to the server's thread reaches, while the output lives.
    std::shared_ptr<NotificationTarget<JackOutput>> connector_;
};

} // namespace brevant::devices
