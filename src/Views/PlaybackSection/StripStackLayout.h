#pragma once

#include <QRectF>
#include <optional>

namespace brevant {

// What the strip stack shows, read afresh on each layout.
struct StripStackInputs {
    bool hasCue = false;
    bool isPlaylist = false;
    bool cueHasLanes = false;
    bool multitrackExpanded = false;
    bool showSections = false;
    bool showLoops = true;
    bool showNotes = true;
    bool showMidi = true;
    bool showOSC = true;
    bool editMode = true;
    bool operator==(const StripStackInputs&) const = default;
};

enum class StripStackContent { playlistEditor, empty, strips };

// Every frame of the strip stack in its own coordinates. Absent frames are not shown.
struct StripStackFrames {
    StripStackContent content = StripStackContent::empty;
    bool showsLaneRows = false;
    double laneColumnWidth = 0;
    bool bottomMargin = false;
    std::optional<QRectF> sections;
    std::optional<QRectF> ruler;
    std::optional<QRectF> loops;
    // The waveform display, or the lane rows in its place.
    std::optional<QRectF> waveform;
    std::optional<QRectF> notes;
    std::optional<QRectF> midi;
    std::optional<QRectF> osc;
    std::optional<QRectF> playhead;
    double playheadTopInset = 0;
    std::optional<QRectF> laneHeaderFill;
    std::optional<QRectF> laneColumnCap;
    // Beside the lower strips while lane rows are shown: the "Add Lane" button in edit mode,
    // else a plain fill.
    std::optional<QRectF> gutter;
    bool gutterAddsLane = false;
    bool operator==(const StripStackFrames&) const = default;
};

struct StripStackLayout {
    static constexpr double upperStripHeight = 20;
    static constexpr double lowerStripHeight = 16;
    static constexpr double laneColumn = 168;
    static constexpr double overlap = 12;
    static constexpr double pageMinimum = 160;
    static constexpr double emptyMinimum = 204;
    static constexpr double stripsConstant = 154;
    // The pane's title row, counted in minimumHeight.
    static constexpr double titleRow = 44;
    // The waveform's own least height, without its bottom margin.
    static constexpr double waveformMinimum = 122;

    static double stripsAboveWaveform(const StripStackInputs& in);
    static double stripsBelowWaveform(const StripStackInputs& in);
    // The pane's least height, title row included.
    static double minimumHeight(const StripStackInputs& in);
    static StripStackContent content(const StripStackInputs& in);
    static StripStackFrames frames(const StripStackInputs& in, double width, double height);
};

} // namespace brevant
