/*
 * Mirrors the show's play order as a vector of row inputs and tells attached views what changed.
 * Signals from the show, the selection and the two map controllers take one of three paths: a full
 * rebuild that is compared with the current rows, an in-place update of three flags, or a silent
 * swap of the cue pointers. The rebuild reads the current rows to reuse what was derived earlier,
 * so it has to finish before the comparison starts to alter them.
 */
#include "Views/ShowListView/ShowListModel.h"

#include <unordered_map>
#include <unordered_set>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/ShowSelection.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiController.h"

namespace brevant {

using showlist::RowInputs;

ShowListModel::ShowListModel(ShowHistory& state, MidiController& midi, KeyMapController& keys, QObject* parent)
    : QAbstractListModel(parent), state_(state), midi_(midi), keys_(keys)
{
    // An edit to a note's body takes the cheap path, which emits nothing unless it has to fall
    // back to a full refresh.
    connect(&state_, &ShowHistory::showChanged, this, [this] {
        if (changeIsNoteBodyOnly(state_))
            adoptCues();
        else
            refresh();
    });
    connect(&state_, &ShowHistory::modeChanged, this, &ShowListModel::refresh);
    connect(&state_.selection(), &ShowSelection::selectedTrackIDsChanged, this, &ShowListModel::refreshFlags);
    connect(&state_.selection(), &ShowSelection::preselectedTrackIDChanged, this, &ShowListModel::refreshFlags);
    connect(&midi_, &MidiController::mapModeChanged, this, &ShowListModel::refresh);
    connect(&midi_, &MidiController::trackMappingsChanged, this, &ShowListModel::refresh);
    connect(&keys_, &KeyMapController::mapModeChanged, this, &ShowListModel::refresh);
    connect(&keys_, &KeyMapController::cueMappingsChanged, this, &ShowListModel::refresh);
    // Filled directly rather than through refresh(), since no view can be attached during
    // construction and there is nobody to notify.
    rows_ = buildRows();
}

int ShowListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ShowListModel::data(const QModelIndex& index, int role) const
{
    // row() indexes the vector without a check, so an index outlasting a removal has to be stopped
    // here.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const RowInputs& r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.displayName;
    case Qt::EditRole:
        return QString::fromStdString(r.cue().name);
    case IdRole:
        return QString::fromStdString(r.cue().id.toString());
    default:
        return {};
    }
}

std::optional<int> ShowListModel::rowOf(const Uuid& id) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].cue().id == id)
            return static_cast<int>(i);
    return std::nullopt;
}

void ShowListModel::setEditingID(const std::optional<Uuid>& id)
{
    if (editingID_ == id)
        return;
    // isEditing is one of the three flags that refreshFlags() compares, so opening or closing a
    // name editor needs no rebuild.
    editingID_ = id;
    refreshFlags();
}

void ShowListModel::setFailedCues(std::set<Uuid> cues)
{
    if (cues == failedCues_)
        return;
    failedCues_ = std::move(cues);
    refresh();
}

void ShowListModel::refresh()
{
    // The argument is built completely while rows_ still holds the old state; refreshed() follows
    // after the row signals, so listeners see the finished list.
    apply(buildRows());
    emit refreshed();
}

void ShowListModel::adoptCues()
{
    const TrackList order = state_.show().playOrder();
    if (order.size() != rows_.size())
        return refresh();
    // Checks ids position by position while adopting. With rows A, B, C and a new order A, C, B,
    // row 0 takes its new cue, row 1 mismatches and the full refresh takes over. Versions stay as
    // they are, because nothing visible changed.
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (rows_[i].cue().id != order[i].id)
            return refresh();
        rows_[i].track = order.shared(i);
    }
}

void ShowListModel::refreshFlags()
{
    changedLastRefresh_ = 0;
    const auto& selected = state_.selection().selectedTrackIDs();
    const auto& preselected = state_.selection().preselectedTrackID();
    // Touches just the rows whose flags differ. Moving a single selection from row 2 to row 5
    // gives two new versions, two dataChanged signals and a count of 2.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        RowInputs& r = rows_[i];
        const Uuid& id = r.cue().id;
        const bool isSelected = selected.count(id) > 0;
        const bool isPreselected = preselected == id;
        const bool isEditing = editingID_ == id;
        if (r.isSelected == isSelected && r.isPreselected == isPreselected && r.isEditing == isEditing)
            continue;
        r.isSelected = isSelected;
        r.isPreselected = isPreselected;
        r.isEditing = isEditing;
        r.version = nextVersion_++;
        ++changedLastRefresh_;
        const QModelIndex at = index(static_cast<int>(i));
        emit dataChanged(at, at);
    }
    emit refreshed();
}

// Computes the wanted rows without touching rows_. Although const, it advances the mutable
// nextVersion_ for each row that has to be derived anew.
std::vector<RowInputs> ShowListModel::buildRows() const
{
    const Show& show = state_.show();
    const TrackList order = show.playOrder();
    const auto index = showlist::SetlistIndex::of(show);
    const bool editable = state_.mode() == AppMode::edit;
    const QString removeLabel =
        show.activeSetlist() ? QStringLiteral("Remove from Setlist") : QStringLiteral("Remove from Show");
    const bool midiMap = midi_.mapMode();
    const bool keyMap = keys_.mapMode();
    const auto& selected = state_.selection().selectedTrackIDs();
    const auto& preselected = state_.selection().preselectedTrackID();

    // Rows are looked up by position first; the map is built only when the order changed.
    std::unordered_map<Uuid, std::size_t> previous;
    bool mapped = false;
    // Finds the current row of a cue. If B leaves A, B, C, then A matches at position 0, while C
    // is expected at 1, mismatches, and is found at 2 through the map, which is filled once and
    // reused for later lookups.
    const auto previousRow = [&](std::size_t i, const Uuid& id) -> const RowInputs* {
        if (i < rows_.size() && rows_[i].cue().id == id)
            return &rows_[i];
        if (!mapped) {
            previous.reserve(rows_.size());
            for (std::size_t j = 0; j < rows_.size(); ++j)
                previous.emplace(rows_[j].cue().id, j);
            mapped = true;
        }
        const auto it = previous.find(id);
        return it == previous.end() ? nullptr : &rows_[it->second];
    };

    std::vector<RowInputs> next;
    next.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        RowInputs r;
        r.track = order.shared(i);
        const Uuid& id = r.track->id;
        r.number = static_cast<std::int64_t>(i) + 1;
        r.isSelected = selected.count(id) > 0;
        r.isPreselected = preselected == id;
        r.isEditing = editingID_ == id;
        r.canRemove = editable;
        r.removeLabel = removeLabel;
        r.setlists = index.memberships(id);
        r.laneFailed = failedCues_.count(id) > 0;
        // Key labels are filled in only while their map mode is on, so toggling a mode changes the
        // inputs of mapped rows.
        if (midiMap) {
            const auto& mappings = midi_.trackMappings();
            if (const auto it = mappings.find(id); it != mappings.end())
                r.mapKeyLabel = QString::fromStdString(midiKeyLabel(it->second));
        }
        if (keyMap) {
            const auto& mappings = keys_.cueMappings();
            if (const auto it = mappings.find(id); it != mappings.end())
                r.mapComputerKey = QString::fromStdString(it->second.label());
        }
        const RowInputs* old = previousRow(i, id);
        if (old && showlist::sameRow(*old, r)) {
            // Same inputs: keep what was derived (no file-system question).
            const RowInputs& kept = *old;
            r.track = kept.track;
            r.fileMissing = kept.fileMissing;
            r.summary = kept.summary;
            r.displayName = kept.displayName;
            r.lengthText = kept.lengthText;
            r.tint = kept.tint;
            r.version = kept.version;
        } else {
            // Only new or changed rows pay for the derivation. They also get a fresh version,
            // whereas kept rows carry their old one, so an equal version means an unchanged row.
            showlist::deriveRow(r);
            r.version = nextVersion_++;
        }
        next.push_back(std::move(r));
    }
    return next;
}

// Turns rows_ into next through the smallest signals that keep row state alive. From A, B, C, D to
// D, A, C, E: B is removed, D moves from 2 to 0, A and C match in place, and E is inserted at 3.
// Relies on cue ids being unique.
void ShowListModel::apply(std::vector<RowInputs> next)
{
    changedLastRefresh_ = 0;
    // Removes, back to front, in contiguous runs.
    std::unordered_set<Uuid> nextIDs;
    nextIDs.reserve(next.size());
    for (const auto& r : next)
        nextIDs.insert(r.cue().id);
    // Going backwards keeps the lower indexes valid after each erase. In A, X, Y, B with X and Y
    // gone, B is kept, rows 1 to 2 go in one removal, and i continues at 0.
    for (int i = static_cast<int>(rows_.size()) - 1; i >= 0;) {
        if (nextIDs.count(rows_[static_cast<std::size_t>(i)].cue().id)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !nextIDs.count(rows_[static_cast<std::size_t>(first - 1)].cue().id))
            --first;
        beginRemoveRows({}, first, i);
        rows_.erase(rows_.begin() + first, rows_.begin() + i + 1);
        endRemoveRows();
        i = first - 1;
    }
    // Moves and inserts, front to back; then changed data.
    for (std::size_t i = 0; i < next.size(); ++i) {
        const Uuid& id = next[i].cue().id;
        if (i < rows_.size() && rows_[i].cue().id == id) {
            // The comparison must come before the assignment, which empties next[i].
            if (!showlist::sameRow(rows_[i], next[i])) {
                rows_[i] = std::move(next[i]);
                const QModelIndex at = index(static_cast<int>(i));
                ++changedLastRefresh_;
                emit dataChanged(at, at);
            } else {
                rows_[i] = std::move(next[i]);
            }
            continue;
        }
        std::size_t found = rows_.size();
        for (std::size_t j = i + 1; j < rows_.size(); ++j)
            if (rows_[j].cue().id == id) {
                found = j;
                break;
            }
        if (found < rows_.size()) {
            // The search starts at i + 1, so a row only ever moves up. The destination given to Qt
            // is then the final index i, with no offset for the removed source.
            beginMoveRows({}, static_cast<int>(found), static_cast<int>(found), {}, static_cast<int>(i));
            RowInputs moved = std::move(rows_[found]);
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(found));
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), std::move(moved));
            endMoveRows();
            // The move signal covers only the position; a moved row whose inputs also differ is
            // reported as changed and counted too.
            const bool changed = !showlist::sameRow(rows_[i], next[i]);
            rows_[i] = std::move(next[i]);
            if (changed) {
                const QModelIndex at = index(static_cast<int>(i));
                ++changedLastRefresh_;
                emit dataChanged(at, at);
            }
        } else {
            beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), std::move(next[i]));
            endInsertRows();
        }
    }
}

} // namespace brevant
