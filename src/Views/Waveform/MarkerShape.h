#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <variant>
#include <vector>

class QPainter;

namespace brevant {

// A vertical bar with a corner flag, a wedge or no flag: the handles and the beat anchor drawn
// over a waveform. Geometry only; the caller picks colour, stroke and fill.
struct MarkerShape {
    // A right-angled flag beside the bar at its top or bottom end. The bar lies on the flag's
    // side of `x`.
    struct Corner {
        bool pointsRight = true;
        bool atTop = true;
        double size = 12;
        bool operator==(const Corner&) const = default;
    };
    // A flag hanging from the top line, reaching `left` and `right` beside `x`; the bar is centred.
    struct Wedge {
        double left = 6;
        double right = 6;
        double height = 10;
        bool operator==(const Wedge&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    using Flag = std::variant<Corner, Wedge, None>;

    double x = 0;
    double lineWidth = 1;
    double top = 0;
    double bottom = 0;
    Flag flag = None{};

    // The closed outline's corners in order.
    std::vector<QPointF> outline() const;
    // The outline as a closed path; the rectangle is not used (the shape carries its own x).
    QPainterPath path(const QRectF& rect = {}) const;

    bool operator==(const MarkerShape&) const = default;
};

// A horizontal band between two heights across a rectangle: clips the fade ramps to the waveform.
struct WaveformBand {
    double top = 0;
    double bottom = 0;

    // Spans `rect` across and top ... bottom down; a bottom above the top gives zero height.
    QRectF rect(const QRectF& rect) const;
    QPainterPath path(const QRectF& rect) const;

    bool operator==(const WaveformBand&) const = default;
};

// A 2-DIP dark halo stroke (butt caps, round joins), then the fill in `colour` on top, both
// antialiased: keeps small markers readable on any background.
void haloFill(QPainter& painter, const QPainterPath& path, const QColor& colour);

// The area of that halo stroke, to fill in the halo's colour.
QPainterPath haloOutline(const QPainterPath& path);

} // namespace brevant
