#pragma once

#include <cstdint>

#include "Platform/Audio/SeqLockCell.h"

namespace brevant {

// One render call of an engine, published as it begins: its monotonic moment, its first sample
// and length on the engine's sample clock and, where the stream runs on a server that counts
// frames (JACK), the server's frame (32 bits, wrapping) at its first sample.
struct RenderStamp {
    double hostSeconds = -1;
    std::int64_t sampleTime = 0;
    std::uint32_t frames = 0;
    std::uint32_t serverFrame = 0;
    bool hasServerFrame = false;
};

// Written by the render thread, read by any (real-time readers with tryRead).
using RenderStampCell = SeqLockCell<RenderStamp>;

} // namespace brevant
