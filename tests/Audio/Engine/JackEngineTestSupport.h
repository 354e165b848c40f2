#pragma once

// Playback engines on a private JACK server, judged by what a capture client received: the
// tests run the Qt event loop until the audio they wait for has arrived, never for a span of time.

#include <QCoreApplication>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <jack/jack.h>

#include "Audio/Engine/EngineTestSupport.h"
#include "Platform/Audio/JackCapture.h"

namespace brevant::testing {

// Runs the event loop (and with it the tick) until `done` holds; false when it never did within
// the limit, which only bounds a failing test.
template <class Done>
bool runUntil(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(20000))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the event loop until the capture has recorded `frames` more frames.
inline bool runForFrames(const test::JackCapture& capture, std::size_t frames)
{
    const std::size_t target = capture.frames() + frames;
    return runUntil([&] { return capture.frames() >= target; });
}

// Holds the event loop (and with it the tick) until the capture has recorded `frames` more
// frames: a main thread held up by other work, while the audio and MIDI threads run on.
inline bool holdForFrames(const test::JackCapture& capture, std::size_t frames)
{
    const std::size_t target = capture.frames() + frames;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (capture.frames() < target) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The output ports of every client but the capture's on the server: the engine's when it is the
// only other client.
inline std::vector<std::string> outputPorts(const std::string& server)
{
    jack_client_t* probe = test::openTestClient("probe", server);
    const char** ports = jack_get_ports(probe, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    std::vector<std::string> outputs;
    for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i) {
        outputs.emplace_back(ports[i]);
    }
    jack_free(ports);
    jack_client_close(probe);
    return outputs;
}

inline float lastLevel(const test::JackCapture& capture, int channel = 0)
{
    const auto recorded = capture.recorded(channel);
    return recorded.empty() ? 0.0f : recorded.back();
}

} // namespace brevant::testing
