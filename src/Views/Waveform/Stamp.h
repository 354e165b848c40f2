#pragma once

#include <QImage>
#include <QPoint>
#include <span>
#include <vector>

namespace brevant {

// One premultiplied picture blended at many whole device pixels in turn, as QPainter would draw
// each copy over the last (the automation nodes: thousands, each mostly under the next).
class Stamp {
public:
    explicit Stamp(const QImage& picture);

    // Blends a copy at each corner, in order, into the columns [first, last) of an ARGB32
    // premultiplied image. Pixels the next copy covers with opaque ones are skipped: they would
    // be overwritten.
    void blend(QImage& image, std::span<const QPoint> corners, int first, int last) const;

private:
    // A copy under the next goes in groups of four on the image's own grid, up to this many
    // columns past the copy, where clear pixels leave the image as it is.
    static constexpr int pad = 3;

    quint32 at(int x, int y) const { return padded_[static_cast<std::size_t>(y * paddedWidth_ + x + pad)]; }
    const quint32* groupsOf(int phase, int dx, int dy) const;

    int width_ = 0, height_ = 0, paddedWidth_ = 0, groupsPerRow_ = 0;
    std::vector<quint32> padded_;
    // For a copy the next one overlaps, the groups of each row it blends, by its column within
    // its group and where the next copy lies; made when first needed, as a dense curve's nodes
    // lie at a few offsets from each other. Not shared between threads.
    mutable std::vector<int> table_;
    mutable std::vector<quint32> masks_;
};

} // namespace brevant
