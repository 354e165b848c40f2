#include "Views/Timeline/PlayheadSource.h"

#include "Audio/Engine/PlaybackEngine.h"

namespace brevant {

EnginePlayhead::EnginePlayhead(PlaybackEngine& engine, QObject* parent) : PlayheadSource(parent), engine_(engine)
{
    connect(&engine, &PlaybackEngine::ticks, this, &PlayheadSource::ticks);
    connect(&engine, &PlaybackEngine::isPlayingChanged, this, &PlayheadSource::stateChanged);
    connect(&engine, &PlaybackEngine::currentCueIDChanged, this, &PlayheadSource::stateChanged);
    connect(&engine, &PlaybackEngine::durationChanged, this, &PlayheadSource::stateChanged);
    // A seek while stopped moves the position without a tick.
    connect(&engine, &PlaybackEngine::positionEpochChanged, this, &PlayheadSource::stateChanged);
}

bool EnginePlayhead::isPlaying() const
{
    return engine_.isPlaying();
}

std::optional<Uuid> EnginePlayhead::currentCueID() const
{
    return engine_.currentCueID();
}

double EnginePlayhead::duration() const
{
    return engine_.duration();
}

double EnginePlayhead::now() const
{
    return engine_.clockNow();
}

double EnginePlayhead::displayTime(double date) const
{
    return engine_.displayTime(date);
}

double EnginePlayhead::followTime(double date) const
{
    return engine_.followTime(date);
}

PlayheadMotion EnginePlayhead::displayMotion(double date) const
{
    const auto m = engine_.displayMotion(date);
    return {m.position, m.advancing, m.cap};
}

} // namespace brevant
