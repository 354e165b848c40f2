#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "Models/Cue/Lane.h"
#include "Models/Common/Uuid.h"

namespace brevant {

struct Track;

// What a lane row shows and what its pointer gestures mean; no widgets.
namespace lanerow {

// The cue's lane with that id; none without a cue or such a lane.
const Lane* findLane(const Track* track, const Uuid& id);

// --- Header texts ---

// "-∞" at 0.0001 or less, else the gain in dB to one decimal ("-0.1 dB"), never "-0.0 dB".
QString levelText(double volume);
// The show layout's detail line: the route alone at 0.0 dB, else "route · level".
QString detailLine(const QString& routeLabel, double volume);
QString muteTooltip(bool silenced, bool muted);
QString formatTooltip(bool isMonoFile, bool routeStereo);
// The file's width and the route disagree: the chip spells both out.
inline bool formatDisagrees(bool isMonoFile, bool routeStereo)
{
    return isMonoFile == routeStereo;
}
struct ShowNameSize {
    double icon = 0;
    double font = 0; // points; 0: the caption font
    bool operator==(const ShowNameSize&) const = default;
};
ShowNameSize showNameSize(double rowHeight);
// The show layout shows the route and level line.
inline bool showsDetailRow(double rowHeight)
{
    return rowHeight >= 44;
}

// --- Audio gestures ---

enum class LaneEdit { move, trimStart, trimEnd };

// Maps cue time and view x of one row's audio column.
struct ColumnMapping {
    double contentWidth = 1;
    double scroll = 0;
    double duration = 0.0001; // floored at 0.0001
    double xOf(double t) const { return contentWidth * t / duration - scroll; }
    double timeAt(double x) const;
};

double audibleStart(const Lane& lane);
double audibleEnd(const Lane& lane);

LaneEdit grabZone(const Lane& lane, double x, const ColumnMapping& map, bool editable);

enum class DragKind { audioMove, marquee, geometry };
// One classification per drag, from the first movement past 3 DIPs.
DragKind classifyDrag(double dx, double dy, double startY, double rowHeight);
// The row an audio move aims at: the source's position moved by whole row pitches.
std::size_t audioMoveIndex(std::size_t source, double dy, double rowHeight, std::size_t count);

// A move's new offset: the audible start (snapped by `snap`) kept within 0 ... duration.
double movedOffset(const Lane& lane, double startOffset, double dxSeconds, double duration,
                   const std::function<double(double)>& snap);

// --- Fades ---

double clampedLaneFade(const Lane& lane, double length, bool isIn);
// Row x of the flags' centres (none when not shown or off screen).
struct FadeFlags {
    std::optional<double> in;
    std::optional<double> out;
    bool inDimmed = false;
    bool outDimmed = false;
};
FadeFlags fadeFlags(const Lane& drawn, double fadeIn, double fadeOut, bool hovered, const ColumnMapping& map,
                    double viewWidth);
// The flag a point of the row lies on: true for the fade-in, false for the fade-out.
std::optional<bool> fadeFlagAt(const FadeFlags& flags, double x, double y);
// A fade's length for a pointer at cue time `t` (already snapped).
double fadeLengthAt(const Lane& lane, double t, bool isIn);

// --- Drops ---

// What a drag over a lane row means to it.
struct DropKind {
    enum class Kind { reorder, moveAudio, file };
    Kind kind;
    Uuid lane; // the dragged lane for reorder and moveAudio
};

// The pure drop logic of one lane row; the editor owns the three drag states.
class LaneRowDropDelegate {
public:
    struct States {
        std::optional<Uuid>& draggingLaneID;
        std::optional<Uuid>& draggingAudioLaneID;
        std::optional<Uuid>& dropLaneID;
    };
    struct Actions {
        std::function<void(const Uuid& lane, const Uuid& toIndexOf)> moveLane;
        std::function<void(const Uuid& lane, const QList<QUrl>& files)> dropFiles;
        std::function<void(const Uuid& source, const Uuid& target)> moveAudio;
    };
    LaneRowDropDelegate(Uuid target, bool editable, States states, Actions actions);

    // `hasFiles`: the drag carries file URLs; `current`: the in-application lane drag, if any.
    std::optional<DropKind> kind(bool hasFiles, const std::optional<Uuid>& currentLaneDrag) const;
    bool validate(const std::optional<DropKind>& kind) const;
    void entered(const std::optional<DropKind>& kind);
    void exited();
    // Files are handed over through `dropFiles` after the filter, already on the caller's turn.
    bool perform(const std::optional<DropKind>& kind, const QList<QUrl>& files);

private:
    Uuid target_;
    bool editable_;
    States states_;
    Actions actions_;
};

// The local audio files of a drop, in order (lower-cased extension among the audio ones).
QList<QUrl> audioFiles(const QList<QUrl>& urls);

// --- Placeholders ---

QString emptyLaneText(bool liveClick, bool editable, double bpm);
// The placeholder's symbol: the empty lane's (live click, edit or show mode) or, when missing, the warning.
QString placeholderSymbol(bool missing, bool liveClick, bool editable);
QString missingLaneText(const QString& fileName, bool editable);

// --- Popover ---

struct PopoverEntry {
    enum class Action {
        createLoop,
        detectTempo,
        replace,
        copy,
        link,
        relink,
        paste,
        includeExclude,
        showMode,
        reset,
        removeOne,
        removeAll,
        deleteLanes
    };
    Action action;
    QString title;
    QString symbol;
    bool warning = false;
    bool dividerAfter = false;
    bool operator==(const PopoverEntry&) const = default;
};
struct PopoverFacts {
    std::size_t targets = 1;
    bool fileMissing = false;
    bool empty = false;
    bool clipboard = false;
    bool timeSelection = false;
    bool excluded = false;
    bool offersShowMode = false;
    bool hiddenInShowMode = false;
};
// The title line ("2 lanes selected") or empty, then the entries below the swatch row.
QString popoverTitle(std::size_t targets);
std::vector<PopoverEntry> popoverEntries(const PopoverFacts& facts);

// Ctrl and Shift of a click: exactly one changes the lane selection.
struct SelectionModifiers {
    bool add = false;
    bool extend = false;
    bool selects() const { return add != extend; }
};
SelectionModifiers selectionModifiers(bool ctrl, bool shift);

} // namespace lanerow
} // namespace brevant
