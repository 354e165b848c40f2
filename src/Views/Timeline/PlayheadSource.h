#pragma once

#include <QObject>
#include <optional>

#include "Models/Common/Uuid.h"

namespace brevant {

class PlaybackEngine;

// Where the playhead of a timeline view stands between engine ticks.
struct PlayheadMotion {
    double position = 0;
    bool advancing = false;
    double cap = 0; // where it must stop while advancing
    bool operator==(const PlayheadMotion&) const = default;
};

// What the timeline views read of the playback engine. Dates are seconds of the engine's clock.
class PlayheadSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual bool isPlaying() const = 0;
    virtual std::optional<Uuid> currentCueID() const = 0;
    virtual double duration() const = 0;
    virtual double now() const = 0;
    virtual double displayTime(double date) const = 0;
    virtual double followTime(double date) const = 0;
    virtual PlayheadMotion displayMotion(double date) const = 0;

signals:
    // Every engine tick while playing.
    void ticks();
    // Playing, the loaded cue or its length changed.
    void stateChanged();
};

// The playback engine as a playhead source.
class EnginePlayhead final : public PlayheadSource {
    Q_OBJECT

public:
    explicit EnginePlayhead(PlaybackEngine& engine, QObject* parent = nullptr);
    bool isPlaying() const override;
    std::optional<Uuid> currentCueID() const override;
    double duration() const override;
    double now() const override;
    double displayTime(double date) const override;
    double followTime(double date) const override;
    PlayheadMotion displayMotion(double date) const override;

private:
    PlaybackEngine& engine_;
};

} // namespace brevant
