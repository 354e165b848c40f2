#include "App/AppState/NoteBodyChange.h"

#include <utility>

namespace brevant {
namespace {

// Found by its name among the state's own children.
class NoteBodyChangeHolder final : public QObject {
public:
    explicit NoteBodyChangeHolder(AppState& state) : QObject(&state)
    {
        setObjectName(QStringLiteral("noteBodyChange"));
    }
    bool marked = false;
    bool reporting = false;
};

NoteBodyChangeHolder* holderOf(const AppState& state)
{
    return dynamic_cast<NoteBodyChangeHolder*>(
        state.findChild<QObject*>(QStringLiteral("noteBodyChange"), Qt::FindDirectChildrenOnly));
}

NoteBodyChangeHolder& ensureHolder(AppState& state)
{
    NoteBodyChangeHolder* holder = holderOf(state);
    return holder ? *holder : *new NoteBodyChangeHolder(state);
}

} // namespace

bool changeIsNoteBodyOnly(const AppState& state)
{
    const NoteBodyChangeHolder* holder = holderOf(state);
    return holder && holder->reporting;
}

void markNextChangeNoteBodyOnly(AppState& state)
{
    ensureHolder(state).marked = true;
}

NoteBodyChangeReport::NoteBodyChangeReport(AppState& state) : holder_(&ensureHolder(state))
{
    auto& holder = static_cast<NoteBodyChangeHolder&>(*holder_);
    previous_ = std::exchange(holder.reporting, std::exchange(holder.marked, false));
}

NoteBodyChangeReport::~NoteBodyChangeReport()
{
    static_cast<NoteBodyChangeHolder*>(holder_)->reporting = previous_;
}

} // namespace brevant
