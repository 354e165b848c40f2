/*
 * Takes in new shows through setShow, which acts on real changes only, and keeps undo and redo as
 * stacks of whole Show snapshots. The first change of a step pushes the previous show; later ones
 * only restart the merge timer until the step closes. undo and redo exchange show_ with a snapshot
 * through restore, which sets isRestoring_ so that the exchange is not recorded as an edit. A
 * separate snapshot of the saved show then decides whether the result is clean.
 */
#include <algorithm>

#include "App/AppState/AppState.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/SavedShow.h"

namespace brevant {
namespace {

// Found by its name among the state's own children.
class SavedShowHolder final : public QObject {
public:
    // The state is the Qt parent, so it owns the holder and deletes it.
    explicit SavedShowHolder(AppState& state) : QObject(&state) { setObjectName(QStringLiteral("savedShow")); }
    std::optional<Show> show;
};

SavedShowHolder* savedShowHolder(const AppState& state)
{
    return dynamic_cast<SavedShowHolder*>(
        state.findChild<QObject*>(QStringLiteral("savedShow"), Qt::FindDirectChildrenOnly));
}

} // namespace

void rememberSavedShow(AppState& state)
{
    SavedShowHolder* holder = savedShowHolder(state);
    if (!holder)
        holder = new SavedShowHolder(state);
    holder->show = state.show();
}

void forgetSavedShow(AppState& state)
{
    if (SavedShowHolder* holder = savedShowHolder(state))
        holder->show.reset();
}

bool showIsSaved(const AppState& state)
{
    const SavedShowHolder* holder = savedShowHolder(state);
    return holder && holder->show && *holder->show == state.show();
}

void AppState::setShow(Show show)
{
    const NoteBodyChangeReport report(*this);
    Show previous = std::exchange(show_, std::move(show));
    // Cleared before the signal, so a listener that asks for routingInUse gets the new show's
    // routing.
    cachedRoutingInUse_.reset();
    const bool changed = !(show_ == previous);
    if (changed)
        emit showChanged();
    if (isRestoring_ || !changed)
        return;
    recordChange(previous);
}

void AppState::recordChange(const Show& previous)
{
    setDirty(true);
    ++changeGeneration_;
    // Three edits within one window push only the show from before the first, so a single undo
    // reverts all three.
    if (!coalescing_) {
        if (undoStack_.size() >= historyLimit)
            undoStack_.pop_front();
        undoStack_.push_back(previous);
        redoStack_.clear();
        coalescing_ = true;
        updateUndoFlags();
    }
    coalesceTimer_->start(mergeWindowSeconds, 0, false);
}

MergeHold::MergeHold(AppState& state) : state_(&state)
{
    ++state.mergeHolds_;
}

MergeHold::~MergeHold()
{
    if (!state_)
        return;
    // The step stays open for the usual window after the release.
    if (--state_->mergeHolds_ == 0 && state_->coalescing_)
        state_->coalesceTimer_->start(AppState::mergeWindowSeconds, 0, false);
}

void AppState::endCoalescing()
{
    coalesceTimer_->stop();
    coalescing_ = false;
    ++changeGeneration_;
}

void AppState::updateUndoFlags()
{
    assignPublished(*this, canUndo_, !undoStack_.empty(), &AppState::canUndoChanged);
    assignPublished(*this, canRedo_, !redoStack_.empty(), &AppState::canRedoChanged);
}

void AppState::undo()
{
    if (undoStack_.empty())
        return;
    Show snapshot = std::move(undoStack_.back());
    undoStack_.pop_back();
    // Closes the open step, so the next edit pushes its own snapshot instead of merging across the
    // undo.
    endCoalescing();
    redoStack_.push_back(show_);
    restore(std::move(snapshot));
}

void AppState::redo()
{
    if (redoStack_.empty())
        return;
    Show snapshot = std::move(redoStack_.back());
    redoStack_.pop_back();
    endCoalescing();
    undoStack_.push_back(show_);
    restore(std::move(snapshot));
}

void AppState::restore(Show snapshot)
{
    isRestoring_ = true;
    setShow(std::move(snapshot));
    isRestoring_ = false;
    // setShow leaves the flag alone while restoring, so it is settled by comparison: undoing back
    // to the saved content makes the show clean.
    setDirty(!showIsSaved(*this));
    selection_->repair();
    if (onShowReplaced_)
        onShowReplaced_(show_);
    updateUndoFlags();
    if (regenerateRenders_)
        regenerateRenders_();
}

void AppState::resetHistory()
{
    endCoalescing();
    undoStack_.clear();
    redoStack_.clear();
    updateUndoFlags();
}

} // namespace brevant
