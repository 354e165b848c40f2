/*
 * Paints a wide, scrolling drawing from a pool of pixmaps, so that a scroll step mostly moves
 * slices already drawn. setGeometry fixes slice width and pool size, the invalidate calls mark
 * what is out of date, place hands slices to tiles and draws them through the callback, and paint
 * only blits. Each frame needs place before paint, because paint skips tiles that are still dirty.
 * Tile index k covers content x from k * span_ to (k + 1) * span_, measured at tileContentWidth_,
 * the width of the last committed zoom.
 */
#include "Views/Waveform/TileCache.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace brevant {

TileCache::TileCache(Draw draw) : draw_(std::move(draw))
{}

int TileCache::tileWidthFor(double height)
{
    // A height of 400 gives 384; a height of 100 gives 1536, which the clamp cuts to 512. Heights
    // below 1 count as 1, so zero does not divide.
    const double w = std::round(153600.0 / std::max(height, 1.0) / 32.0) * 32.0;
    return static_cast<int>(std::clamp(w, 128.0, 512.0));
}

int TileCache::poolSizeFor(double viewWidth, int span)
{
    // place rounds its first index down, which can shift the pool left by almost one span. The two
    // extra tiles keep the right edge covered at scale 1: a view of 1000 with span 256 needs 4 + 2
    // = 6.
    return std::max(static_cast<int>(std::ceil(viewWidth / span)) + 2, 1);
}

void TileCache::setGeometry(double viewWidth, double height, double devicePixelRatio)
{
    const double ratio = std::max(devicePixelRatio, 1.0);
    const int span = tileWidthFor(height);
    // Compared before the members are overwritten below.
    const bool resized = height != height_ || ratio != ratio_;
    // The same index means another stretch of content under a new span, so each tile must be
    // assigned again.
    if (span != span_) {
        span_ = span;
        for (auto& tile : tiles_)
            tile.index.reset();
    }
    // The overview is drawn at the view's width, so a width change alone outdates it but not the
    // tiles.
    if (viewWidth != viewWidth_ || resized)
        overviewStale_ = true;
    viewWidth_ = viewWidth;
    height_ = height;
    ratio_ = ratio;
    tiles_.resize(static_cast<std::size_t>(poolSizeFor(viewWidth, span_)));
    if (resized) {
        for (auto& tile : tiles_)
            tile.dirty = true;
    }
}

void TileCache::invalidate()
{
    for (auto& tile : tiles_)
        tile.dirty = true;
    overviewStale_ = true;
}

void TileCache::invalidateBand(double y, double height)
{
    // Written as a negation so that NaN is rejected too.
    if (!(height > 0))
        return;
    for (auto& tile : tiles_) {
        // A dirty tile is redrawn whole, so it needs no band list.
        if (!tile.dirty)
            tile.bands.emplace_back(y, height);
    }
    overviewStale_ = true;
}

std::vector<std::optional<long long>> TileCache::indices() const
{
    std::vector<std::optional<long long>> out;
    for (const auto& tile : tiles_)
        out.push_back(tile.index);
    return out;
}

double TileCache::snapped(double x) const
{
    // Rounds to whole device pixels: at ratio 2, 10.3 becomes 10.5.
    return std::round(x * ratio_) / ratio_;
}

void TileCache::place(double scroll, double contentWidth, bool zoomLive)
{
    scroll_ = scroll;
    contentWidth_ = contentWidth;
    if (!zoomLive && contentWidth != tileContentWidth_) {
        tileContentWidth_ = contentWidth;
        for (auto& tile : tiles_)
            tile.index.reset();
    }
    // After a commit both widths are equal and this is exactly 1, which paint tests for.
    scale_ = tileContentWidth_ > 0 ? contentWidth / tileContentWidth_ : 1;
    const auto n = static_cast<long long>(tiles_.size());
    const double centre = (scroll + viewWidth_ / 2) / std::max(scale_, 0.0001);
    // With scroll 1000, view 1000, span 256 and 6 tiles, the centre is 1500 and first is 2, so the
    // pool covers 512 to 2048. Near the cue's start first can be negative.
    const auto first = static_cast<long long>(std::floor((centre - span_ * static_cast<double>(n) / 2) / span_));
    const auto wanted = [&](const std::optional<long long>& index) {
        return index && *index >= first && *index < first + n;
    };
    std::vector<Tile*> spare;
    for (auto& tile : tiles_) {
        if (!wanted(tile.index))
            spare.push_back(&tile);
    }
    for (long long index = first; index < first + n && !spare.empty(); ++index) {
        const bool held = std::any_of(tiles_.begin(), tiles_.end(), [&](const Tile& t) { return t.index == index; });
        if (held)
            continue;
        Tile* tile = spare.back();
        spare.pop_back();
        tile->index = index;
        tile->dirty = true;
    }
    for (auto& tile : tiles_) {
        if (tile.index && tile.dirty)
            drawTile(tile);
        else if (tile.index && !tile.bands.empty())
            drawBands(tile);
    }
    const double overviewScale = viewWidth_ > 0 ? contentWidth / viewWidth_ : 1;
    // Drawn outside a live zoom too, so it is ready when a gesture begins.
    if (overviewScale > 1.0001 && overviewStale_)
        drawOverview();
    overviewShown_ = zoomLive && overviewScale > 1.0001;
}

void TileCache::drawTile(Tile& tile)
{
    const QSize pixels(static_cast<int>(std::ceil(span_ * ratio_)), static_cast<int>(std::ceil(height_ * ratio_)));
    // With no height the tile stays dirty, and paint leaves it out.
    if (pixels.isEmpty())
        return;
    if (tile.pixmap.size() != pixels)
        tile.pixmap = QPixmap(pixels);
    tile.pixmap.setDevicePixelRatio(ratio_);
    tile.pixmap.fill(Qt::transparent);
    {
        QPainter painter(&tile.pixmap);
        const double x0 = static_cast<double>(span_) * static_cast<double>(*tile.index);
        painter.translate(-x0, 0);
        draw_(painter, x0, span_, height_, tileContentWidth_);
    }
    tile.dirty = false;
    tile.bands.clear();
    ++drawCount_;
}

void TileCache::drawBands(Tile& tile)
{
    // The list is emptied before the early return, so old bands never pile up.
    const auto bands = std::exchange(tile.bands, {});
    if (tile.pixmap.isNull())
        return;
    QPainter painter(&tile.pixmap);
    const double x0 = static_cast<double>(span_) * static_cast<double>(*tile.index);
    painter.translate(-x0, 0);
    for (const auto& [y, h] : bands) {
        const QRectF band(x0, y, span_, h);
        painter.save();
        painter.setClipRect(band);
        // Old pixels are erased first, or translucent parts would build up. The callback draws the
        // whole slice and the clip limits it to the band.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(band, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        draw_(painter, x0, span_, height_, tileContentWidth_);
        painter.restore();
        ++bandDrawCount_;
    }
}

void TileCache::drawOverview()
{
    overviewStale_ = false;
    const QSize pixels(static_cast<int>(std::ceil(std::max(viewWidth_, 1.0) * ratio_)),
                       static_cast<int>(std::ceil(height_ * ratio_)));
    if (pixels.isEmpty())
        return;
    if (overview_.size() != pixels)
        overview_ = QPixmap(pixels);
    overview_.setDevicePixelRatio(ratio_);
    overview_.fill(Qt::transparent);
    QPainter painter(&overview_);
    draw_(painter, 0, std::max(viewWidth_, 1.0), height_, std::max(viewWidth_, 1.0));
    ++overviewDrawCount_;
}

void TileCache::paint(QPainter& painter) const
{
    const double sx = snapped(scroll_);
    if (overviewShown_ && !overview_.isNull()) {
        const double overviewScale = contentWidth_ / std::max(viewWidth_, 1.0);
        // The source rectangle counts the pixmap's own pixels, so size() is not divided by the
        // ratio.
        painter.drawPixmap(QRectF(-sx, 0, std::max(viewWidth_, 1.0) * overviewScale, height_), overview_,
                           QRectF(QPointF(0, 0), QSizeF(overview_.size())));
    }
    for (const auto& tile : tiles_) {
        if (!tile.index || tile.pixmap.isNull() || tile.dirty)
            continue;
        const double x0 = static_cast<double>(span_) * static_cast<double>(*tile.index);
        // At scale 1 the pixmap is placed by its corner, without resampling.
        if (scale_ == 1) {
            const double x = x0 - sx;
            if (x >= viewWidth_ || x + span_ <= 0)
                continue;
            painter.drawPixmap(QPointF(x, 0), tile.pixmap);
        } else {
            const double x = std::round(ratio_ * (scale_ * x0 - sx)) / ratio_;
            const double width = span_ * scale_;
            if (x >= viewWidth_ || x + width <= 0)
                continue;
            painter.drawPixmap(QRectF(x, 0, width, height_), tile.pixmap,
                               QRectF(QPointF(0, 0), QSizeF(tile.pixmap.size())));
        }
    }
}

} // namespace brevant
