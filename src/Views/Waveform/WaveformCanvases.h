#pragma once

#include <QColor>
#include <QPainterPath>
#include <optional>
#include <vector>

#include "Audio/Analysis/WaveformLoader.h"

class QPainter;

namespace brevant {

// A peak series drawn as one outline mirrored about the middle, one half-height per whole
// content column, plain or coloured along its length by three frequency bands. The columns are
// computed as data first, so tiles and tests see exactly what is filled.
struct WaveformSliceCanvas {
    const Peaks* peaks = nullptr;
    double firstColumn = 0; // content column at the canvas's left edge
    double contentWidth = 0; // whole timeline in points
    double originColumn = 0; // content column of the first peak
    std::optional<double> spanColumns;
    const Bands* bands = nullptr;
    bool spectral = false;
    double heightScale = 1;

    struct Stop {
        double location = 0;
        QColor colour;
        bool operator==(const Stop&) const = default;
    };
    struct Columns {
        bool empty = true;
        int c0 = 0;
        int c1 = 0;
        double middle = 0;
        std::vector<double> halfHeights; // one per canvas column
        std::vector<Stop> stops; // only with band colouring
        bool banded = false;
    };

    Columns columns(double width, double height) const;
    static QPainterPath path(const Columns& columns);
    // Fills the outline into a canvas at the painter's origin.
    void paint(QPainter& painter, double width, double height) const;
};

// The beat-grid lines of a visible range. Lines closer than two device pixels to one already
// drawn are left out (bar lines first), so a dense grid costs what its pixels show; which lines
// stay depends only on their place on the grid, so tiles agree with a full draw.
struct BeatgridCanvas {
    struct Grid {
        double bpm = 0;
        double anchorSeconds = 0;
        double barsPerLine = 0;
        int beatsPerBar = 4;
        double lineSpacing() const;
        double barLength() const;
        // The line at or before `t`.
        long long firstLineIndex(double t) const;
    };
    struct Line {
        double x = 0;
        bool bar = false;
        bool operator==(const Line&) const = default;
    };

    Grid grid;
    double duration = 0;
    double visibleStart = 0;
    double visibleEnd = 0;
    double devicePixelRatio = 1;

    // Every line of the range as the plain rule gives it.
    std::vector<Line> allLines(double width) const;
    // The lines that are drawn.
    std::vector<Line> lines(double width) const;
    void paint(QPainter& painter, double width, double height) const;
};

// What a tile holds: the outline (inset from the top and bottom) and the beat grid of content x
// `firstX` ... `firstX` + `width`, drawn in content coordinates. One column more on each side
// keeps the outline's slopes and the grid's line edges equal to one full-width draw.
struct WaveformContent {
    const Peaks* peaks = nullptr;
    const Bands* bands = nullptr;
    bool spectral = false;
    double heightScale = 1;
    std::optional<BeatgridCanvas::Grid> grid;
    double duration = 0;
    double inset = 10;

    void draw(QPainter& painter, double firstX, double width, double height, double contentWidth) const;
};

} // namespace brevant
