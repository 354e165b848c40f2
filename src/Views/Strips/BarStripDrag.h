#pragma once

#include <optional>

#include "App/ShowControl/WaveformController.h"
#include "Models/Common/Uuid.h"

namespace brevant {

struct Track;

// What a press on a bar grabbed: the whole bar, or one of its edges.
enum class BarDragMode { move, resizeStart, resizeEnd };

// The drag of one loop or section bar, from its first pointer step to its release. Pure: it
// reads the cue as the show holds it and answers with a live range to show, or with the
// snapped start a group move places the dragged bar at. Every step computes from the range
// recorded when the drag began, so a pointer that returns to its press restores the bar exactly.
class BarDragMachine {
public:
    enum class Kind { loop, section };

    static constexpr double edgeZone = 6; // DIP at each end of a bar that resize
    static constexpr double edgeZoneMinWidth = 18; // narrower bars only move
    static constexpr double threshold = 2; // DIP before a press becomes a drag
    static constexpr double shortestSection = 0.05;
    static constexpr double sectionSelectionSlack = 0.0001;

    struct Record {
        Uuid id;
        BarDragMode mode = BarDragMode::move;
        double start = 0; // the item's range when the drag began
        double end = 0;
        bool operator==(const Record&) const = default;
    };

    // Content x (no scroll) of the press and of the pointer now.
    struct Pointer {
        double pressX = 0;
        double x = 0;
        double barWidth = 0;
        double contentWidth = 0;
        bool snapSuppressed = false;
    };

    struct Step {
        enum class What { nothing, live, group };
        What what = What::nothing;
        double start = 0; // live range (single drag)
        double end = 0;
        double groupStart = 0; // snapped start proposed for the dragged bar (group move)
        bool beginsGroup = false; // take the group snapshot before applying this step
    };

    explicit BarDragMachine(Kind kind) : kind_(kind) {}

    static BarDragMode modeFor(double pressOffset, double barWidth);

    // One pointer step. `liveHeld`: the timeline view state holds a live bar; `selection`: the
    // strip's own marked range (ordered), which decides a group move.
    Step change(const Track& cue, const Uuid& id, const Pointer& pointer, bool liveHeld,
                const std::optional<WaveformController::Range>& selection);
    void end();

    const std::optional<Record>& record() const { return record_; }
    bool grouping() const { return group_; }
    Kind kind() const { return kind_; }

    // Whether a released range is the one the drag began with (nothing to write).
    static bool unchanged(const Record& record, double start, double end)
    {
        return record.start == start && record.end == end;
    }

private:
    Kind kind_;
    std::optional<Record> record_;
    bool group_ = false;
};

} // namespace brevant
