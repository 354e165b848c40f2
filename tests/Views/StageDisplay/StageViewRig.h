#pragma once

#include <QImage>
#include <QPainter>
#include <memory>

#include "App/StageDisplay/StageRig.h"
#include "Views/KitTestSupport.h"
#include "Views/StageDisplay/StageDisplayView.h"

namespace brevant::testing {

// The stage rig with a display view reading the engine's hand-driven clock.
struct StageViewRig : StageRig {
    std::unique_ptr<StageDisplayView> makeView(bool preview = false)
    {
        return std::make_unique<StageDisplayView>(state(), engine(), timecode, stage, preview,
                                                  [this] { return now(); });
    }
    StageDisplayView::Clock clock()
    {
        return [this] { return now(); };
    }
};

// The view painted into an image of `size` at the frame date `date`.
inline QImage renderView(StageDisplayView& view, const QSize& size, double date)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    view.paintFrame(painter, QSizeF(size), date);
    painter.end();
    return image;
}

// The bounding box of pixels brighter than `level` in `area`.
inline QRect litBounds(const QImage& image, const QRect& area, int level = 40)
{
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) > level)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Pixels near `colour` in `area`.
inline int pixelsNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 40)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

} // namespace brevant::testing
