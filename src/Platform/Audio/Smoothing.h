#pragma once

#include <cmath>

namespace brevant {

// A gain that glides linearly to each new target over a fixed time, so that changes made
// between cycles never step. Real-time state; the target comes from an atomic the caller reads.
class GainRamp {
public:
    explicit GainRamp(float initial = 1.0f) : current_(initial), target_(initial) {}

    // Starts a glide when `target` differs from the one in progress.
    void setTarget(float target, double sampleRate, double seconds = 0.005) noexcept
    {
        if (target == target_)
            return;
        target_ = target;
        const double frames = std::fmax(1.0, std::round(sampleRate * seconds));
        remaining_ = static_cast<int>(frames);
        step_ = (target_ - current_) / static_cast<float>(frames);
    }

    // Takes the value at once (the first cycle, before anything sounded).
    void jumpTo(float value) noexcept
    {
        current_ = target_ = value;
        remaining_ = 0;
        step_ = 0;
    }

    bool isSteady() const noexcept { return remaining_ == 0; }
    float current() const noexcept { return current_; }

    float next() noexcept
    {
        if (remaining_ > 0) {
            --remaining_;
            current_ = remaining_ == 0 ? target_ : current_ + step_;
        }
        return current_;
    }

    // Multiplies `frames` samples of each plane by the gliding gain.
    void apply(float* const* planes, int channels, int frames) noexcept
    {
        if (isSteady()) {
            if (current_ == 1.0f)
                return;
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    planes[c][i] *= current_;
            return;
        }
        const float start = current_;
        const int startRemaining = remaining_;
        const float startStep = step_;
        for (int c = 0; c < channels; ++c) {
            current_ = start;
            remaining_ = startRemaining;
            step_ = startStep;
            for (int i = 0; i < frames; ++i)
                planes[c][i] *= next();
        }
        if (channels == 0)
            for (int i = 0; i < frames; ++i)
                next();
    }

private:
    float current_;
    float target_;
    float step_ = 0;
    int remaining_ = 0;
};

} // namespace brevant
