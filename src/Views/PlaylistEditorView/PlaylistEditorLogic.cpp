/*
 * Decides what the playlist editor does with clicks, menus, drags and playback changes, without
 * touching a widget or the engine. The functions take the editor's state as plain values and
 * return the outcome as a value, which the caller then stores or carries out. Two exceptions write
 * straight into the playlist they are given: the rename and the skip toggle. Both look the title
 * up by id and leave the playlist alone when no title has it.
 */
#include "Views/PlaylistEditorView/PlaylistEditorLogic.h"

#include <algorithm>
#include <cmath>

namespace brevant::playlisteditor {

double storedTitleColumnWidth(std::optional<double> stored)
{
    // The drag limits are not applied here: a stored 50 comes back as 50, while 0, -5 or NaN gives
    // the default 360.
    if (!stored || !std::isfinite(*stored) || *stored <= 0)
        return defaultTitleColumnWidth;
    return *stored;
}

double titleColumnWidthAt(double x)
{
    // NaN would pass through std::clamp unchanged. Either infinity ends at the minimum too.
    if (!std::isfinite(x))
        return minimumTitleColumnWidth;
    // x = 424 gives 360, x = 100 gives 36 and is raised to 120, x = 1300 gives 1236 and is cut to
    // 1200.
    return std::clamp(x - 64, minimumTitleColumnWidth, maximumTitleColumnWidth);
}

namespace {

std::optional<std::size_t> positionOf(const std::vector<PlaylistTitle>& titles, const Uuid& id)
{
    for (std::size_t i = 0; i < titles.size(); ++i)
        if (titles[i].id == id)
            return i;
    return std::nullopt;
}

} // namespace

Tap tap(const TapContext& context, const std::vector<PlaylistTitle>& titles, const Uuid& tapped,
        Qt::KeyboardModifiers modifiers)
{
    Tap result;
    result.selection = context.selection;
    result.lastClicked = context.lastClicked;
    if (!context.editable) {
        result.action = context.isPlaying && context.loaded ? Tap::Action::preselect : Tap::Action::play;
        return result;
    }
    result.focusList = true;
    if (modifiers & Qt::ControlModifier) {
        // erase returns how many ids it removed, so 0 means the title was not selected and it is
        // added instead.
        if (!result.selection.erase(tapped))
            result.selection.insert(tapped);
        result.lastClicked = tapped;
        return result;
    }
    // The anchor stays put, so further Shift clicks measure from the same title. With the anchor
    // at row 5 and a click on row 2, rows 2 to 5 join the selection. If either id is not in the
    // list, the click counts as a plain one.
    if ((modifiers & Qt::ShiftModifier) && context.lastClicked) {
        const auto a = positionOf(titles, *context.lastClicked);
        const auto b = positionOf(titles, tapped);
        if (a && b) {
            for (std::size_t i = std::min(*a, *b); i <= std::max(*a, *b); ++i)
                result.selection.insert(titles[i].id);
            return result;
        }
    }
    // This looks at the selection from before the click, so a first plain click selects and plays,
    // and a second one renames.
    if (context.selection == std::set<Uuid>{tapped}) {
        result.action = Tap::Action::rename;
        return result;
    }
    result.selection = {tapped};
    result.lastClicked = tapped;
    result.action = Tap::Action::play;
    return result;
}

std::vector<MenuItem> menu(const MenuContext& context, const Uuid& title)
{
    std::vector<MenuItem> items{{MenuItem::Kind::play, QStringLiteral("Play This Title")}};
    if (!context.editable) {
        if (context.isPlaying && context.loaded)
            items.push_back({MenuItem::Kind::preselect,
                             context.isNext ? QStringLiteral("Unmark as Next") : QStringLiteral("Play Next")});
        return items;
    }
    items.push_back({MenuItem::Kind::rename, QStringLiteral("Rename")});
    items.push_back({MenuItem::Kind::rereadTags, QStringLiteral("Reread Tags")});
    const bool several = context.selection.size() >= 2 && context.selection.count(title);
    items.push_back({MenuItem::Kind::remove, several ? QStringLiteral("Remove Selected") : QStringLiteral("Remove")});
    return items;
}

std::set<Uuid> removalIDs(const std::set<Uuid>& selection, const Uuid& title)
{
    return selection.count(title) ? selection : std::set<Uuid>{title};
}

std::set<Uuid> movingIDs(const std::set<Uuid>& selection, const Uuid& title)
{
    return removalIDs(selection, title);
}

std::optional<Follow> followPlaying(bool editable, const std::set<Uuid>& selection, const std::optional<Uuid>& previous,
                                    const Uuid& playing)
{
    if (!editable)
        return std::nullopt;
    // With A selected and playing, a move to B selects B; a selection of A and C stays.
    if (selection.empty() || (previous && selection == std::set<Uuid>{*previous}))
        return Follow{{playing}, playing};
    return std::nullopt;
}

GainReadout gainReadout(const PlaylistTitle& title, bool measuring, const Playlist* playlist)
{
    if (!title.lufs || !title.peakDb || !title.truePeakDb)
        return {measuring ? QStringLiteral("measuring…") : QStringLiteral("—"), false, false, {}};
    const double target = playlist ? playlist->targetLufs : -16.0;
    const double gain = target - *title.lufs;
    const double ceiling = -1.0 - *title.truePeakDb;
    const bool held = ceiling < gain;
    // Target -16, loudness -20 and true peak -3 give a gain of 4 and a ceiling of 2: held, shown
    // as +2.0 dB. The cap of 15 applies last and does not count as held.
    const double shown = std::min(held ? ceiling : gain, 15.0);
    // Not the locale's decimal separator: readouts use one fixed format.
    GainReadout readout;
    readout.text = QString::asprintf("%+.1f dB", shown);
    readout.measured = true;
    readout.held = held;
    readout.tooltip = held ? QStringLiteral("Held below the target: the true peak would exceed the ceiling")
                           : QStringLiteral("Level the loudness match applies to this title");
    return readout;
}

void applyRename(Playlist& playlist, const Uuid& id, const QString& name, const QString& artist)
{
    for (PlaylistTitle& title : playlist.titles) {
        if (title.id != id)
            continue;
        const QString trimmedName = name.trimmed();
        title.name = trimmedName.isEmpty() ? std::nullopt : std::optional<std::string>(trimmedName.toStdString());
        // The artist is cleaned against the new name, so the name has to be set first.
        title.artist = PlaylistTitle::cleanArtist(artist.trimmed().toStdString(), title.name);
        return;
    }
}

void flipSkip(Playlist& playlist, const Uuid& id)
{
    for (PlaylistTitle& title : playlist.titles)
        if (title.id == id) {
            title.skip = !title.skip;
            return;
        }
}

bool isReorder(bool hasFiles, const std::optional<Uuid>& draggingID, const std::optional<DragSource>& source,
               bool editable)
{
    // The dragged id is tested before it is dereferenced, so the order of these conditions
    // matters.
    return editable && !hasFiles && draggingID && source && *source == DragSource::title(*draggingID);
}

} // namespace brevant::playlisteditor
