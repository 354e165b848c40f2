#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Audio/AudioInput.h"
#include "Platform/Audio/Devices/JackBackend.h"
#include "Platform/Media/AudioFormat.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace brevant::devices {

// Why a capture stream could not be made: the step that failed and JACK's status for it.
class JackCaptureError : public MediaError {
public:
    enum class Step { setUp, connect, activate };
    JackCaptureError(Step step, int status, const std::string& reason) : MediaError(reason), step(step), status(status)
    {}
    Step step;
    int status;
};

// A capture stream on JACK: a client of our own with one input port per source port, each
// connected to its source. The process callback hands the port buffers of each cycle to the
// sink as one block stamped with the monotonic time of the cycle's start (when the block's last
// sample was captured).
class JackCapture final : public AudioInput {
public:
    struct Source {
        std::string port; // full name of the port to listen to
        std::string name; // the channel's name
    };
    // Lists the ports to listen to, with our client open (so it can query the graph).
    using Picker = std::function<std::vector<Source>(jack_client_t*)>;

    // Throws JackCaptureError with the reason; `emptyReason` when the picker finds no port.
    JackCapture(const std::string& serverName, const std::string& clientName, const Picker& pick,
                const std::string& emptyReason);
    ~JackCapture() override;

    AudioFormat format() const override { return {sampleRate_, static_cast<int>(sources_.size())}; }
    std::vector<std::string> channelNames() const override;
    void start(CaptureSink& sink) override;
    void stop() override;
    bool isRunning() const override;

    // Full names of our input ports and of the ports they listen to, in channel order.
    std::vector<std::string> portNames() const;
    const std::vector<Source>& sources() const { return sources_; }
    // Our client, for connection changes made beside the stream (never on the real-time thread).
    // Null once the server has gone.
    jack_client_t* client() const { return serverGone_.load() ? nullptr : client_; }
    std::string clientName() const { return clientName_; }

private:
    static int process(std::uint32_t frames, void* self) noexcept;
    int processCycle(std::uint32_t frames) noexcept;
    void closeClient() noexcept;

    std::vector<Source> sources_;
    std::string clientName_;
    double sampleRate_ = 0;
    std::vector<jack_port_t*> ports_;
    std::vector<const float*> planes_;
    std::atomic<CaptureSink*> sink_{nullptr};
    std::atomic<bool> busy_{false};
    std::atomic<bool> serverGone_{false};
    std::mutex clientMutex_;
    jack_client_t* client_ = nullptr;
    std::shared_ptr<NotificationTarget<JackCapture>> target_;
};

// The capture ports (physical outputs) of a JACK device, in JACK's order.
std::vector<std::string> jackDeviceCapturePorts(jack_client_t* client, const std::string& deviceClient);

} // namespace brevant::devices
