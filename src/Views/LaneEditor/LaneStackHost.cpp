/*
 * Keeps the tiles and the marquee outline in step with the current description, the pixel ratio
 * and the controller's live drag and zoom. A new description goes to the renderer, whose verdict
 * selects the tiles or row bands to invalidate, and a placement pass follows. Placement reads
 * zoom, drags and marked lanes from the controller, so it does nothing until one is set. Painting
 * then uses what these steps prepared: tiles first, the cached outline on top.
 */
#include "Views/LaneEditor/LaneStackHost.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "App/ShowControl/WaveformController.h"
#include "Views/Theme/Theme.h"

namespace brevant {

// The drawing callback holds this object's address, so the host has to stay in place for as long
// as the tiles can call it.
LaneStackHost::LaneStackHost()
    : tiles_([this](QPainter& painter, double firstX, double width, double, double contentWidth) {
          // The renderer draws in tile coordinates.
          painter.translate(firstX, 0);
          renderer_.drawStack(painter, firstX, width, contentWidth, ratio_);
      })
{}

void LaneStackHost::setController(const WaveformController* controller)
{
    controller_ = controller;
    renderer_.setController(controller);
}

double LaneStackHost::stackHeight() const
{
    const LaneStackSpec& s = spec();
    const double n = static_cast<double>(s.rows.size());
    // An empty stack still reports a height of 1, so the tiles are never given a zero height.
    return std::max(s.rowHeight * n + std::max(n - 1, 0.0) * s.rowSpacing, 1.0);
}

void LaneStackHost::layoutTiles()
{
    tiles_.setGeometry(spec().viewWidth, stackHeight(), ratio_);
}

LaneStackChange LaneStackHost::configure(LaneStackSpec spec, double scroll)
{
    const LaneStackChange change = renderer_.update(std::move(spec));
    // The argument has been moved from by now; this and the steps below read the new description
    // through the renderer, so the update has to come first.
    layoutTiles();
    if (change.kind == LaneStackChange::Kind::all)
        tiles_.invalidate();
    else if (change.kind == LaneStackChange::Kind::rows)
        for (const std::size_t i : change.rows)
            invalidateRow(i);
    place(scroll);
    return change;
}

bool LaneStackHost::setDevicePixelRatio(double ratio)
{
    // Ratios below 1 count as 1: going from 1 to 0.75 is no change and returns false.
    ratio = std::max(ratio, 1.0);
    if (ratio == ratio_)
        return false;
    ratio_ = ratio;
    layoutTiles();
    tiles_.invalidate();
    return true;
}

void LaneStackHost::invalidateRow(std::size_t index)
{
    tiles_.invalidateBand(spec().rowTop(index), spec().rowHeight);
}

// The renderer draws a dragged lane from the controller's live values. These are not part of the
// description, so `classify` cannot see them change and the row's band is invalidated on each
// placement instead. A geometry drag takes precedence over a fade drag, and a lane that is not in
// the stack is ignored.
void LaneStackHost::invalidateDraggedRow()
{
    if (controller_ == nullptr)
        return;
    std::optional<Uuid> lane;
    if (controller_->liveLaneGeometry)
        lane = controller_->liveLaneGeometry->laneID;
    else if (controller_->liveLaneFade)
        lane = controller_->liveLaneFade->laneID;
    if (!lane)
        return;
    const auto& rows = spec().rows;
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const LaneStackRow& r) { return r.lane.id == *lane; });
    if (it != rows.end())
        invalidateRow(static_cast<std::size_t>(it - rows.begin()));
}

void LaneStackHost::place(double scroll)
{
    if (controller_ == nullptr)
        return;
    scroll_ = scroll;
    const double vw = spec().viewWidth;
    // A live zoom overrides the settled one. The content is never narrower than the view: at a
    // view width of 800, zoom 3 gives 2400 and zoom 0.5 still gives 800.
    const double z = controller_->liveZoom.value_or(controller_->zoom());
    const double contentWidth = std::max(vw, vw * z);
    invalidateDraggedRow();
    tiles_.place(scroll, contentWidth, controller_->liveZoom.has_value());
    updateMarquee(scroll, contentWidth);
}

void LaneStackHost::updateMarquee(double scroll, double contentWidth)
{
    const LaneStackSpec& s = spec();
    const std::set<Uuid> lanes = controller_->markedLanesToDraw();
    const auto range = controller_->marquee(WaveformController::Strip::waveform);
    // The negated comparisons also reject NaN. Forgetting the last key matters as much as clearing
    // the path: otherwise the same range marked again would match it and stay undrawn.
    if (lanes.empty() || !range || !(std::abs(range->second - range->first) > 0.0001) || !(s.duration > 0)
        || !(contentWidth > 0)) {
        marqueePath_ = QPainterPath();
        lastMarquee_.reset();
        return;
    }
    MarqueeKey key;
    for (std::size_t i = 0; i < s.rows.size(); ++i)
        if (lanes.count(s.rows[i].lane.id))
            key.rows.push_back(i);
    // Scroll is rounded to whole device pixels, so at ratio 2 a scroll of 10.3 becomes 10.5. The
    // key holds view coordinates, so a scroll that moves the outline also rebuilds it.
    const double sx = std::round(scroll * ratio_) / ratio_;
    const double lo = std::min(range->first, range->second);
    const double hi = std::max(range->first, range->second);
    key.x1 = contentWidth * lo / s.duration - sx;
    key.x2 = contentWidth * hi / s.duration - sx;
    key.rowHeight = s.rowHeight;
    key.rowSpacing = s.rowSpacing;
    key.size = QSizeF(s.viewWidth, stackHeight());
    if (key == lastMarquee_)
        return;
    QPainterPath path;
    // The half-point inset keeps the one-point stroke inside the row. The minimum width of 1
    // before it stops a very short range from getting a negative width.
    for (const std::size_t r : key.rows)
        path.addRect(
            QRectF(key.x1, s.rowTop(r), std::max(key.x2 - key.x1, 1.0), s.rowHeight).adjusted(0.5, 0.5, -0.5, -0.5));
    marqueePath_ = path;
    lastMarquee_ = std::move(key);
    ++marqueeBuilds_;
}

void LaneStackHost::paint(QPainter& painter) const
{
    tiles_.paint(painter);
    if (!marqueePath_.isEmpty()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Color::marqueeStroke(), 1));
        painter.setBrush(Color::marqueeFill());
        painter.drawPath(marqueePath_);
        painter.restore();
    }
}

} // namespace brevant
