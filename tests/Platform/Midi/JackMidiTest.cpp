#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>
#include <jack/metadata.h>

#include "Support/JackMidiWaits.h"
#include "Platform/Midi/JackMidi.h"
#include "Support/JackServer.h"

namespace brevant::midi {
namespace {

using test::eventually;
using test::idleFor;
using Bytes = std::vector<std::uint8_t>;

JackMidi::Options quick()
{
    JackMidi::Options options;
    options.pollInterval = std::chrono::milliseconds(100);
    return options;
}

EndpointRef refNamed(const std::vector<Endpoint>& endpoints, const std::string& name)
{
    for (const auto& e : endpoints)
        if (e.name == name)
            return e.ref;
    return 0;
}

// The lists are the monitor's snapshots: an endpoint shows once it has heard of it.
EndpointRef listedRef(JackMidi& midi, bool destination, const std::string& name)
{
    EndpointRef ref = 0;
    eventually([&] {
        ref = refNamed(destination ? midi.destinations() : midi.sources(), name);
        return ref != 0;
    });
    return ref;
}

// Our ports are registered by the monitor, soon after they are asked for.
jack_port_t* portOnServer(jack_client_t* peer, const std::string& name)
{
    jack_port_t* port = nullptr;
    eventually([&] { return (port = jack_port_by_name(peer, name.c_str())) != nullptr; });
    return port;
}

TEST(JackMidi, OurPortsCarryTheirNamesAndOnlyOthersAreListed)
{
    brevant::test::JackServer server;
    JackMidi midi("Brevant MIDI", server.name(), quick());
    ASSERT_TRUE(midi.isConnected());
    midi.createVirtualSource("Brevant MTC");
    midi.createOutputPort("Brevant TC Out");
    midi.createInputPort("Brevant Chase In", {});
    test::JackMidiPeer peer(server.name(), "peer");
    ASSERT_TRUE(peer.ok());

    for (const char* name :
         {"Brevant MIDI:Brevant MTC", "Brevant MIDI:Brevant TC Out", "Brevant MIDI:Brevant Chase In"})
        EXPECT_NE(portOnServer(peer.client(), name), nullptr) << test::runTool(server.name(), "jack_lsp");

    // The monitor hears of the peer's ports one by one: wait for both.
    ASSERT_NE(listedRef(midi, true, "peer:in"), 0u);
    ASSERT_NE(listedRef(midi, false, "peer:out"), 0u);
    EXPECT_EQ(midi.destinations(), (std::vector<Endpoint>{{midi.destinations().at(0).ref, "peer:in", "in"}}));
    ASSERT_EQ(midi.sources().size(), 1u);
    EXPECT_EQ(midi.sources()[0].name, "peer:out");

    // A pretty name, when a port has one, is the name shown.
    ASSERT_EQ(jack_set_property(peer.client(), jack_port_uuid(peer.in()), JACK_METADATA_PRETTY_NAME, "Stage Desk",
                                "text/plain"),
              0);
    ASSERT_NE(listedRef(midi, true, "Stage Desk"), 0u) << "renamed in the list once the name is given";
    const auto listed = midi.destinations();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Stage Desk");
    EXPECT_EQ(listed[0].shortName, "in");
    jack_remove_property(peer.client(), jack_port_uuid(peer.in()), JACK_METADATA_PRETTY_NAME);
}

TEST(JackMidi, MessagesLandOnePeriodAfterTheirSendTimeInOrder)
{
    brevant::test::JackServer server; // 48 kHz, 256 frames
    JackMidi midi("Brevant MIDI", server.name(), quick());
    const EndpointRef source = midi.createVirtualSource("Brevant Clock");
    test::JackMidiPeer peer(server.name(), "peer");
    ASSERT_NE(portOnServer(peer.client(), midi.jackPortName(source)), nullptr);
    ASSERT_EQ(jack_connect(peer.client(), midi.jackPortName(source).c_str(), peer.inName().c_str()), 0);
    ASSERT_TRUE(eventually([&] { return jack_port_connected(peer.in()) != 0; }));

    const std::int64_t start = monotonicNanoseconds() + 20'000'000;
    const std::int64_t spacing = 5'208'333; // a quarter of a MIDI clock beat at 120 bpm... roughly
    constexpr int count = 40;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t message[] = {0x90, static_cast<std::uint8_t>(i), 0x40};
        ASSERT_TRUE(midi.publish(source, message, start + i * spacing));
    }
    // A busy machine can make the server skip the test peer's cycle, and what that cycle carried
    // never reaches it: judge every message that arrives, by which one it is.
    const auto lastArrived = [&] {
        const auto received = peer.received();
        return !received.empty() && received.back().bytes[1] == count - 1;
    };
    eventually(lastArrived);
    const auto received = peer.received();
    ASSERT_GE(received.size(), std::size_t{count / 2});
    // The call after the last one tells whether that one was on time.
    eventually([&] { return peer.calls() > received.back().call + 1; });
    // Every message lands one period after its send time, as the receiving client sees the
    // server's cycle times: the period of the cycle it lands in (the server's own, longer than 256
    // frames at 48 kHz when the dummy driver runs late), to the frame. A cycle whose clock the
    // server restarted after a stall may start after a message's time: that one lands first thing.
    // Judged where the peer's call was on time (a late one reads the next cycle's clock), and the
    // server's clock ran forwards: after a stall it can report a cycle whose next one starts before
    // it, where we take the nominal period, and the peer's reading means nothing.
    std::size_t judged = 0;
    const test::JackMidiPeer::Event* previous = nullptr;
    for (const auto& event : received) {
        ASSERT_EQ(event.bytes.size(), 3u);
        if (!peer.onTime(event) || event.periodNs <= 0)
            continue;
        ++judged;
        const int index = event.bytes[1];
        if (previous != nullptr) {
            EXPECT_GT(index, previous->bytes[1]);
            EXPECT_GE(event.frame, previous->frame);
        }
        previous = &event;
        const double late = double(event.timeNs - (start + index * spacing) - event.periodNs) / 1e3;
        const double frameUs = double(event.periodNs) / 256.0 / 1e3;
        if (event.cycleFrame != 0 || late <= 0) {
            EXPECT_NEAR(late, 0.0, frameUs + 2.0) << "message " << index << " off by " << late << " us";
        }
    }
    // The odd late call leaves most of them to judge.
    EXPECT_GE(judged, received.size() / 2) << peer.xruns() << " xruns";
    EXPECT_EQ(midi.droppedMessages(), 0u);
}

TEST(JackMidi, OutputConnectionsFollowTheDestinations)
{
    brevant::test::JackServer server;
    JackMidi midi("Brevant MIDI", server.name(), quick());
    const PortRef port = midi.createOutputPort("Brevant TC Out");
    test::JackMidiPeer peer(server.name(), "peer");
    const EndpointRef desk = listedRef(midi, true, "peer:in");
    ASSERT_NE(desk, 0u);
    jack_port_t* ours = portOnServer(peer.client(), midi.jackPortName(port));
    ASSERT_NE(ours, nullptr);

    // Connections take effect in the graph a cycle after they are made.
    midi.setDestinations(port, {desk});
    EXPECT_TRUE(eventually([&] { return jack_port_connected_to(ours, "peer:in") != 0; }));
    const Bytes quarter{0xF1, 0x23};
    // A cycle the server skipped on a busy machine loses what it carried: then the message is
    // sent again, at most three times, saying why. Lost without an xrun is a fault.
    const bool arrived = test::arrivesDespiteSkippedCycles(
        peer, [&] { EXPECT_TRUE(midi.send(port, quarter, monotonicNanoseconds())); },
        [&] { return !peer.received().empty(); });
    ASSERT_TRUE(arrived) << peer.xruns() << " xruns, " << midi.droppedMessages() << " dropped";
    ASSERT_EQ(peer.received().size(), 1u);
    EXPECT_EQ(peer.received()[0].bytes, quarter);

    // Someone else's connection is not ours to keep, whenever it is made.
    midi.setDestinations(port, {});
    EXPECT_TRUE(eventually([&] { return jack_port_connected_to(ours, "peer:in") == 0; }));
    ASSERT_EQ(jack_connect(peer.client(), midi.jackPortName(port).c_str(), "peer:in"), 0);
    EXPECT_TRUE(eventually([&] { return jack_port_connected_to(ours, "peer:in") == 0; }));
}

TEST(JackMidi, ReceivesUniversalPacketsOnItsReaderThreadAndCountsWhatItDrops)
{
    const std::int64_t started = monotonicNanoseconds();
    brevant::test::JackServer server;
    JackMidi::Options options = quick();
    options.ringCapacity = 8;
    JackMidi midi("Brevant MIDI", server.name(), options);
    std::mutex mutex;
    std::vector<std::uint32_t> words;
    std::vector<std::int64_t> times;
    std::thread::id thread;
    const PortRef input = midi.createInputPort("Brevant Chase In", [&](const EventList& list) {
        std::lock_guard lock(mutex);
        thread = std::this_thread::get_id();
        for (const auto& packet : list) {
            words.insert(words.end(), packet.words.begin(), packet.words.begin() + packet.wordCount);
            times.push_back(packet.timeNs);
        }
    });
    test::JackMidiPeer peer(server.name(), "peer");
    midi.setSources(input, {listedRef(midi, false, "peer:out")});
    jack_port_t* out = jack_port_by_name(peer.client(), peer.outName().c_str());
    ASSERT_TRUE(eventually([&] { return jack_port_connected(out) != 0; }));
    Bytes oversized{0xF0};
    oversized.insert(oversized.end(), 300, 0x11);
    oversized.push_back(0xF7);
    // The four go out in one cycle of the peer's: one the server skipped on a busy machine never
    // arrives, and they are played again (at most three times), saying why.
    const bool arrived = test::arrivesDespiteSkippedCycles(
        peer,
        [&] {
            peer.play({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7});
            peer.play({0xF1, 0x23});
            peer.play(oversized); // more than one packet holds: dropped and counted
            peer.play({0x90, 0x3C, 0x40});
        },
        [&] {
            std::lock_guard lock(mutex);
            return words.size() == 6;
        });
    ASSERT_TRUE(arrived) << peer.xruns() << " xruns";
    EXPECT_EQ(midi.droppedMessages(), 1u);
    // A full send queue drops and counts too (these wait a minute for their time).
    const EndpointRef source = midi.createVirtualSource("Brevant Triggers");
    const std::uint8_t note[] = {0x90, 0x3C, 0x40};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(midi.publish(source, note, monotonicNanoseconds() + 60'000'000'000));
    EXPECT_FALSE(midi.publish(source, note, monotonicNanoseconds() + 60'000'000'000));
    EXPECT_EQ(midi.droppedMessages(), 2u);
    std::lock_guard lock(mutex);
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0x30167F7F, 0x01012102, 0x30320304, 0, 0x10F12300, 0x20903C40}));
    EXPECT_NE(thread, std::this_thread::get_id());
    // Stamped on the monotonic clock from the cycle that carried the packet. That cycle may have
    // begun well before the packet was played when the server runs late, so no tighter bound
    // holds than the server's own start.
    for (const auto t : times)
        EXPECT_GE(t, started);
}

TEST(JackMidi, CyclesWithNothingConnectedDoNoWorkAndWhatFellDueMeanwhileIsNotSentLate)
{
    brevant::test::JackServer server;
    JackMidi midi("Brevant MIDI", server.name(), quick());
    const EndpointRef source = midi.createVirtualSource("Brevant MTC");
    const PortRef output = midi.createOutputPort("Brevant TC Out");
    const PortRef input = midi.createInputPort("Brevant Chase In", {});
    test::JackMidiPeer peer(server.name(), "peer");
    for (const EndpointRef ref : {source, output, input})
        ASSERT_NE(portOnServer(peer.client(), midi.jackPortName(ref)), nullptr);
    EXPECT_TRUE(idleFor(midi, 50)) << "no port connected";

    // A message to nobody falls due and goes nowhere, as it would have if written: a listener
    // that comes later never hears it late.
    const std::uint8_t stale[] = {0x90, 0x01, 0x40};
    ASSERT_TRUE(midi.publish(source, stale, monotonicNanoseconds()));
    EXPECT_TRUE(idleFor(midi, 50)) << "the message fell due";
    const std::uint64_t busy = midi.busyCycles();
    EXPECT_GT(busy, 0u);

    // A listener alone is no work. What is said to it is heard once: the buffer it came in is
    // cleared after, never handed on as it stood.
    ASSERT_EQ(jack_connect(peer.client(), midi.jackPortName(source).c_str(), peer.inName().c_str()), 0);
    EXPECT_TRUE(idleFor(midi, 50)) << "a listener, nothing to say";
    const std::uint8_t fresh[] = {0x90, 0x02, 0x40};
    ASSERT_TRUE(test::arrivesDespiteSkippedCycles(
        peer, [&] { EXPECT_TRUE(midi.publish(source, fresh, monotonicNanoseconds())); },
        [&] { return !peer.received().empty(); }));
    EXPECT_TRUE(idleFor(midi, 50)) << "said";
    ASSERT_EQ(peer.received().size(), 1u) << "heard again from the buffer left as it was";
    EXPECT_EQ(peer.received().front().bytes, Bytes(std::begin(fresh), std::end(fresh)));
    ASSERT_EQ(jack_disconnect(peer.client(), midi.jackPortName(source).c_str(), peer.inName().c_str()), 0);
    EXPECT_TRUE(idleFor(midi, 50)) << "the listener left";

    // Our own connections count as others' do: an input fed makes every cycle look, an output
    // listened to works only while it has something to say.
    midi.setSources(input, {listedRef(midi, false, "peer:out")});
    const std::uint64_t before = midi.busyCycles();
    EXPECT_TRUE(eventually([&] { return midi.busyCycles() > before + 10; })) << "an input fed";
    midi.setSources(input, {});
    EXPECT_TRUE(idleFor(midi, 50)) << "the input left alone";

    midi.setDestinations(output, {listedRef(midi, true, "peer:in")});
    jack_port_t* outputOnServer = portOnServer(peer.client(), midi.jackPortName(output));
    ASSERT_TRUE(eventually([&] { return jack_port_connected_to(outputOnServer, peer.inName().c_str()) != 0; }));
    EXPECT_TRUE(idleFor(midi, 50)) << "an output listened to, nothing to say";
    const std::uint8_t sent[] = {0x90, 0x03, 0x40};
    ASSERT_TRUE(test::arrivesDespiteSkippedCycles(
        peer, [&] { EXPECT_TRUE(midi.send(output, sent, monotonicNanoseconds())); },
        [&] { return peer.received().size() > 1; }));
    EXPECT_TRUE(idleFor(midi, 50)) << "said";
    ASSERT_EQ(peer.received().size(), 2u) << "heard again from the buffer left as it was";
    EXPECT_EQ(peer.received().back().bytes, Bytes(std::begin(sent), std::end(sent)));
    midi.setDestinations(output, {});
    EXPECT_TRUE(idleFor(midi, 50)) << "the output left alone";
}

TEST(JackMidi, WithoutAServerNothingIsListedAndPortsReturnWithIt)
{
    brevant::test::JackServer server;
    JackMidi midi("Brevant MIDI", server.name(), quick());
    std::atomic<int> changes{0};
    midi.setSetupChangedHandler([&] { ++changes; });
    const EndpointRef source = midi.createVirtualSource("Brevant MTC");
    const PortRef port = midi.createOutputPort("Brevant TC Out");
    auto peer = std::make_unique<test::JackMidiPeer>(server.name(), "peer");
    midi.setDestinations(port, {listedRef(midi, true, "peer:in")});

    server.stop();
    ASSERT_TRUE(eventually([&] { return !midi.isConnected(); }));
    EXPECT_TRUE(midi.destinations().empty());
    const std::uint8_t tick = 0xF8;
    EXPECT_FALSE(midi.publish(source, {&tick, 1}, monotonicNanoseconds()));
    EXPECT_GE(changes.load(), 1);

    server.start();
    ASSERT_TRUE(eventually([&] { return midi.isConnected(); }));
    peer = std::make_unique<test::JackMidiPeer>(server.name(), "peer");
    ASSERT_TRUE(eventually([&] {
        const std::string ports = test::runTool(server.name(), "jack_lsp -c");
        return ports.find("Brevant MIDI:Brevant MTC") != std::string::npos
               && ports.find("Brevant MIDI:Brevant TC Out\n   peer:in") != std::string::npos;
    }));
    EXPECT_TRUE(midi.publish(source, {&tick, 1}, monotonicNanoseconds()));
}

} // namespace
} // namespace brevant::midi
