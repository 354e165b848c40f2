#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <vector>

namespace brevant {

// Draws a thick polyline whose x never falls (the automation curve), its halo and the shade above
// it straight into the pixels of an image. The outer edges of the round-capped, round-joined
// strokes are found first as lines and arcs; each column then takes the exact area between them,
// so overlapping strokes count once, the cost follows the edges' length and the pixel count, and a
// run of columns drawn again gives the very pixels drawn the first time.
class CurveRaster {
public:
    struct Style {
        double haloWidth = 0; // device pixels
        double lineWidth = 0; // device pixels
        double shadeTop = 0; // device y of the shade's top line
        QColor shade, halo, line;
    };

    // `points` in device pixels of `image` (ARGB32 premultiplied), x not falling.
    CurveRaster(std::vector<QPointF> points, Style style);

    // Paints shade, halo and line, in that order, into the columns [first, last) of the image,
    // which must be clear (transparent) there.
    void draw(QImage& image, int first, int last) const;

private:
    std::vector<QPointF> points_;
    Style style_;
};

} // namespace brevant
