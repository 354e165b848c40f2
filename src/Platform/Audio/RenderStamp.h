#pragma once

#include <cstdint>

#include "Platform/Audio/SeqLockCell.h"

namespace brevant {

// One render call of an engine, published as it begins: its monotonic moment, its first sample
// and length on the engine's sample clock and, where the stream runs on a server that counts
// frames (JACK), the server's frame (32 bits, wrapping) at its first sample. With it, the latest
// transport mark a render took (see AudioEngine::markTransport) and where the audio plays the
// change it stands for: where the first render that took it began, or for a mark that went out
// with a start, where the started players sound (ahead of the render while their start is to
// come; it moves on while the start is held for its audio). The render that took the mark applied
// the players' stops: what they played ends `markGap` frames before the change sounds. Where the
// change sounds is known for certain (`markSettled`) unless a start that went out with it may still
// be held for its audio: its players have neither started nor all they need for the next render.
struct RenderStamp {
    double hostSeconds = -1;
    std::int64_t sampleTime = 0;
    std::uint32_t frames = 0;
    std::uint32_t serverFrame = 0;
    bool hasServerFrame = false;
    std::uint32_t mark = 0;
    std::int64_t markSample = 0;
    std::uint32_t markServerFrame = 0;
    bool markFramed = false;
    std::int64_t markGap = 0;
    bool markSettled = true;
};

// Written by the render thread, read by any (real-time readers with tryRead).
using RenderStampCell = SeqLockCell<RenderStamp>;

} // namespace brevant
