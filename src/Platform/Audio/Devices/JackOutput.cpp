#include "Platform/Audio/Devices/JackOutput.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <jack/jack.h>
#include <jack/midiport.h>

#include "Platform/Audio/Devices/JackBackend.h"
#include "Platform/Audio/Devices/PipeWireClock.h"
#include "Platform/Audio/Devices/ServerCalls.h"
#include "Platform/Audio/Devices/JackShutdown.h"

namespace brevant::devices {

namespace {

// Longest source plane we accept; wider maps are a caller's mistake, not a device.
constexpr int maxSourceChannels = 1024;
// How long an open waits for the MIDI service's first look and for its ports.
constexpr std::chrono::milliseconds hostPatience{2000};

// PipeWire's JACK library now and then refuses to set up a client opened just as another of ours
// closed (a running server answering JackInitFailure, seen when every output moves to another
// sink at once); the next attempt is let in. Without it that output stays on the gone sink.
jack_client_t* openOutputClient(const std::string& serverName)
{
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        int status = 0;
        jack_client_t* const client = openJackClient(outputClientName, serverName, &status);
        if (client != nullptr || attempt == attempts || (status & JackInitFailure) == 0
            || (status & JackServerFailed) != 0)
            return client;
    }
}

} // namespace

JackOutput::JackOutput(const std::string& serverName, const std::string& deviceClient, int sourceChannels)
    : deviceClient_(deviceClient), sourceChannels_(sourceChannels), serverCycles_(ServerCycles::of(serverName)),
      map_(std::clamp(sourceChannels, 0, maxSourceChannels))
{
    if (sourceChannels < 1 || sourceChannels > maxSourceChannels)
        throw MediaError("An audio output needs between 1 and 1024 channels.");
    relay_ = std::make_unique<SignalRelay>([this](bool) { relayed(); });
    connector_ = std::make_shared<NotificationTarget<JackOutput>>(this);
    const std::shared_ptr<CycleHost> host = serverCycles_->awaitHost(hostPatience);
    client_ = openOutputClient(serverName);
    if (client_ == nullptr)
        throw MediaError("The JACK server is not running.");
    connectedDevicePorts_ = devicePorts();
    deviceChannels_ = static_cast<int>(connectedDevicePorts_.size());
    if (deviceChannels_ == 0) {
        closeClient();
        throw MediaError("The audio device " + jackDeviceName(deviceClient) + " is not connected.");
    }
    sampleRate_ = jack_get_sample_rate(client_);

    planeStorage_.assign(static_cast<std::size_t>(sourceChannels_) * planeCapacity, 0.0f);
    for (int c = 0; c < sourceChannels_; ++c)
        planes_.push_back(planeStorage_.data() + static_cast<std::size_t>(c) * planeCapacity);
    std::vector<std::string> names;
    for (int d = 0; d < deviceChannels_; ++d)
        names.push_back("out_" + std::to_string(d + 1));
    if (host && serverCycles_->reserveHosting()) {
        HostedPorts hostedPorts = host->addAudioOutputs(names, hostPatience);
        hosted_ = hostedPorts.ports.size() == names.size();
        if (hosted_) {
            host_ = host;
            ports_ = std::move(hostedPorts.ports);
            renderClient_ = hostedPorts.client;
        } else {
            serverCycles_->releaseHosting();
        }
    }
    if (!hosted_) {
        renderClient_ = client_;
        for (const std::string& name : names) {
            jack_port_t* port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            if (port == nullptr) {
                closeClient();
                throw MediaError("The JACK server refused an output port.");
            }
            ports_.push_back(port);
        }
        // Without it the MIDI service runs its writers on its own thread, as on any other server.
        // PipeWire's JACK library frees a connection's memory while the process thread of the
        // client it feeds may still write to it: a running client of ours is never linked to or
        // unlinked from another there, or a failover can kill the program.
        if (!PipeWireClock::servesThisProcess()) {
            orderPortName_ = std::string(jack_get_client_name(client_)) + ":" + orderPortShortName;
            serverCycles_->hidePort(orderPortName_);
            orderPort_ = jack_port_register(client_, orderPortShortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        }
    }
    portBuffers_.assign(ports_.size(), nullptr);
    portCursor_.assign(ports_.size(), nullptr);
    buffersKeep_ = !PipeWireClock::servesThisProcess();

    if (hosted_)
        serverCycles_->host(*this, *host); // silence from the host's next cycle on
    else
        jack_set_process_callback(client_, &JackOutput::process, this);
    // Everything else runs on JACK's notification thread: signal only.
    using Target = NotificationTarget<JackOutput>;
    target_ = std::make_shared<Target>(this);
    static constexpr auto relay = [](void* self) {
        static_cast<Target*>(self)->run([](JackOutput& output) { output.relay_->signal(); });
    };
    jack_set_xrun_callback(
        client_,
        [](void* self) {
            static_cast<Target*>(self)->run(
                [](JackOutput& output) { output.xruns_.fetch_add(1, std::memory_order_relaxed); });
            return 0;
        },
        target_.get());
    onServerShutdown(client_, target_.get(), [](void* self) {
        static_cast<Target*>(self)->run([](JackOutput& output) {
            output.serverGone_.store(true);
            output.relay_->signal();
        });
    });
    jack_set_port_registration_callback(
        client_, [](jack_port_id_t, int, void* self) { relay(self); }, target_.get());
    jack_set_client_registration_callback(
        client_, [](const char*, int, void* self) { relay(self); }, target_.get());
    // Counted here rather than asked on the process thread: PipeWire's JACK library answers that
    // question under a lock.
    jack_set_port_connect_callback(
        client_,
        [](jack_port_id_t a, jack_port_id_t b, int connect, void* self) {
            static_cast<Target*>(self)->run([a, b, connect](JackOutput& output) {
                jack_port_t* const ours = output.orderPort_;
                if (ours != nullptr
                    && (jack_port_by_id(output.client_, a) == ours || jack_port_by_id(output.client_, b) == ours))
                    output.orderLinks_.fetch_add(connect != 0 ? 1 : -1, std::memory_order_relaxed);
            });
        },
        target_.get());
    jack_set_sample_rate_callback(
        client_,
        [](jack_nframes_t, void* self) {
            relay(self);
            return 0;
        },
        target_.get());

    if (jack_activate(client_) != 0) {
        closeClient();
        throw MediaError("The JACK server refused to run the audio output.");
    }
    if (!connectPorts()) {
        closeClient();
        throw MediaError("The audio output could not be connected to " + jackDeviceName(deviceClient) + ".");
    }
    // Connectable once active.
    if (orderPort_ != nullptr)
        serverCycles_->addOrderPort(orderPortName_);
}

// The connections follow on the server's thread: a server that does not answer holds up no caller.
void JackOutput::setChannelMap(const std::vector<int>& map)
{
    map_.set(map);
    {
        std::lock_guard lock(connectMutex_);
        mapEntries_ = map;
        mapSet_ = true;
        if (!mappedOnly_)
            return;
    }
    reconnect();
}

bool JackOutput::connectMappedChannelsOnly()
{
    {
        std::lock_guard lock(connectMutex_);
        mappedOnly_ = true;
    }
    reconnect();
    return !refused_.load();
}

// One reconnection in waiting at a time: it connects as the map stands when it runs.
void JackOutput::reconnect()
{
    if (reconnectWanted_.exchange(true))
        return;
    serverCalls().post([target = connector_] {
        target->run([](JackOutput& output) {
            if (output.reconnectWanted_.exchange(false))
                output.connectPorts();
        });
    });
}

// On the constructor's thread or the server's.
bool JackOutput::connectPorts()
{
    std::vector<bool> feeds;
    {
        std::lock_guard lock(connectMutex_);
        for (int d = 0; d < deviceChannels_; ++d)
            // Until a map is set, source channel d feeds device channel d.
            feeds.push_back(!mappedOnly_
                            || (mapSet_ ? std::find(mapEntries_.begin(), mapEntries_.end(), d) != mapEntries_.end()
                                        : d < sourceChannels_));
    }
    std::lock_guard lock(clientMutex_);
    if (client_ == nullptr || serverGone_.load() || hostGone_.load())
        return true;
    bool connected = true;
    for (int d = 0; d < deviceChannels_; ++d) {
        const char* ours = jack_port_name(ports_[static_cast<std::size_t>(d)]);
        const std::string& device = connectedDevicePorts_[static_cast<std::size_t>(d)];
        const bool fed = feeds[static_cast<std::size_t>(d)];
        if (!fed) {
            // Asked whatever the port shows: a connection just made shows only from the server's
            // next cycle on. Refused when there is none.
            jack_disconnect(client_, ours, device.c_str());
            continue;
        }
        const int status = jack_connect(client_, ours, device.c_str());
        if (status != 0 && status != EEXIST)
            connected = false;
    }
    refused_.store(!connected);
    return connected;
}

JackOutput::~JackOutput()
{
    connector_->retire(); // after a reconnection in progress
    gate_.close();
    closeClient();
    relay_.reset();
}

// Once out of the host's cycle, the ports go; the host's thread unregisters them.
void JackOutput::leaveHost() noexcept
{
    if (!hosted_ || renderClient_ == nullptr)
        return;
    serverCycles_->unhost(*this);
    if (const auto host = host_.lock())
        host->removeAudioOutputs({renderClient_, ports_});
    serverCycles_->releaseHosting();
    renderClient_ = nullptr;
}

void JackOutput::closeClient() noexcept
{
    leaveHost();
    std::lock_guard lock(clientMutex_);
    if (client_ == nullptr)
        return;
    if (!orderPortName_.empty()) {
        serverCycles_->removeOrderPort(orderPortName_);
        serverCycles_->showPort(orderPortName_);
    }
    if (target_)
        target_->retire();
    if (!serverGone_.load()) // a dead server's client belongs to libjack (see JackBackend.h)
        closeJackClient(client_, true);
    else if (target_)
        keepForever(target_);
    client_ = nullptr;
}

std::vector<std::string> JackOutput::devicePorts() const
{
    std::vector<std::string> result;
    const char** names =
        jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (names == nullptr)
        return result;
    const std::string prefix = deviceClient_ + ":";
    for (const char** name = names; *name != nullptr; ++name) {
        const std::string full = *name;
        if (full.compare(0, prefix.size(), prefix) == 0)
            result.push_back(full);
    }
    jack_free(names);
    return result;
}

AudioFormat JackOutput::format() const
{
    return {sampleRate_, deviceChannels_};
}

void JackOutput::start(RenderSource& source)
{
    if (serverGone_.load())
        throw MediaError("The JACK server has stopped.");
    if (hostGone_.load())
        throw MediaError("The audio output's JACK client has closed.");
    if (started_.load())
        return;
    tick_.clear();
    sampleTime_.store(0, std::memory_order_release);
    started_.store(true);
    gate_.open(source);
}

void JackOutput::stop()
{
    gate_.close();
    started_.store(false);
}

bool JackOutput::isRunning() const
{
    return started_.load() && !serverGone_.load() && !hostGone_.load();
}

void JackOutput::setConfigurationChangeHandler(std::function<void()> handler)
{
    std::lock_guard lock(handlerMutex_);
    handler_ = std::move(handler);
}

std::optional<std::uint64_t> JackOutput::serverCycleCount() const
{
    if (serverGone_.load() || hostGone_.load())
        return std::nullopt;
    return cycles_.load(std::memory_order_relaxed);
}

std::vector<std::string> JackOutput::portNames() const
{
    std::vector<std::string> result;
    if (serverGone_.load() || hostGone_.load())
        return result;
    for (jack_port_t* port : ports_)
        result.emplace_back(jack_port_name(port));
    return result;
}

[[gnu::hot]] int JackOutput::process(std::uint32_t frames, void* self) noexcept
{
    // A host marks the cycles it runs itself.
    const auto calledAt = std::chrono::steady_clock::now();
    serverRanCycle(calledAt);
    return static_cast<JackOutput*>(self)->processCycle(frames, calledAt);
}

[[gnu::hot]] void JackOutput::renderHosted(std::uint32_t frames,
                                           std::chrono::steady_clock::time_point calledAt) noexcept
{
    processCycle(frames, calledAt);
}

// Not on a host's thread: the output reports a changed configuration and is opened again.
void JackOutput::hostLost() noexcept
{
    hostGone_.store(true);
    relay_->signal();
}

[[gnu::hot]] int JackOutput::processCycle(std::uint32_t frames, std::chrono::steady_clock::time_point calledAt) noexcept
{
    const int total = static_cast<int>(frames);
    cycles_.fetch_add(1, std::memory_order_relaxed);
    const bool keptSilent = buffersKeep_ && silentPortFrames_ >= frames;
    for (std::size_t d = 0; d < ports_.size(); ++d) {
        auto* buffer = static_cast<float*>(jack_port_get_buffer(ports_[d], frames));
        if (!keptSilent || buffer != portBuffers_[d])
            std::memset(buffer, 0, sizeof(float) * frames);
        portBuffers_[d] = buffer;
    }
    silentPortFrames_ = frames;
    // Nothing is ever written to it: cleared once for its buffer and size.
    if (orderPort_ != nullptr) {
        void* buffer = jack_port_get_buffer(orderPort_, frames);
        if (!buffersKeep_ || buffer != orderBuffer_ || frames != orderFrames_)
            jack_midi_clear_buffer(buffer);
        orderBuffer_ = buffer;
        orderFrames_ = frames;
    }
    RenderSource* source = gate_.enter();
    if (source == nullptr)
        return 0;
    std::int64_t sampleTime = sampleTime_.load(std::memory_order_relaxed);
    // The steady clock is the monotonic one; read as the callback began, a few microseconds
    // before the frames counted since the cycle began: well within the count's own frame.
    const double sinceCycleStart = static_cast<double>(jack_frames_since_cycle_start(renderClient_)) / sampleRate_;
    const double calledSeconds = std::chrono::duration<double>(calledAt.time_since_epoch()).count();
    tick_.publish(sampleTime, calledSeconds - sinceCycleStart);
    const jack_nframes_t cycleFrame = jack_last_frame_time(renderClient_);
    const bool leads = source->leadsServerCycles();
    const bool followed = leads && (hosted_ || orderLinks_.load(std::memory_order_relaxed) > 0);
    if (followed)
        serverCycles_->rendering(cycleFrame);
    for (int offset = 0; offset < total;) {
        const int chunk = std::min(planeCapacity, total - offset);
        if (clearFrames_ < chunk) {
            for (float* plane : planes_)
                std::memset(plane, 0, sizeof(float) * static_cast<std::size_t>(chunk));
            clearFrames_ = chunk;
        }
        source->nextRenderAtServerFrame(cycleFrame + static_cast<jack_nframes_t>(offset));
        // Each render's own time names it among the recent ones: a later chunk reads the clock.
        if (offset == 0)
            source->nextRenderAtHostSeconds(calledSeconds);
        // Silence leaves the ports as cleared above.
        if (source->renderUnlessSilent(planes_.data(), sourceChannels_, chunk, sampleTime)) {
            clearFrames_ = 0;
            silentPortFrames_ = 0;
            for (std::size_t d = 0; d < ports_.size(); ++d)
                portCursor_[d] = portBuffers_[d] + offset;
            routePlanes(planes_.data(), map_, chunk, portCursor_.data(), deviceChannels_);
        }
        sampleTime += chunk;
        offset += chunk;
    }
    sampleTime_.store(sampleTime, std::memory_order_release);
    gate_.leave();
    if (followed) {
        ServerCycle cycle{cycleFrame, frames, sampleRate_, 0};
        jack_nframes_t currentFrames = 0;
        jack_time_t currentUsecs = 0;
        jack_time_t nextUsecs = 0;
        float periodUsecs = 0;
        const bool timed =
            jack_get_cycle_times(renderClient_, &currentFrames, &currentUsecs, &nextUsecs, &periodUsecs) == 0;
        // A render the server ran late, once its clock had moved on to the next cycle, is not
        // handed on: the clock names a cycle it did not render (seen on PipeWire under load). The
        // MIDI client runs the sources of that cycle itself.
        const jack_nframes_t now = timed ? currentFrames : jack_last_frame_time(renderClient_);
        if (now == cycleFrame) {
            cycle.firstMicroseconds = timed ? currentUsecs : 0;
            serverCycles_->rendered(cycle);
        } else {
            // The server runs this client again at once, for the cycle its clock names, while it
            // lets the MIDI client run: that cycle's sources wait for this client's render of it.
            serverCycles_->rendering(now);
        }
    }
    return 0;
}

void JackOutput::relayed()
{
    bool changed = serverGone_.load() || hostGone_.load();
    {
        std::lock_guard lock(clientMutex_);
        if (client_ == nullptr)
            return;
        if (!changed)
            changed = devicePorts() != connectedDevicePorts_ || jack_get_sample_rate(client_) != sampleRate_;
    }
    // Tell once per change; a device that returns unchanged re-arms the report.
    if (changed == reportedChange_)
        return;
    reportedChange_ = changed;
    if (!changed)
        return;
    std::function<void()> handler;
    {
        std::lock_guard lock(handlerMutex_);
        handler = handler_;
    }
    if (handler)
        handler();
}

} // namespace brevant::devices
