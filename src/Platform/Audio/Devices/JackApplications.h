#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/Devices/JackBackend.h"
#include "Platform/Audio/Devices/StreamParts.h"

typedef struct _jack_client jack_client_t;

namespace brevant {

// Another application that plays audio: a JACK client with audio output ports that is neither a
// device (it owns no physical port) nor one of ours.
struct AudioProcess {
    std::uint32_t objectID = 0; // one number per client registration, never reused
    std::int32_t pid = 0; // jackd does not tell; always 0
    std::optional<std::string> bundleID; // the client name: the key that survives restarts
    std::string name; // its pretty-name metadata, else the client name
    bool isPlaying = false; // one of its output ports is connected

    std::string key() const { return bundleID.value_or(name); }
    bool operator==(const AudioProcess&) const = default;

    // Every process of the key, in list order.
    static std::vector<AudioProcess> matching(const std::string& key, const std::vector<AudioProcess>& list);
    // One entry per key (a playing one preferred), playing first, then by name ignoring case.
    static std::vector<AudioProcess> pickerList(const std::vector<AudioProcess>& list);
};

// The applications on one JACK server and their output ports, watched through JACK's client,
// port and connection notifications. Queries never run on a real-time thread. The list is a
// snapshot taken on the relay's thread after every notification (naming an application asks
// the server), so that a caller never waits for a server that does not answer.
class JackApplications {
public:
    // `changed` runs on a thread of ours whenever clients, ports or connections change, and when
    // the server comes or goes. Without `openAtOnce` the client is opened on that thread, so a slow
    // server holds up no caller; it then also looks for a missing server and follows its restarts.
    JackApplications(std::string serverName, std::function<void()> changed, bool openAtOnce = true);
    // Returns at once whatever the server does: `changed` is not called any more, and the client is
    // closed on the server thread once the relay has left its last call to the server.
    ~JackApplications();
    JackApplications(const JackApplications&) = delete;
    JackApplications& operator=(const JackApplications&) = delete;

    const std::string& serverName() const;
    // From the open until the relay has dropped a dead server's client (and emptied the list).
    bool isConnected() const;

    // The applications as of the last notification; `changed` runs after it is taken.
    std::vector<AudioProcess> list();
    // Full names of the processes' audio output ports, process by process in port order.
    struct Port {
        std::string client;
        std::string port;
    };
    std::vector<Port> outputPorts(const std::vector<std::uint32_t>& processes);
    // UIDs of the devices the processes' output ports are connected to, first met first.
    std::vector<std::string> outputDeviceUIDs(const std::vector<std::uint32_t>& processes);
    // "system" when it has playback ports, else the first device with any.
    std::optional<std::string> defaultOutputUID();

private:
    class Core;
    // Shared with the server thread, which closes the client after the relay has been joined.
    std::shared_ptr<Core> core_;
};

} // namespace brevant
