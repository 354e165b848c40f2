// Our audio output and our MIDI service on one private JACK server: the MIDI client is connected
// after the audio's so that the server runs it after the audio in every cycle, and a cycle source
// then runs knowing that cycle's render, its message written in that very cycle.
#include <jack/jack.h>

#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Audio/Devices/JackOutput.h"
#include "Platform/Midi/JackMidi.h"
#include "Support/CycleOrderSupport.h"
#include "Support/JackMidiWaits.h"
#include "Support/JackServer.h"

namespace brevant::midi {
namespace {

using test::CycleTicks;
using test::eventually;

TEST(JackCycleOrder, TheMidiClientRunsAfterTheAudiosRenderInEveryCycleAndKeepsThatOrder)
{
    constexpr int period = 256;
    test::JackServer server({.sampleRate = 48000, .period = period, .playbackPorts = 2, .capturePorts = 0});
    test::OrderedClients clients(server.name(), "system");
    ASSERT_TRUE(clients.wired());
    auto& [render, output, midi, ticks, peer, audioOrder, midiOrder] = clients;
    for (const Endpoint& endpoint : midi.sources())
        EXPECT_EQ(endpoint.name.find("timecode sync"), std::string::npos) << "our own ordering port listed";

    CycleTicks source(render);
    ASSERT_NO_FATAL_FAILURE(test::expectTicksFollowTheAudio(source, midi, ticks, peer, period));

    // A patchbay that breaks the order sees it made again.
    ASSERT_EQ(jack_disconnect(peer.client(), audioOrder.c_str(), midiOrder.c_str()), 0);
    EXPECT_TRUE(eventually([&] { return test::connected(peer.client(), audioOrder, midiOrder); }));
}

// With the MIDI client there first, it holds the audio's ports and renders the audio at the start
// of its own cycle: every source runs knowing that cycle's render, on that thread, and its message
// goes out in that very cycle, whatever the load.
TEST(JackCycleOrder, AnOutputOurMidiClientHostsRendersBeforeTheSourcesOfEachCycle)
{
    constexpr int period = 256;
    test::JackServer server({.sampleRate = 48000, .period = period, .playbackPorts = 2, .capturePorts = 0});
    test::HostedClients clients(server.name(), "system");
    ASSERT_TRUE(clients.wired());
    auto& [midi, ticks, render, output, peer] = clients;

    CycleTicks source(render);
    ASSERT_NO_FATAL_FAILURE(test::expectTicksFollowTheAudio(source, midi, ticks, peer, period));
    EXPECT_EQ(source.onTheAudiosThread(), source.cycles()) << "a source ran on another thread than the audio's";
}

// A tick the program never sent is lost, never taken for one the server ran the listener too
// early to hear: the judge must not hide a real loss under load.
TEST(JackCycleOrder, ATickNeverSentIsCountedLost)
{
    constexpr int period = 256;
    constexpr std::uint32_t withholdEvery = 25;
    test::JackServer server({.sampleRate = 48000, .period = period, .playbackPorts = 2, .capturePorts = 0});
    test::HostedClients clients(server.name(), "system");
    ASSERT_TRUE(clients.wired());
    auto& [midi, ticks, render, output, peer] = clients;

    CycleTicks source(render, withholdEvery);
    test::CycleOrderVerdict verdict;
    std::size_t cyclesRun = 0;
    ASSERT_NO_FATAL_FAILURE(test::hearTicksUnderLoad(source, midi, ticks, peer, period, verdict, cyclesRun));
    std::cout << verdict << "\n";
    // A dozen withheld among the cycles judged: the listener reads most of them whole.
    EXPECT_GT(verdict.lost, 0u) << "of " << cyclesRun / withholdEvery << " ticks never sent";
    EXPECT_LE(verdict.lost, cyclesRun / withholdEvery + 1) << "more lost than were never sent";
}

} // namespace
} // namespace brevant::midi
