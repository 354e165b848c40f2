#pragma once

// The MIDI tests' waits for what JACK's threads bring about.

#include <chrono>
#include <cstdint>
#include <iostream>
#include <thread>

#include "Support/Eventually.h"
#include "Support/JackMidiPeer.h"

namespace brevant::test {

// Counted in the process callback's own cycles: `cycles` in a row that did no work, the count
// starting again at each busy one.
template <class Midi>
bool idleFor(const Midi& midi, std::uint64_t cycles)
{
    std::uint64_t since = midi.cycles();
    std::uint64_t busy = midi.busyCycles();
    return eventually([&] {
        const std::uint64_t ran = midi.cycles();
        if (const std::uint64_t now = midi.busyCycles(); now != busy) {
            busy = now;
            since = ran;
            return false;
        }
        return ran >= since + cycles;
    });
}

// Sends with `send` and waits until `arrived` holds. What a cycle the server skipped on a busy
// machine carried never arrives: when `peer` saw xruns meanwhile it is sent again, at most three
// times, saying so. False when it never arrived, or was lost with no cycle skipped (a fault).
template <class Send, class Arrived>
bool arrivesDespiteSkippedCycles(const JackMidiPeer& peer, Send send, Arrived arrived)
{
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const int xruns = peer.xruns();
        send();
        if (eventually(arrived))
            return true;
        if (peer.xruns() == xruns)
            return false;
        std::cout << "The server skipped " << peer.xruns() - xruns << " cycles: sending again\n";
    }
    return false;
}

} // namespace brevant::test
