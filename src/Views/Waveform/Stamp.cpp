#include "Views/Waveform/Stamp.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "Views/Waveform/PixelBlend.h"

namespace brevant {

Stamp::Stamp(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    width_ = image.width();
    height_ = image.height();
    paddedWidth_ = width_ + 2 * pad;
    groupsPerRow_ = (width_ + pad + 3) / 4;
    padded_.assign(static_cast<std::size_t>(paddedWidth_ * height_), 0);
    for (int y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        std::copy(row, row + width_, padded_.begin() + y * paddedWidth_ + pad);
    }
    // One key for each offset of a next copy that overlaps, by four columns within a group.
    if (groupsPerRow_ <= 32)
        table_.assign(static_cast<std::size_t>(4 * (2 * width_ - 1) * (2 * height_ - 1)), -1);
}

// For a copy whose left column lies `phase` columns into its group, with the next copy (dx, dy)
// from it: for each row, a bit for each group holding a pixel that shows and that the next copy
// does not hide under an opaque one. A group blends the hidden pixels it holds all the same:
// they are overwritten.
const quint32* Stamp::groupsOf(int phase, int dx, int dy) const
{
    const int key = 4 * ((dy + height_ - 1) * (2 * width_ - 1) + dx + width_ - 1) + phase;
    int& slot = table_[static_cast<std::size_t>(key)];
    if (slot < 0) {
        slot = static_cast<int>(masks_.size());
        for (int y = 0; y < height_; ++y) {
            quint32 mask = 0;
            for (int x = 0; x < width_; ++x) {
                const bool hidden = y - dy >= 0 && y - dy < height_ && x - dx >= 0 && x - dx < width_
                                    && qAlpha(at(x - dx, y - dy)) == 255;
                if (qAlpha(at(x, y)) != 0 && !hidden)
                    mask |= 1u << ((x + phase) / 4);
            }
            masks_.push_back(mask);
        }
    }
    return masks_.data() + slot;
}

void Stamp::blend(QImage& image, std::span<const QPoint> corners, int first, int last) const
{
    first = std::max(first, 0);
    last = std::min(last, image.width());
    if (first >= last || width_ == 0 || height_ == 0)
        return;
    // Whole groups only within [first, last): pixels outside it are not this call's to touch.
    const int groupsFrom = (first + 3) & ~3;
    const int groupsTo = last & ~3;
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const QPoint& corner = corners[i];
        const int top = std::max(corner.y(), 0);
        const int bottom = std::min(corner.y() + height_, image.height());
        const int left = std::max(first, corner.x());
        const int right = std::min(last, corner.x() + width_);
        const QPoint offset = i + 1 < corners.size() ? corners[i + 1] - corner : QPoint(width_, height_);
        if (table_.empty() || std::abs(offset.x()) >= width_ || std::abs(offset.y()) >= height_) {
            // Nothing of this copy lies under the next: every pixel goes in.
            for (int y = top; y < bottom; ++y) {
                const quint32* source = padded_.data() + (y - corner.y()) * paddedWidth_ + pad - corner.x();
                pixel::overRun(source, reinterpret_cast<quint32*>(bits + y * stride), left, right);
            }
            continue;
        }
        const int phase = corner.x() & 3;
        const int base = corner.x() - phase;
        const quint32* rowGroups = groupsOf(phase, offset.x(), offset.y());
        const bool whole = base >= groupsFrom && base + 4 * groupsPerRow_ <= groupsTo;
        for (int y = top; y < bottom; ++y) {
            // Indexed by image column.
            const quint32* source = padded_.data() + (y - corner.y()) * paddedWidth_ + pad - corner.x();
            auto* row = reinterpret_cast<quint32*>(bits + y * stride);
            for (quint32 mask = rowGroups[y - corner.y()]; mask != 0; mask &= mask - 1) {
                const int x = base + 4 * std::countr_zero(mask);
                if (whole)
                    pixel::overFour(source + x, row + x);
                else
                    pixel::overRun(source, row, std::max(x, first), std::min(x + 4, last));
            }
        }
    }
}

} // namespace brevant
