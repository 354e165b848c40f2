/*
 * Adapts the playback engine to the interface the chase works against, so the chase code needs no
 * engine type. Each call is passed straight on to the engine held by reference, except the time,
 * which comes from a separate clock function.
 */
#include "Audio/Timecode/Chase/ChasePlayback.h"

#include "Audio/Engine/PlaybackEngine.h"

#include <chrono>

namespace brevant {

double monotonicChaseSeconds()
{
    // The steady clock does not follow changes of the wall clock, so differences between two dates
    // stay valid; its zero point has no meaning of its own.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// An empty `clock` falls back to monotonicChaseSeconds. The engine must outlive this object, which
// keeps a reference.
EngineChasePlayback::EngineChasePlayback(PlaybackEngine& engine, std::function<double()> clock)
    : engine_(engine), clock_(clock ? std::move(clock) : std::function<double()>(monotonicChaseSeconds))
{}

double EngineChasePlayback::now() const
{
    return clock_();
}
bool EngineChasePlayback::isPlaying() const
{
    return engine_.isPlaying();
}
std::optional<Uuid> EngineChasePlayback::loadedCue() const
{
    return engine_.currentCueID();
}
double EngineChasePlayback::displayTime(double date) const
{
    return engine_.displayTime(date);
}
bool EngineChasePlayback::isChasing() const
{
    return engine_.isChasing();
}

void EngineChasePlayback::setChasing(bool on)
{
    engine_.setChasing(on);
}

void EngineChasePlayback::seek(double position)
{
    engine_.seek(position);
}
void EngineChasePlayback::stopHere()
{
    engine_.stopHere();
}
void EngineChasePlayback::startPlaying()
{
    engine_.startPlaying();
}
void EngineChasePlayback::load(const Track& track)
{
    engine_.load(track);
}
void EngineChasePlayback::setChaseStartPosition(std::optional<double> p)
{
    engine_.setChaseStartPosition(p);
}
void EngineChasePlayback::setChaseParkPosition(std::optional<double> p)
{
    engine_.setChaseParkPosition(p);
}
void EngineChasePlayback::setNotice(std::string text)
{
    engine_.setNotice(std::move(text));
}
double& EngineChasePlayback::lastThrottledDevLog()
{
    return engine_.lastThrottledDevLog();
}

} // namespace brevant
