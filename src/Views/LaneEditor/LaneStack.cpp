/*
 * Decides, without painting, what a new description of the lane stack changes and how its rows are
 * laid out. Classification works in layers: a difference in the fields shared by the rows means a
 * full redraw, and otherwise rows are compared one by one. Full equality also looks at the
 * placement fields. Layout and height scale depend on their arguments alone, so no state is kept
 * here.
 */
#include "Views/LaneEditor/LaneStack.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

bool sameGrid(const std::optional<BeatgridCanvas::Grid>& a, const std::optional<BeatgridCanvas::Grid>& b)
{
    // Past this test both grids are set or both are empty, which makes the dereferences below safe
    // to reach.
    if (a.has_value() != b.has_value())
        return false;
    return !a
           || (a->bpm == b->bpm && a->anchorSeconds == b->anchorSeconds && a->barsPerLine == b->barsPerLine
               && a->beatsPerBar == b->beatsPerBar);
}

// The fields that change pixels of every row.
bool sameFrame(const LaneStackSpec& a, const LaneStackSpec& b)
{
    return a.rowHeight == b.rowHeight && a.rowSpacing == b.rowSpacing && a.viewWidth == b.viewWidth
           && a.duration == b.duration && a.trackID == b.trackID && sameGrid(a.beatGrid, b.beatGrid)
           && a.spectral == b.spectral;
}

} // namespace

bool LaneStackSpec::operator==(const LaneStackSpec& other) const
{
    return sameFrame(*this, other) && rows == other.rows && animating == other.animating && scrollX == other.scrollX
           && contentWidth == other.contentWidth && marquee == other.marquee;
}

LaneStackChange LaneStackChange::classify(const LaneStackSpec& old, const LaneStackSpec& next)
{
    // Row indices can be compared only while the counts match, so an added or removed lane redraws
    // everything. A change of scroll, content width, marquee or `animating` alone ends as
    // `nothing`.
    if (!sameFrame(old, next) || old.rows.size() != next.rows.size())
        return {Kind::all, {}};
    LaneStackChange change{Kind::rows, {}};
    for (std::size_t i = 0; i < next.rows.size(); ++i) {
        if (!(old.rows[i] == next.rows[i]))
            change.rows.push_back(i);
    }
    if (change.rows.empty())
        return {};
    return change;
}

LaneBodyLayout LaneBodyLayout::compute(std::size_t lanes, bool editable, double width, double height, bool bottomMargin)
{
    LaneBodyLayout out;
    const double n = static_cast<double>(lanes);
    out.viewWidth = std::max(width - headerWidth, 1.0);
    out.availableHeight = height - margin - (bottomMargin ? margin : 0);
    const double minimum = editable ? 42 : 12;
    const double gaps = std::max(n - 1, 0.0) * rowSpacing;
    // Four editable lanes in a height of 300 with both margins: 276 available, 3 of gaps, rows of
    // 68.25. Ten lanes would get 26.7, so the minimum of 42 applies, the stack is 429 high and 153
    // overflow.
    out.rowHeight = std::max(minimum, (out.availableHeight - gaps) / std::max(n, 1.0));
    out.stackHeight = out.rowHeight * n + gaps;
    out.overflow = std::max(out.stackHeight - out.availableHeight, 0.0);
    return out;
}

double laneHeightScale(double setting, const Lane& lane, std::optional<float> loudPeak)
{
    constexpr double maxTrackAmplitude = 5.623413251903491; // +15 dB
    if (setting == 0) {
        // A loud peak of 0.3 gives about 3, bringing it to 0.9 of the height. Louder peaks than
        // 0.9 are not shrunk, and very quiet ones stop at 16.
        if (lane.url && loudPeak && *loudPeak > 0)
            return std::clamp(0.9 / static_cast<double>(*loudPeak), 1.0, 16.0);
        return 1;
    }
    if (setting == -1)
        return std::clamp(lane.volume, 0.0, maxTrackAmplitude);
    return setting;
}

} // namespace brevant
