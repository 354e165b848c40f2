#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

namespace brevant {

class WaveformController;

// One scroll event as the timeline reads it.
struct ScrollInput {
    bool precise = false; // pixel deltas of a touchpad
    double dx = 0;
    double dy = 0;
    bool shift = false;
};

// Zooms with Shift, scrolls the lane rows, or pans a zoomed-in timeline; writes only live values,
// which commit 0.4 s after the last event. Returns whether the event was used up.
bool handleTimelineScroll(WaveformController& controller, const ScrollInput& input, bool enginePlaying);

// Scroll events of the whole application, while the playback pane is shown. Events the timeline
// does not use go on to the view under the pointer.
class ScrollWheelFilter : public QObject {
    Q_OBJECT

public:
    ScrollWheelFilter(WaveformController& controller, std::function<bool()> enginePlaying, QObject* parent = nullptr);
    ~ScrollWheelFilter() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<WaveformController> controller_;
    std::function<bool()> enginePlaying_;
};

} // namespace brevant
