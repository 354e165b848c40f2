#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "Models/Cue/Playlist.h"
#include "Models/Timeline/TimelineItems.h"
#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class PublishedState;
class PlaybackEngine;
struct PlaylistSession;

namespace notespanel {

// What the notes panel shows that depends on the playhead: identifiers only, so an edited note
// shows its current text. The panel repaints only when a new reading differs from the last.
struct Reading {
    std::optional<Uuid> noteID;
    std::optional<Uuid> midiTriggerID;
    std::optional<Uuid> oscTriggerID;
    std::optional<std::int64_t> playlistRemaining; // whole seconds left in the playlist title
    bool atStart = true;

    bool operator==(const Reading&) const = default;
};

// The readout window of a playlist cue: the current title's span on the cue's timeline.
struct Window {
    double start = 0;
    double end = 0;
};

// The reading of `cue` (none: nothing selected) at position `t`; `window` is read only for a
// playlist cue.
Reading readAt(const Track* cue, double t, const Window& window);
// The reading of the selected cue at the engine-clock instant `date`: the position counts only
// when the selected cue is the engine's loaded cue, else it is 0.
Reading read(const PublishedState& state, const PlaybackEngine& engine, double date);

// Seconds left as a whole number: the ceiling of max(end - t, 0); none when either is not a
// finite number, capped at the largest count when it would not fit.
std::optional<std::int64_t> remainingSeconds(double end, double t);

// The row texts of the last fired triggers: the name ("Untitled Trigger" when empty), " — ",
// the summary.
QString triggerSummary(const MidiTrigger& trigger);
QString oscTriggerSummary(const OSCTrigger& trigger);
// "Untitled Note" for an empty name.
QString noteTitle(const Note& note);

// --- The now-playing block of a playlist cue ---

struct NextTitle {
    PlaylistTitle title;
    bool marked = false; // picked by hand to play next
};

// The title that plays next when nothing is pressed: the preselected title of this playlist
// (even a skipped one), else the next title of the session not skipped, else without a session
// the first title not skipped of an unshuffled playlist.
std::optional<NextTitle> nextTitle(const Track& cue, const PlaylistSession* session,
                                   const std::optional<Uuid>& preselectedID);

struct StatusLabel {
    QString symbol;
    QString text;
    bool tinted = false; // in the playlist colour; else secondary
    bool operator==(const StatusLabel&) const = default;
};
// The header of the now section.
StatusLabel statusLabel(bool hasCurrent, bool isPlaying, bool atStart);
// "First Up" before the first title, "Up Next" after.
QString nextLabel(bool hasCurrent);
// What the next section says when there is no next title.
QString noNextText(bool shuffle, bool repeats, bool hasCurrent);
// "Title 3 of 12".
QString positionText(std::size_t position, std::size_t count);

} // namespace notespanel
} // namespace brevant
