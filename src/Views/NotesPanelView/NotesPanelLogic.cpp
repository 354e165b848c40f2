/*
 * Works out what the notes panel has to show at one moment, as plain values without any widgets. A
 * playback position is turned into a reading: for an ordinary cue the items reached so far, for a
 * playlist cue the seconds left and whether the title is at its start. The other functions pick
 * the title that plays next and supply the panel's wording. Nothing is remembered between calls,
 * so a result depends only on the arguments and the objects they refer to.
 */
#include "Views/NotesPanelView/NotesPanelLogic.h"

#include <cmath>
#include <limits>

#include "App/AppState/PublishedState.h"
#include "App/AppState/ShowSelection.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Engine/Playlist/PlaylistSession.h"

namespace brevant::notespanel {

namespace {

// The item of `items` reached at t: the latest at or before t (+0.1 ms), the first of a tie.
template <class T>
std::optional<Uuid> reachedAt(const std::vector<T>& items, double t)
{
    const T* best = nullptr;
    // The whole list is scanned, so the items need not be sorted by time. The strict comparison
    // keeps the first of two equal times: with items at 5, 8 and 8 and t = 9, the second item
    // wins.
    for (const T& item : items)
        if (item.timeSeconds <= t + 0.0001 && (!best || item.timeSeconds > best->timeSeconds))
            best = &item;
    return best ? std::optional<Uuid>(best->id) : std::nullopt;
}

QString named(const std::string& name, const std::string& summary)
{
    const QString head = name.empty() ? QStringLiteral("Untitled Trigger") : QString::fromStdString(name);
    return head + QStringLiteral(" — ") + QString::fromStdString(summary);
}

} // namespace

std::optional<std::int64_t> remainingSeconds(double end, double t)
{
    if (!std::isfinite(end) || !std::isfinite(t))
        return std::nullopt;
    // Rounding up keeps the count at 1 until the end is really reached: 12.3 s left gives 13, 0.2
    // gives 1, and a position past the end gives 0.
    const double left = std::ceil(std::max(end - t, 0.0));
    // 2^63 is exactly representable; anything from there on would not convert.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(left) || left >= limit)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(left);
}

Reading readAt(const Track* cue, double t, const Window& window)
{
    Reading reading;
    if (!cue)
        return reading;
    // A playlist cue returns early with the three item identifiers empty. For other cues atStart
    // keeps its default and the window is ignored.
    if (cue->isPlaylist()) {
        reading.playlistRemaining = remainingSeconds(window.end, t);
        reading.atStart = t <= window.start + 0.01;
        return reading;
    }
    // The same rule as the application state's lookups, without copying the items.
    reading.noteID = reachedAt(cue->timelineNotes, t);
    reading.midiTriggerID = reachedAt(cue->midiTriggers, t);
    reading.oscTriggerID = reachedAt(cue->oscTriggers, t);
    return reading;
}

Reading read(const PublishedState& state, const PlaybackEngine& engine, double date)
{
    const Track* cue = state.selection().selectedTrack();
    if (!cue)
        return {};
    const bool loaded = engine.currentCueID() == cue->id;
    // With another cue loaded the position is 0, so items placed at the very start already count
    // as reached.
    const double t = loaded ? engine.displayTime(date) : 0.0;
    Window window;
    if (cue->isPlaylist()) {
        const auto readout = engine.readoutWindow(cue);
        window = {readout.start, readout.end};
    }
    return readAt(cue, t, window);
}

QString triggerSummary(const MidiTrigger& trigger)
{
    return named(trigger.name, trigger.summary());
}

QString oscTriggerSummary(const OSCTrigger& trigger)
{
    return named(trigger.name, trigger.summary());
}

QString noteTitle(const Note& note)
{
    return note.name.empty() ? QStringLiteral("Untitled Note") : QString::fromStdString(note.name);
}

std::optional<NextTitle> nextTitle(const Track& cue, const PlaylistSession* session,
                                   const std::optional<Uuid>& preselectedID)
{
    if (!cue.playlist || cue.playlist->titles.empty())
        return std::nullopt;
    const Playlist& playlist = *cue.playlist;
    const auto find = [&](const Uuid& id) -> const PlaylistTitle* {
        for (const PlaylistTitle& title : playlist.titles)
            if (title.id == id)
                return &title;
        return nullptr;
    };
    if (preselectedID)
        if (const PlaylistTitle* picked = find(*preselectedID))
            return NextTitle{*picked, true};
    if (session) {
        const auto count = static_cast<std::ptrdiff_t>(session->order.size());
        std::ptrdiff_t index = session->index;
        // At most one full round. With three titles, index 0 and repeat without shuffle it tries
        // 1, 2 and then 0, so a lone playable title follows itself. An index of -1 begins at the
        // first entry.
        for (std::ptrdiff_t step = 0; step < count; ++step) {
            ++index;
            if (index >= count) {
                if (!(playlist.repeats && !playlist.shuffle))
                    return std::nullopt;
                index = 0;
            }
            if (index < 0)
                continue;
            // An identifier in the session's order that the playlist no longer holds finds nothing
            // and is passed over like a skipped title.
            const PlaylistTitle* title = find(session->order[static_cast<std::size_t>(index)]);
            if (title && !title->skip)
                return NextTitle{*title, false};
        }
        return std::nullopt;
    }
    if (playlist.shuffle)
        return std::nullopt;
    for (const PlaylistTitle& title : playlist.titles)
        if (!title.skip)
            return NextTitle{title, false};
    return std::nullopt;
}

StatusLabel statusLabel(bool hasCurrent, bool isPlaying, bool atStart)
{
    if (!hasCurrent)
        return {QStringLiteral("music.note.list"), QStringLiteral("Not Started"), false};
    if (isPlaying)
        return {QStringLiteral("speaker.wave.2.fill"), QStringLiteral("Playing"), true};
    if (atStart)
        return {QStringLiteral("play.fill"), QStringLiteral("Ready"), false};
    return {QStringLiteral("pause.fill"), QStringLiteral("Paused"), false};
}

QString nextLabel(bool hasCurrent)
{
    return hasCurrent ? QStringLiteral("Up Next") : QStringLiteral("First Up");
}

QString noNextText(bool shuffle, bool repeats, bool hasCurrent)
{
    if (!shuffle)
        return QStringLiteral("End of the list");
    // A shuffled list that repeats or has not started still goes on, but its next title is not
    // known here; only a started one without repeat has run out.
    if (repeats || !hasCurrent)
        return QStringLiteral("Shuffled");
    return QStringLiteral("End of the list");
}

QString positionText(std::size_t position, std::size_t count)
{
    return QStringLiteral("Title %1 of %2").arg(position).arg(count);
}

} // namespace brevant::notespanel
