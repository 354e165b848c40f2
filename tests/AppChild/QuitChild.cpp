// A program that starts its audio and MIDI as the program does and quits when told (SIGUSR1), the
// way the program lets them go at quit: its outputs and the list of applications it takes
// timecode from (opened in the background, as with LTC on), then at exit the shared MIDI system,
// the shared device catalogue and the server thread. The frozen-server test freezes the server
// before it tells it to quit.
//
// The server is $JACK_DEFAULT_SERVER. With the argument "play" it waits for the server's device and
// prints "playing" once its output runs there, its applications list is connected and its MIDI
// output is asked to connect to "desk:in" (exits 1 when one is missing); without, it prints
// "started" once its output and MIDI port exist, on whatever device.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include <pthread.h>

#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/DeviceOutput.h"
#include "Platform/Audio/Devices/JackApplications.h"
#include "Platform/Midi/MidiDestinations.h"

namespace {

class Quiet final : public brevant::RenderSource {
public:
    void render(float* const*, int, int, std::int64_t) noexcept override {}
};

// Polls for a condition for about a minute (a starved machine is only slow).
template <class Condition>
bool within(Condition condition)
{
    for (int look = 0; look < 60'000; ++look) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace brevant;
    // Blocked before any thread starts, so that every thread inherits it and sigwait() takes it.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);

    const bool play = argc > 1 && std::string(argv[1]) == "play";
    AudioDevices& devices = AudioDevices::shared();
    std::optional<AudioDeviceID> system;
    if (play && !within([&] { return (system = devices.deviceIDForUID("system")).has_value(); }))
        return 1;
    Quiet quiet; // outlives the output that renders it
    {
        DeviceOutput output(devices, 2);
        output.start(quiet);
        if (play && (!within([&] {
                return !output.isPending() && output.isRunning();
            }) || output.currentDevice() != *system))
            return 1;
        JackApplications apps(
            std::string(), [] {}, false);
        if (play && !within([&] { return apps.isConnected(); }))
            return 1;
        midi::MidiSystem& midi = midi::sharedMidiSystem();
        const midi::PortRef port = midi.createOutputPort("Brevant MIDI Out");
        midi::EndpointRef desk = 0;
        if (play && !within([&] {
                for (const midi::Endpoint& endpoint : midi.destinations())
                    if (endpoint.name == "desk:in")
                        desk = endpoint.ref;
                return desk != 0;
            }))
            return 1;
        if (desk != 0)
            midi.setDestinations(port, {desk});
        std::puts(play ? "playing" : "started");
        std::fflush(stdout);
        int signal = 0;
        sigwait(&quit, &signal);
    }
    return 0;
}
