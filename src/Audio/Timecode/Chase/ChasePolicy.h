#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Timecode/Common/TimecodeReading.h"
#include "Models/Show/ShowTrackList.h"
#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// What the chase does with one reading.
struct ChaseAction {
    enum class Kind { none, start, seek, park, stop };
    Kind kind = Kind::none;
    std::optional<Uuid> cue; // start and park
    double position = 0; // start, seek and park

    static ChaseAction none() { return {}; }
    static ChaseAction stop() { return {Kind::stop, std::nullopt, 0}; }
    static ChaseAction seek(double p) { return {Kind::seek, std::nullopt, p}; }
    static ChaseAction start(const Uuid& c, double p) { return {Kind::start, c, p}; }
    static ChaseAction park(const Uuid& c, double p) { return {Kind::park, c, p}; }

    // Readable form for the debug line: the case name with its values.
    std::string text() const;
    bool operator==(const ChaseAction&) const = default;
};

// A cue to chase and the position on its own timeline.
struct ChaseTarget {
    Uuid cue;
    double position = 0;
    bool operator==(const ChaseTarget&) const = default;
};

// Half-open range of timecode seconds a cue covers.
struct ChaseWindow {
    double lower = 0;
    double upper = 0;
    bool contains(double t) const { return lower <= t && t < upper; }
    bool operator==(const ChaseWindow&) const = default;
};

// What the decision sees of the engine when a reading is handled. Dates are seconds of the
// engine's monotonic clock, so a step of the wall clock cannot stop or freeze the chase.
struct ChaseSituation {
    double age = 0; // seconds the reading spent on its way to the main thread
    double enginePosition = 0; // the engine's display position now
    double now = 0; // monotonic date
    std::optional<Uuid> loadedCue;
    bool playing = false;
};

// The decision counters of the chase: tolerant of small differences, corrections need several
// readings in a row, moves are not repeated within a grace time.
struct ChasePolicy {
    double toleranceFrames = 2.0;
    int strikesToSeek = 3;
    double grace = 0.5;
    double startRetry = 1.0;

    int strikes = 0;
    int outsideStrikes = 0;
    int stillStrikes = 0;
    double lastMove = -std::numeric_limits<double>::infinity();
    struct Pending {
        Uuid cue;
        double at = 0;
        bool operator==(const Pending&) const = default;
    };
    std::optional<Pending> pendingStart;
    std::optional<double> lastReadingSeconds;

    void reset();

    static std::optional<ChaseWindow> window(const Track& track);
    static std::optional<ChaseTarget> target(double timecode, const TrackList& tracks);

    // Decides one reading's action and updates the counters.
    ChaseAction decide(const TimecodeReading& reading, const ChaseSituation& situation, const TrackList& tracks);
};

} // namespace brevant
