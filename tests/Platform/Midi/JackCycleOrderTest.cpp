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
    devices::JackOutput output(server.name(), "system", 2);
    test::OrderedRender render;
    output.start(render);
    JackMidi midi("Brevant MIDI", server.name());
    const EndpointRef ticks = midi.createVirtualSource("ticks");
    test::JackMidiPeer peer(server.name(), "listener");
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(eventually([&] { return midi.isConnected() && !midi.jackPortName(ticks).empty(); }));
    ASSERT_TRUE(eventually(
        [&] { return jack_connect(peer.client(), midi.jackPortName(ticks).c_str(), peer.inName().c_str()) == 0; }));

    const std::string audioClient = output.portNames().at(0).substr(0, output.portNames().at(0).find(':'));
    const std::string audioOrder = audioClient + ":timecode sync";
    const std::string midiOrder =
        midi.jackPortName(ticks).substr(0, midi.jackPortName(ticks).find(':')) + ":timecode sync";
    ASSERT_TRUE(eventually([&] { return test::connected(peer.client(), audioOrder, midiOrder); }));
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
    output.stop();
}

} // namespace
} // namespace brevant::midi
