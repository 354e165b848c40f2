#pragma once

#include <QAbstractListModel>
#include <optional>
#include <set>
#include <vector>

#include "Models/Cue/Playlist.h"
#include "Views/PlaylistEditorView/PlaylistEditorLogic.h"

namespace brevant {

// One title as its row draws it: everything computed when the row's inputs change, never
// while painting.
struct TitleRowData {
    PlaylistTitle title;
    bool fileMissing = false;
    QString name;
    QString artist;
    QString duration;
    std::optional<playlisteditor::GainReadout> gain; // none: loudness matching is off
    // Row flags from the editor and the engine.
    bool selected = false;
    bool playing = false;
    bool next = false;
    bool sounding = false; // the engine plays (the playing symbol)

    bool operator==(const TitleRowData&) const = default;
};

// The titles of one playlist cue, updated row by row: changed rows, moves, inserts and removes
// are announced one by one, never as a reset, so editors and the scroll position survive.
class PlaylistTitleModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };
    // The title a row of the model stands for; none for no row.
    static std::optional<Uuid> titleID(const QModelIndex& index);

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const TitleRowData& row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    const std::vector<TitleRowData>& rows() const { return rows_; }
    std::optional<int> rowOf(const Uuid& id) const;
    // The titles in row order.
    std::vector<PlaylistTitle> titles() const;

    // New titles of the cue: a file is looked at only for a title that changed.
    void setTitles(const std::vector<PlaylistTitle>& titles, const Playlist* playlist, bool measuring);

    struct Flags {
        std::set<Uuid> selection; // empty in show mode
        std::optional<Uuid> playing;
        std::optional<Uuid> next;
        bool sounding = false;
    };
    void setFlags(const Flags& flags);
    // How many file checks setTitles made since the model was built (for benchmarks and tests).
    std::size_t fileChecks() const { return fileChecks_; }

private:
    void applyFlags(TitleRowData& row) const;
    void changed(int row);

    std::vector<TitleRowData> rows_;
    Flags flags_;
    std::size_t fileChecks_ = 0;
    // What the gain readouts of the rows were computed with.
    bool gainShown_ = false;
    bool gainMeasuring_ = false;
    double gainTarget_ = 0;
};

} // namespace brevant
