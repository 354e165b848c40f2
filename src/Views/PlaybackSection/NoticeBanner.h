#pragma once

#include <QLabel>
#include <QVariantAnimation>
#include <memory>
#include <optional>
#include <string>

namespace brevant {

class PlaybackEngine;
class Timer;
class TimerSource;

// The engine's notice over the top of the timeline region: cleared 6 s after its text appeared,
// at once when clicked, or when the banner leaves the screen. It slides down from the region's
// top edge and fades in, and goes back the same way, in 0.2 s.
class NoticeBanner : public QLabel {
    Q_OBJECT
public:
    static constexpr double showSeconds = 6;
    static constexpr int motionMilliseconds = 200;
    NoticeBanner(PlaybackEngine& engine, std::shared_ptr<TimerSource> timers, QWidget* parent = nullptr);
    ~NoticeBanner() override;
    // Distance from the top of the timeline region: the strips above the waveform plus 8.
    void setStripsAboveWaveform(double height);
    double topOffset() const { return stripsAbove_ + 8; }
    // 0 out of sight above the region's top edge, 1 in place; the opacity follows it.
    double shown() const { return shown_; }
    // Runs forward while the banner comes in, backward while it goes.
    QVariantAnimation* motion() const { return motion_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void noticeChanged();
    void expire();
    void place();
    void enter();
    void leave();
    void moved(double shown);
    void motionEnded();

    PlaybackEngine& engine_;
    std::shared_ptr<TimerSource> timers_;
    std::unique_ptr<Timer> timer_;
    std::optional<std::string> timed_;
    double stripsAbove_ = 0;
    double shown_ = 0;
    QVariantAnimation* motion_ = nullptr;
};

} // namespace brevant
