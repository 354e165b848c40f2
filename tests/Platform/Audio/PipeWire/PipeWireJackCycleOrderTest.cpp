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

    CycleTicks source(render);
    ASSERT_TRUE(midi.attachCycleSource(source, {ticks}));
    ASSERT_TRUE(eventually([&] { return test::latestTickKnewItsRender(peer, source); })) << "the order never took hold";
    const std::size_t from = source.cycles();
    const std::size_t heardFrom = peer.received().size();
    ASSERT_TRUE(test::hearOnTimeUnderLoad(peer, heardFrom, 300));
    // PipeWire's JACK library tells no client of the cycles it skipped it in: judged as where the
    // server reported none.
    const auto cycle = static_cast<std::uint32_t>(testing::graphCycle());
    test::expectOrderedTicks(test::judgeCycleOrder(peer, source, heardFrom, cycle), source.cycles() - from);
    midi.detachCycleSource(source);
}

} // namespace
} // namespace brevant
