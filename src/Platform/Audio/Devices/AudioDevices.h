#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/AudioInput.h"
#include "Platform/Audio/AudioOutput.h"

namespace brevant {

namespace devices {
class DeviceBackend;
}

enum class AudioScope { output, input };

// Identifies a device while it is connected. Ids are never reused for another device within one
// catalogue, so a stale id simply finds nothing.
using AudioDeviceID = std::uint32_t;

// One device as listed for one scope.
struct AudioDevice {
    AudioDeviceID id = 0;
    std::string uid;
    std::string name;
    int channelCount = 0;
    bool operator==(const AudioDevice&) const = default;
};

// The device catalogue: JACK devices (a JACK client that owns physical ports; UID = client name;
// the server's one rate) and the built-in silent device, which is always there and keeps real
// time without any audio server. Every query asks the backends afresh; nothing is cached.
// All members may be called from any thread except a real-time one.
//
// The backends' own clients close on devices::serverCalls(): going away never waits for a server.
class AudioDevices {
    struct State;
    // Only the catalogue makes a kept one.
    class KeepKey {
        friend class AudioDevices;
        KeepKey() = default;
    };

public:
    struct Options {
        // JACK server to talk to; empty: the default server (or $JACK_DEFAULT_SERVER).
        std::string jackServerName;
        bool useJack = true;
        // How often a missing JACK server is looked for again.
        int jackRetryMilliseconds = 2000;
        // The first look for the server happens on the server's thread (devices::serverCalls()):
        // construction never waits for a slow server, and its devices appear (with a change) once
        // it answers.
        bool lookForJackInBackground = false;
        // A backend of the caller's, listed after JACK's devices and before the silent device: a
        // stand-in for an audio server whose answers a test decides.
        std::function<std::unique_ptr<devices::DeviceBackend>()> ownBackend;
    };

    static constexpr const char* silentDeviceUID = "brevant.silent";
    static constexpr const char* silentDeviceName = "Built-in Output (silent)";
    static constexpr int silentDeviceChannels = 2;

    AudioDevices();
    explicit AudioDevices(Options options);
    ~AudioDevices();
    AudioDevices(const AudioDevices&) = delete;
    AudioDevices& operator=(const AudioDevices&) = delete;
    // See keep().
    AudioDevices(KeepKey, std::shared_ptr<State> state);

    // The catalogue as a call on the server's thread holds it: it answers as this one does while
    // this one lives, and lists nothing once it has gone, so that nothing waits for such a call.
    std::shared_ptr<const AudioDevices> keep() const;

    // The process-wide catalogue (default JACK server), looking for it in the background.
    static AudioDevices& shared();

    // 44100, 48000, 88200, 96000, 176400, 192000: the only rates ever offered.
    static const std::vector<double>& standardSampleRates();

    // Devices with at least one channel in the scope, JACK devices first, the silent device last.
    std::vector<AudioDevice> devices(AudioScope scope) const;
    // The first output (input) device with exactly this UID.
    std::optional<AudioDeviceID> deviceIDForUID(const std::string& uid) const;
    std::optional<AudioDeviceID> inputDeviceIDForUID(const std::string& uid) const;
    // 0 when the device is not connected.
    int channelCount(AudioDeviceID id, AudioScope scope) const;
    // The standard rates the device can run at, in the standard order.
    std::vector<double> availableSampleRates(AudioDeviceID id) const;
    std::optional<double> nominalSampleRate(AudioDeviceID id) const;
    // Asks for the rate and returns at once (nothing when already within 0.5 Hz).
    void requestNominalSampleRate(AudioDeviceID id, double rate);
    // True once the device runs at the rate (within 0.5 Hz), false after the timeout or at once
    // when the device cannot run at it (see sampleRateRefusal for why).
    bool setNominalSampleRate(AudioDeviceID id, double rate, double timeoutSeconds);
    // While the result lives, a rate forced on a server's devices for our streams stays forced:
    // held by an output from before it opens a stream until the stream holds it itself.
    std::shared_ptr<void> holdSampleRates() const;
    // Why the device cannot run at the rate, for the operator; none when it can.
    std::optional<std::string> sampleRateRefusal(AudioDeviceID id, double rate) const;
    // A running JACK server's main device ("system" when it has playback ports, else the first
    // listed: on PipeWire, the desktop's default sink), else the silent device. Never none while
    // the catalogue exists; optional to match callers that read it.
    std::optional<AudioDeviceID> defaultOutputDevice() const;
    // UID and name of a connected device (either scope).
    std::optional<AudioDevice> device(AudioDeviceID id, AudioScope scope) const;

    // Called on devices::serverCalls()' thread (never a real-time or JACK thread) after devices
    // appeared, disappeared or changed, or the default output changed. Returns a token.
    int addChangeListener(std::function<void()> listener);
    void removeChangeListener(int token);

    // A stream on a connected output device whose source renders `sourceChannels` planes.
    // Throws MediaError with the reason.
    std::unique_ptr<AudioOutput> openOutput(AudioDeviceID id, int sourceChannels) const;
    // The device capture uses when none is chosen: "system" when it has capture ports, else the
    // first device with any; none without JACK (the silent device has no inputs).
    std::optional<AudioDeviceID> defaultInputDevice() const;
    // A capture stream on a connected input device: a JACK client of ours listening to its
    // capture ports. Throws MediaError with the reason.
    std::unique_ptr<AudioInput> openInput(AudioDeviceID id) const;

private:
    // Shared with every kept catalogue; the relay's thread works on it too.
    std::shared_ptr<State> state_;
    // The catalogue that was made, not one kept for a call: its end closes the backends.
    bool owner_ = true;
};

} // namespace brevant
