// The playlist editor's drags and drops: titles moved within the list, audio files dropped on
// or between titles.

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowLock.h"
#include "Kit/AudioExtensions.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/PlaylistEditorView/PlaylistEditorView.h"
#include "Views/PlaylistEditorView/PlaylistTitleModel.h"
#include "Views/PlaylistEditorView/TitleRowDelegate.h"
#include "Views/Support/DragSource.h"
#include "Views/Support/DroppedFiles.h"

namespace brevant {

using playlisteditor::isReorder;
using playlisteditor::movingIDs;

bool PlaylistEditorView::beginTitleDrag(const Uuid& id)
{
    if (!editable()) {
        // Beginning with nothing replaces whatever an earlier drag may have left in DragSource.
        DragSource::begin(std::nullopt, std::nullopt);
        return false;
    }
    endRename();
    draggingID_ = id;
    movingIDs_ = playlisteditor::movingIDs(selection_, id);
    DragSource::Titles titles{trackID_, {}};
    // Goes through the rows, not the set, so the ids are listed in playlist order and not in Uuid
    // order.
    for (const auto& row : model_->rows())
        if (movingIDs_.count(row.title.id))
            titles.ids.push_back(row.title.id);
    DragSource::begin(DragSource::title(id), std::move(titles));
    return true;
}

void PlaylistEditorView::endTitleDrag()
{
    draggingID_.reset();
    dropRowID_.reset();
}

void PlaylistEditorView::setFileTargeted(bool targeted)
{
    // Drag moves call this again and again; the border is repainted only on a change.
    if (fileTargeted_ == targeted)
        return;
    fileTargeted_ = targeted;
    border_->update();
}

// The result tells whether the editor could be edited, not whether titles were added: a drop with
// no usable audio file still returns true. Without a position, nullopt is passed on to
// addPlaylistTitles.
bool PlaylistEditorView::insertFiles(const QMimeData& mime, std::optional<std::int64_t> at)
{
    if (!editable())
        return false;
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : loadDroppedFileURLs(mime)) {
        const QString path = url.toLocalFile();
        // Compared in lower case, so "Take.WAV" is looked up as "wav".
        if (!audioExtensions().contains(QFileInfo(path).suffix().toLower()))
            continue;
        // With an error_code the check does not throw; a file that is missing or cannot be read
        // simply counts as not regular.
        std::error_code error;
        const std::filesystem::path file = path.toStdString();
        // Folders and pipes named like audio files are no titles.
        if (!std::filesystem::is_regular_file(file, error))
            continue;
        files.push_back(file);
    }
    if (!files.empty())
        (void)parts_.state.addPlaylistTitles(trackID_, files, at, &parts_.store);
    return true;
}

// Serves enter, move and drop of the list. dropRowID_ remembers the row entered last, so the
// reordering happens once per row and not on every move.
void PlaylistEditorView::dragAt(QDropEvent& event, const QPointF& point, Phase phase)
{
    const QMimeData* mime = event.mimeData();
    const bool hasFiles = mime && mime->hasUrls();
    const bool edit = editable();
    // Settled before the drop branch clears draggingID_, which this answer depends on.
    const bool reorder = isReorder(hasFiles, draggingID_, DragSource::current(), edit);
    const QModelIndex index = list_->indexAt(point.toPoint());
    const auto rowID = PlaylistTitleModel::titleID(index);

    // Over a row, enter runs on into the move code below, which replaces this first acceptance
    // with its own answer.
    if (phase == Phase::enter) {
        // Any drag may pass over the list; each move decides what it offers.
        event.acceptProposedAction();
        if (!rowID) {
            setFileTargeted(edit && hasFiles);
            return;
        }
    }
    if (phase == Phase::drop) {
        setFileTargeted(false);
        draggingID_.reset();
        dropRowID_.reset();
        if (reorder) {
            // The order already changed while the rows were entered.
            event.setDropAction(Qt::MoveAction);
            event.accept();
            return;
        }
        if (!edit || !hasFiles || !mime) {
            event.ignore();
            return;
        }
        std::optional<std::int64_t> at;
        // Files dropped on the third row get position 2; below the rows the position stays empty.
        if (rowID)
            at = index.row();
        insertFiles(*mime, at);
        event.setDropAction(Qt::CopyAction);
        event.accept();
        return;
    }

    // Enter or move.
    if (!rowID) {
        // Below the rows: the list's own drop area, for files only.
        dropRowID_.reset();
        setFileTargeted(edit && hasFiles);
        if (edit && hasFiles) {
            event.setDropAction(Qt::CopyAction);
            event.accept();
        } else if (reorder) {
            event.setDropAction(Qt::MoveAction);
            event.accept();
        } else {
            event.ignore();
        }
        return;
    }
    // Say the pointer enters C and the move brings A under it. dropRowID_ then becomes A, so the
    // next event at that point finds no change and moves nothing back.
    if (rowID != dropRowID_) {
        dropRowID_ = rowID;
        if (!reorder) {
            draggingID_.reset();
            setFileTargeted(edit && hasFiles);
        } else {
            // Live reorder against the titles as they stand now.
            const std::set<Uuid> group = movingIDs_.count(*draggingID_) ? movingIDs_ : std::set<Uuid>{*draggingID_};
            // Without a result from blockMove the order stays, and dropRowID_ keeps the row just
            // entered.
            if (const auto move = Playlist::blockMove(group, *rowID, model_->titles())) {
                std::set<std::int64_t> from;
                for (const std::size_t i : move->from)
                    from.insert(static_cast<std::int64_t>(i));
                parts_.state.movePlaylistTitles(trackID_, from, static_cast<std::int64_t>(move->to));
                // The row under the pointer is now another title; entering it again moves nothing.
                dropRowID_ = PlaylistTitleModel::titleID(list_->indexAt(point.toPoint()));
            }
        }
    }
    // Each move event needs its own answer, so this runs even when the row has not changed.
    if (reorder) {
        event.setDropAction(Qt::MoveAction);
        event.accept();
    } else if (edit && hasFiles) {
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else {
        event.ignore();
    }
}

void PlaylistEditorView::dragLeft()
{
    // draggingID_ is kept, so a title drag that comes back into the list goes on reordering.
    // Forgetting the row lets the same row count as newly entered.
    dropRowID_.reset();
    if (!isReorder(false, draggingID_, DragSource::current(), editable()))
        setFileTargeted(false);
}

void PlaylistEditorView::dragEnterEvent(QDragEnterEvent* event)
{
    // Only the empty editor takes drops itself; the list handles its own.
    if (empty_->isVisible() && event->mimeData()->hasUrls() && editable()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        setFileTargeted(true);
        return;
    }
    event->ignore();
}

void PlaylistEditorView::dragMoveEvent(QDragMoveEvent* event)
{
    if (empty_->isVisible() && event->mimeData()->hasUrls() && editable()) {
        // The border was already switched on at enter, so a move only has to renew the answer.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void PlaylistEditorView::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
    setFileTargeted(false);
}

void PlaylistEditorView::dropEvent(QDropEvent* event)
{
    setFileTargeted(false);
    // The order of the tests matters: insertFiles changes the playlist, so it runs only once the
    // empty editor is known to be showing and the drag to carry URLs. It gets no position, as
    // there are no rows to drop on.
    if (!empty_->isVisible() || !event->mimeData()->hasUrls() || !insertFiles(*event->mimeData(), std::nullopt)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace brevant
