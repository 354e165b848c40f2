/*
 * Carries a one-time mark from the writer of a show to the report of that change.
 */
#include "App/AppState/NoteBodyChange.h"

#include <utility>

namespace brevant {

bool changeIsNoteBodyOnly(const PublishedState& state)
{
    return state.reportingNoteBodyOnly_;
}

void markNextChangeNoteBodyOnly(PublishedState& state)
{
    state.nextChangeIsNoteBodyOnly_ = true;
}

// The mark is consumed and becomes the current report, while the outer report's value is kept for
// the destructor, so nested reports unwind correctly.
NoteBodyChangeReport::NoteBodyChangeReport(PublishedState& state)
    : state_(state),
      previous_(std::exchange(state.reportingNoteBodyOnly_, std::exchange(state.nextChangeIsNoteBodyOnly_, false)))
{}

NoteBodyChangeReport::~NoteBodyChangeReport()
{
    state_.reportingNoteBodyOnly_ = previous_;
}

} // namespace brevant
