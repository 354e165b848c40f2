// The show list's drags and drops: rows moved within the list, audio files dropped on a row or
// between rows, titles dropped on a playlist cue.

#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowLock.h"
#include "App/AppState/ShowSelection.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiController.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Kit/AudioExtensions.h"
#include "Views/ShowListView/ShowListModel.h"
#include "Views/ShowListView/ShowListView.h"
#include "Views/ShowListView/TrackRowDelegate.h"
#include "Views/Support/DragSource.h"
#include "Views/Support/DroppedFiles.h"

namespace brevant {
namespace {

// Keeps the dropped files whose extension, lower-cased, is a known audio one, in drop order:
// "Intro.WAV" is looked up as "wav".
std::vector<std::filesystem::path> audioPaths(const QMimeData& mime)
{
    std::vector<std::filesystem::path> paths;
    for (const QUrl& url : loadDroppedFileURLs(mime)) {
        const QString file = url.toLocalFile();
        const QString suffix = file.section(u'.', -1).toLower();
        // Without a dot, section() returns the whole string, so the dot test keeps a bare name
        // from passing as an extension. A URL that is not a local file gives an empty string and
        // drops out here too.
        if (file.contains(u'.') && audioExtensions().contains(suffix))
            paths.emplace_back(file.toStdString());
    }
    return paths;
}

bool carriesFiles(const QMimeData& mime)
{
    return !loadDroppedFileURLs(mime).isEmpty();
}

} // namespace

// Records the drag in two places, DragSource and draggingID_, because isReorder accepts a reorder
// only when both name the same cue. When dragging is refused, the source is begun with none, so no
// later check can match it to a cue.
bool ShowListView::beginRowDrag(const Uuid& id)
{
    if (!editable() || parts_.midi.mapMode() || parts_.keys.mapMode()) {
        DragSource::begin(std::nullopt);
        return false;
    }
    DragSource::begin(DragSource::cue(id));
    draggingID_ = id;
    setEditing(std::nullopt);
    return true;
}

void ShowListView::endRowDrag()
{
    // A later drag from elsewhere must never count as a reorder.
    draggingID_.reset();
}

bool ShowListView::titleDropAvailable() const
{
    const auto& source = DragSource::current();
    return editable() && source && source->kind == DragSource::Kind::title && DragSource::titles().has_value();
}

// Does the reordering itself while the drag is still hovering: each newly entered row writes a new
// play order, and the drop later only confirms it. A drag that is not a reorder forgets
// draggingID_ and sets the highlights instead.
void ShowListView::rowEntered(int row, bool hasFiles)
{
    const Uuid hovered = model_->row(row).cue().id;
    if (!showlist::isReorder(hasFiles, draggingID_, DragSource::current(), editable())) {
        draggingID_.reset();
        setTargeted(false, hasFiles || titleDropAvailable());
        return;
    }
    const TrackList order = parts_.state.show().playOrder();
    std::vector<Uuid> ids;
    ids.reserve(order.size());
    for (const Track& track : order)
        ids.push_back(track.id);
    // With the order A, B, C and A dragged onto C, this gives B, C, A. It gives none when the
    // pointer is over the dragged cue's own row, and then nothing is written.
    const auto moved = showlist::liveMove(ids, *draggingID_, hovered);
    if (!moved)
        return;
    // Maps each id to its old place, so that the new order can be assembled from the existing
    // shared entries. The lookups below cannot fail, since liveMove returns the same ids in
    // another sequence.
    std::unordered_map<Uuid, std::size_t> at;
    for (std::size_t i = 0; i < ids.size(); ++i)
        at.emplace(ids[i], i);
    TrackList written;
    written.reserve(moved->size());
    for (const Uuid& id : *moved)
        written.pushShared(order.shared(at.at(id)));
    parts_.state.playOrderBinding().set(written);
}

// A reorder lights no highlight on entering, so only other drags have a row highlight to clear;
// the list's own flag keeps its value.
void ShowListView::rowExited(bool hasFiles)
{
    if (!showlist::isReorder(hasFiles, draggingID_, DragSource::current(), editable()))
        setTargeted(isTargeted_, false);
}

// The first match wins: reorder, then titles, then files. This only answers what would happen and
// changes no state.
Qt::DropAction ShowListView::rowProposal(bool hasFiles) const
{
    if (showlist::isReorder(hasFiles, draggingID_, DragSource::current(), editable()))
        return Qt::MoveAction;
    if (titleDropAvailable())
        return Qt::CopyAction;
    if (editable() && hasFiles)
        return Qt::CopyAction;
    return Qt::IgnoreAction;
}

bool ShowListView::rowDrop(int row, bool hasFiles, const QMimeData& mime, double yInRow)
{
    setTargeted(false, false);
    // Must be worked out before draggingID_ is cleared on the next line, since isReorder needs
    // that id. A reorder then returns at once, because rowEntered has already written the order.
    const bool reorder = showlist::isReorder(hasFiles, draggingID_, DragSource::current(), editable());
    draggingID_.reset();
    if (reorder)
        return true;
    if (!hasFiles) {
        if (!titleDropAvailable())
            return false;
        const auto titles = *DragSource::titles();
        insertCues(titles.ids, titles.cue, showlist::titleInsertIndex(row, yInRow));
        return true;
    }
    if (editable()) {
        const auto files = audioPaths(mime);
        if (!files.empty())
            insertFiles(model_->row(row).cue().id, files);
    }
    return true;
}

// Looks the cue up again by id and does nothing if it is gone. A playlist cue receives the files
// as titles and hands the store along in the same call; any other cue receives them as lanes, and
// the prerender follows as a separate step.
void ShowListView::insertFiles(const Uuid& cue, const std::vector<std::filesystem::path>& files)
{
    const Track* track = parts_.state.show().tracks.find(cue);
    if (!track)
        return;
    if (track->isPlaylist()) {
        parts_.state.addPlaylistTitles(cue, files, std::nullopt, &parts_.store);
        return;
    }
    parts_.state.lanes().addLanes(cue, files, std::nullopt);
    parts_.store.prerender(files);
}

// Handles a drop that hit no row. Titles being dragged take precedence over files, and false tells
// dragAt to ignore the event.
bool ShowListView::listDrop(const QMimeData& mime, double yInList)
{
    setTargeted(false, false);
    if (!editable())
        return false;
    const double scroll = list_->verticalScrollBar()->value();
    const int index = showlist::dropIndexBeside(yInList, scroll, TrackRowLayout::rowHeight, model_->rowCount());
    if (const auto& source = DragSource::current();
        source && source->kind == DragSource::Kind::title && DragSource::titles()) {
        const auto titles = *DragSource::titles();
        insertCues(titles.ids, titles.cue, index);
        return true;
    }
    const auto files = audioPaths(mime);
    if (files.empty())
        return false;
    parts_.state.addTracks(files, index);
    parts_.store.prerender(files);
    return true;
}

// Turns the raw enter, move and drop events into rowEntered, rowExited and rowDrop calls, with
// dropRow_ remembering the cue last hovered. `point` is in viewport coordinates; over the header
// it lies outside the viewport, so no row is found and the list handles the drag.
void ShowListView::dragAt(QDropEvent& event, const QPointF& point, Phase phase)
{
    const QMimeData* mime = event.mimeData();
    if (!mime) {
        event.ignore();
        return;
    }
    const bool hasFiles = carriesFiles(*mime);
    const bool onViewport = list_->viewport()->rect().contains(point.toPoint());
    const QModelIndex index = onViewport ? list_->indexAt(point.toPoint()) : QModelIndex();
    // A row takes text in both modes and files only in edit mode (file URLs alone are no text).
    const bool rowTakes =
        index.isValid() && (mime->hasFormat(QStringLiteral("text/plain")) || (editable() && hasFiles));
    if (rowTakes) {
        const int row = index.row();
        const Uuid id = model_->row(row).cue().id;
        if (isTargeted_)
            setTargeted(false, isFileRowTargeted_);
        // Compares cue ids, not row numbers, because a live reorder can put another cue under a
        // still pointer. The row is then entered again, and if it now holds the dragged cue,
        // liveMove returns none and the order settles.
        if (dropRow_ != id) {
            if (dropRow_)
                rowExited(hasFiles);
            dropRow_ = id;
            rowEntered(row, hasFiles);
        }
        if (phase == Phase::drop) {
            dropRow_.reset();
            // The row may have moved under the pointer during a reorder: use the current index.
            const int now = list_->indexAt(point.toPoint()).isValid() ? list_->indexAt(point.toPoint()).row() : row;
            // titleInsertIndex expects the distance from the row's own top, so the row's visible
            // top is subtracted from the viewport position.
            const double yInRow = point.y() - list_->visualRect(model_->index(now)).top();
            const bool taken = rowDrop(now, hasFiles, *mime, yInRow);
            if (taken)
                event.acceptProposedAction();
            else
                event.ignore();
            return;
        }
        const Qt::DropAction action = rowProposal(hasFiles);
        if (action == Qt::IgnoreAction) {
            event.setDropAction(Qt::IgnoreAction);
            // Qt sends no move events to a widget that ignored the enter event, so the enter is
            // accepted even when this row takes nothing. Later moves can then still reach a spot
            // that does.
            phase == Phase::enter ? event.accept() : event.ignore();
        } else {
            event.setDropAction(action);
            event.accept();
        }
        return;
    }
    // The pointer has gone from a row to the space beside the rows, so the row is left before the
    // list itself is targeted.
    if (dropRow_) {
        rowExited(hasFiles);
        dropRow_.reset();
    }
    if (phase == Phase::drop) {
        const bool taken = listDrop(*mime, point.y());
        if (taken)
            event.acceptProposedAction();
        else
            event.ignore();
        return;
    }
    setTargeted(editable(), isFileRowTargeted_);
    const bool wouldTake = editable() && (hasFiles || (DragSource::current() && DragSource::titles()));
    event.setDropAction(wouldTake ? Qt::CopyAction : Qt::IgnoreAction);
    if (wouldTake || phase == Phase::enter)
        event.accept();
    else
        event.ignore();
}

// A leave event carries no mime data, hence the false passed for files. Both highlights are
// cleared afterwards in any case.
void ShowListView::dragLeft()
{
    if (dropRow_) {
        rowExited(false);
        dropRow_.reset();
    }
    setTargeted(false, false);
}

void ShowListView::dragEnterEvent(QDragEnterEvent* event)
{
    // Event positions are relative to this view, while indexAt and visualRect work in viewport
    // coordinates. A point above the viewport gets a negative y, which dropIndexBeside turns into
    // index 0.
    dragAt(*event, list_->viewport()->mapFrom(this, event->position()), Phase::enter);
}

void ShowListView::dragMoveEvent(QDragMoveEvent* event)
{
    dragAt(*event, list_->viewport()->mapFrom(this, event->position()), Phase::move);
}

void ShowListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
    dragLeft();
}

void ShowListView::dropEvent(QDropEvent* event)
{
    dragAt(*event, list_->viewport()->mapFrom(this, event->position()), Phase::drop);
}

} // namespace brevant
