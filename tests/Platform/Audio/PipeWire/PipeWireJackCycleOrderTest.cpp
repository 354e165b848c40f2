// Our audio output and our MIDI service on the desktop's sound server: with the MIDI client first,
// it hosts the audio and its cycle sources run knowing that cycle's render; an output on a client
// of its own is never linked to it.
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

// An output on a client of its own is never linked to our MIDI client there: PipeWire's JACK
// library frees a link's memory while the process thread of the client it feeds may still write
// to it, which a failover (a new output, a link made or dropped mid-show) turned into a crash. The
// sources then run on the MIDI client's own thread, every cycle, and are heard.
TEST_F(PipeWireJackCycleOrder, AnOutputOnAClientOfItsOwnIsNeverLinkedToTheMidiClient)
{
    test::OrderedClients clients(pipeWireServer, testing::stereoName);
    ASSERT_TRUE(test::listening(clients.midi, clients.ticks, clients.peer));
    const std::string audioPort = clients.output.portNames().at(0);
    const std::string orderPort = audioPort.substr(0, audioPort.find(':')) + ":timecode sync";
    EXPECT_EQ(jack_port_by_name(clients.peer.client(), orderPort.c_str()), nullptr) << orderPort << " registered";

    CycleTicks source(clients.render);
    ASSERT_TRUE(clients.midi.attachCycleSource(source, {clients.ticks}));
    const bool heard = eventually([&] { return clients.peer.received().size() >= 100; });
    clients.midi.detachCycleSource(source);
    EXPECT_TRUE(heard) << "the sources' ticks were not heard: " << clients.peer.received().size();
    EXPECT_EQ(source.onTheAudiosThread(), 0u) << "the sources ran on the audio's thread without a link";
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
