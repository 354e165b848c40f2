#pragma once

#include <cstdint>
#include <optional>

#include "Models/ShowControl/KeyStroke.h"
#include "Models/Timeline/Section.h"
#include "Models/Show/Show.h"
#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class ShowHistory;
class PublishedState;
class KeyMapController;
class PlaybackEngine;
class WaveformController;

// A key-down event for the key handler: the key as the key tables see it, plus Shift.
struct ShowKeyPress {
    KeyStroke::Event key;
    bool shift = false;
};

// What the window knows when a key arrives.
struct ShowKeyContext {
    bool modalShown = false;
    bool textFocus = false;
    // The engine clock's instant now; the monotonic clock when not given.
    std::optional<double> now;
};

enum class KeyVerdict { consume, pass };

// The command layer every outside command for cues, sections and transport ends in: keys, learned
// keys and MIDI, OSC, the browser remote, the transport buttons and the show list. Static
// operations on the three long-lived objects; no state of its own. Main thread only.
struct ShowCommands {
    // Key codes of the key tables.
    enum KeyCode : std::uint16_t {
        returnKey = 36,
        enterKey = 76,
        spaceKey = 49,
        escapeKey = 53,
        deleteKey = 51,
        forwardDeleteKey = 117,
        leftKey = 123,
        rightKey = 124,
        downKey = 125,
        upKey = 126,
        cKey = 8,
        vKey = 9,
    };
    static constexpr double sectionRestartWindow = 2.0;

    // --- Cues ---
    static void go(PublishedState& state, PlaybackEngine& engine, WaveformController& waveform);
    static void startPlayback(PublishedState& state, PlaybackEngine& engine, WaveformController& waveform);
    // The cue the show moves to next: a preselection that still exists, else the next cue after
    // the selected one in `order` (the running order when none) that is not skipped.
    static std::optional<Track> nextTrack(const PublishedState& state, const std::optional<TrackList>& order = {});
    static void advance(PublishedState& state, PlaybackEngine& engine);
    static void stepCue(int delta, PublishedState& state, PlaybackEngine& engine);
    static void selectAdjacentTrack(PublishedState& state, int delta);
    static void preselectAdjacentTrack(PublishedState& state, int delta);
    static void pickCue(const Uuid& id, PublishedState& state, PlaybackEngine& engine);
    static void goToTrack(const Uuid& id, PublishedState& state, PlaybackEngine& engine, bool restartFromStart);
    // True when it acted.
    static bool walkPlaylist(int delta, PublishedState& state, PlaybackEngine& engine);

    // --- Sections ---
    static void jumpToSection(const Section& section, const Track& track, PublishedState& state,
                              PlaybackEngine& engine);
    static bool stepSection(int direction, PublishedState& state, PlaybackEngine& engine,
                            std::optional<double> now = {});
    static bool jumpToSection(std::int64_t index, PublishedState& state, PlaybackEngine& engine);
    static bool jumpToSection(const KeyStroke& hotkey, PublishedState& state, PlaybackEngine& engine);
    // The loaded cue while it is in the show, else the selected cue.
    static std::optional<Track> workingCue(const PublishedState& state, const PlaybackEngine& engine);

    // --- The main window's key handler ---
    static KeyVerdict handle(const ShowKeyPress& press, const ShowKeyContext& context, ShowHistory& state,
                             PlaybackEngine& engine, WaveformController& waveform, KeyMapController& keys);

private:
    static bool transportKey(const ShowKeyPress& press, const ShowKeyContext& context, ShowHistory& state,
                             PlaybackEngine& engine, WaveformController& waveform);
    static bool deleteInSelectedCue(ShowHistory& state, WaveformController& waveform);
};

} // namespace brevant
