#pragma once

#include <filesystem>
#include <memory>

namespace brevant {

class KeyMapController;
class LoopbackMidiHolder;
class MidiController;
class MidiOutputController;
class MidiSetupWatcher;
class OSCController;
class OSCDiagnostics;
class SettingsStore;

// The show-control controllers: MIDI input, key map, MIDI trigger output and OSC, on the shared
// MIDI service, or on a private in-process one while MIDI is off.
class ShowControlServices {
public:
    // Without a MIDI setup (the MIDI service is off) the controllers run on a private one.
    // OSC's log goes under `supportDirectory`.
    ShowControlServices(SettingsStore& settings, MidiSetupWatcher* midiWatcher,
                        const std::filesystem::path& supportDirectory);
    ~ShowControlServices();
    ShowControlServices(const ShowControlServices&) = delete;
    ShowControlServices& operator=(const ShowControlServices&) = delete;
    MidiController& midi() { return *midi_; }
    KeyMapController& keys() { return *keys_; }
    MidiOutputController& midiOutput() { return *midiOutput_; }
    OSCController& osc() { return *osc_; }

private:
    std::unique_ptr<LoopbackMidiHolder> loopback_;
    std::unique_ptr<MidiController> midi_;
    std::unique_ptr<KeyMapController> keys_;
    std::unique_ptr<MidiOutputController> midiOutput_;
    std::unique_ptr<OSCDiagnostics> oscLog_;
    std::unique_ptr<OSCController> osc_;
};

} // namespace brevant
