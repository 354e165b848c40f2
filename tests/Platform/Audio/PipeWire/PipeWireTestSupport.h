#pragma once

// The desktop audio tests: this executable is linked to PipeWire's JACK library (the way the
// program runs on a PipeWire desktop), and each test starts a private PipeWire session.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <jack/jack.h>

#include "Platform/Audio/Devices/JackBackend.h"
#include "Platform/Audio/JackCapture.h"

namespace brevant::testing {

// True when the JACK library in this process is PipeWire's.
inline bool runsOnPipeWireJack()
{
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(&jack_client_open), &info) != 0 && info.dli_fname != nullptr
           && std::string(info.dli_fname).find("pipewire-0.3/jack") != std::string::npos;
}

// PipeWire's JACK library serves its one server under the name "default".
inline constexpr const char* pipeWireServer = "default";

// A client of the test's own that looks at the graph. Not under an exact name: a probe closed a
// moment ago may still hold its name while the graph lets it go, and the waits ask again and again.
// Opened and closed under the program's own client lock: PipeWire's JACK library refuses an open
// that meets the close of another client of the process (the program closes its streams on a
// thread of its own).
inline jack_client_t* openProbe(const std::string& name)
{
    int status = 0;
    jack_client_t* client = devices::openJackClient(name, pipeWireServer, &status);
    if (client == nullptr)
        throw std::runtime_error("cannot open JACK client " + name + " (status " + std::to_string(status) + ")");
    return client;
}

inline void closeProbe(jack_client_t* probe)
{
    devices::closeJackClient(probe, false);
}

// The audio ports of a client whose short names start with `prefix`, in JACK's order.
inline std::vector<std::string> clientPorts(const std::string& client, const std::string& prefix, unsigned long flags)
{
    jack_client_t* probe = openProbe("port-probe");
    std::vector<std::string> result;
    const char** names = jack_get_ports(probe, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
    for (int i = 0; names != nullptr && names[i] != nullptr; ++i) {
        const std::string name = names[i];
        if (name.rfind(client + ":" + prefix, 0) == 0)
            result.push_back(name);
    }
    jack_free(names);
    closeProbe(probe);
    return result;
}

// The ports `port` is connected to.
inline std::vector<std::string> connectionsOf(const std::string& port)
{
    jack_client_t* probe = openProbe("connection-probe");
    std::vector<std::string> result;
    if (jack_port_t* handle = jack_port_by_name(probe, port.c_str())) {
        const char** names = jack_port_get_all_connections(probe, handle);
        for (int i = 0; names != nullptr && names[i] != nullptr; ++i)
            result.emplace_back(names[i]);
        jack_free(names);
    }
    closeProbe(probe);
    return result;
}

// Plays a steady level into the sink's `channels` playback ports until every one of them is heard
// on the capture, then goes: the capture's index from which all is silence again (0 when a channel
// was never heard). What the capture records from there on, it records on every channel.
inline std::size_t heardOnEveryChannel(const test::JackCapture& capture, const std::string& sink, int channels)
{
    struct Tone {
        static int process(jack_nframes_t frames, void* self)
        {
            auto* tone = static_cast<Tone*>(self);
            const float level = tone->on.load(std::memory_order_acquire) ? 0.25f : 0.0f;
            for (jack_port_t* port : tone->ports) {
                auto* out = static_cast<float*>(jack_port_get_buffer(port, frames));
                std::fill(out, out + frames, level);
            }
            return 0;
        }
        std::vector<jack_port_t*> ports;
        std::atomic<bool> on{true};
    } tone;
    jack_client_t* client = openProbe("link-tone");
    for (int c = 0; c < channels; ++c)
        tone.ports.push_back(jack_port_register(client, ("out_" + std::to_string(c + 1)).c_str(),
                                                JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    jack_set_process_callback(client, &Tone::process, &tone);
    jack_activate(client);
    const auto inputs = clientPorts(sink, "playback_", JackPortIsInput);
    for (std::size_t c = 0; c < inputs.size() && c < tone.ports.size(); ++c)
        jack_connect(client, jack_port_name(tone.ports[c]), inputs[c].c_str());
    const std::size_t before = capture.frames();
    const auto everyChannel = [&](float level) {
        for (int c = 0; c < channels; ++c) {
            const auto recorded = capture.recorded(c, before);
            if (std::find(recorded.begin(), recorded.end(), level) == recorded.end())
                return false;
        }
        return true;
    };
    const bool heard = test::eventually([&] { return everyChannel(0.25f); }, std::chrono::seconds(30));
    tone.on.store(false, std::memory_order_release);
    // Silent again on every channel for a whole second: the tone's last cycle is behind us.
    std::size_t scanned = before;
    std::size_t lastSound = before;
    const bool silent = heard
                        && test::eventually(
                            [&] {
                                std::size_t upTo = capture.frames();
                                for (int c = 0; c < channels; ++c) {
                                    const auto recorded = capture.recorded(c, scanned);
                                    upTo = std::min(upTo, scanned + recorded.size());
                                    for (std::size_t i = 0; i < recorded.size(); ++i)
                                        if (recorded[i] != 0.0f)
                                            lastSound = std::max(lastSound, scanned + i + 1);
                                }
                                scanned = upTo;
                                return scanned >= lastSound + 48000;
                            },
                            std::chrono::seconds(30));
    jack_deactivate(client);
    closeProbe(client);
    return silent ? capture.frames() : 0;
}

// A file of distinct samples (no two stretches alike, never zero), so that a captured stretch
// names the one place of the file it came from and any lost or doubled frame shows.
inline float distinctSample(std::int64_t frame, int channel)
{
    std::uint32_t x =
        static_cast<std::uint32_t>(frame) * 2654435761u + static_cast<std::uint32_t>(channel) * 40503u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    const float magnitude = 0.05f + 0.3f * static_cast<float>(x & 0xffffu) / 65535.0f;
    return (x & 0x10000u) != 0 ? magnitude : -magnitude;
}

inline bool sameSample(float captured, float expected)
{
    return std::fabs(captured - expected) <= 1e-4f;
}

// The first recorded frame that carries sound, none when all is silence.
inline std::optional<std::size_t> firstSound(const std::vector<float>& recorded)
{
    for (std::size_t i = 0; i < recorded.size(); ++i)
        if (recorded[i] != 0.0f)
            return i;
    return std::nullopt;
}

// The file frame that the recorded frames from `at` on are a copy of (32 frames must match).
inline std::optional<std::int64_t> fileFrameAt(const std::vector<float>& recorded, std::size_t at, int channel,
                                               std::int64_t fileFrames)
{
    constexpr std::size_t window = 32;
    if (at + window > recorded.size())
        return std::nullopt;
    for (std::int64_t frame = 0; frame + static_cast<std::int64_t>(window) <= fileFrames; ++frame) {
        bool same = true;
        for (std::size_t k = 0; k < window && same; ++k)
            same = sameSample(recorded[at + k], distinctSample(frame + static_cast<std::int64_t>(k), channel));
        if (same)
            return frame;
    }
    return std::nullopt;
}

// What a capture heard of the file, judged frame by frame: from recorded frame `at` on, which is
// the file's frame `fileFrame`, `count` recorded frames. Each frame must be the one after the
// frame before, exactly. A starved graph drops, repeats or silences whole cycles (its clock runs
// on, and no client is told), so the audio may go on elsewhere in the file, or be silent, but only
// from the start of one of the capture's cycles: a slip inside a cycle, a wrong value or a wrong
// channel is a fault.
struct Hearing {
    // The first fault, with what the frame was instead; none when there is none.
    std::optional<std::string> fault;
    // Where the fault is, in recorded frames from `at`.
    std::size_t faultFrame = 0;
    // The file's frame after the last one judged.
    std::int64_t nextFileFrame = 0;
    // Frames of silence, and cycles that went on elsewhere in the file.
    std::int64_t silentFrames = 0;
    int jumps = 0;
};

inline Hearing hear(const test::JackCapture& capture, int channel, std::size_t at, int fileChannel,
                    std::int64_t fileFrame, std::size_t count)
{
    Hearing result;
    const auto recorded = capture.recorded(channel);
    std::set<std::size_t> cycleStarts;
    for (const auto& cycle : capture.cyclesBetween(at, at + count))
        cycleStarts.insert(cycle.frame);
    std::int64_t next = fileFrame;
    for (std::size_t i = at; i < recorded.size() && i < at + count; ++i, ++next) {
        if (recorded[i] == 0.0f) {
            ++result.silentFrames;
            continue;
        }
        const float expected = distinctSample(next, fileChannel);
        if (sameSample(recorded[i], expected))
            continue;
        const auto actually = fileFrameAt(recorded, i, fileChannel, next + static_cast<std::int64_t>(count) + 48000);
        if (actually && cycleStarts.count(i) > 0) {
            ++result.jumps;
            next = *actually;
            continue;
        }
        result.faultFrame = i - at;
        result.fault =
            "frame " + std::to_string(i - at) + " is " + std::to_string(recorded[i]) + " instead of "
            + std::to_string(expected)
            + (actually ? ", the file's frame " + std::to_string(*actually - next) + " frames from the one due"
                        : std::string(", nothing of the file"));
        result.nextFileFrame = next;
        return result;
    }
    result.nextFileFrame = next;
    return result;
}

} // namespace brevant::testing
