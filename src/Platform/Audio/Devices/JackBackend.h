#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Audio/Devices/DeviceBackend.h"

typedef struct _jack_client jack_client_t;

namespace brevant::devices {

// What the notification callbacks of one JACK client reach: their owner, while it lives. The
// client of a dead server is never closed by us (see below), so libjack's thread may still call
// in after the owner is gone; the owner then abandons the target, which stays (a few bytes per
// server death) and answers nothing. Never used by a process callback.
template <class Owner>
class NotificationTarget {
public:
    explicit NotificationTarget(Owner* owner) : owner_(owner) {}

    // Runs `reaction(owner)` unless the owner has retired.
    template <class Reaction>
    void run(Reaction&& reaction)
    {
        std::lock_guard lock(mutex_);
        if (owner_ != nullptr)
            reaction(*owner_);
    }
    // Returns after a callback in progress; later ones do nothing.
    void retire()
    {
        std::lock_guard lock(mutex_);
        owner_ = nullptr;
    }

private:
    std::mutex mutex_;
    Owner* owner_;
};

// Keeps a retired target of an abandoned client for the rest of the process.
void keepForever(std::shared_ptr<void> target);

// Devices of one JACK server. A device is a JACK client that owns physical ports: its physical
// input ports are its output channels (playback), its physical output ports its input channels
// (capture), in the order JACK lists them. UID = client name. The server has one rate, so every
// device runs at that rate. On PipeWire's JACK library the devices also offer the other rates the
// graph allows, and asking for one forces the graph to it while an output of ours is open (see
// PipeWireClock); jackd's rate is fixed. The default output is "system" when it plays, else the first
// device JACK lists: on PipeWire's JACK library, the desktop's default sink.
//
// One monitor client per catalogue watches the graph. JACK's notification thread only raises
// `changed`; reconnecting after the server went away, and noticing that the default output
// moved (no JACK callback tells it), happen in maintain().
class PipeWireClock;

class JackBackend final : public DeviceBackend {
public:
    // `changed` must be safe to call from JACK's threads (it only signals). Without `openAtOnce`
    // the first open waits for maintain(), so that a slow server holds up no caller.
    JackBackend(std::string serverName, std::function<void()> changed, bool openAtOnce = true);
    ~JackBackend() override;

    std::vector<BackendDevice> list() override;
    std::optional<std::string> defaultOutputUID() override;
    std::optional<std::string> requestSampleRate(const std::string& uid, double rate) override;
    std::optional<std::string> setSampleRate(const std::string& uid, double rate) override;
    void withdrawSampleRate(const std::string& uid) override;
    std::shared_ptr<void> holdSampleRate() override;
    std::string rateRefusal(const BackendDevice& device, double rate) const override;
    std::unique_ptr<AudioOutput> openOutput(const std::string& uid, int sourceChannels) override;
    std::unique_ptr<AudioInput> openInput(const std::string& uid) override;
    bool maintain() override;
    void putBack() override;
    void close() override;

private:
    // Checks the rate against the device's; none when the clock must be asked (set when so).
    std::optional<std::string> refuseRate(const std::string& uid, double rate, bool& ask);
    bool connect();
    void disconnect();
    void abandonClient();

    std::string serverName_;
    std::function<void()> changed_;
    // Present on PipeWire's JACK library only.
    std::unique_ptr<PipeWireClock> clock_;
    std::mutex mutex_;
    jack_client_t* client_ = nullptr;
    std::shared_ptr<NotificationTarget<JackBackend>> target_;
    std::atomic<bool> serverGone_{false};
    std::chrono::steady_clock::time_point goneSince_{};
    // The default output at the last look of maintain().
    std::optional<std::string> lastDefaultOutput_;
};

// The name a JACK client is shown under ("system" is the server's own hardware).
std::string jackDeviceName(const std::string& clientName);

// Opens a client on the server: JackNoStartServer, with the server name when one is given.
// Null when no such server runs; `status` (when given) receives JACK's status bits.
jack_client_t* openJackClient(const std::string& clientName, const std::string& serverName, int* status = nullptr);
// The client name of our audio output's own client.
inline constexpr const char* outputClientName = "brevant";
// Whether `clientName` is the name asked for, as the server gives it: the same, or with the "-NN"
// it appends when a client of that name runs already (another instance of the program).
bool isClientOfName(const std::string& clientName, const std::string& asked);
// True while this process has a client of that name open (on any server).
bool isOwnJackClient(const std::string& clientName);
// Closes a client of a running server, deactivating it first when asked. Our opens and closes
// go through one lock: libjack's state is process-wide.
void closeJackClient(jack_client_t* client, bool deactivate);
// A client whose server has gone is never closed by us: libjack closes and frees every client of
// a dead server itself as soon as the process opens its next client, and closing one ourselves
// races with that (a freed client) and with libjack's own shutdown handling (a deadlock).
// So after a shutdown notice a client pointer is simply dropped.

} // namespace brevant::devices
