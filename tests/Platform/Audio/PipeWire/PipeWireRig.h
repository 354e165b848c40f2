#pragma once

// What the desktop audio suites share: a private PipeWire session with a stereo and an
// 8-channel sink, and the graph's clock as a JACK client of PipeWire's sees it.

#include <iostream>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Engine/JackEngineTestSupport.h"
#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/PipeWire/PipeWireTestSupport.h"
#include "Support/PipeWireSession.h"

namespace brevant::testing {

inline constexpr const char* stereoSink = "brevant-desk";
inline constexpr const char* stereoName = "Desk Speakers";
inline constexpr const char* eightSink = "brevant-stage";
inline constexpr const char* eightName = "Stage Interface";

class PipeWireRig : public ::testing::Test {
public:
    static AudioDevices::Options deviceOptions()
    {
        AudioDevices::Options options;
        options.jackRetryMilliseconds = 100;
        return options;
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(runsOnPipeWireJack()) << "this test executable must load PipeWire's JACK library "
                                             "(is pipewire-jack installed?)";
        ensureCoreApplication();
        session.emplace(allowedRates);
        session->addSink(stereoSink, stereoName, 2);
        session->addSink(eightSink, eightName, 8);
    }
    void TearDown() override { session.reset(); }

    // The rates the session's graph may switch to; set before SetUp (none: PipeWire's default).
    std::vector<int> allowedRates;
    std::optional<test::PipeWireSession> session;
};

// The graph's cycle, in frames.
inline std::size_t graphCycle()
{
    jack_client_t* probe = openProbe("cycle-probe");
    const std::size_t frames = jack_get_buffer_size(probe);
    closeProbe(probe);
    return frames;
}

// The rate the graph runs at now.
inline double graphRate()
{
    jack_client_t* probe = openProbe("rate-probe");
    const double rate = jack_get_sample_rate(probe);
    closeProbe(probe);
    return rate;
}

// A starved graph may lose a few cycles; a stream that mostly went unheard is a fault.
inline void expectMostlyHeard(const Hearing& hearing, std::int64_t frames)
{
    std::cout << "heard " << frames - hearing.silentFrames << " of " << frames << " frames, " << hearing.jumps
              << " cycles elsewhere in the file\n";
    EXPECT_LT(hearing.silentFrames, frames / 2);
}

} // namespace brevant::testing
