#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "Platform/Audio/Devices/DeviceBackend.h"

typedef struct _jack_client jack_client_t;

namespace brevant::devices {

// Devices of one JACK server. A device is a JACK client that owns physical ports: its physical
// input ports are its output channels (playback), its physical output ports its input channels
// (capture), in the order JACK lists them. UID = client name. The server has one rate, so every
// device offers only that rate.
//
// One monitor client per catalogue watches the graph. JACK's notification thread only raises
// `changed`; reconnecting after the server went away happens in maintain().
class JackBackend final : public DeviceBackend {
public:
    // `changed` must be safe to call from JACK's threads (it only signals).
    JackBackend(std::string serverName, std::function<void()> changed);
    ~JackBackend() override;

    std::vector<BackendDevice> list() override;
    std::optional<std::string> defaultOutputUID() override;
    std::optional<std::string> requestSampleRate(const std::string& uid, double rate) override;
    std::string rateRefusal(const BackendDevice& device, double rate) const override;
    std::unique_ptr<AudioOutput> openOutput(const std::string& uid, int sourceChannels) override;
    bool maintain() override;

private:
    bool connect();
    void disconnect();

    std::string serverName_;
    std::function<void()> changed_;
    std::mutex mutex_;
    jack_client_t* client_ = nullptr;
    std::atomic<bool> serverGone_{false};
    std::chrono::steady_clock::time_point goneSince_{};
};

// The name a JACK client is shown under ("system" is the server's own hardware).
std::string jackDeviceName(const std::string& clientName);

// Opens a client on the server: JackNoStartServer, with the server name when one is given.
// Null when no such server runs.
jack_client_t* openJackClient(const std::string& clientName, const std::string& serverName);
// Closes a client of a running server, deactivating it first when asked. Our opens and closes
// go through one lock: libjack's state is process-wide.
void closeJackClient(jack_client_t* client, bool deactivate);
// A client whose server has gone is never closed by us: libjack closes and frees every client of
// a dead server itself as soon as the process opens its next client, and closing one ourselves
// races with that (a freed client) and with libjack's own shutdown handling (a deadlock).
// So after a shutdown notice a client pointer is simply dropped.

} // namespace brevant::devices
