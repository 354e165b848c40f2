#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include <QTimer>

#include "App/AppState/AppStateOptions.h"
#include "App/Shell/AppObjects.h"
#include "Audio/Engine/PlaybackEngine.h"

namespace brevant {

class AppState;
class Prompter;
class SettingsStore;
class MtcChaseInput;
class MidiSetupWatcher;
class EngineChasePlayback;
class ChaseSelection;
class LtcOutputEngine;
class LtcChaseInput;
class LtcAppFollower;
class JackApplications;
class LinkController;
class WebRemoteController;
class ShowControlServices;
class ShowControlWiring;

// What the controllers are made with; the defaults are the application's.
struct ControllerOptions {
    // The standard settings when not given.
    SettingsStore* settings = nullptr;
    AppStateOptions appState;
    PlaybackEngine::Options engine;
    // The build channel's caches folder + "Analysis" when not given.
    std::optional<std::filesystem::path> analysisFolder;
    // Timecode output and the chase input over the MIDI service (JACK). Off in tests that need
    // no MIDI at all.
    bool midi = true;
    // The MIDI setup that timecode and the chase use instead of the shared service (tests).
    MidiSetupWatcher* midiWatcher = nullptr;
    // LTC output and the chase's LTC inputs on the system's audio devices (JACK). Off in tests
    // that must not reach the machine's devices.
    bool ltc = true;
};

// Owns every long-lived controller, made once in a fixed order and taken down in the reverse
// order with the audio stopped first.
class Controllers {
public:
    static constexpr std::int64_t analysisCacheLimit = 524'288'000;

    Controllers(Prompter& prompter, ControllerOptions options = {});
    ~Controllers();
    Controllers(const Controllers&) = delete;
    Controllers& operator=(const Controllers&) = delete;

    const AppObjects& objects() const { return objects_; }
    const std::filesystem::path& analysisFolder() const { return analysisFolder_; }

    // Lets the application state find the backup output device's key when it loads a show.
    void installBackupDeviceLookup();
    // The one action dispatcher of every input and the engine's reactions; valid until show
    // control ends.
    ShowControlWiring& wiring() { return *wiring_; }
    // Wires show control: the handlers of every input, the engine's reactions, the web remote's
    // commands, the link's trigger gate (none: triggers pass ungated) and OSC listening. Both
    // remotes are named in objects() until show control ends. Once.
    void startShowControl(WebRemoteController* remote, LinkController* link);
    // Takes show control down before what it wires goes (the link, the web remote): the wiring
    // first, then its controllers. Idempotent; shutDown() does it too.
    void endShowControl();
    // Launch steps of the services: the chase follows timecode from now on.
    void startServices();
    // Trims the analysis cache on a background thread; its outcome is not observed.
    void pruneAnalysisCacheInBackground();
    // Stops playback and every output, then ends the controllers in reverse order. Idempotent;
    // the destructor does it too.
    void shutDown();

private:
    // Where LTC may play, decided again on each change of its settings or of the devices.
    void applyLtcRouting();

    SettingsStore& settings_;
    std::filesystem::path analysisFolder_;
    AppObjects objects_;
    // Declaration order is creation order; shutDown() resets them back to front.
    std::unique_ptr<AppState> appState_;
    std::unique_ptr<PlaybackEngine> engine_;
    std::unique_ptr<WaveformStore> waveformStore_;
    std::unique_ptr<WaveformController> waveform_;
    std::unique_ptr<TimecodeController> timecode_;
    std::unique_ptr<HelplineController> helpline_;
    std::unique_ptr<ChaseController> chase_;
    // The show-control controllers, then their wiring, which goes first.
    std::unique_ptr<ShowControlServices> showControl_;
    std::unique_ptr<ShowControlWiring> wiring_;
    bool showControlStarted_ = false;
    // What the chase runs on, made when the services start.
    std::unique_ptr<EngineChasePlayback> chasePlayback_;
    std::unique_ptr<ChaseSelection> chaseSelection_;
    std::unique_ptr<MtcChaseInput> mtcInput_;
    LtcOutputEngine* ltcOutput_ = nullptr; // owned by the timecode controller
    std::unique_ptr<LtcChaseInput> ltcInput_;
    std::unique_ptr<JackApplications> jackApps_;
    std::unique_ptr<LtcAppFollower> ltcApp_;
    // The application follower's delayed checks: the last one armed wins.
    QTimer ltcAppTimer_;
    std::function<void()> ltcAppCheck_;
    // Receives the JACK graph's changes on the main thread; gone before the controllers are.
    std::unique_ptr<QObject> ltcAppRelay_;
    std::future<void> prune_;
};

} // namespace brevant
