#pragma once

#include <QObject>

namespace brevant {

// The least of the shared timeline view state the shell's zoom commands need: the committed
// zoom and the strips' width. The playback section takes it over when it is built.
class WaveformController : public QObject {
    Q_OBJECT
public:
    static constexpr double maximumZoom = 50;

    explicit WaveformController(QObject* parent = nullptr) : QObject(parent) {}

    double zoom() const { return zoom_; }
    double scroll() const { return scroll_; }
    double viewWidth() const { return viewWidth_; }
    void setViewWidth(double width) { viewWidth_ = width; }
    // The zoom never goes below 1 (the whole cue) nor above 50.
    double minimumZoom() const { return 1; }

    // Live pinch or scroll values would be committed here; there are none yet.
    void endViewportGesture() {}
    // Clamped; keeps the focal fraction of the content under the anchor.
    void setZoom(double zoom, double focalFraction, double anchorX);
    void fit();

signals:
    void zoomChanged();

private:
    double zoom_ = 1;
    double scroll_ = 0;
    double viewWidth_ = 0;
};

// The hint tracker, as the shell makes it: no hint, no regions, no placements, order 0.
class HelplineController : public QObject {
    Q_OBJECT
public:
    explicit HelplineController(QObject* parent = nullptr) : QObject(parent) {}
    int orderCounter() const { return orderCounter_; }

private:
    int orderCounter_ = 0;
};

} // namespace brevant
