#pragma once

#include <QString>
#include <optional>

#include "Models/Show/ShowTrackList.h"
#include "Models/StageDisplay/StageSectionReadout.h"
#include "Models/Timeline/TimelineItems.h"
#include "Models/Cue/Track.h"

namespace brevant {

class PublishedState;
class PlaybackEngine;
class TimecodeController;

// What the stage display's panels show and how large, derived from the shown cue, the engine
// and the frame date. Everything here is read on the main thread and changes nothing.
namespace StageValues {

// The colour roles of the panels; the view maps them onto theme colours.
enum class Tone { primary, secondary, loopGreen, marker, playhead, section };

// Caption size: 13 % of the panel height (11 % for the note), at least 8.
double captionSize(double height, bool notePanel = false);

// User-perceived characters (grapheme clusters) of a text.
int perceivedLength(const QString& text);

// How a single-value line is set: its size, line limit, how far it may shrink and its top
// padding, from the fit test "characters × size × width factor ≤ panel width".
struct ValueLine {
    double size = 0;
    bool fits = true;
    int maxLines = 1;
    double minimumScale = 0.2;
    double topPadding = 0;
    bool operator==(const ValueLine&) const = default;
};
ValueLine valueLine(const QString& text, double width, double height, double factor, double widthFactor);

// The value and look of one single-value panel.
struct PanelValue {
    QString caption;
    QString text;
    int weight = 600; // 100-900
    Tone tone = Tone::primary;
    double opacity = 1;
    double factorSolo = 0.6;
    double factorShared = 0.44;
    double widthFactor = 0.52;
    bool operator==(const PanelValue&) const = default;
};

struct Countdown {
    bool isLooping = false; // a loop repeats and no exit is asked for
    bool leavingLoop = false; // a loop repeats and its exit is asked for
    std::optional<double> remaining;
};
PanelValue countdownValue(const Countdown& state, double date);
// "Now Playing" only while the shown cue plays; otherwise the panel's own name.
PanelValue cueNameValue(const Track* track, bool playing);
PanelValue nextCueValue(const QString& next);
PanelValue timecodeValue(const QString& caption, const QString& timecode);

// The loop-exit pulse: 15 % to 100 % opacity with a period of 0.9 s.
double loopExitPulseOpacity(double date);
// The pending-jump blink: full opacity in even fifths of a second, 25 % in odd ones.
double jumpBlinkOpacity(double date);

// "Timecode" or "Timecode (off)" when neither MIDI timecode nor LTC is sent.
QString timecodeLabel(const QString& base, bool midiTimecodeOn, bool ltcOn);
// The next-cue line: its name, "  (queued)" when preselected, or "End of show".
QString nextCueText(const std::optional<QString>& name, bool queued);
// The section panel's second line.
QString nextLine(const QString& name, const StageSectionReadout& readout);
// The section panel's name line when no section holds the playhead.
QString sectionNameFallback(bool hasSections);

// The cue GO would load next: the preselected cue while it exists, else the first cue after the
// selected one in the running order (the show's when none is given) that is not skipped.
TrackList::Pointer nextTrack(const PublishedState& state, const std::optional<TrackList>& order = std::nullopt);
// The next-cue text of the application state.
QString nextCueName(const PublishedState& state);

// Everything a frame needs of the engine for the shown cue.
struct Frame {
    const Track* track = nullptr;
    bool loaded = false;
    bool playing = false; // loaded and the transport runs
    double playhead = 0;
    Countdown countdown;
};
// Reads the engine at `date` for `track` (the selected cue).
Frame readFrame(const Track* track, const PlaybackEngine& engine, double date);
std::optional<double> remainingSeconds(const Track* track, bool loaded, double playhead, const PlaybackEngine& engine);
// The pending jump's target, copied under the scheduler's lock; none when the cue is not loaded.
std::optional<double> jumpTarget(const Track* track, bool loaded, PlaybackEngine& engine);
// The note at or before the playhead.
std::optional<Note> activeNote(const Track* track, double playhead);

} // namespace StageValues
} // namespace brevant
