/*
 * Keeps a title list as ready-to-draw rows and brings it up to date through separate remove, move,
 * insert and change signals. setTitles first builds the wanted rows, taking over what an unchanged
 * title already worked out, then edits rows_ step by step until it matches them. setFlags stores
 * the selection, playing and next-up state and patches the rows it alters; setTitles applies the
 * same stored flags to the rows it builds, so either may be called first. data() gives out only a
 * row's name and identifier; the rest is read through row().
 */
#include "Views/PlaylistEditorView/PlaylistTitleModel.h"

#include <unordered_map>

#include "Kit/TimeText.h"

namespace brevant {

std::optional<Uuid> PlaylistTitleModel::titleID(const QModelIndex& index)
{
    if (!index.isValid())
        return std::nullopt;
    return Uuid::parse(index.data(IdRole).toString().toStdString());
}

using namespace playlisteditor;

int PlaylistTitleModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PlaylistTitleModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TitleRowData& r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.name;
    case IdRole:
        return QString::fromStdString(r.title.id.toString());
    default:
        return {};
    }
}

Qt::ItemFlags PlaylistTitleModel::flags(const QModelIndex& index) const
{
    // Editable so the rename editor can open; the view's own edit triggers are off.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::NoItemFlags;
}

std::optional<int> PlaylistTitleModel::rowOf(const Uuid& id) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].title.id == id)
            return static_cast<int>(i);
    return std::nullopt;
}

std::vector<PlaylistTitle> PlaylistTitleModel::titles() const
{
    std::vector<PlaylistTitle> titles;
    titles.reserve(rows_.size());
    for (const auto& r : rows_)
        titles.push_back(r.title);
    return titles;
}

void PlaylistTitleModel::applyFlags(TitleRowData& row) const
{
    // An empty playing or next identifier equals no title, so those flags are then false on each
    // row.
    row.selected = flags_.selection.count(row.title.id) > 0;
    row.playing = flags_.playing == row.title.id;
    row.next = flags_.next == row.title.id;
    row.sounding = flags_.sounding;
}

void PlaylistTitleModel::changed(int row)
{
    const QModelIndex at = index(row);
    // Without a list of roles the signal means that anything in the row may have changed, which
    // suits flags and texts that have no role of their own.
    emit dataChanged(at, at);
}

void PlaylistTitleModel::setTitles(const std::vector<PlaylistTitle>& titles, const Playlist* playlist, bool measuring)
{
    const bool showGain = playlist && playlist->loudnessMatch;
    const double target = playlist ? playlist->targetLufs : 0;
    // An unchanged title keeps its readout while the playlist's target and state are the same.
    const bool sameGains = showGain == gainShown_ && measuring == gainMeasuring_ && target == gainTarget_;
    gainShown_ = showGain;
    gainMeasuring_ = measuring;
    gainTarget_ = target;
    // The new rows, reusing what an unchanged title already computed.
    std::unordered_map<Uuid, const TitleRowData*> previous;
    // The map points into rows_, so rows_ must not be touched until the loop below has built the
    // new rows.
    previous.reserve(rows_.size());
    for (const auto& r : rows_)
        previous.emplace(r.title.id, &r);
    std::vector<TitleRowData> next;
    next.reserve(titles.size());
    for (const PlaylistTitle& title : titles) {
        TitleRowData r;
        const auto found = previous.find(title.id);
        // The file check depends on the URL alone: a new artist or skip mark reuses the earlier
        // answer and does not go to the disk again.
        if (found != previous.end() && found->second->title.url == title.url) {
            r.fileMissing = found->second->fileMissing;
        } else {
            r.fileMissing = title.fileMissing();
            ++fileChecks_;
        }
        r.title = title;
        const bool same = found != previous.end() && found->second->title == title;
        if (same) {
            r.name = found->second->name;
            r.artist = found->second->artist;
            r.duration = found->second->duration;
        } else {
            r.name = QString::fromStdString(title.displayName());
            r.artist = QString::fromStdString(title.artist.value_or(std::string()));
            r.duration = timeString(title.fileDuration);
        }
        // A readout depends on the title and on the playlist's settings, so both must be unchanged
        // to reuse it. With matching off, gain stays empty.
        if (showGain)
            r.gain = same && sameGains ? found->second->gain : gainReadout(title, measuring, playlist);
        applyFlags(r);
        next.push_back(std::move(r));
    }

    // Removes, then moves and inserts in order, then the rows whose content changed.
    std::set<Uuid> kept;
    for (const auto& r : next)
        kept.insert(r.title.id);
    // Runs from the end so that erasing row i leaves the indexes still to be visited unchanged.
    for (int i = static_cast<int>(rows_.size()) - 1; i >= 0; --i) {
        if (kept.count(rows_[static_cast<std::size_t>(i)].title.id))
            continue;
        beginRemoveRows({}, i, i);
        rows_.erase(rows_.begin() + i);
        endRemoveRows();
    }
    // Rows before i already match next. Example: A B C D becoming C A D E has lost B above; at i =
    // 0 C moves up from 1, giving C A D, A and D then match, and at i = 3 E is inserted.
    for (std::size_t i = 0; i < next.size(); ++i) {
        const Uuid& id = next[i].title.id;
        if (i < rows_.size() && rows_[i].title.id == id) {
            if (!(rows_[i] == next[i])) {
                rows_[i] = next[i];
                changed(static_cast<int>(i));
            }
            continue;
        }
        std::optional<std::size_t> at;
        for (std::size_t j = i + 1; j < rows_.size(); ++j)
            if (rows_[j].title.id == id) {
                at = j;
                break;
            }
        if (at) {
            const int from = static_cast<int>(*at);
            // The source always lies below i, so the target is a plain "before row i" and erasing
            // the source first does not shift it.
            beginMoveRows({}, from, from, {}, static_cast<int>(i));
            TitleRowData moving = std::move(rows_[*at]);
            rows_.erase(rows_.begin() + from);
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), std::move(moving));
            endMoveRows();
            // The move carried the old content along; a title that was also edited is announced as
            // changed once the move has ended.
            if (!(rows_[i] == next[i])) {
                rows_[i] = next[i];
                changed(static_cast<int>(i));
            }
        } else {
            beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), next[i]);
            endInsertRows();
        }
    }
}

void PlaylistTitleModel::setFlags(const Flags& flags)
{
    flags_ = flags;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        TitleRowData updated = rows_[i];
        applyFlags(updated);
        // The sounding state shows only in the playing row's symbol, so elsewhere a change of it
        // needs no repaint.
        if (updated.selected != rows_[i].selected || updated.playing != rows_[i].playing
            || updated.next != rows_[i].next || (updated.playing && updated.sounding != rows_[i].sounding)) {
            rows_[i] = std::move(updated);
            changed(static_cast<int>(i));
        } else {
            // Still stored silently: setTitles compares whole rows, and an outdated value would
            // make it announce this row as changed.
            rows_[i].sounding = updated.sounding;
        }
    }
}

} // namespace brevant
