#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brevant::devices {

// The graph clock of the PipeWire daemon that PipeWire's JACK library in this process talks to.
// All its sinks run at the graph's one rate, which PipeWire may switch among the rates its
// settings allow (default.clock.allowed-rates). A rate we ask for is forced on the whole graph
// (the settings metadata's clock.force-rate) only while an output of ours holds it: when the last
// hold goes, or the clock goes, the value found before ours is put back, so the desktop is never
// left forced by us. PipeWire keeps the value after its client has gone, so while ours stands a
// record of it is kept in the user's runtime folder (ForcedRateRecord): a start that finds the
// record of a process that died forcing puts back what was there before it, unless someone has
// set the clock since.
//
// The daemon is asked through pw-metadata on a thread of our own, each run bounded in time: no
// caller waits for the server, and a hung daemon costs that thread a few seconds at most.
class PipeWireClock {
public:
    // `changed` runs on the clock's thread once the allowed rates were read (signal only).
    explicit PipeWireClock(std::function<void()> changed);
    // Puts back a forced rate, waiting for that (bounded) so that quitting releases the desktop.
    ~PipeWireClock();
    PipeWireClock(const PipeWireClock&) = delete;
    PipeWireClock& operator=(const PipeWireClock&) = delete;

    // True when the JACK library loaded in this process is PipeWire's.
    static bool servesThisProcess();

    // The rates the graph may run at, in the order of the settings, as last read; empty until read.
    std::vector<double> allowedRates() const;
    // Reads the allowed rates again, in the background.
    void refresh();
    // Forces the graph to the rate in the background; returns at once.
    void force(double rate);
    // Forces the graph to the rate (none: puts back what was there before) and returns once the
    // daemon was told, or it did not answer in time (false). Not for the main thread.
    bool apply(std::optional<double> rate);
    // While a hold lives, a forced rate stays; the last one going puts the rate back.
    std::shared_ptr<void> hold();

private:
    struct State;
    void run();

    std::shared_ptr<State> state_;
    std::thread worker_;
};

} // namespace brevant::devices
