#pragma once

#include <QPixmap>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace brevant {

// The slow part of a timeline view (outline, grid) kept in a small pool of pixmaps, each a
// fixed-width slice of the content at the device pixel ratio. Scrolling moves tiles; only a tile
// that takes a new slice, a committed zoom or changed inputs draws again. During a live zoom the
// tiles are stretched and an overview of the whole cue at zoom 1 fills what they leave open.
class TileCache {
public:
    // Draws the content from `firstX` over `width` points at `contentWidth`; the painter maps
    // content x (x 0 is the cue's start).
    using Draw =
        std::function<void(QPainter& painter, double firstX, double width, double height, double contentWidth)>;

    static constexpr int defaultSpan = 256;

    explicit TileCache(Draw draw);

    // About 153,600 square points per tile, in multiples of 32, within 128 ... 512.
    static int tileWidthFor(double height);
    static int poolSizeFor(double viewWidth, int span);

    // Size of the view the tiles fill and the pixel ratio they are drawn at.
    void setGeometry(double viewWidth, double height, double devicePixelRatio);
    // Inputs of the drawing changed: every tile and the overview draw again.
    void invalidate();
    // Only the band y ... y + height of every tile draws again, into its pixmap, before the next
    // blit (a row of a stacked drawing changed); the overview draws again when next needed.
    void invalidateBand(double y, double height);
    // One placement pass: the scroll and content width of the frame; `zoomLive` while a zoom
    // gesture stretches the last committed drawing.
    void place(double scroll, double contentWidth, bool zoomLive);
    // Blits tiles (and the overview during a live zoom) with the view's left edge at x 0.
    void paint(QPainter& painter) const;

    int span() const { return span_; }
    std::size_t poolSize() const { return tiles_.size(); }
    std::vector<std::optional<long long>> indices() const;
    double tileContentWidth() const { return tileContentWidth_; }
    double scale() const { return scale_; }
    bool overviewShown() const { return overviewShown_; }
    // Tiles drawn so far (the overview not counted).
    int drawCount() const { return drawCount_; }
    int overviewDrawCount() const { return overviewDrawCount_; }
    // Bands drawn so far.
    int bandDrawCount() const { return bandDrawCount_; }

private:
    struct Tile {
        std::optional<long long> index;
        QPixmap pixmap;
        bool dirty = true;
        std::vector<std::pair<double, double>> bands; // y, height
    };
    double snapped(double x) const;
    void drawTile(Tile& tile);
    void drawBands(Tile& tile);
    void drawOverview();

    Draw draw_;
    std::vector<Tile> tiles_;
    QPixmap overview_;
    bool overviewStale_ = true;
    bool overviewShown_ = false;
    int span_ = defaultSpan;
    double viewWidth_ = 0;
    double height_ = 0;
    double ratio_ = 1;
    double tileContentWidth_ = 0;
    double contentWidth_ = 0;
    double scroll_ = 0;
    double scale_ = 1;
    int drawCount_ = 0;
    int overviewDrawCount_ = 0;
    int bandDrawCount_ = 0;
};

} // namespace brevant
