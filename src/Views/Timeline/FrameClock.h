#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <set>

namespace brevant {

// Paces every moving timeline view on one frame date, so strips never shear. Runs only while a
// holder asks for it. Each frame reads one date, lets the playhead store its follow scroll
// (`preparing`), then emits `frame`; tests call step() instead of waiting for the timer.
class FrameClock : public QObject {
    Q_OBJECT

public:
    // `date`: the engine's clock; `interval`: seconds between frames, the screen's refresh
    // interval when not given (16 ms without a screen).
    explicit FrameClock(std::function<double()> date, double interval = 0, QObject* parent = nullptr);

    static double screenInterval();
    double interval() const { return interval_; }
    // Holders are told apart by address; the clock runs while any holds it.
    void hold(const void* holder, bool on);
    bool isRunning() const { return !holders_.empty(); }
    // One frame at the clock's date now.
    void step();
    double date() const { return date_(); }

signals:
    void preparing(double date);
    void frame(double date);

private:
    std::function<double()> date_;
    double interval_;
    std::set<const void*> holders_;
    QTimer timer_;
};

} // namespace brevant
