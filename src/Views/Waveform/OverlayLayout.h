#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <vector>

#include "Models/Common/Uuid.h"
#include "Views/Waveform/MarkerShape.h"

namespace brevant {

struct Track;

// What a pointer can take on the overlay, and whose hint it shows.
enum class OverlayHandle { fadeIn, fadeOut, inPoint, outPoint };

struct OverlayItem {
    enum class Kind { handle, node, anchor };
    Kind kind = Kind::handle;
    OverlayHandle handle = OverlayHandle::fadeIn;
    Uuid node; // the automation point, for a node
    bool operator==(const OverlayItem&) const = default;
};

// One of the four handle bars: its marker, its fade ramp and the target that drags it.
struct HandleBar {
    OverlayHandle kind = OverlayHandle::fadeIn;
    double x = 0;
    MarkerShape marker;
    std::optional<QPointF> ramp; // the ramp runs from here to the grip end of the line
    bool gripAtTop = true;
    std::optional<QRectF> grip;
};

struct NodeLayout {
    Uuid id;
    QPointF centre;
    QRectF hit() const;
};

// A fade flag beside which the anchor's flag must keep clear.
struct FadeFlag {
    double x = 0;
    bool pointsRight = true;
};

struct AnchorLayout {
    double a = 0;
    MarkerShape::Wedge wedge;
    double flagTop = 0;
    bool collides = false;
    double leftPad = 6;
    double rightPad = 6;
    double topPad = 6;
    QRectF hit;
    MarkerShape marker;
};

// Where everything on the overlay lies, in content coordinates (x = 0 is the cue's start,
// x = w its end; y from the overlay's top). Painting and hit testing both read it.
struct OverlayLayout {
    static constexpr double minimumSpan = 0.0001;
    static constexpr double flagSize = 12;
    static constexpr double nodeHit = 25;
    static constexpr double dragTravel = 10;

    double top = 0;
    double bottom = 0;
    double w = 0;
    double scale = 1;
    bool editable = false;
    bool automationOn = false;
    double xStart = 0;
    double xFadeInEnd = 0;
    double xFadeOutStart = 0;
    double xEnd = 0;
    std::vector<QPointF> fadeInWedge; // empty when not drawn
    std::vector<QPointF> fadeOutWedge; // empty when not drawn
    // Bottom to top: the fade handles, then the in-point and out-point (the anchor lies between).
    std::vector<HandleBar> fadeHandles;
    std::vector<HandleBar> trimHandles;
    std::vector<NodeLayout> nodes; // in list order, later ones on top
    std::optional<AnchorLayout> anchor;

    static OverlayLayout make(const Track& track, double top, double bottom, double contentWidth, double scale,
                              bool editable);

    // The topmost item under a content point.
    std::optional<OverlayItem> itemAt(const QPointF& point) const;
    const HandleBar* handle(OverlayHandle kind) const;

    // Time to content x on the device pixel grid (halves away from zero).
    static double snappedX(double time, double duration, double w, double scale);
    // Content x to a cue time, kept in 0 ... duration (not a number gives 0).
    static double timeAt(double x, double w, double duration);
    // 0 dB at the top, -60 dB at the bottom, linear in dB; above 0 dB on the top line.
    static double levelY(double db, double top, double bottom);
    // The level of a height, in -60 ... 0 dB.
    static double levelAt(double y, double top, double bottom);
    static double nodeX(double time, double duration, double w);
    // The automation polyline, flat from the left edge to the first point and from the last
    // point to the right edge. Only the points from `first` to `last` (content x) and one beyond
    // each side are walked, so a long list costs only what is visible. With a `columnScale`
    // (device pixels per DIP) points sharing a pixel column are thinned to those that show.
    static QPainterPath automationLine(const Track& track, double w, double top, double bottom, double first = -1e300,
                                       double last = 1e300, double columnScale = 0);
    static AnchorLayout anchorLayout(double beatOffset, double duration, double w, double top, double bottom,
                                     double scale, const std::vector<FadeFlag>& fadeFlags);
    // The level bubble's centre for a pointer location.
    static QPointF readoutCentre(const QPointF& location, double w, double top, double bottom);
    static QRectF readoutRect(const QPointF& location, const QSizeF& size, double w, double top, double bottom);
};

} // namespace brevant
