#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

#include "Audio/Timecode/TimecodeRate.h"

namespace brevant {

// Where the transport stood at one rendered moment, for outputs that make their bytes on the
// audio server's real-time thread. `hostSeconds` is the monotonic time at which `seconds` was
// rendered (the start of that render cycle), so the real-time side places the position on its
// own frame clock without the main thread's delay between reading and publishing it.
struct TransportRecord {
    bool enabled = false;
    bool running = false;
    double seconds = 0;
    double hostSeconds = 0;
    // `hostSeconds` was read inside a render cycle (it stands for that cycle's first frame);
    // otherwise it is a moment on the main thread.
    bool rendered = false;
    // The audio server's frame (32 bits, wrapping) at which that render began, where the audio
    // runs on the same server as the reader (JACK): it places `seconds` exactly.
    bool framed = false;
    std::uint32_t serverFrame = 0;
    double cap = std::numeric_limits<double>::max();
    TimecodeRate rate = TimecodeRate::fps25;
    // Bumped by a locate made while enabled: a full frame describes `seconds`.
    std::uint32_t fullFrames = 0;
    // Bumped by every event that starts the quarter-frame cycle again at piece 0.
    std::uint32_t restarts = 0;
    // Which ports hear it: bit 0 the virtual source, bit 1 the output to destinations.
    std::uint32_t portMask = 0;
    bool operator==(const TransportRecord&) const = default;
};

// One writer (any thread, one at a time), readers on the real-time thread: a sequence lock over
// plain atomics. A reader that meets a write in progress a few times keeps its previous copy.
class TransportRecordCell {
public:
    void publish(const TransportRecord& record) noexcept;
    // Fills `into` with the latest record; leaves it unchanged (returns false) when a write kept
    // it from reading one.
    bool read(TransportRecord& into) const noexcept;

private:
    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<bool> enabled_{false};
    std::atomic<bool> running_{false};
    std::atomic<double> seconds_{0};
    std::atomic<double> hostSeconds_{0};
    std::atomic<bool> rendered_{false};
    std::atomic<bool> framed_{false};
    std::atomic<std::uint32_t> serverFrame_{0};
    std::atomic<double> cap_{std::numeric_limits<double>::max()};
    std::atomic<std::uint8_t> rate_{TimecodeRate::fps25};
    std::atomic<std::uint32_t> fullFrames_{0};
    std::atomic<std::uint32_t> restarts_{0};
    std::atomic<std::uint32_t> portMask_{0};
};

} // namespace brevant
