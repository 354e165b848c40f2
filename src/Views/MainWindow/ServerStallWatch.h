#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace brevant {

class PlaybackEngine;
class Timer;
class TimerSource;

// Watches, from the window's side, whether the audio server still runs the main output's cycles:
// one that runs none for half a second has stopped (frozen, starved of CPU), and nothing that
// plays is heard although the show goes on. Tells the operator with a notice and clears it once
// the cycles return. The audio thread only counts its cycles; this polls the count: often while
// something plays, seldom at rest, where each wake-up of the window's thread would cost more
// than the idle audio thread itself.
class ServerStallWatch final : public QObject {
    Q_OBJECT
public:
    static constexpr double stallSeconds = 0.5;
    static constexpr double pollSeconds = 0.25;
    static constexpr double restingPollSeconds = 1.0;
    static const QString noticeText;

    ServerStallWatch(PlaybackEngine& engine, std::shared_ptr<TimerSource> timers, QObject* parent = nullptr);
    ~ServerStallWatch() override;

    bool isStalled() const { return stalled_; }
    // Reads the count now, as a poll does.
    void poll();

signals:
    void stalledChanged();

private:
    void pace();
    void setStalled(bool stalled);

    PlaybackEngine& engine_;
    std::shared_ptr<TimerSource> timers_;
    std::unique_ptr<Timer> timer_;
    std::optional<std::uint64_t> lastCount_;
    double lastMoved_ = 0;
    double interval_ = 0;
    bool stalled_ = false;
};

} // namespace brevant
