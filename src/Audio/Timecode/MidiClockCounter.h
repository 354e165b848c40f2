#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace brevant {

// The MIDI beat clock as a pure state machine: given the time, the transport position in pulses
// (24 per quarter note), the next seam and the pulse interval, it says what to send and keeps
// the pulse schedule. Times are monotonic seconds.
struct MidiClockCounter {
    struct Seam {
        double at = 0; // pulses where the played audio jumps or ends
        std::optional<double> to; // pulses where it continues; none: playback ends at `at`
        std::int64_t id = 0; // the seam's sample time
        bool operator==(const Seam&) const = default;
    };
    struct Timing {
        double origin = 0; // cue seconds of pulse 0
        double pulseSeconds = 0; // seconds per pulse
        bool operator==(const Timing&) const = default;
    };
    struct Event {
        enum class Kind : std::uint8_t { songPosition, start, continue_, stop, pulse };
        Kind kind = Kind::pulse;
        std::int64_t position = 0; // sixteenths, for songPosition
        double time = 0; // for a pulse: the moment it was due
        bool operator==(const Event& other) const { return kind == other.kind && position == other.position; }

        static Event songPosition(std::int64_t sixteenths) { return {Kind::songPosition, sixteenths, 0}; }
        static Event start() { return {Kind::start, 0, 0}; }
        static Event continue_() { return {Kind::continue_, 0, 0}; }
        static Event stop() { return {Kind::stop, 0, 0}; }
        static Event pulse() { return {Kind::pulse, 0, 0}; }
        // The MIDI bytes; returns how many of `out` were written (1 or 3).
        int bytes(std::uint8_t out[3]) const;
    };
    using Events = std::vector<Event>;

    bool running = false;
    std::int64_t nextPulse = 0;
    double nextPulseTime = 0;
    std::optional<double> lastStep;
    std::optional<double> driftSince;
    bool held = false;
    std::optional<std::int64_t> takenSeam;
    std::optional<Seam> expected;
    double pulseInterval = 0;

    Events advance(double now, std::optional<double> transport, std::optional<Seam> seam, double interval,
                   bool relocate);
    // Leaves the running state (the pulse schedule stays).
    void resetRun();

private:
    Events place(double now, double transport, double interval);
    void pulses(double now, std::optional<double> limit, double interval, Events& events);
    Events stopAll(bool clearLastStep);
};

} // namespace brevant
