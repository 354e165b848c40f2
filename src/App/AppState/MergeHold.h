#pragma once

#include <QPointer>

namespace brevant {

class ShowHistory;

// Keeps the state's current undo step open while it lives (a drag from press to release that
// writes the show on every event, pauses included); the step closes half a second after the last
// hold ends.
class MergeHold {
public:
    explicit MergeHold(ShowHistory& state);
    ~MergeHold();
    MergeHold(const MergeHold&) = delete;
    MergeHold& operator=(const MergeHold&) = delete;

private:
    QPointer<ShowHistory> state_;
};

} // namespace brevant
