#pragma once

#include <QObject>
#include <type_traits>

#include "App/AppState/PublishedState.h"

namespace brevant {

// True while PublishedState::showChanged reports an edit of one note's body and nothing else: views
// that never show a note's body skip it (the note editor writes one on every keystroke).
bool changeIsNoteBodyOnly(const PublishedState& state);

// The next show written is reported as such an edit.
void markNextChangeNoteBodyOnly(PublishedState& state);

// While it lives, the change being reported is what the last mark said (nothing, without one): a
// show written meanwhile is reported as a change of its own.
class NoteBodyChangeReport {
public:
    explicit NoteBodyChangeReport(PublishedState& state);
    ~NoteBodyChangeReport();
    NoteBodyChangeReport(const NoteBodyChangeReport&) = delete;
    NoteBodyChangeReport& operator=(const NoteBodyChangeReport&) = delete;

private:
    PublishedState& state_;
    bool previous_;
};

// Connects a view that never shows a note's body to every other change of the show.
template <typename Receiver, typename Slot>
QMetaObject::Connection connectShowChangesButNoteBodies(PublishedState& state, Receiver* receiver, Slot slot)
{
    return QObject::connect(&state, &PublishedState::showChanged, receiver, [&state, receiver, slot] {
        if (changeIsNoteBodyOnly(state))
            return;
        if constexpr (std::is_member_function_pointer_v<Slot>)
            (receiver->*slot)();
        else
            slot();
    });
}

} // namespace brevant
