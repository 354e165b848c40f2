#pragma once

// Our audio output and our MIDI service on one server, the MIDI client ordered after the audio's:
// a render that tells where it ended, a cycle source that notes whether it ran knowing its cycle's
// render, and the judging of what a listening client heard of it. Shared by the tests on jackd and
// on PipeWire's JACK library.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <jack/jack.h>

#include "Platform/Audio/AudioOutput.h"
#include "Platform/Audio/Devices/JackOutput.h"
#include "Platform/Midi/JackMidi.h"
#include "Platform/Midi/MidiSystem.h"
#include "Support/JackMidiPeer.h"
#include "Support/JackMidiWaits.h"

namespace brevant::test {

// Renders silence for the engine the MIDI writers follow, telling where each render ended.
class OrderedRender final : public RenderSource {
public:
    void render(float* const*, int, int frames, std::int64_t) noexcept override
    {
        thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        renderedTo.store(next_ + static_cast<std::uint32_t>(frames), std::memory_order_release);
    }
    void nextRenderAtServerFrame(std::uint32_t serverFrame) noexcept override { next_ = serverFrame; }
    bool leadsServerCycles() const noexcept override { return true; }

    std::atomic<std::uint32_t> renderedTo{0};
    std::atomic<std::thread::id> thread{};

private:
    std::uint32_t next_ = 0;
};

// One message per cycle at frame 7 naming the cycle (14 bits of its number); notes whether the
// audio had rendered that cycle when it ran, and how often that cycle ran, into memory made
// beforehand.
class CycleTicks final : public midi::CycleSource {
public:
    static constexpr std::uint32_t numbers = 1 << 14;
    static constexpr std::uint32_t tickFrame = 7;

    // With `withholdEvery`, the tick of every cycle numbered a multiple of it is not made: a tick
    // the program never sent.
    explicit CycleTicks(const OrderedRender& render, std::uint32_t withholdEvery = 0)
        : render_(render), withholdEvery_(withholdEvery), knew_(numbers), runs_(numbers), frames_(numbers)
    {}

    std::size_t renderCycle(const midi::CycleClock& clock, std::span<midi::CycleMessage> out,
                            std::uint32_t& mask) noexcept override
    {
        const auto cycle = static_cast<std::uint32_t>(clock.firstFrame / clock.frames) % numbers;
        knew_[cycle].store(render_.renderedTo.load(std::memory_order_acquire)
                               == static_cast<std::uint32_t>(clock.firstFrame + clock.frames),
                           std::memory_order_release);
        frames_[cycle].store(static_cast<std::uint32_t>(clock.firstFrame), std::memory_order_relaxed);
        runs_[cycle].fetch_add(1, std::memory_order_release);
        if (std::this_thread::get_id() == render_.thread.load(std::memory_order_relaxed))
            onTheAudiosThread_.fetch_add(1, std::memory_order_relaxed);
        cycles_.fetch_add(1, std::memory_order_release);
        if (withholdEvery_ != 0 && cycle % withholdEvery_ == 0) {
            mask = 0;
            return 0;
        }
        out[0].offset = tickFrame;
        out[0].size = 3;
        out[0].bytes = {0xF2, static_cast<std::uint8_t>(cycle & 0x7F), static_cast<std::uint8_t>(cycle >> 7)};
        mask = 1;
        return 1;
    }

    std::size_t cycles() const { return cycles_.load(std::memory_order_acquire); }
    // Cycles run on the thread that rendered the audio.
    std::size_t onTheAudiosThread() const { return onTheAudiosThread_.load(std::memory_order_relaxed); }
    // Whether the cycle numbered so ran knowing its render.
    bool knew(std::uint32_t cycle) const { return knew_[cycle % numbers].load(std::memory_order_acquire); }
    // How often the cycle numbered so ran.
    unsigned runs(std::uint32_t cycle) const { return runs_[cycle % numbers].load(std::memory_order_acquire); }
    // The server's frame (32 bits) at the first frame of the cycle numbered so, once it ran.
    std::uint32_t firstFrame(std::uint32_t cycle) const
    {
        return frames_[cycle % numbers].load(std::memory_order_relaxed);
    }
    // The cycle a heard tick names; none for anything else.
    static std::optional<std::uint32_t> cycleOf(const JackMidiPeer::Event& event)
    {
        if (event.bytes.size() != 3 || event.bytes[0] != 0xF2)
            return std::nullopt;
        return static_cast<std::uint32_t>(event.bytes[1] | (event.bytes[2] << 7));
    }

private:
    const OrderedRender& render_;
    const std::uint32_t withholdEvery_;
    std::vector<std::atomic<bool>> knew_;
    std::vector<std::atomic<unsigned>> runs_;
    std::vector<std::atomic<std::uint32_t>> frames_;
    std::atomic<std::size_t> cycles_{0};
    std::atomic<std::size_t> onTheAudiosThread_{0};
};

inline bool connected(jack_client_t* client, const std::string& from, const std::string& to)
{
    jack_port_t* port = jack_port_by_name(client, from.c_str());
    return port != nullptr && jack_port_connected_to(port, to.c_str()) != 0;
}

// The listener connected to our source "ticks", once the MIDI service made its port.
inline ::testing::AssertionResult listening(midi::JackMidi& midi, midi::EndpointRef ticks, JackMidiPeer& peer)
{
    if (!peer.ok())
        return ::testing::AssertionFailure() << "no listener";
    if (!eventually([&] { return midi.isConnected() && !midi.jackPortName(ticks).empty(); }))
        return ::testing::AssertionFailure() << "the MIDI service never connected";
    const std::string ticksPort = midi.jackPortName(ticks);
    if (!eventually([&] { return jack_connect(peer.client(), ticksPort.c_str(), peer.inName().c_str()) == 0; }))
        return ::testing::AssertionFailure() << "the listener could not connect to " << ticksPort;
    return ::testing::AssertionSuccess();
}

// Our output playing `render` on a device of the server and our MIDI service beside it, with a
// source "ticks" and a client listening to it.
struct OrderedClients {
    OrderedClients(const std::string& server, const std::string& device)
        : output(server, device, 2), midi("Brevant MIDI", server), ticks(midi.createVirtualSource("ticks")),
          peer(server, "listener")
    {
        output.start(render);
    }
    ~OrderedClients() { output.stop(); }

    // The listener hears "ticks", and the audio's ordering port feeds the MIDI client's.
    ::testing::AssertionResult wired()
    {
        if (auto heard = listening(midi, ticks, peer); !heard)
            return heard;
        const std::string ticksPort = midi.jackPortName(ticks);
        const std::string audioPort = output.portNames().at(0);
        audioOrder = audioPort.substr(0, audioPort.find(':')) + ":timecode sync";
        midiOrder = ticksPort.substr(0, ticksPort.find(':')) + ":timecode sync";
        if (!eventually([&] { return connected(peer.client(), audioOrder, midiOrder); }))
            return ::testing::AssertionFailure() << audioOrder << " never fed " << midiOrder;
        return ::testing::AssertionSuccess();
    }

    OrderedRender render; // outlives the output
    devices::JackOutput output;
    midi::JackMidi midi;
    midi::EndpointRef ticks;
    JackMidiPeer peer;
    std::string audioOrder;
    std::string midiOrder;
};

// Our MIDI service first, then our output, which the MIDI client then hosts: its ports are the MIDI
// client's and the MIDI client renders the audio at the start of each of its cycles.
struct HostedClients {
    HostedClients(const std::string& server, const std::string& device)
        : midi("Brevant MIDI", server), ticks(midi.createVirtualSource("ticks")), output(server, device, 2),
          peer(server, "listener")
    {
        output.start(render);
    }
    ~HostedClients() { output.stop(); }

    // The output is hosted and the listener hears "ticks".
    ::testing::AssertionResult wired()
    {
        if (!output.isHosted())
            return ::testing::AssertionFailure() << "the MIDI client does not hold the output";
        return listening(midi, ticks, peer);
    }

    midi::JackMidi midi;
    midi::EndpointRef ticks;
    OrderedRender render; // outlives the output
    devices::JackOutput output;
    JackMidiPeer peer;
};

// Whether the latest tick heard was made knowing its cycle's render.
inline bool latestTickKnewItsRender(JackMidiPeer& peer, const CycleTicks& source)
{
    const auto heard = peer.received();
    if (heard.empty())
        return false;
    const auto cycle = CycleTicks::cycleOf(heard.back());
    return cycle && source.knew(*cycle);
}

// Every core busy until the listener heard `count` ticks from the `from`th on in calls it ran on
// time: the order must hold whatever the load.
inline bool hearOnTimeUnderLoad(JackMidiPeer& peer, std::size_t from, std::size_t count)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
        busy.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {}
        });
    const auto heard = [&] {
        const auto events = peer.received();
        std::size_t onTime = 0;
        for (std::size_t i = from; i < events.size(); ++i)
            onTime += peer.onTime(events[i]) ? 1 : 0;
        return onTime >= count;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool enough = heard();
    while (!enough && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        enough = heard();
    }
    stop.store(true);
    for (auto& thread : busy)
        thread.join();
    return enough;
}

// What the listener heard of the ticks from the `from`th on.
struct CycleOrderVerdict {
    std::size_t judged = 0; // ticks heard in calls run on time
    std::size_t beforeTheAudio = 0; // of those, made before the audio of their cycle
    std::size_t offTheirFrame = 0; // of those, not on their own cycle's tick frame
    std::string offTheirFrameList;
    // Over every tick heard, on time or late, between the first and the last heard:
    std::size_t heardTwice = 0; // cycles heard more than once
    std::size_t ranTwice = 0; // cycles the sources ran more than once
    std::size_t lost = 0; // cycles the sources ran whose tick never came, though the listener read their write
    std::size_t unheard = 0; // cycles the sources ran that the listener was not run on time for
    // Cycles the listener ran on time for but before our client's write of them was whole (the
    // server ran it out of order), and ticks it heard there: what our client had not yet written.
    std::size_t readEarly = 0;
    std::size_t heardEarly = 0;
    // Cycles our client wrote twice before the listener read them (the server ran it late and
    // its next call read the same cycle): the late call's write was gone.
    std::size_t rewritten = 0;
    // Cycles our client had written by the time the listener's call ahead of the one on time for
    // them had read its input (the server ran that call late, or preempted it as it read): it
    // took or spent the write, and the call on time found nothing.
    std::size_t spentByALateCall = 0;
    std::vector<std::uint32_t> lostCycles; // the cycles counted lost
    std::string lostAround; // what the listener's calls saw around the first of them
    int xruns = 0; // cycles the listener's server reported skipped
    std::size_t ran = 0; // cycles the sources ran since attached
    std::size_t ranOnTheAudiosThread = 0; // of those, right after the render on the audio's thread
};

inline std::ostream& operator<<(std::ostream& out, const CycleOrderVerdict& verdict)
{
    return out << verdict.judged << " ticks judged, " << verdict.beforeTheAudio << " made before their audio, "
               << verdict.offTheirFrame << " not on their cycle's frame " << CycleTicks::tickFrame << ":"
               << verdict.offTheirFrameList << "; " << verdict.heardTwice << " heard twice, " << verdict.ranTwice
               << " run twice, " << verdict.lost << " lost, " << verdict.unheard
               << " in cycles the listener was not run on time for; " << verdict.readEarly
               << " cycles the listener read before our client had written them, " << verdict.heardEarly
               << " ticks heard there; " << verdict.rewritten
               << " cycles our client wrote again before the listener read them; " << verdict.spentByALateCall
               << " cycles whose write a late call of the listener read ahead of the call on time; " << verdict.xruns
               << " cycles the server reported skipped; " << verdict.ranOnTheAudiosThread << " of " << verdict.ran
               << " cycles run on the audio's thread";
}

// A lost tick's cycle as our sources ran it, the listener's calls around it and the ticks they
// heard.
inline std::string describeLoss(const JackMidiPeer& peer, const CycleTicks& source,
                                const std::vector<JackMidiPeer::Event>& heard, std::uint32_t cycle,
                                std::uint32_t cycleFrames)
{
    const std::uint32_t frame = source.firstFrame(cycle);
    std::ostringstream out;
    out << "cycle " << cycle << " at frame " << frame << ", its sources run " << source.runs(cycle) << " time(s)"
        << (source.knew(cycle) ? " knowing" : " not knowing") << " its render; the listener's calls near it:\n"
        << peer.describeCallsNear(frame, 3 * cycleFrames) << "ticks heard near it:";
    for (const auto& event : heard) {
        const auto named = CycleTicks::cycleOf(event);
        if (named
            && static_cast<std::uint32_t>(static_cast<jack_nframes_t>(event.frame) - frame + 3 * cycleFrames)
                   <= 6 * cycleFrames)
            out << " cycle " << *named << "'s in call " << event.call << " at " << event.frame
                << (peer.readWholeWrite(event) ? "" : " (our write not whole)");
    }
    return out.str();
}

// Each tick made knowing its cycle's render and written in that cycle, on its tick frame: judged
// where the listener's call was on time (a call the server ran late reads the next cycle's clock,
// and so may our client's). Each cycle run once, whoever ran it, and heard once.
inline CycleOrderVerdict judgeCycleOrder(JackMidiPeer& peer, const CycleTicks& source, std::size_t from,
                                         std::uint32_t cycleFrames)
{
    CycleOrderVerdict verdict;
    const auto heard = peer.received();
    verdict.xruns = peer.xruns();
    verdict.ran = source.cycles();
    verdict.ranOnTheAudiosThread = source.onTheAudiosThread();
    std::vector<unsigned> times(CycleTicks::numbers, 0);
    std::optional<std::uint32_t> first;
    std::optional<std::uint32_t> last;
    std::ostringstream off;
    for (std::size_t i = from; i < heard.size(); ++i) {
        const auto& event = heard[i];
        const auto cycle = CycleTicks::cycleOf(event);
        if (!cycle)
            continue;
        if (!first)
            first = cycle;
        last = cycle;
        // What the listener read before our client's write was whole is not what we sent.
        if (!peer.readWholeWrite(event)) {
            verdict.heardEarly += peer.onTime(event) ? 1 : 0;
            continue;
        }
        if (++times[*cycle] == 2)
            ++verdict.heardTwice;
        if (!peer.onTime(event))
            continue;
        ++verdict.judged;
        verdict.beforeTheAudio += source.knew(*cycle) ? 0 : 1;
        // The server's frame count need not start on a cycle's first frame.
        if (event.cycleFrame != CycleTicks::tickFrame
            || static_cast<std::uint32_t>((event.frame - event.cycleFrame) / cycleFrames) % CycleTicks::numbers
                   != *cycle) {
            ++verdict.offTheirFrame;
            off << " cycle " << *cycle << "'s at " << event.frame;
        }
    }
    verdict.offTheirFrameList = off.str();
    // Fewer cycles than the numbers go round in: the span between the first and the last is one.
    for (std::uint32_t cycle = first.value_or(0); first && cycle != (*last + 1) % CycleTicks::numbers;
         cycle = (cycle + 1) % CycleTicks::numbers) {
        verdict.ranTwice += source.runs(cycle) > 1 ? 1 : 0;
        if (source.runs(cycle) == 0 || times[cycle] != 0)
            continue;
        // A listener the server did not run in a cycle never hears what that cycle carried, nor
        // one it ran before our client had written it.
        const std::uint32_t frame = source.firstFrame(cycle);
        if (!peer.processedOnTime(frame)) {
            ++verdict.unheard;
        } else if (!peer.readWholeWriteOf(frame)) {
            ++verdict.readEarly;
        } else if (!peer.readOnlyWriteOf(frame)) {
            ++verdict.rewritten;
        } else if (peer.writtenAsTheCallAheadRead(frame)) {
            ++verdict.spentByALateCall;
        } else {
            ++verdict.lost;
            verdict.lostCycles.push_back(cycle);
            if (verdict.lostAround.empty())
                verdict.lostAround = describeLoss(peer, source, heard, cycle, cycleFrames);
        }
    }
    return verdict;
}

// The order held on every tick judged, the audio's thread ran the sources, no cycle ran twice and
// no tick was lost where the listener ran; where the server reported no skipped cycle, each tick
// sits on its own cycle's frame and none was heard twice. Where it skipped cycles (the audio's
// render ran past the cycle's end), what the audio made goes out in our client's next cycle.
inline void expectOrderedTicks(const CycleOrderVerdict& verdict, std::size_t cyclesRun)
{
    std::cout << verdict << "\n";
    EXPECT_GE(verdict.judged, 300u) << "of " << cyclesRun << " cycles";
    EXPECT_EQ(verdict.beforeTheAudio, 0u) << "ticks made before the audio of their cycle, of " << verdict.judged;
    EXPECT_EQ(verdict.ranTwice, 0u) << "cycles whose sources ran twice";
    EXPECT_EQ(verdict.lost, 0u) << "ticks lost in cycles the listener ran on time; the first: " << verdict.lostAround;
    EXPECT_GT(verdict.ranOnTheAudiosThread, 0u) << "the audio's thread never ran the sources";
    if (verdict.xruns == 0) {
        EXPECT_EQ(verdict.offTheirFrame, 0u);
        EXPECT_EQ(verdict.heardTwice, 0u);
    }
}

// `source` attached to "ticks" until every core is busy and the listener has heard 300 ticks on
// time: what it heard, and the cycles the sources ran meanwhile.
inline void hearTicksUnderLoad(CycleTicks& source, midi::JackMidi& midi, midi::EndpointRef ticks, JackMidiPeer& peer,
                               std::uint32_t cycleFrames, CycleOrderVerdict& verdict, std::size_t& cyclesRun)
{
    peer.watchWrites([&midi] {
        const auto writes = midi.portWrites();
        return JackMidiPeer::Writes{writes.count, writes.cycleFrame};
    });
    ASSERT_TRUE(midi.attachCycleSource(source, {ticks}));
    struct Detach {
        midi::JackMidi& midi;
        CycleTicks& source;
        ~Detach() { midi.detachCycleSource(source); }
    } detach{midi, source};
    ASSERT_TRUE(eventually([&] { return latestTickKnewItsRender(peer, source); })) << "the order never took hold";
    const std::size_t from = source.cycles();
    const std::size_t heardFrom = peer.received().size();
    ASSERT_TRUE(hearOnTimeUnderLoad(peer, heardFrom, 300));
    verdict = judgeCycleOrder(peer, source, heardFrom, cycleFrames);
    cyclesRun = source.cycles() - from;
}

// Each tick made knowing its cycle's render, on its cycle's frame, once, whatever the load.
inline void expectTicksFollowTheAudio(CycleTicks& source, midi::JackMidi& midi, midi::EndpointRef ticks,
                                      JackMidiPeer& peer, std::uint32_t cycleFrames)
{
    CycleOrderVerdict verdict;
    std::size_t cyclesRun = 0;
    ASSERT_NO_FATAL_FAILURE(hearTicksUnderLoad(source, midi, ticks, peer, cycleFrames, verdict, cyclesRun));
    expectOrderedTicks(verdict, cyclesRun);
}

} // namespace brevant::test
