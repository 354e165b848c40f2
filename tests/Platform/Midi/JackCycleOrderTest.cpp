// Our audio output and our MIDI service on one private JACK server: the MIDI client is connected
// after the audio's so that the server runs it after the audio in every cycle, and a cycle source
// then runs knowing that cycle's render, its message written in that very cycle.
#include <jack/jack.h>

#include <atomic>
#include <iostream>
#include <sstream>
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

// One message per cycle at frame 7 naming the cycle (14 bits of its number); notes whether the
// audio had rendered that cycle when it ran, into memory made beforehand.
class CycleTicks final : public CycleSource {
public:
    static constexpr std::uint32_t numbers = 1 << 14;

    explicit CycleTicks(const OrderedRender& render) : render_(render), knew_(numbers) {}

    std::size_t renderCycle(const CycleClock& clock, std::span<CycleMessage> out, std::uint32_t& mask) noexcept override
    {
        const auto cycle = static_cast<std::uint32_t>(clock.firstFrame / clock.frames) % numbers;
        knew_[cycle].store(render_.renderedTo.load(std::memory_order_acquire)
                               == static_cast<std::uint32_t>(clock.firstFrame + clock.frames),
                           std::memory_order_release);
        cycles_.fetch_add(1, std::memory_order_release);
        out[0].offset = 7;
        out[0].size = 3;
        out[0].bytes = {0xF2, static_cast<std::uint8_t>(cycle & 0x7F), static_cast<std::uint8_t>(cycle >> 7)};
        mask = 1;
        return 1;
    }

    std::size_t cycles() const { return cycles_.load(std::memory_order_acquire); }
    // Whether the cycle numbered so ran knowing its render.
    bool knew(std::uint32_t cycle) const { return knew_[cycle % numbers].load(std::memory_order_acquire); }

private:
    const OrderedRender& render_;
    std::vector<std::atomic<bool>> knew_;
    std::atomic<std::size_t> cycles_{0};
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
    ASSERT_TRUE(eventually(
        [&] { return jack_connect(peer.client(), midi.jackPortName(ticks).c_str(), peer.inName().c_str()) == 0; }));

    const std::string audioClient = output.portNames().at(0).substr(0, output.portNames().at(0).find(':'));
    const std::string audioOrder = audioClient + ":timecode sync";
    const std::string midiOrder =
        midi.jackPortName(ticks).substr(0, midi.jackPortName(ticks).find(':')) + ":timecode sync";
    ASSERT_TRUE(eventually([&] { return connected(peer.client(), audioOrder, midiOrder); }));
    for (const Endpoint& endpoint : midi.sources())
        EXPECT_EQ(endpoint.name.find("timecode sync"), std::string::npos) << "our own ordering port listed";

    CycleTicks source(render);
    ASSERT_TRUE(midi.attachCycleSource(source, {ticks}));
    ASSERT_TRUE(eventually([&] {
        const auto heard = peer.received();
        return !heard.empty() && heard.back().bytes.size() == 3
               && source.knew(static_cast<std::uint32_t>(heard.back().bytes[1] | (heard.back().bytes[2] << 7)));
    })) << "the order never took hold";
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
        // Until the listener heard enough ticks in calls it ran on time.
        const bool ran = eventually(
            [&] {
                const auto heard = peer.received();
                std::size_t onTime = 0;
                for (std::size_t i = heardFrom; i < heard.size(); ++i)
                    onTime += peer.onTime(heard[i]) ? 1 : 0;
                return onTime >= 300;
            },
            std::chrono::seconds(60));
        stop.store(true);
        for (auto& thread : busy)
            thread.join();
        ASSERT_TRUE(ran);
    }
    // Each tick made knowing its cycle's render and written in that cycle, on its frame 7: judged
    // where the listener's call was on time (a call the server ran late reads the next cycle's
    // clock, and so may our client's).
    const auto heard = peer.received();
    std::size_t judged = 0;
    std::size_t beforeTheAudio = 0;
    std::ostringstream late;
    std::size_t lateCount = 0;
    for (std::size_t i = heardFrom; i < heard.size(); ++i) {
        const auto& event = heard[i];
        if (!peer.onTime(event) || event.bytes.size() != 3)
            continue;
        ++judged;
        const auto cycle = static_cast<std::uint32_t>(event.bytes[1] | (event.bytes[2] << 7));
        beforeTheAudio += source.knew(cycle) ? 0 : 1;
        if (event.frame % 256 != 7 || static_cast<std::uint32_t>(event.frame / 256) % CycleTicks::numbers != cycle) {
            ++lateCount;
            late << " cycle " << cycle << "'s at " << event.frame;
        }
    }
    std::cout << judged << " ticks judged, " << lateCount << " not on their cycle's frame 7:" << late.str() << "; "
              << peer.xruns() << " cycles the server reported skipped\n";
    EXPECT_GE(judged, 300u) << "of " << source.cycles() - from << " cycles";
    EXPECT_EQ(beforeTheAudio, 0u) << "ticks made before the audio of their cycle, of " << judged;
    // Where the server skipped cycles (the audio's render ran past the cycle's end), what the audio
    // made goes out in our client's next cycle.
    if (peer.xruns() == 0) {
        EXPECT_EQ(lateCount, 0u);
    }

    // A patchbay that breaks the order sees it made again.
    ASSERT_EQ(jack_disconnect(peer.client(), audioOrder.c_str(), midiOrder.c_str()), 0);
    EXPECT_TRUE(eventually([&] { return connected(peer.client(), audioOrder, midiOrder); }));
    midi.detachCycleSource(source);
    output.stop();
}

} // namespace
} // namespace brevant::midi
