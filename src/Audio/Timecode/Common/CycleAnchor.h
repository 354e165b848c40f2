#pragma once

#include <cstdint>

#include "Platform/Midi/MidiSystem.h"

namespace brevant {

// A transport position as the main thread publishes it for a real-time MIDI writer: `seconds`
// rendered at the monotonic moment `hostSeconds`, and at the audio server's frame `serverFrame`
// (32 bits, wrapping) when the audio runs on the MIDI service's server.
struct AnchorReading {
    double seconds = 0;
    double hostSeconds = 0;
    bool framed = false;
    std::uint32_t serverFrame = 0;
};

// Where the transport stands on a MIDI cycle's frame clock: `seconds` at `frame`. A reading placed
// by the server's frame is exact; a few readings without one (a render began between reading the
// position and its frame) leave such an anchor be, more mean the audio moved off the server.
class CycleAnchor {
public:
    // The reading's frame on the cycle clock: its server frame taken as the nearest to the cycle
    // (across the 32-bit wrap), else its moment on the server's time estimate.
    static double frameOf(const AnchorReading& reading, const midi::CycleClock& clock) noexcept;

    // Takes the reading unless a framed anchor outlasts it; `force` takes it whatever. Returns
    // whether the reading was taken.
    bool follow(const AnchorReading& reading, const midi::CycleClock& clock, bool force = false) noexcept;

    double seconds() const noexcept { return seconds_; }
    double frame() const noexcept { return frame_; }
    bool framed() const noexcept { return framed_; }

private:
    double seconds_ = 0;
    double frame_ = 0;
    bool framed_ = false;
    int unframedSeen_ = 0; // readings without a frame since the framed anchor
    double unframedHost_ = 0;
};

} // namespace brevant
