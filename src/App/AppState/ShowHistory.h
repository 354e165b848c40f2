#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "App/AppState/MergeHold.h"
#include "App/AppState/PublishedState.h"
#include "App/AppState/PublishedValue.h"
#include "App/Support/Binding.h"

namespace brevant {

class AppState;
class Timer;
class TimerSource;

// The history every change of the show goes through: `setShow` records the show it replaces for
// undo, changes less than half a second apart joining one step. Views that edit the show depend on
// this, not on the whole application state. Lives on the main thread.
class ShowHistory : public PublishedState {
    Q_OBJECT

public:
    static constexpr double mergeWindowSeconds = 0.5;
    static constexpr std::size_t historyLimit = 100;

    ~ShowHistory() override;

    // Stores the show; a value that differs from the current one marks the document dirty and is
    // recorded for undo.
    void setShow(Show show);
    // Keeps the current undo step open while it lives (MergeHold.h).
    using MergeHold = brevant::MergeHold;
    void undo();
    void redo();
    void resetHistory();
    std::size_t undoDepth() const { return undoStack_.size(); }
    std::size_t redoDepth() const { return redoStack_.size(); }
    // Reads the cue (a default cue when it is gone); writes replace it with one recorded change.
    Binding<Track> trackBinding(const Uuid& id);

    // --- Wiring set by other components; each setter replaces the earlier closure ---
    void setOnShowReplaced(std::function<void(const Show&)> callback) { onShowReplaced_ = std::move(callback); }
    void setRegenerateRenders(std::function<void()> callback) { regenerateRenders_ = std::move(callback); }

protected:
    ShowHistory(std::shared_ptr<TimerSource> timers, QObject* parent);

    // Each show assigned, before its change is reported.
    virtual void showAssigned() {}
    void endCoalescing();
    void setDirty(bool dirty) { assignPublished(*this, isDirty_, dirty, &ShowHistory::isDirtyChanged); }
    void updateUndoFlags();
    void notifyShowReplaced() const;
    void regenerateRenders() const;

    std::shared_ptr<TimerSource> timers_;

private:
    void recordChange(const Show& previous);
    void restore(Show snapshot);

    std::deque<Show> undoStack_;
    std::deque<Show> redoStack_;
    bool isRestoring_ = false;
    bool coalescing_ = false;
    // Merge holds under way (MergeHold.h).
    friend brevant::MergeHold;
    int mergeHolds_ = 0;
    std::unique_ptr<Timer> coalesceTimer_;
    std::uint64_t changeGeneration_ = 0;
    std::function<void(const Show&)> onShowReplaced_;
    std::function<void()> regenerateRenders_;
};

// The application state as the history it builds on, for code that knows the state only by name.
ShowHistory& historyOf(AppState& state);
const ShowHistory& historyOf(const AppState& state);

} // namespace brevant
