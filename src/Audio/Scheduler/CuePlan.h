#pragma once

#include <optional>
#include <vector>

#include "Models/Timeline/Loop.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// One span of cue time every lane plays next, or the incoming side of a bridge at a seam.
struct PlanSeg {
    double start = 0;
    double end = 0;
    std::optional<Uuid> loopID;
    bool isFinal = false;
    bool isBridge = false;
    bool isLeadIn = false;
    bool operator==(const PlanSeg&) const = default;
};

// Cuts a cue's timeline into gap-free segments through loops and their play counts, the whole-cue
// loop, jumps, loop and cue exits and lead-ins. A plain value without lock: its owner guards it.
struct CuePlan {
    struct Jump {
        double at = 0; // where playback leaves
        double to = 0; // where it continues
        Uuid id; // carried by the bridge after the jump
        bool operator==(const Jump&) const = default;
    };

    // What a loop-exit request applies to.
    enum class ExitTarget { loop = 0, lastPass = 1, wholeCueLoop = 2 };

    struct Grid {
        double anchor = 0;
        double interval = 0;
        bool operator==(const Grid&) const = default;
    };

    double startTime = 0;
    double endTime = 0; // ≤ 0: none
    double duration = 0;
    std::vector<Loop> loops;
    bool loopsCue = false;
    double crossfadeSeconds = 0;
    double cursor = 0;
    std::optional<Uuid> repeatingLoopID;
    std::int64_t passes = 0;
    std::optional<Loop> pendingBridge;
    bool exitRequested = false;
    std::optional<Uuid> exitRequestedLoopID;
    bool cueExitRequested = false;
    bool isDrained = false;
    std::optional<Grid> splitGrid;
    std::optional<Jump> pendingJump;
    double pendingLeadIn = 0;

    static constexpr double epsilon = 0.000001;
    // Split-grid lines closer than this are thinned to a multiple of the interval, so an absurd
    // tempo cannot cut the timeline into slivers that the fill cannot keep up with.
    static constexpr double minimumSplitInterval = 0.01;

    // The next segment, or none when the cue is over.
    std::optional<PlanSeg> next();
    // False when next() certainly yields no bridge: most segments need no look ahead.
    bool mayYieldBridge() const;

    double effectiveEnd() const;
    // The whole-cue loop, when the cue repeats as a whole and is at least 0.05 s long.
    std::optional<Loop> cueLoop() const;
    double loopBridgeLength(const Loop& loop) const;
    double jumpBridgeLength(const Jump& jump) const;

private:
    double cut(double from, double limit) const;
    bool isExiting(const Loop& loop) const;
};

} // namespace brevant
