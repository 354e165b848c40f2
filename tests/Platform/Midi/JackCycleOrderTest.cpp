// Our audio output and our MIDI service on one private JACK server: the MIDI client is connected
// after the audio's so that the server runs it after the audio in every cycle, and a cycle source
// then runs knowing that cycle's render, its message written in that very cycle.
#include <jack/jack.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Audio/Devices/JackOutput.h"
#include "Platform/Midi/JackMidi.h"
#include "Support/JackMidiPeer.h"
#include "Support/JackServer.h"

namespace brevant::midi {
namespace {

using test::eventually;

// Renders silence for the engine the MIDI writers follow, telling where each render ended.
class OrderedRender final : public RenderSource {
public:
    void render(float* const*, int, int frames, std::int64_t) noexcept override
    {
        renderedTo.store(next_ + static_cast<std::uint32_t>(frames), std::memory_order_release);
    }
    void nextRenderAtServerFrame(std::uint32_t serverFrame) noexcept override { next_ = serverFrame; }
    bool leadsServerCycles() const noexcept override { return true; }

    std::atomic<std::uint32_t> renderedTo{0};

private:
    std::uint32_t next_ = 0;
};

// One message per cycle at frame 7 naming the cycle; logs whether the audio had rendered that
// cycle when it ran, into memory made beforehand.
class CycleTicks final : public CycleSource {
public:
    explicit CycleTicks(const OrderedRender& render) : render_(render), knew_(1 << 16) {}

    std::size_t renderCycle(const CycleClock& clock, std::span<CycleMessage> out, std::uint32_t& mask) noexcept override
    {
        const std::size_t n = count_.load(std::memory_order_relaxed);
        if (n < knew_.size()) {
            knew_[n] = render_.renderedTo.load(std::memory_order_acquire)
                       == static_cast<std::uint32_t>(clock.firstFrame + clock.frames);
            count_.store(n + 1, std::memory_order_release);
        }
        const auto cycle = static_cast<std::uint32_t>(clock.firstFrame / clock.frames);
        out[0].offset = 7;
        out[0].size = 3;
        out[0].bytes = {0xF2, static_cast<std::uint8_t>(cycle & 0x7F), static_cast<std::uint8_t>((cycle >> 7) & 0x7F)};
        mask = 1;
        return 1;
    }

    std::size_t cycles() const { return count_.load(std::memory_order_acquire); }
    // Cycles from `from` on that ran before the audio had rendered them.
    std::size_t ranBeforeTheAudio(std::size_t from) const
    {
        std::size_t count = 0;
        for (std::size_t i = from; i < cycles(); ++i)
            count += knew_[i] ? 0 : 1;
        return count;
    }
    bool lastKnew() const { return cycles() > 0 && knew_[cycles() - 1]; }

private:
    const OrderedRender& render_;
    std::vector<char> knew_;
    std::atomic<std::size_t> count_{0};
};

bool connected(jack_client_t* client, const std::string& from, const std::string& to)
{
    jack_port_t* port = jack_port_by_name(client, from.c_str());
    return port != nullptr && jack_port_connected_to(port, to.c_str()) != 0;
}

TEST(JackCycleOrder, TheMidiClientRunsAfterTheAudiosRenderInEveryCycleAndKeepsThatOrder)
{
    test::JackServer server({.sampleRate = 48000, .period = 256, .playbackPorts = 2, .capturePorts = 0});
    devices::JackOutput output(server.name(), "system", 2);
    OrderedRender render;
    output.start(render);
    JackMidi midi("Brevant MIDI", server.name());
    const EndpointRef ticks = midi.createVirtualSource("ticks");
    test::JackMidiPeer peer(server.name(), "listener");
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(eventually([&] { return midi.isConnected() && !midi.jackPortName(ticks).empty(); }));
    ASSERT_TRUE(eventually([&] {
        return jack_connect(peer.client(), midi.jackPortName(ticks).c_str(), peer.inName().c_str()) == 0;
    }));

    const std::string audioClient = output.portNames().at(0).substr(0, output.portNames().at(0).find(':'));
    const std::string audioOrder = audioClient + ":timecode sync";
    const std::string midiOrder = midi.jackPortName(ticks).substr(0, midi.jackPortName(ticks).find(':')) + ":timecode sync";
    ASSERT_TRUE(eventually([&] { return connected(peer.client(), audioOrder, midiOrder); }));
    for (const Endpoint& endpoint : midi.sources())
        EXPECT_EQ(endpoint.name.find("timecode sync"), std::string::npos) << "our own ordering port listed";

    CycleTicks source(render);
    ASSERT_TRUE(midi.attachCycleSource(source, {ticks}));
    ASSERT_TRUE(eventually([&] { return source.lastKnew(); })) << "the order never took hold";
    const std::size_t from = source.cycles();
    const std::size_t heardFrom = peer.received().size();
    {
        // Every core busy: the order holds whatever the load.
        std::atomic<bool> stop{false};
        std::vector<std::thread> busy;
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            busy.emplace_back([&] {
                while (!stop.load(std::memory_order_relaxed)) {}
            });
        const bool ran = eventually([&] { return source.cycles() > from + 400; }, std::chrono::seconds(30));
        stop.store(true);
        for (auto& thread : busy)
            thread.join();
        ASSERT_TRUE(ran);
    }
    EXPECT_EQ(source.ranBeforeTheAudio(from), 0u) << "of " << source.cycles() - from << " cycles";
    // Each tick on its own cycle's frame 7: made and written in the same cycle, never a cycle late.
    const auto heard = peer.received();
    std::size_t judged = 0;
    for (std::size_t i = heardFrom; i < heard.size(); ++i) {
        const auto& event = heard[i];
        if (!peer.onTime(event) || event.bytes.size() != 3)
            continue;
        ++judged;
        const std::int64_t cycle = event.bytes[1] | (event.bytes[2] << 7);
        EXPECT_EQ(event.frame % 256, 7) << "the tick of cycle " << cycle << " at " << event.frame;
        EXPECT_EQ((event.frame / 256) & 0x3FFF, cycle) << "at " << event.frame;
    }
    EXPECT_GT(judged, 200u);

    // A patchbay that breaks the order sees it made again.
    ASSERT_EQ(jack_disconnect(peer.client(), audioOrder.c_str(), midiOrder.c_str()), 0);
    EXPECT_TRUE(eventually([&] { return connected(peer.client(), audioOrder, midiOrder); }));
    midi.detachCycleSource(source);
    output.stop();
}

} // namespace
} // namespace brevant::midi
