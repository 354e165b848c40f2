// Our audio output and our MIDI service on the desktop's sound server: PipeWire's JACK library
// orders our MIDI client after the audio's by the link between them, so that a cycle source runs
// knowing that cycle's render and its message goes out in that very cycle.
#include <jack/jack.h>

#include <string>

#include "Platform/Audio/Devices/JackOutput.h"
#include "Platform/Audio/PipeWire/PipeWireRig.h"
#include "Platform/Midi/JackMidi.h"
#include "Support/CycleOrderSupport.h"

namespace brevant {
namespace {

using test::CycleTicks;
using test::eventually;
using testing::pipeWireServer;

class PipeWireJackCycleOrder : public testing::PipeWireRig {};

TEST_F(PipeWireJackCycleOrder, TheMidiClientRunsAfterTheAudiosRenderInEveryCycle)
{
    test::OrderedClients clients(pipeWireServer, testing::stereoName);
    ASSERT_TRUE(clients.wired());
    auto& [render, output, midi, ticks, peer, audioOrder, midiOrder] = clients;

    // PipeWire's JACK library tells no client of the cycles it skipped it in: judged as where the
    // server reported none.
    CycleTicks source(render);
    test::expectTicksFollowTheAudio(source, midi, ticks, peer, static_cast<std::uint32_t>(testing::graphCycle()));
}

// With the MIDI client there first, it holds the audio's ports and renders the audio at the start
// of its own cycle, before the sources.
TEST_F(PipeWireJackCycleOrder, AnOutputOurMidiClientHostsRendersBeforeTheSourcesOfEachCycle)
{
    test::HostedClients clients(pipeWireServer, testing::stereoName);
    ASSERT_TRUE(clients.wired());
    auto& [midi, ticks, render, output, peer] = clients;
    CycleTicks source(render);
    ASSERT_NO_FATAL_FAILURE(
        test::expectTicksFollowTheAudio(source, midi, ticks, peer, static_cast<std::uint32_t>(testing::graphCycle())));
    EXPECT_EQ(source.onTheAudiosThread(), source.cycles()) << "a source ran on another thread than the audio's";
}

} // namespace
} // namespace brevant
