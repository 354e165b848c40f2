#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "ManualQueue.h"
#include "Platform/Midi/LoopbackMidi.h"

namespace brevant::test {

// A loopback MIDI service and a simulated clock for the outgoing clocks.
struct SimulatedMidi {
    double clock = 100.0;
    midi::LoopbackMidi midi{[this] { return static_cast<std::int64_t>(std::llround(clock * 1e9)); }};

    std::unique_ptr<ManualQueue> queue() { return std::make_unique<ManualQueue>(&clock); }

    // Messages on one endpoint: bytes and the time in seconds.
    struct Message {
        std::vector<std::uint8_t> bytes;
        double time;
    };
    std::vector<Message> on(midi::EndpointRef to) const
    {
        std::vector<Message> out;
        for (const auto& d : midi.deliveriesTo(to))
            out.push_back({d.bytes, static_cast<double>(d.timeNs) / 1e9});
        return out;
    }
};

} // namespace brevant::test
