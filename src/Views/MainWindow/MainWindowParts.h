#pragma once

#include <functional>
#include <memory>
#include <string>

class QObject;

namespace brevant {

class AppState;
class FrameClock;
class HelplineController;
class ChaseController;
class KeyMapController;
class LinkController;
class MidiController;
class MidiOutputController;
class OSCController;
class PlaybackEngine;
class ShowControlWiring;
class TimecodeController;
class TimerSource;
class WaveformController;
class WaveformStore;

// The long-lived objects the main window's views read and drive. The shell owns them all.
struct MainWindowParts {
    AppState& state;
    PlaybackEngine& engine;
    WaveformStore& store;
    WaveformController& waveform;
    MidiController& midi;
    KeyMapController& keys;
    MidiOutputController& midiOutput;
    // The one action dispatcher the transport buttons run through; the shell owns and installs it.
    ShowControlWiring& wiring;
    TimecodeController* timecode = nullptr; // none while the MIDI service is off
    ChaseController* chase = nullptr;
    std::shared_ptr<TimerSource> timers;
    OSCController* osc = nullptr; // none: no OSC commands or trigger output
    FrameClock* frames = nullptr; // paces every moving timeline view
    HelplineController* helpline = nullptr; // none: the window keeps a controller of its own
    LinkController* link = nullptr; // none: no link chip, triggers pass ungated
};

// The windows the main window opens, as the shell provides them.
struct MainWindowOpeners {
    std::function<void()> toolbox;
    // Stores the page and opens the Settings window; unset while there is no Settings window.
    std::function<void(const std::string& page)> settings;
    std::function<bool()> settingsAvailable;
    // The welcome window at its first chapter (the empty show list offers it).
    std::function<void()> welcome;
    // The Routing window; unset, or not available, until it registers.
    std::function<void()> routing;
    std::function<bool()> routingAvailable;
    // Calls `changed` (while `context` lives) whenever a window registers its opener.
    std::function<void(QObject* context, std::function<void()> changed)> watchOpeners;
};

} // namespace brevant
