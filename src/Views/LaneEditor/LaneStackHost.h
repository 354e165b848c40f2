#pragma once

#include <QPainterPath>
#include <QSizeF>
#include <optional>
#include <vector>

#include "Views/LaneEditor/LaneStackRenderer.h"
#include "Views/Waveform/TileCache.h"

class QPainter;

namespace brevant {

class WaveformController;

// The lane stack's tiles: one pool of pixmaps (each a slice of every row) kept in a TileCache,
// moved on scroll, stretched over the overview during a live zoom, redrawn whole, or by one
// row's band, only when a new description says so. The marked lanes are outlined over them.
class LaneStackHost {
public:
    struct MarqueeKey {
        double x1 = 0;
        double x2 = 0;
        std::vector<std::size_t> rows;
        double rowHeight = 0;
        double rowSpacing = 0;
        QSizeF size;
        bool operator==(const MarqueeKey&) const = default;
    };

    LaneStackHost();

    LaneStackRenderer& renderer() { return renderer_; }
    const LaneStackRenderer& renderer() const { return renderer_; }
    const LaneStackSpec& spec() const { return renderer_.spec(); }
    void setController(const WaveformController* controller);

    // A new description: redraws what it changed; then a placement pass at `scroll`.
    LaneStackChange configure(LaneStackSpec spec, double scroll);
    // The pixel ratio of the screen shown on; a change redraws every tile (true).
    bool setDevicePixelRatio(double ratio);
    // One placement pass: tiles move (or stretch during a live zoom), the dragged row redraws.
    void place(double scroll);
    // Tiles, then the marquee outline, with the stack's top-left at the painter's origin.
    void paint(QPainter& painter) const;

    const TileCache& tiles() const { return tiles_; }
    double stackHeight() const;
    const QPainterPath& marqueePath() const { return marqueePath_; }
    int marqueeBuilds() const { return marqueeBuilds_; }

private:
    void layoutTiles();
    void invalidateRow(std::size_t index);
    void invalidateDraggedRow();
    void updateMarquee(double scroll, double contentWidth);

    LaneStackRenderer renderer_;
    TileCache tiles_;
    const WaveformController* controller_ = nullptr;
    double ratio_ = 1;
    double scroll_ = 0;
    std::optional<MarqueeKey> lastMarquee_;
    QPainterPath marqueePath_;
    int marqueeBuilds_ = 0;
};

} // namespace brevant
