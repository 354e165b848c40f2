#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Models/Show/ShowTrackList.h"
#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class PlaybackEngine;

// Seconds of the steady clock: the engine's default clock, and the one inputs stamp arrivals with.
double monotonicChaseSeconds();

// What the chase needs of the playback engine. Dates are the engine's monotonic clock.
class ChasePlayback {
public:
    virtual ~ChasePlayback() = default;
    virtual double now() const = 0;
    virtual bool isPlaying() const = 0;
    virtual std::optional<Uuid> loadedCue() const = 0;
    virtual double displayTime(double date) const = 0;
    virtual bool isChasing() const = 0;
    // Changing it re-applies the loops; leaving chase mode forgets a pending start or park.
    virtual void setChasing(bool on) = 0;
    virtual void seek(double position) = 0;
    virtual void stopHere() = 0;
    virtual void startPlaying() = 0;
    virtual void load(const Track& track) = 0;
    virtual void setChaseStartPosition(std::optional<double> position) = 0;
    virtual void setChaseParkPosition(std::optional<double> position) = 0;
    virtual void setNotice(std::string text) = 0;
    // When the last throttled debug line was written.
    virtual double& lastThrottledDevLog() = 0;
};

// What the chase needs of the application state.
class ChaseSelection {
public:
    virtual ~ChaseSelection() = default;
    virtual const TrackList& tracks() const = 0;
    virtual std::optional<Uuid> selectedTrackID() const = 0;
    // Through the selection's change handling, which makes the playback section load the cue.
    virtual void selectTrack(const Uuid& id) = 0;
    virtual bool isShowLocked() const = 0;
};

// The real engine behind the chase.
class EngineChasePlayback final : public ChasePlayback {
public:
    // `clock`: the one the engine was made with (its monotonic default when not given).
    explicit EngineChasePlayback(PlaybackEngine& engine, std::function<double()> clock = {});
    double now() const override;
    bool isPlaying() const override;
    std::optional<Uuid> loadedCue() const override;
    double displayTime(double date) const override;
    bool isChasing() const override;
    void setChasing(bool on) override;
    void seek(double position) override;
    void stopHere() override;
    void startPlaying() override;
    void load(const Track& track) override;
    void setChaseStartPosition(std::optional<double> position) override;
    void setChaseParkPosition(std::optional<double> position) override;
    void setNotice(std::string text) override;
    double& lastThrottledDevLog() override;

private:
    PlaybackEngine& engine_;
    std::function<double()> clock_;
};

} // namespace brevant
