/*
 * Moves a dB level towards the loop's reduction by the time passed since the previous step, and
 * turns it into a factor for the cue.
 */
#include "Audio/Engine/Transport/LoopDucking.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {
constexpr double firstDuckStep = 1.0 / 30.0;
constexpr double longestDuckStep = 0.25;
} // namespace

float LoopDucking::gain() const
{
    return static_cast<float>(std::pow(10.0, db_ / 20));
}

void LoopDucking::reset()
{
    db_ = 0;
    params_.reset();
    lastStep_.reset();
}

void LoopDucking::step(double now, const Loop* loop)
{
    double dt = firstDuckStep;
    if (lastStep_) {
        // A late tick counts as 0.25 s at most and a clock that went back as 0. A NaN passes
        // through clamp, hence the check after it.
        dt = std::clamp(now - *lastStep_, 0.0, longestDuckStep);
        if (std::isnan(dt)) {
            dt = 0;
        }
    }
    lastStep_ = now;
    double target = 0;
    if (loop != nullptr && loop->reduceVolumeEnabled && loop->reduceVolumeDb > 0) {
        params_ = VolumeEnvelope::DuckParams{loop->reduceVolumeDb, loop->fadeInSeconds, loop->fadeOutSeconds};
        target = -loop->reduceVolumeDb;
    }
    if (target == db_) {
        // The last ducking loop's parameters are kept until the level is back at 0, because easing
        // out needs its fade-out length.
        if (db_ == 0) {
            params_.reset();
        }
        return;
    }
    db_ = VolumeEnvelope::duckStep(db_, target, dt, params_);
    if (db_ == 0) {
        params_.reset();
    }
}

} // namespace brevant
