#pragma once

#include <QObject>
#include <filesystem>
#include <memory>

#include "App/Shell/AppObjects.h"

class QMainWindow;

namespace brevant {

class ContentView;
class Controllers;
class KeyMapController;
class LoopbackMidiHolder;
class MidiController;
class MidiOutputController;
class MidiSetupWatcher;
class OSCController;
class OSCDiagnostics;
class SettingsStore;
class ShellWindows;

// The show-control controllers the main window drives: MIDI input, key map and MIDI trigger
// output, on the shared MIDI service, or on a private in-process one while MIDI is off.
class ShowControlServices : public QObject {
    Q_OBJECT
public:
    // Without a MIDI setup (the MIDI service is off) the controllers run on a private one.
    // OSC's log goes under `supportDirectory`.
    ShowControlServices(SettingsStore& settings, MidiSetupWatcher* midiWatcher,
                        const std::filesystem::path& supportDirectory, QObject* parent = nullptr);
    ~ShowControlServices() override;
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

// Makes the main window's content from the shell's objects and sets it as the window's central
// widget; the services live as long as the window, and the shell's objects name them meanwhile.
ContentView* installMainWindowContent(QMainWindow& window, Controllers& controllers, SettingsStore& settings,
                                      ShellWindows& windows);

} // namespace brevant
