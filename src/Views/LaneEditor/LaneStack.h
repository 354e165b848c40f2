#pragma once

#include <QColor>
#include <optional>
#include <set>
#include <vector>

#include "Models/Cue/Lane.h"
#include "Models/Common/Uuid.h"
#include "Views/Waveform/WaveformCanvases.h"

namespace brevant {

struct Track;

// The marked time range (ends in either order) and the lanes it marks.
struct LaneStackMarquee {
    double start = 0;
    double end = 0;
    std::set<Uuid> laneIDs;
    bool operator==(const LaneStackMarquee&) const = default;
};

// One lane as the stack draws it. `hasPeaks` and `hasBands` are not drawn: a row whose analysis
// becomes ready compares unequal and is drawn again.
struct LaneStackRow {
    Lane lane;
    QColor tint;
    bool audible = true;
    double opacity = 1;
    double heightScale = 1;
    bool hasPeaks = false;
    bool hasBands = false;
    // The lane's file is missing on disk (from the existence cache, never a stat per draw).
    bool fileMissing = false;
    bool operator==(const LaneStackRow&) const = default;
};

// Everything the lane stack draws, as one value rebuilt on every refresh.
struct LaneStackSpec {
    std::vector<LaneStackRow> rows;
    double rowHeight = 0;
    double rowSpacing = 0;
    double viewWidth = 0;
    double duration = 0;
    Uuid trackID = Uuid::random();
    std::optional<BeatgridCanvas::Grid> beatGrid;
    bool spectral = false;
    bool animating = false;
    // Placement only: compared, never drawn.
    double scrollX = 0;
    double contentWidth = 0;
    std::optional<LaneStackMarquee> marquee;

    bool operator==(const LaneStackSpec& other) const;
    double rowTop(std::size_t index) const { return (rowHeight + rowSpacing) * static_cast<double>(index); }
};

// What a new description changes in the drawing: nothing, everything, or only these rows
// (ascending, never empty).
struct LaneStackChange {
    enum class Kind { nothing, all, rows };
    Kind kind = Kind::nothing;
    std::vector<std::size_t> rows;
    bool operator==(const LaneStackChange&) const = default;

    static LaneStackChange classify(const LaneStackSpec& old, const LaneStackSpec& next);
};

// The body of the lane editor: which rows fit and how tall they are.
struct LaneBodyLayout {
    static constexpr double headerWidth = 168;
    static constexpr double margin = 12;
    static constexpr double rowSpacing = 1;

    double viewWidth = 1;
    double availableHeight = 0;
    double rowHeight = 0;
    double stackHeight = 0;
    double overflow = 0;
    bool operator==(const LaneBodyLayout&) const = default;

    static LaneBodyLayout compute(std::size_t lanes, bool editable, double width, double height, bool bottomMargin);
};

// The vertical scale of one lane's waveform for the vertical-scale setting: automatic (0) fits the
// lane's loud peak, level (-1) follows its gain, any other value is used as it is.
double laneHeightScale(double setting, const Lane& lane, std::optional<float> loudPeak);

} // namespace brevant
