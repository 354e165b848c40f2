/*
 * Lays out a routing grid once, in the constructor, as a list of row bands, and then answers from
 * that list in both directions. hit() turns a point into a part, row and channel, and rectOf()
 * turns such a hit back into its rectangle. The rules between rows belong to no part.
 */
#include "App/Tools/MatrixGeometry.h"

#include <algorithm>
#include <cmath>

namespace brevant {

MatrixGeometry::MatrixGeometry(std::int64_t rows, std::int64_t channels, bool ltc)
    : channels_(std::max<std::int64_t>(channels, 0)), ltc_(ltc)
{
    rows = std::max<std::int64_t>(rows, 0);
    bands_.reserve(std::size_t(rows + (ltc ? 1 : 0)));
    // Each top is the previous one plus 28 and its rule. Three rows with LTC get the tops 28, 58,
    // 88 and 118, and a height of 146.
    double y = rowHeight; // the column header
    for (std::int64_t i = 0; i < rows; ++i) {
        double line = 1;
        if (i == 0 || i == rows - 2)
            line = 2; // after the main row, and after the last lane row before the playlist row
        if (i == rows - 1)
            line = ltc ? 2 : 1; // the LTC row's own separator
        if (i == 0 && rows == 1)
            line = ltc ? 2 : 1;
        bands_.push_back({y, line});
        y += rowHeight + line;
    }
    if (ltc) {
        bands_.push_back({y, 0});
        y += rowHeight;
    }
    height_ = y;
}

MatrixGeometry::Hit MatrixGeometry::hit(double x, double y) const
{
    const double bx = x - padding;
    const double by = y - padding;
    if (bx < 0 || by < rowHeight || bx >= blockWidth() || by >= blockHeight())
        return {};
    // The last band whose top is at or above the point; the rule below a row belongs to no row.
    const auto it = std::upper_bound(bands_.begin(), bands_.end(), by,
                                     [](double value, const RowBand& band) { return value < band.top; });
    if (it == bands_.begin())
        return {};
    const std::int64_t row = std::int64_t(it - bands_.begin()) - 1;
    if (by >= bands_[std::size_t(row)].top + rowHeight)
        return {};
    if (bx >= channelsLeft) {
        // The point is known to lie left of the block's right edge, so the clamp only catches a
        // rounding error in the division.
        const auto c = std::int64_t(std::floor((bx - channelsLeft) / cellWidth));
        return {Part::channel, row, std::min(c, channels_ - 1)};
    }
    // Columns are tested from right to left. The 8 points before the main column match neither
    // test and give no part.
    if (bx >= labelWidth + widthColumn + widthGap)
        return {Part::mainCell, row, -1};
    if (bx >= labelWidth && bx < labelWidth + 2 * widthButton)
        return {bx < labelWidth + widthButton ? Part::monoButton : Part::stereoButton, row, -1};
    return {};
}

MatrixGeometry::Rect MatrixGeometry::rectOf(const Hit& hit) const
{
    // A default Hit has row -1 and gets an empty rectangle.
    if (hit.row < 0 || hit.row >= rowCount())
        return {};
    const double top = padding + bands_[std::size_t(hit.row)].top;
    switch (hit.part) {
    case Part::channel:
        return {padding + channelLeft(hit.channel), top, cellWidth, rowHeight};
    case Part::mainCell:
        return {padding + labelWidth + widthColumn + widthGap, top, mainColumn, rowHeight};
    case Part::monoButton:
        return {padding + labelWidth, top, widthButton, rowHeight};
    case Part::stereoButton:
        return {padding + labelWidth + widthButton, top, widthButton, rowHeight};
    case Part::none:
        break;
    }
    return {};
}

} // namespace brevant
