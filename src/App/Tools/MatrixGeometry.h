#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace brevant {

// Where everything of the routing grid sits, in points from the grid's top-left corner. One
// function serves painting and hit testing, so what is drawn is what is clicked.
struct MatrixGeometry {
    static constexpr double padding = 12;
    static constexpr double rowHeight = 28;
    static constexpr double labelWidth = 168;
    static constexpr double widthColumn = 68;
    static constexpr double widthGap = 8;
    static constexpr double mainColumn = 44;
    static constexpr double cellWidth = 28;
    static constexpr double widthButton = 34;
    static constexpr double channelsLeft = labelWidth + widthColumn + widthGap + mainColumn; // 288

    struct RowBand {
        double top = 0;
        double lineHeight = 0; // the rule below the row: 0, 1 or 2
    };

    // `rows` routing rows (main, lanes, playlist), then the LTC row when `ltc`.
    MatrixGeometry(std::int64_t rows, std::int64_t channels, bool ltc);

    std::int64_t rowCount() const { return std::int64_t(bands_.size()); }
    std::int64_t channels() const { return channels_; }
    bool hasLtcRow() const { return ltc_; }
    // Row index `rowCount() - 1` is the LTC row when there is one.
    const RowBand& band(std::int64_t row) const { return bands_[std::size_t(row)]; }
    double blockWidth() const { return channelsLeft + double(channels_) * cellWidth; }
    double blockHeight() const { return height_; }
    // The widget's size: the block and its padding.
    double totalWidth() const { return blockWidth() + 2 * padding; }
    double totalHeight() const { return blockHeight() + 2 * padding; }
    // Left edge of channel column `c`, in block coordinates.
    static double channelLeft(std::int64_t c) { return channelsLeft + double(c) * cellWidth; }

    enum class Part { none, monoButton, stereoButton, mainCell, channel };
    struct Hit {
        Part part = Part::none;
        std::int64_t row = -1; // index into the rows, the LTC row last
        std::int64_t channel = -1; // for Part::channel
        bool operator==(const Hit&) const = default;
    };
    // What lies under a point given in widget coordinates (padding included).
    Hit hit(double x, double y) const;
    // The rectangle of a hit part in widget coordinates: x, y, width, height.
    struct Rect {
        double x = 0, y = 0, w = 0, h = 0;
    };
    Rect rectOf(const Hit& hit) const;

private:
    std::vector<RowBand> bands_;
    std::int64_t channels_ = 2;
    bool ltc_ = false;
    double height_ = 0;
};

} // namespace brevant
