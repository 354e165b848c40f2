/*
 * Keeps undo and redo as stacks of whole shows around setShow, through which edits, undo and redo
 * assign the show. A change opens a step by storing the show from before it, and later changes
 * join that step until a timer window runs out with no merge hold left. Undo and redo close the
 * step, swap shows between the stacks and go through restore, which assigns without recording. The
 * show on disk is kept in a child object, so restore can tell whether anything is unsaved.
 */
#include <QPointer>
#include <algorithm>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/SavedShow.h"
#include "App/Support/TimerSource.h"

namespace brevant {
namespace {

// Found by its name among the state's own children.
class SavedShowHolder final : public QObject {
public:
    explicit SavedShowHolder(PublishedState& state) : QObject(&state) { setObjectName(QStringLiteral("savedShow")); }
    std::optional<Show> show;
};

// Looked up as a plain QObject and then cast with dynamic_cast, because the holder has no Q_OBJECT
// macro for Qt to find it by type.
SavedShowHolder* savedShowHolder(const PublishedState& state)
{
    return dynamic_cast<SavedShowHolder*>(
        state.findChild<QObject*>(QStringLiteral("savedShow"), Qt::FindDirectChildrenOnly));
}

} // namespace

void rememberSavedShow(PublishedState& state)
{
    SavedShowHolder* holder = savedShowHolder(state);
    if (!holder)
        holder = new SavedShowHolder(state);
    holder->show = state.show();
}

void forgetSavedShow(PublishedState& state)
{
    if (SavedShowHolder* holder = savedShowHolder(state))
        holder->show.reset();
}

// False when no show was remembered or it was forgotten, so a recovered show counts as unsaved.
bool showIsSaved(const PublishedState& state)
{
    const SavedShowHolder* holder = savedShowHolder(state);
    return holder && holder->show && *holder->show == state.show();
}

ShowHistory::ShowHistory(std::shared_ptr<TimerSource> timers, QObject* parent)
    : PublishedState(parent), timers_(std::move(timers))
{
    QPointer<ShowHistory> self(this);
    coalesceTimer_ = timers_->makeTimer([this, self] {
        // The window ends in a task of its own; a change recorded before that task runs joins
        // the current step and restarts the window, so the task then leaves it open.
        const auto generation = changeGeneration_;
        timers_->post(this, [self, generation] {
            if (self && self->changeGeneration_ == generation && self->mergeHolds_ == 0)
                self->coalescing_ = false;
        });
    });
}

ShowHistory::~ShowHistory() = default;

// showAssigned runs even for an equal show. showChanged goes out before recordChange, so its
// receivers still see the earlier dirty and undo flags.
void ShowHistory::setShow(Show show)
{
    const NoteBodyChangeReport report(*this);
    Show previous = std::exchange(show_, std::move(show));
    showAssigned();
    const bool changed = !(show_ == previous);
    if (changed)
        emit showChanged();
    if (isRestoring_ || !changed)
        return;
    recordChange(previous);
}

void ShowHistory::recordChange(const Show& previous)
{
    setDirty(true);
    ++changeGeneration_;
    // Three quick edits store only the show from before the first, and one undo goes back there.
    // Redo needs clearing only here, since undo and redo close the step and the next edit opens a
    // new one.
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

MergeHold::MergeHold(ShowHistory& state) : state_(&state)
{
    ++state.mergeHolds_;
}

MergeHold::~MergeHold()
{
    if (!state_)
        return;
    // The step stays open for the usual window after the release.
    if (--state_->mergeHolds_ == 0 && state_->coalescing_)
        state_->coalesceTimer_->start(ShowHistory::mergeWindowSeconds, 0, false);
}

void ShowHistory::endCoalescing()
{
    coalesceTimer_->stop();
    coalescing_ = false;
    // Makes a closing task that is already posted out of date, so it cannot close a later step.
    ++changeGeneration_;
}

void ShowHistory::updateUndoFlags()
{
    assignPublished(*this, canUndo_, !undoStack_.empty(), &ShowHistory::canUndoChanged);
    assignPublished(*this, canRedo_, !redoStack_.empty(), &ShowHistory::canRedoChanged);
}

// With A and B on the undo stack and C shown, undo shows B, leaves A to undo and puts C on the
// redo stack.
void ShowHistory::undo()
{
    if (undoStack_.empty())
        return;
    Show snapshot = std::move(undoStack_.back());
    undoStack_.pop_back();
    endCoalescing();
    redoStack_.push_back(show_);
    restore(std::move(snapshot));
}

void ShowHistory::redo()
{
    if (redoStack_.empty())
        return;
    Show snapshot = std::move(redoStack_.back());
    redoStack_.pop_back();
    endCoalescing();
    undoStack_.push_back(show_);
    restore(std::move(snapshot));
}

void ShowHistory::restore(Show snapshot)
{
    // Keeps setShow from recording the restored show as a new edit, which would clear the redo
    // stack.
    isRestoring_ = true;
    setShow(std::move(snapshot));
    isRestoring_ = false;
    setDirty(!showIsSaved(*this));
    // The selection may name items the restored show does not have, so it is repaired before the
    // callbacks run.
    selection_->repair();
    notifyShowReplaced();
    updateUndoFlags();
    regenerateRenders();
}

void ShowHistory::resetHistory()
{
    endCoalescing();
    undoStack_.clear();
    redoStack_.clear();
    updateUndoFlags();
}

void ShowHistory::notifyShowReplaced() const
{
    if (onShowReplaced_)
        onShowReplaced_(show_);
}

void ShowHistory::regenerateRenders() const
{
    if (regenerateRenders_)
        regenerateRenders_();
}

// Holds the id, not an index, so it follows the cue when the list changes. Once the cue is gone,
// reading gives a default Track and writing does nothing. The binding must not be used after this
// object is destroyed.
Binding<Track> ShowHistory::trackBinding(const Uuid& id)
{
    return Binding<Track>(
        [this, id] {
            const Track* track = show_.tracks.find(id);
            return track ? *track : Track{};
        },
        [this, id](const Track& track) {
            const auto index = show_.tracks.indexOf(id);
            if (!index)
                return;
            Show next = show_;
            next.tracks.set(*index, track);
            setShow(std::move(next));
        });
}

} // namespace brevant
