#pragma once

namespace brevant {

class AppState;
class PlaybackEngine;
class WaveformStore;
class WaveformController;
class TimecodeController;
class HelplineController;
class ChaseController;
class MidiSetupWatcher;
class MidiController;
class KeyMapController;
class MidiOutputController;
class OSCController;
class LtcOutputEngine;
class LtcChaseInput;
class LtcAppFollower;
class JackApplications;
class WebRemoteController;
class LinkController;

// The long-lived objects, handed to every window opener and command. Non-owning: the shell's
// Controllers own them for the whole run.
struct AppObjects {
    AppState* appState = nullptr;
    PlaybackEngine* engine = nullptr;
    WaveformStore* waveformStore = nullptr;
    WaveformController* waveform = nullptr;
    TimecodeController* timecode = nullptr;
    HelplineController* helpline = nullptr;
    ChaseController* chase = nullptr;
    // The MIDI setup the timecode and the show control use; none while MIDI is off.
    MidiSetupWatcher* midiWatcher = nullptr;
    // LTC out and the chase's LTC inputs over the audio devices; none when not made (tests).
    LtcOutputEngine* ltcOutput = nullptr;
    LtcChaseInput* ltcInput = nullptr;
    LtcAppFollower* ltcApp = nullptr;
    JackApplications* jackApps = nullptr;
    // The show-control controllers; none once show control has ended.
    MidiController* midi = nullptr;
    KeyMapController* keys = nullptr;
    MidiOutputController* midiOutput = nullptr;
    OSCController* osc = nullptr;
    // The web remote and the instance link, once the shell has made them; none in tests without.
    WebRemoteController* webRemote = nullptr;
    LinkController* link = nullptr;
};

} // namespace brevant
