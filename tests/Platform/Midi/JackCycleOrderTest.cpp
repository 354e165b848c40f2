// Our audio output and our MIDI service on one private JACK server: the MIDI client is connected
// after the audio's so that the server runs it after the audio in every cycle, and a cycle source
// then runs knowing that cycle's render, its message written in that very cycle.
#include <jack/jack.h>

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
    ASSERT_TRUE(midi.attachCycleSource(source, {ticks}));
    ASSERT_TRUE(eventually([&] { return test::latestTickKnewItsRender(peer, source); })) << "the order never took hold";
    const std::size_t from = source.cycles();
    const std::size_t heardFrom = peer.received().size();
    ASSERT_TRUE(test::hearOnTimeUnderLoad(peer, heardFrom, 300));
    test::expectOrderedTicks(test::judgeCycleOrder(peer, source, heardFrom, period), source.cycles() - from);

    // A patchbay that breaks the order sees it made again.
    ASSERT_EQ(jack_disconnect(peer.client(), audioOrder.c_str(), midiOrder.c_str()), 0);
    EXPECT_TRUE(eventually([&] { return test::connected(peer.client(), audioOrder, midiOrder); }));
    midi.detachCycleSource(source);
}

} // namespace
} // namespace brevant::midi
