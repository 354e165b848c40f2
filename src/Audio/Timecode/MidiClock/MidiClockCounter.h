#pragma once

#include <array>
#include <cstddef>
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
    // Where the events go. `push` returns false when there is no room: pulses still due then stay
    // due, for the next call.
    class Sink {
    public:
        virtual bool push(const Event& event) noexcept = 0;

    protected:
        ~Sink() = default;
    };
    // A sink of fixed size, for the real-time thread.
    class FixedEvents final : public Sink {
    public:
        static constexpr std::size_t capacity = 32;
        bool push(const Event& event) noexcept override
        {
            if (count_ == capacity)
                return false;
            items_[count_++] = event;
            return true;
        }
        std::size_t size() const noexcept { return count_; }
        const Event& operator[](std::size_t i) const noexcept { return items_[i]; }
        void clear() noexcept { count_ = 0; }

    private:
        std::array<Event, capacity> items_{};
        std::size_t count_ = 0;
    };

    bool running = false;
    std::int64_t nextPulse = 0;
    double nextPulseTime = 0;
    std::optional<double> lastStep;
    std::optional<double> driftSince;
    bool held = false;
    std::optional<std::int64_t> takenSeam;
    // The latest seam taken, and the moment the transport reached it.
    struct Taken {
        Seam seam;
        double time = 0;
    };
    std::optional<Taken> lastTaken;
    std::optional<Seam> expected;
    double pulseInterval = 0;
    // The transport is exact (read on the sample clock): a small drift is put right at once.
    bool exactTransport = false;

    Events advance(double now, std::optional<double> transport, std::optional<Seam> seam, double interval,
                   bool relocate);
    // The same into `out`, without allocating.
    void advance(double now, std::optional<double> transport, std::optional<Seam> seam, double interval, bool relocate,
                 Sink& out) noexcept;
    // Leaves the running state (the pulse schedule stays).
    void resetRun();

private:
    void place(double now, double transport, double interval, Sink& out) noexcept;
    void pulses(double now, std::optional<double> limit, double interval, Sink& out) noexcept;
    void stopAll(Sink& out) noexcept;
};

} // namespace brevant
