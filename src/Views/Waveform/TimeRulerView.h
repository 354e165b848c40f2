#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "Models/Common/Uuid.h"
#include "Views/Waveform/RulerTicks.h"

namespace brevant {

class PublishedState;
class FrameClock;
class PlaybackEngine;
class PlayheadSource;
class WaveformController;
struct Track;

// The thin ruler over the timeline strips: ticks and labels of elapsed cue time on the shared
// time axis, the tint of a cue that loops as a whole (pulsing while GO leaves the loop), and a
// click that seeks. Built once; paints each frame only while the timeline moves or the loop
// is being left, else on change signals.
class TimeRulerView : public QWidget {
    Q_OBJECT

public:
    static constexpr int rulerHeight = 20;
    static constexpr double steadyTint = 0.28;

    struct Parts {
        PublishedState& state;
        PlaybackEngine& engine;
        PlayheadSource& playhead;
        WaveformController& controller;
        FrameClock& clock;
    };

    explicit TimeRulerView(Parts parts, QWidget* parent = nullptr);
    ~TimeRulerView() override;

    void setTrackID(std::optional<Uuid> id);
    const std::optional<Uuid>& trackID() const { return trackID_; }

    // Tint opacity at a frame date (seconds): steady, or the pulse while the loop is left.
    static double tintOpacity(bool leaving, double date);
    bool isLeavingCueLoop() const;
    bool isFollowingLive() const;
    // The ticks a frame at `date` draws.
    RulerTicks ticksAt(double date) const;
    // The tint's span in view x at `date`; none when no tint is drawn.
    std::optional<std::pair<double, double>> tintSpan(double date) const;
    bool isAnimating() const { return animating_; }
    int paintCount() const { return paintCount_; }
    QSize sizeHint() const override { return {400, rulerHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const Track* track() const;
    double scrollAt(double date) const;
    double contentWidth() const;
    void refresh();
    void seek(double x);

    PublishedState& state_;
    PlaybackEngine& engine_;
    PlayheadSource& playhead_;
    WaveformController& controller_;
    QPointer<FrameClock> clock_;
    std::optional<Uuid> trackID_;
    RulerLabelCache labels_;
    std::optional<QPointF> pressed_;
    bool animating_ = false;
    int paintCount_ = 0;
};

} // namespace brevant
