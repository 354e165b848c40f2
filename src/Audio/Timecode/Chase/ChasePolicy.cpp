/*
 * Turns each timecode reading into one action for playback: start, seek, park, stop or nothing. A
 * reading is first judged as running or still against the one before it, then matched to a cue
 * through the cue windows, and the counters kept between calls decide whether a deviation has
 * lasted long enough to act on. Readings must therefore come in order of arrival. The action is
 * returned, not carried out here.
 */
#include "Audio/Timecode/Chase/ChasePolicy.h"

#include <cmath>
#include <cstdio>

namespace brevant {

std::string ChaseAction::text() const
{
    char buffer[96];
    const std::string cueText = cue ? cue->toString() : std::string("-");
    switch (kind) {
    case Kind::none:
        return "none";
    case Kind::stop:
        return "stop";
    case Kind::seek:
        std::snprintf(buffer, sizeof buffer, "seek(%.3f)", position);
        return buffer;
    case Kind::start:
        std::snprintf(buffer, sizeof buffer, "start(%s, %.3f)", cueText.c_str(), position);
        return buffer;
    case Kind::park:
        std::snprintf(buffer, sizeof buffer, "park(%s, %.3f)", cueText.c_str(), position);
        return buffer;
    }
    return "none";
}

// Clears the counters but leaves the tuning values. With the last move at minus infinity, the
// grace time cannot hold back the first correction.
void ChasePolicy::reset()
{
    strikes = 0;
    outsideStrikes = 0;
    stillStrikes = 0;
    lastMove = -std::numeric_limits<double>::infinity();
    pendingStart.reset();
    lastReadingSeconds.reset();
}

std::optional<ChaseWindow> ChasePolicy::window(const Track& track)
{
    if (!track.hasAudio() || track.isPlaylist())
        return std::nullopt;
    // An end not after the start means the cue runs to its full duration: timecode start 3600,
    // start 10, end 0 and duration 200 give the window 3610 to 3800.
    const double end = track.startSeconds < track.endSeconds ? track.endSeconds : track.duration;
    const ChaseWindow w{track.timecodeStartSeconds + track.startSeconds, track.timecodeStartSeconds + end};
    if (!(w.lower < w.upper))
        return std::nullopt;
    return w;
}

std::optional<ChaseTarget> ChasePolicy::target(double timecode, const TrackList& tracks)
{
    // Where windows overlap, the first cue in list order wins. The position counts from the
    // timecode start, not the window's lower edge: 3615 in the window above gives 15.
    for (const auto& track : tracks) {
        const auto w = window(track);
        if (w && w->contains(timecode))
            return ChaseTarget{track.id, timecode - track.timecodeStartSeconds};
    }
    return std::nullopt;
}

ChaseAction ChasePolicy::decide(const TimecodeReading& reading, const ChaseSituation& s, const TrackList& tracks)
{
    const double fps = reading.rate.framesPerSecond();
    const double quarterFrame = 1.0 / (4.0 * fps);
    bool running = false;
    if (!reading.isLocate && lastReadingSeconds) {
        const double delta = reading.seconds - *lastReadingSeconds;
        // At 25 fps the timecode must advance more than 0.01 s and less than 1 s; a repeated
        // frame, a step back or a larger jump counts as still.
        running = delta > quarterFrame && delta < 1.0;
    }
    lastReadingSeconds = reading.seconds;

    const auto found = target(reading.seconds + s.age, tracks);
    if (!found) {
        strikes = 0;
        stillStrikes = 0;
        if (!s.playing)
            return ChaseAction::none();
        ++outsideStrikes;
        // With the default of 3, the third outside reading in a row stops playback, while a locate
        // stops it at once.
        if (outsideStrikes < strikesToSeek && !reading.isLocate)
            return ChaseAction::none();
        outsideStrikes = 0;
        pendingStart.reset();
        return ChaseAction::stop();
    }

    outsideStrikes = 0;
    const double tolerance = toleranceFrames / fps;
    const bool loadedIsTarget = s.loadedCue && *s.loadedCue == found->cue;
    const double difference = std::abs(s.enginePosition - found->position);

    auto park = [&] {
        stillStrikes = 0;
        lastMove = s.now;
        pendingStart.reset();
        return ChaseAction::park(found->cue, found->position);
    };

    if (running) {
        stillStrikes = 0;
        if (s.playing && loadedIsTarget) {
            pendingStart.reset();
            // Inside the grace time strikes are neither added nor cleared, so the engine can
            // settle after a move.
            if (s.now - lastMove < grace)
                return ChaseAction::none();
            if (difference <= tolerance) {
                strikes = 0;
                return ChaseAction::none();
            }
            if (++strikes >= strikesToSeek) {
                strikes = 0;
                lastMove = s.now;
                return ChaseAction::seek(found->position);
            }
            return ChaseAction::none();
        }
        strikes = 0;
        // A start is not repeated for the same cue until startRetry has passed; another cue starts
        // at once.
        if (pendingStart && pendingStart->cue == found->cue && s.now - pendingStart->at < startRetry)
            return ChaseAction::none();
        pendingStart = Pending{found->cue, s.now};
        lastMove = s.now;
        return ChaseAction::start(found->cue, found->position);
    }

    strikes = 0;
    if (s.playing) {
        ++stillStrikes;
        if (!reading.isLocate && stillStrikes < strikesToSeek)
            return ChaseAction::none();
        return park();
    }
    // Already parked within tolerance, at 25 fps 0.08 s: repeated still readings do not park
    // again.
    if (loadedIsTarget && difference <= tolerance)
        return ChaseAction::none();
    return park();
}

} // namespace brevant
