#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <memory>
#include <vector>

namespace brevant {

// Draws a thick polyline whose x never falls (the automation curve), its halo and the shade above
// it straight into the pixels of an image, one device column at a time. Each column's coverage is
// the exact area of the round-capped, round-joined strokes in it, so dense curves cost what their
// width costs and a run of columns drawn again gives the very pixels drawn the first time.
class CurveRaster {
public:
    struct Style {
        double haloWidth = 0;   // device pixels
        double lineWidth = 0;   // device pixels
        double shadeTop = 0;    // device y of the shade's top line
        QColor shade, halo, line;
    };

    // `points` in device pixels of `image` (ARGB32 premultiplied), x not falling.
    CurveRaster(std::vector<QPointF> points, Style style);

    // Blends shade, halo and line, in that order, over the columns [first, last) of the image.
    void draw(QImage& image, int first, int last) const;

    // Blends a premultiplied picture over the image with its corner at a device pixel, in the
    // columns [first, last) only, as QPainter blends it.
    static void blend(QImage& image, const QImage& picture, const QPoint& at, int first, int last);

private:
    struct Coverage;
    struct Edges;
    void stroke(double radius, int pen, int column, int rowCount, Coverage& out) const;

    std::vector<QPointF> points_;
    Style style_;
    std::shared_ptr<const Edges> edges_;
};

} // namespace brevant
