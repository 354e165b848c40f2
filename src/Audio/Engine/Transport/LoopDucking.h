#pragma once

#include <optional>

#include "Audio/Engine/Transport/VolumeEnvelope.h"
#include "Models/Timeline/Loop.h"

namespace brevant {

// The lowered volume of a loop that asks for it, eased in and out a step at a time on the
// engine's tick.
class LoopDucking {
public:
    // How far the cue is lowered now, in dB (0 or negative).
    double db() const { return db_; }
    // The same as a factor on the cue's shape.
    float gain() const;
    void reset();
    // One step at `now` towards what `loop` asks for; none, or a loop that keeps its volume,
    // eases back to full volume.
    void step(double now, const Loop* loop);

private:
    double db_ = 0;
    std::optional<VolumeEnvelope::DuckParams> params_;
    std::optional<double> lastStep_;
};

} // namespace brevant
