#pragma once

namespace brevant {

class PublishedState;

// The show as it is on disk, kept beside the application state (as a child object of it), so that
// undo or redo back to it leaves nothing unsaved.
void rememberSavedShow(PublishedState& state);
// What is on disk is not known (a recovered show).
void forgetSavedShow(PublishedState& state);
// The state's show is the one on disk.
bool showIsSaved(const PublishedState& state);

} // namespace brevant
