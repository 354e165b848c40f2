#pragma once

// The show list's decisions as plain functions of values, so that every rule is checked without a
// widget: totals, row contents, taps, deletes, drags and drops, the setlist menu.

#include <QColor>
#include <cstdint>
#include <QString>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "Models/Show/Modes.h"
#include "Models/Show/Show.h"
#include "Models/Show/ShowTrackList.h"
#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"
#include "Views/Support/DragSource.h"

namespace brevant::showlist {

// --- Lengths ---
// End − in point, the end being the out point when it lies after the in point, else the
// duration; never negative or not a number.
double playedLength(const Track& track);

struct RunningTotal {
    double seconds = 0;
    // A playlist cue that is not skipped was left out of `seconds`.
    bool omitsPlaylist = false;
    bool operator==(const RunningTotal&) const = default;
};
RunningTotal runningTotal(const TrackList& order);

// A total as a row's length is written ("%d:%02d.%02d", hundredths rounded down), from an hour on
// with the hours ahead ("2:32:50.00").
QString totalTimeString(double seconds);
// "Total: 1:02.50" or "Set: ..." with " + Playlist" when playlist cues were left out.
QString totalText(const RunningTotal& total, bool setlistActive);

// --- Row contents ---
enum class FlagState { active, overridden, inactive };
FlagState preRollState(const Track& track);
bool loopLit(const Track& track);

struct ContentSummary {
    enum class Kind { none, text, count };
    Kind kind = Kind::none;
    QString text; // the text, or the count as text
    QString symbol; // the count's symbol
    QString tooltip;
    bool playlistHint = false;
    bool operator==(const ContentSummary&) const = default;
};
ContentSummary contentSummary(const Track& track, std::size_t audioFileCount);

// --- Setlists ---
struct SetlistMembership {
    Uuid id;
    QString name;
    bool contains = false;
    bool operator==(const SetlistMembership&) const = default;
};

QString setlistDisplayName(const Setlist& setlist);

// Every setlist with the set of its cue ids, built once per refresh.
struct SetlistIndex {
    struct Entry {
        Uuid id;
        QString name;
        std::unordered_set<Uuid> ids;
    };
    std::vector<Entry> entries;
    static SetlistIndex of(const Show& show);
    std::vector<SetlistMembership> memberships(const Uuid& cue) const;
};

// The running-order menu of the header, top to bottom.
struct SetlistMenuEntry {
    enum class Kind { allCues, divider, setlist, newSetlist, rename, duplicate, remove };
    Kind kind = Kind::divider;
    QString title;
    bool checked = false;
    std::optional<Uuid> id;
    bool operator==(const SetlistMenuEntry&) const = default;
};
std::vector<SetlistMenuEntry> setlistMenu(const Show& show, AppMode mode);
// The menu's label before upper-casing: the active setlist's display name, else "Show".
QString runningOrderName(const Show& show);

// --- Row equality ---
// Everything a row is drawn from. The derived texts are computed when the row is built, never
// while painting.
struct RowInputs {
    TrackList::Pointer track;
    std::int64_t number = 0;
    bool isSelected = false;
    bool isPreselected = false;
    bool isEditing = false;
    bool canRemove = false;
    QString removeLabel;
    std::vector<SetlistMembership> setlists;
    std::optional<QString> mapKeyLabel;
    std::optional<QString> mapComputerKey;
    // A lane of the cue could not be read when it was loaded or while it played.
    bool laneFailed = false;

    // Derived from the cue when the row was built.
    bool fileMissing = false;
    ContentSummary summary;
    QString displayName;
    QString lengthText;
    std::optional<QColor> tint;
    // Changes whenever the row's inputs change; painted rows are cached by it.
    std::uint64_t version = 0;

    const Track& cue() const { return *track; }
};
// Cue (by pointer first, then by value), number, selection, preselection, editing, canRemove,
// removeLabel, memberships, map labels and a failed lane; the derived fields follow from these
// (a failed lane asks the disk again whether the cue's files exist).
bool sameRow(const RowInputs& a, const RowInputs& b);
// Fills the derived fields from the cue (asks the disk whether its files exist).
void deriveRow(RowInputs& row);
// The row's warning: a file missing, or a lane that could not be read.
bool showsFileWarning(const RowInputs& row);

// --- Taps ---
struct TapInput {
    Uuid id;
    bool midiMapMode = false;
    bool keyMapMode = false;
    bool editable = true;
    bool command = false;
    bool shift = false;
    std::optional<Uuid> selected;
    std::set<Uuid> selectedIDs;
    std::vector<Uuid> order;
};

struct TapOutcome {
    enum class Kind {
        learnMidi, // start or cancel MIDI learning for the cue
        learnKey, // the same for a computer key
        pick, // show mode: the command layer picks the cue; rename ends
        nothing, // Ctrl-click on the primary cue
        setSelection, // Ctrl- or Shift-click: `ids` replaces the multi-selection
        collapse, // plain click on the primary cue: `ids`, rename when `startRename`
        select, // plain click on another cue: it becomes the selected cue; rename ends
    };
    Kind kind = Kind::nothing;
    std::set<Uuid> ids;
    bool startRename = false;
    bool operator==(const TapOutcome&) const = default;
};
TapOutcome reduceTap(const TapInput& input);

// The ids at those offsets of the running order; offsets outside it are skipped.
std::set<Uuid> idsAtOffsets(const TrackList& order, const std::set<int>& offsets);

// --- Drags and drops ---
bool isReorder(bool hasFiles, const std::optional<Uuid>& draggingID, const std::optional<DragSource>& source,
               bool editable);

// The live move of `dragged` onto the row of `hovered`: the running order with the dragged cue
// at the hovered cue's place (after it moving down, before it moving up); none when nothing moves.
std::optional<std::vector<Uuid>> liveMove(const std::vector<Uuid>& order, const Uuid& dragged, const Uuid& hovered);
// The offset (before which the element goes, counted before removal) of a move from `from` onto `to`.
int moveOffset(int from, int to);

// Playlist titles dropped on a row go before it, or after it when dropped more than 20 DIPs below
// its top.
int titleInsertIndex(int rowIndex, double yInRow);

// Where a drop outside the rows lands, from the geometry: `yInList` is the drop point's y in the
// list viewport (negative on the header), `scroll` the list's scroll offset in DIPs. On the
// header 0, below the last row the end, on an empty list 0; between rows the nearest boundary.
int dropIndexBeside(double yInList, double scroll, double rowHeight, int rowCount);

// --- Names and counts ---
// The name kept after a rename: the typed one unless blank (spaces and tabs only), else the
// name before the rename.
std::string committedName(const std::string& typed, const std::string& before);
// Spaces and tabs removed at both ends; line breaks kept.
std::string trimSpacesAndTabs(const std::string& text);
int clampedAddCount(long long count);

} // namespace brevant::showlist
