#pragma once

#include <QAbstractListModel>
#include <optional>
#include <set>
#include <vector>

#include "Views/ShowListView/ShowListLogic.h"

namespace brevant {

class ShowHistory;
class KeyMapController;
class MidiController;

// The running order of the open show as list rows. Follows the application state and the two
// map modes: with the same cues in the same order only the rows whose inputs changed report a
// change; otherwise rows are moved, inserted and removed, so row state (an open name editor)
// survives.
class ShowListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };

    ShowListModel(ShowHistory& state, MidiController& midi, KeyMapController& keys, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const showlist::RowInputs& row(int i) const { return rows_[static_cast<std::size_t>(i)]; }
    const std::vector<showlist::RowInputs>& rows() const { return rows_; }
    std::optional<int> rowOf(const Uuid& id) const;

    const std::optional<Uuid>& editingID() const { return editingID_; }
    void setEditingID(const std::optional<Uuid>& id);

    // Recomputes every row from the sources and reports the differences.
    void refresh();
    // Only the selection, preselection and rename flags changed: updates just those rows.
    void refreshFlags();
    // The cues with a lane that could not be read; their rows carry the file warning.
    void setFailedCues(std::set<Uuid> cues);
    // Rows reported changed by the last refresh (moves and inserts not counted).
    int changedLastRefresh() const { return changedLastRefresh_; }

signals:
    // After every refresh, once its changes are reported.
    void refreshed();

private:
    std::vector<showlist::RowInputs> buildRows() const;
    void apply(std::vector<showlist::RowInputs> next);
    // After an edit of a note's body alone: the rows look the same and only take the new cues.
    void adoptCues();

    ShowHistory& state_;
    MidiController& midi_;
    KeyMapController& keys_;
    std::optional<Uuid> editingID_;
    std::set<Uuid> failedCues_;
    std::vector<showlist::RowInputs> rows_;
    int changedLastRefresh_ = 0;
    mutable std::uint64_t nextVersion_ = 1;
};

} // namespace brevant
