#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace brevant {

// A straight-line movement: where a thing is, where it stops and how fast it goes there
// (points per second; 0 stands still).
struct LinearMotion {
    double value = 0;
    double target = 0;
    double rate = 0;
    bool operator==(const LinearMotion&) const = default;

    bool moves() const { return rate > 0 && target != value; }
    // Where the movement is `elapsed` seconds after it began; it rests at its target.
    double at(double elapsed) const;
};

// One moving property: the motion last applied and when. Its position is evaluated per frame.
class LinearMotionDriver {
public:
    // Follow `motion` from the instant `time` (seconds of the frame clock).
    void apply(const LinearMotion& motion, double time);
    double valueAt(double now) const { return motion_.at(now - startTime_); }
    const LinearMotion& motion() const { return motion_; }
    double startTime() const { return startTime_; }
    int driftCount() const { return driftCount_; }
    int applyCount() const { return applyCount_; }

private:
    friend class MotionCoordinator;
    LinearMotion motion_;
    double startTime_ = 0;
    int driftCount_ = 0;
    int applyCount_ = 0;
};

// Re-aims its drivers from a fresh measurement: at once on every update of what it shows, and
// on engine ticks only when the drivers drift from the engine's position.
class MotionCoordinator {
public:
    // A drift up to one 60 Hz frame is kept for ever; up to this only for two ticks in a row.
    static constexpr double smallDrift = 1.0 / 60.0;
    static constexpr double largeDrift = 0.05;
    static constexpr int driftTicks = 3;
    static constexpr double standingDrift = 0.01; // points, for a motion at rest

    std::function<LinearMotion()> measure = [] { return LinearMotion{}; };
    bool running = false;
    std::vector<std::shared_ptr<LinearMotionDriver>> drivers;

    // An engine tick at `now`.
    void tick(double now);
    // Re-aim every driver at once.
    void apply(double now);
};

} // namespace brevant
