#pragma once

#include <cstdint>
#include <limits>

#include "Audio/Timecode/Common/CycleAnchor.h"
#include "Audio/Timecode/Common/TimecodeRate.h"
#include "Platform/Audio/SeqLockCell.h"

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
    // That render's first sample on the engine's clock, where known with its frame.
    bool sampled = false;
    std::int64_t sampleTime = 0;
    double cap = std::numeric_limits<double>::max();
    // The next jump of the played audio after `seconds` (a loop seam): from `seamAt` on it plays
    // `seamTo` on. `seamId` tells one seam from the next.
    bool hasSeam = false;
    double seamAt = 0;
    double seamTo = 0;
    std::int64_t seamId = 0;
    // The timecode of cue second 0, for the seams the playing scheduler tells in cue seconds.
    double seamOffset = 0;
    TimecodeRate rate = TimecodeRate::fps25;
    // Bumped by a locate made while enabled: a full frame describes `locatedSeconds`, which the
    // readings that follow the locate leave as it was.
    std::uint32_t fullFrames = 0;
    double locatedSeconds = 0;
    // Bumped by every event that starts the quarter-frame cycle again at piece 0.
    std::uint32_t restarts = 0;
    // Which ports hear it: bit 0 the virtual source, bit 1 the output to destinations.
    std::uint32_t portMask = 0;
    // The engine's transport mark of the latest locate or stop, where the audio makes it: the
    // record waits until a render has made it, and takes effect from that render's frame.
    bool marked = false;
    TransportMark mark;
    bool operator==(const TransportRecord&) const = default;
};

// One writer (any thread, one at a time), readers on the real-time thread. A reader that meets
// writes in progress a few times keeps its previous copy.
using TransportRecordCell = SeqLockCell<TransportRecord>;

} // namespace brevant
