// Our audio output and our MIDI service on the desktop's sound server: with the MIDI client first,
// it hosts the audio and its cycle sources run knowing that cycle's render; an output on a client
// of its own is never linked to it.
#include <jack/jack.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "Platform/Audio/Devices/JackOutput.h"
#include "Platform/Audio/PipeWire/PipeWireRig.h"
#include "Platform/Midi/JackMidi.h"
#include "Support/CycleOrderSupport.h"
#include "Support/JackMidiWaits.h"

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

// The cycles after a message sent there idle without touching the port, and its listener hears
// it once: the buffer it went out in is cleared after it, never handed over again as it stood.
TEST_F(PipeWireJackCycleOrder, AMessageIsHeardOnceWhileTheCyclesAfterItIdle)
{
    test::HostedClients clients(pipeWireServer, testing::stereoName);
    ASSERT_TRUE(clients.wired());
    auto& [midi, ticks, render, output, peer] = clients;
    EXPECT_TRUE(test::idleFor(midi, 50)) << "a listener, nothing to say";
    const std::uint8_t note[] = {0x90, 0x02, 0x40};
    ASSERT_TRUE(test::arrivesDespiteSkippedCycles(
        peer, [&] { EXPECT_TRUE(midi.publish(ticks, note, midi::monotonicNanoseconds())); },
        [&] { return !peer.received().empty(); }));
    EXPECT_TRUE(test::idleFor(midi, 50)) << "said";
    EXPECT_EQ(peer.received().size(), 1u) << "heard again from the buffer left as it was";
}

// A listener the server ran late, still in its call as our client writes the next cycle, takes
// that write or spends it as it is handed over (PipeWire's JACK library hands a MIDI buffer over
// once), and its call on time for that cycle reads nothing: that tick was sent, and is never
// counted lost, while a tick the program never sent still is.
TEST_F(PipeWireJackCycleOrder, ATickALateListenerMissedIsToldApartFromOneNeverSent)
{
    constexpr std::uint32_t withholdEvery = 25;
    test::HostedClients clients(pipeWireServer, testing::stereoName);
    ASSERT_TRUE(clients.wired());
    auto& [midi, ticks, render, output, peer] = clients;
    peer.holdEvery(61);

    CycleTicks source(render, withholdEvery);
    test::CycleOrderVerdict verdict;
    std::size_t cyclesRun = 0;
    const auto frames = static_cast<std::uint32_t>(testing::graphCycle());
    ASSERT_NO_FATAL_FAILURE(test::hearTicksUnderLoad(source, midi, ticks, peer, frames, verdict, cyclesRun));
    std::cout << verdict << "\n";
    EXPECT_GT(verdict.spentByALateCall, 0u) << "no held call of the listener read our client's next write";
    EXPECT_GT(verdict.lost, 0u) << "of " << cyclesRun / withholdEvery << " ticks never sent";
    for (const std::uint32_t cycle : verdict.lostCycles)
        EXPECT_EQ(cycle % withholdEvery, 0u)
            << "a tick sent counted lost: " << test::describeLoss(peer, source, peer.received(), cycle, frames);
}

} // namespace
} // namespace brevant
