#pragma once

#include <QPainterPath>
#include <QRgb>
#include <functional>
#include <string>

#include "Audio/Analysis/WaveformLoader.h"
#include "Views/LaneEditor/LaneStack.h"

class QPainter;

namespace brevant {

class WaveformController;

// Draws the rows of the lane stack into a tile: background, the lane's region as a tinted box,
// beat lines, the waveform (plain or by spectral bands), trim shade and fade ramps. Live lane
// geometry and fades are read from the timeline state, so a dragged lane draws where it is now.
class LaneStackRenderer {
public:
    // Peaks and bands of a file reduced to about `columns` values; none while not analysed.
    using PeakLookup = std::function<const Peaks*(const std::string& path, double columns)>;
    using BandLookup = std::function<const Bands*(const std::string& path, double columns)>;

    // Replaces the description; answers what of the drawing it changes.
    LaneStackChange update(LaneStackSpec spec);
    const LaneStackSpec& spec() const { return spec_; }
    void setController(const WaveformController* controller) { controller_ = controller; }
    void setLookups(PeakLookup peaks, BandLookup bands);

    // Draws the rows meeting the painter's clip (all without one) for the tile whose left edge is
    // content x `column`, `width` points wide, at `contentWidth`; the painter is in tile coordinates.
    void drawStack(QPainter& painter, double column, double width, double contentWidth, double devicePixelRatio) const;

    // The region outline: corners rounded only at an end that lies inside the tile.
    static QPainterPath regionOutline(double x1, double x2, double rowWidth, double top, double height);
    // One column of spectral colour: each band against the loudest, lifted by a quarter.
    static QRgb bandColour(const BandTriple& band);

private:
    void drawRow(QPainter& painter, const LaneStackRow& row, const QRectF& r, double cw, double ratio) const;
    void drawEnvelope(QPainter& painter, const Lane& lane, const LaneStackRow& row, const QRectF& r, double cw) const;
    static void fadeRamp(QPainter& painter, QPointF a, QPointF b);

    LaneStackSpec spec_{};
    const WaveformController* controller_ = nullptr;
    PeakLookup peaks_;
    BandLookup bands_;
    mutable double tileColumn_ = 0;
};

} // namespace brevant
