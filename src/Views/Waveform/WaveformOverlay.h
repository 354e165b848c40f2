#pragma once

#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "App/AppState/MergeHold.h"
#include "Views/Timeline/GroupDrag.h"
#include "Views/Waveform/OverlayLayout.h"
#include "Views/Waveform/WaveformDisplay.h"

class QMenu;
class QMouseEvent;
class QPainter;

namespace brevant {

class ShowHistory;
class WaveformController;

// The automation curve with its shade and nodes as last drawn, kept as a picture of the view:
// antialiased strokes of a dense curve cost far more than a frame, and most frames (the playhead,
// other edits) leave the curve as it was.
class OverlayCurveCache {
public:
    // Draws the curve and nodes (content coordinates, painter translated by -scroll from an
    // untransformed view), from the picture when they look as last time.
    void paint(QPainter& painter, const QPainterPath& line, double shadeTop, const std::vector<QPointF>& nodes,
               double scroll, double viewWidth);
    // Whole pictures made so far, and pictures changed in place (tests).
    int renders() const { return renders_; }
    int updates() const { return updates_; }

private:
    void render(const QPainterPath& line, double shadeTop, const std::vector<QPointF>& nodes, double scroll,
                double viewWidth, double ratio, int top, int bottom, int width);
    // Draws again only the columns where the curve or its nodes changed, after moving the
    // picture by `shift` device pixels.
    void update(const QPainterPath& line, const std::vector<QPointF>& nodes, double scroll, int shift);

    QImage image_;
    QPainterPath line_;
    std::vector<QPointF> nodes_;
    double shadeTop_ = 0;
    double scroll_ = 0;
    double viewWidth_ = 0;
    double ratio_ = 0;
    int top_ = 0; // in device pixels of the view
    int renders_ = 0;
    int updates_ = 0;
};

// Paints a layout in content coordinates scrolled by `scroll`: the wedges, the automation curve
// and nodes (only the visible run of a `viewWidth` view), the handles, the anchor and the level
// readout when one is given. With a cache the curve is drawn from its picture while unchanged.
void paintOverlay(QPainter& painter, const OverlayLayout& layout, const Track& track, double scroll, double viewWidth,
                  const std::optional<WaveformDisplay::DragReadout>& readout, OverlayCurveCache* cache = nullptr);

// The fades, the in and out points, the volume automation and the beat anchor of the selected
// cue, painted by the waveform display over its waveform and edited by dragging their handles.
// Every step writes the whole cue through its binding while one undo step stays open for the
// drag; a value that did not change is not written.
class WaveformOverlay : public QObject {
public:
    struct Parts {
        ShowHistory& state;
        WaveformController& controller;
        WaveformDisplay& display;
    };

    // Plugs itself into the display's paint, hit-test, hint and menu hooks.
    explicit WaveformOverlay(Parts parts, QObject* parent = nullptr);
    ~WaveformOverlay() override;

    // The layout as it stands now, in content coordinates.
    OverlayLayout layout() const;
    // The item under a point of the display (view coordinates).
    std::optional<OverlayItem> itemAt(const QPointF& point) const;
    std::optional<WaveformHint> hintAt(const QPointF& point) const;
    // The menu of one volume point, built when it opens.
    std::unique_ptr<QMenu> nodeMenu(const Uuid& pointID);
    const std::optional<WaveformDisplay::DragReadout>& automationDrag() const { return automationDrag_; }
    // The level shown while a level is dragged, in the C locale whatever the system's.
    static QString readoutText(double db);
    static const WaveformHint& hint(OverlayItem::Kind kind, OverlayHandle handle);
    static QString anchorToolTip();

    void paint(QPainter& painter, const WaveformDisplay::OverlayFrame& frame);

private:
    struct Geometry {
        double top = 0;
        double bottom = 0;
        double w = 0;
        double scale = 1;
        bool editable = false;
        bool operator==(const Geometry&) const = default;
    };

    const Track* track() const;
    Geometry geometry() const;
    const OverlayLayout& cached(const Geometry& g) const;
    double scroll() const;
    QPointF content(const QPointF& view) const { return {view.x() + scroll(), view.y()}; }
    bool hitTest(const QPointF& point) const;
    void mouse(QMouseEvent* event);
    bool contextMenu(const QPointF& point, const QPoint& global);
    void step(const QPointF& at);
    void stepHandle(OverlayHandle kind, const QPointF& at);
    void stepNode(const Uuid& id, const QPointF& at);
    void stepAnchor(const QPointF& at);
    void deletePoint(const Uuid& id);
    void endDrag();

    ShowHistory& state_;
    WaveformController& controller_;
    QPointer<WaveformDisplay> display_;
    bool childOfDisplay_ = false;
    std::optional<WaveformDisplay::OverlayFrame> lastFrame_;
    OverlayCurveCache curveCache_;
    mutable std::optional<OverlayLayout> layout_;
    mutable std::optional<Uuid> layoutTrack_;
    mutable Geometry layoutGeometry_;

    // The press and the drag it became.
    std::optional<OverlayItem> pressed_;
    QPointF pressView_;
    QPointF pressContent_;
    bool pressCtrl_ = false;
    bool dragging_ = false;
    std::unique_ptr<MergeHold> hold_;
    std::optional<WaveformDisplay::DragReadout> automationDrag_;
    std::optional<GroupDrag> groupDrag_;
    std::optional<double> anchorDragOrigin_;
};

} // namespace brevant
