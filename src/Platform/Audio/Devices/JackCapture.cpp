/*
 * Records from JACK through a client of its own. Construction opens the client, asks the picker
 * for sources, registers one input port per source, activates, and then connects the ports. From
 * activation on, JACK's process thread runs a cycle callback that delivers nothing until start()
 * publishes a sink. stop() withdraws the sink and waits on the busy flag for a cycle in progress,
 * so the atomics carry the whole hand-over between caller and process thread without a lock.
 */
#include "Platform/Audio/Devices/JackCapture.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <jack/jack.h>

#include "Platform/Audio/Devices/StreamParts.h"
#include "Platform/Audio/Devices/JackShutdown.h"

namespace brevant::devices {

std::vector<std::string> jackDeviceCapturePorts(jack_client_t* client, const std::string& deviceClient)
{
    std::vector<std::string> result;
    const char** names =
        jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsOutput);
    if (names == nullptr)
        return result;
    const std::string prefix = deviceClient + ":";
    // The colon in the prefix keeps similar names apart: "system:" matches "system:capture_1" but
    // not "system2:capture_1".
    for (const char** name = names; *name != nullptr; ++name)
        if (std::string(*name).compare(0, prefix.size(), prefix) == 0)
            result.emplace_back(*name);
    jack_free(names);
    return result;
}

JackCapture::JackCapture(const std::string& serverName, const std::string& clientName, const Picker& pick,
                         const std::string& emptyReason)
{
    using Step = JackCaptureError::Step;
    int status = 0;
    client_ = openJackClient(clientName, serverName, &status);
    if (client_ == nullptr)
        throw JackCaptureError(Step::setUp, status, "The JACK server is not running.");
    // The server may have altered the name to keep it unique, so the one it gave is kept, not the
    // one asked for.
    clientName_ = jack_get_client_name(client_);
    sources_ = pick(client_);
    if (sources_.empty()) {
        // A constructor that throws never reaches the destructor, so each failure from here on
        // closes the client itself.
        closeClient();
        throw JackCaptureError(Step::setUp, 0, emptyReason);
    }
    sampleRate_ = jack_get_sample_rate(client_);
    for (std::size_t c = 0; c < sources_.size(); ++c) {
        const std::string name = "in_" + std::to_string(c + 1);
        jack_port_t* port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (port == nullptr) {
            closeClient();
            throw JackCaptureError(Step::setUp, -1, "The JACK server refused an input port.");
        }
        ports_.push_back(port);
    }
    // Sized before activation, so the process callback only fills the slots and never allocates.
    planes_.assign(ports_.size(), nullptr);

    jack_set_process_callback(client_, &JackCapture::process, this);
    using Target = NotificationTarget<JackCapture>;
    target_ = std::make_shared<Target>(this);
    onServerShutdown(client_, target_.get(), [](void* self) {
        static_cast<Target*>(self)->run([](JackCapture& capture) { capture.serverGone_.store(true); });
    });
    if (const int refused = jack_activate(client_); refused != 0) {
        closeClient();
        throw JackCaptureError(Step::activate, refused, "The JACK server refused to run the audio input.");
    }
    // JACK connects only the ports of an active client, hence after jack_activate. EEXIST means
    // the link is already there, which counts as success.
    for (std::size_t c = 0; c < ports_.size(); ++c) {
        const int connected = jack_connect(client_, sources_[c].port.c_str(), jack_port_name(ports_[c]));
        if (connected != 0 && connected != EEXIST) {
            closeClient();
            throw JackCaptureError(Step::connect, connected,
                                   "The audio input could not be connected to " + sources_[c].port + ".");
        }
    }
}

JackCapture::~JackCapture()
{
    stop();
    closeClient();
}

void JackCapture::closeClient() noexcept
{
    std::lock_guard lock(clientMutex_);
    if (client_ == nullptr)
        return;
    // Retiring waits for a shutdown notice in progress and silences later ones, so serverGone_ can
    // no longer change when it is read next.
    if (target_)
        target_->retire();
    if (!serverGone_.load()) // a dead server's client belongs to libjack (see JackBackend.h)
        closeJackClient(client_, true);
    else if (target_)
        keepForever(target_);
    client_ = nullptr;
}

std::vector<std::string> JackCapture::channelNames() const
{
    std::vector<std::string> names;
    for (const auto& source : sources_)
        names.push_back(source.name);
    return names;
}

std::vector<std::string> JackCapture::portNames() const
{
    std::vector<std::string> result;
    if (serverGone_.load())
        return result;
    for (jack_port_t* port : ports_)
        result.emplace_back(jack_port_name(port));
    return result;
}

void JackCapture::start(CaptureSink& sink)
{
    if (serverGone_.load())
        throw MediaError("The JACK server has stopped.");
    sink_.store(&sink);
}

void JackCapture::stop()
{
    sink_.store(nullptr);
    // A capture call that saw the sink marked itself busy first: wait for it to end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (busy_.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

bool JackCapture::isRunning() const
{
    return sink_.load() != nullptr && !serverGone_.load();
}

int JackCapture::process(std::uint32_t frames, void* self) noexcept
{
    return static_cast<JackCapture*>(self)->processCycle(frames);
}

int JackCapture::processCycle(std::uint32_t frames) noexcept
{
    // Busy is raised before the sink is read: either this cycle sees the null that stop() stored,
    // or stop() sees the flag and waits. In the other order a cycle could hold the old sink
    // unnoticed.
    busy_.store(true);
    CaptureSink* sink = sink_.load();
    if (sink == nullptr) {
        busy_.store(false);
        return 0;
    }
    for (std::size_t c = 0; c < ports_.size(); ++c)
        planes_[c] = static_cast<const float*>(jack_port_get_buffer(ports_[c], frames));
    // Steps back from now to the cycle's start: at 48000 Hz with 480 frames elapsed, 100.00 s
    // becomes 99.99 s.
    const double arrived =
        monotonicSeconds() - static_cast<double>(jack_frames_since_cycle_start(client_)) / sampleRate_;
    sink->capture(planes_.data(), static_cast<int>(planes_.size()), static_cast<int>(frames), arrived);
    busy_.store(false);
    return 0;
}

} // namespace brevant::devices
