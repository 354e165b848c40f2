/*
 * Builds what the Settings tests need to open the real window over working controllers, with
 * devices, MIDI, timers and time under the test's control. SettingsRig owns the controllers and
 * hands the window plain pointers and callbacks that read the rig's fields when called. One fake
 * device catalogue is shared by the engine, its outputs and the window, so a device added there is
 * visible to all three. Members are declared so that those used by others outlive them, and the
 * rig must stay alive while the window is open.
 */
#pragma once

#include <QApplication>
#include <memory>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"
#include "App/AppTestSupport.h"
#include "Audio/Engine/Output/AudioDeviceTestSupport.h"
#include "Audio/Engine/Output/OutputDevices.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Audio/Timecode/Chase/ChasePlayback.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Platform/Audio/Devices/OfflineOutput.h"
#include "Platform/Media/AudioFormat.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Platform/Midi/MidiDestinations.h"
#include "Views/Settings/SettingsWindow.h"

namespace brevant::testing {

// Offline streams on whatever devices the fake catalogue lists.
class FakeCatalogueOutputs final : public OutputDevices {
public:
    explicit FakeCatalogueOutputs(std::shared_ptr<test::FakeAudioDevices> catalogue) : catalogue_(std::move(catalogue))
    {}

    std::vector<AudioDevice> outputDevices() const override { return catalogue_->devices(AudioScope::output); }
    std::optional<AudioDeviceID> deviceIDForUID(const std::string& uid) const override
    {
        return catalogue_->deviceIDForUID(uid);
    }
    std::optional<AudioDeviceID> defaultOutputDevice() const override { return catalogue_->defaultOutputDevice(); }
    int channelCount(AudioDeviceID id) const override { return catalogue_->channelCount(id, AudioScope::output); }
    // The stream format is fixed at 48 kHz stereo whatever the catalogue says about a device, so
    // tests of rates look at the engine's settings and the page, not at the stream.
    std::shared_ptr<AudioOutput> makeOutput(int sourceChannels) override
    {
        return std::make_shared<OfflineOutput>(AudioFormat{48000, 2}, sourceChannels, 240);
    }
    // A device with no output channels in the catalogue is refused with an exception. Otherwise
    // there is nothing to attach, so the stream itself stays untouched.
    void bind(AudioOutput&, AudioDeviceID id) override
    {
        if (catalogue_->channelCount(id, AudioScope::output) == 0)
            throw MediaError("no such device");
    }

private:
    std::shared_ptr<test::FakeAudioDevices> catalogue_;
};

// Lets the chase controller see the show through the application state. It keeps no copy: tracks,
// selection and lock are read on each call, so edits made by a test show at once. The state has to
// outlive it.
class RigSelection final : public ChaseSelection {
public:
    explicit RigSelection(AppState& state) : state_(state) {}
    const TrackList& tracks() const override { return state_.show().tracks; }
    std::optional<Uuid> selectedTrackID() const override { return state_.selection().selectedTrackID(); }
    void selectTrack(const Uuid& id) override { state_.selection().setSelectedTrackID(id); }
    bool isShowLocked() const override { return state_.lock().isShowLocked(); }

private:
    AppState& state_;
};

// The controllers a Settings window edits: a real application state and engine over a device
// catalogue the test changes, timecode over the loopback MIDI service, and a started chase
// controller on the rig's clock.
struct SettingsRig {
    // Puts the controllers together in order of need: the state, then the engine it is given, then
    // the chase controller, which is started last because it needs both the playback and the
    // selection. Settings and support files live in the temporary folder.
    SettingsRig()
        : settings(folder.path() / "config" / "settings.json"), catalogue(std::make_shared<test::FakeAudioDevices>())
    {
        // Desk is the one device with input channels, two of them, so it is the one name the LTC
        // input picker lists after System Default.
        catalogue->add({1, "desk", "Desk", 8, 2, 48000, {44100, 48000, 88200, 96000}});
        catalogue->add({2, "spare", "Spare", 2, 0, 48000, {44100, 48000}});
        catalogue->add({3, "brevant.silent", "Built-in Output (silent)", 2, 0, 48000, {48000}});
        catalogue->setDefault(3);
        AppState::Options options;
        options.timers = timers;
        options.supportDirectory = folder.path() / "support";
        options.automatedRun = false;
        state = std::make_unique<AppState>(settings, prompter, options);
        PlaybackEngine::Options engineOptions;
        engineOptions.schedulerTiming = CueScheduler::Timing::manual;
        // Engine, chase playback and the window's services all read `clockSeconds`, so changing
        // that field moves time for the three together.
        engineOptions.clock = [this] { return clockSeconds; };
        // The outputs and the engine must get the same catalogue. With two, the engine could list
        // a device that its outputs refuse to bind.
        engineOptions.devices = std::make_shared<FakeCatalogueOutputs>(catalogue);
        engineOptions.catalogue = catalogue;
        engine = std::make_unique<PlaybackEngine>(settings, engineOptions);
        state->setPlaybackEngine(engine.get());
        timecode = std::make_unique<TimecodeController>(settings, watcher);
        chase = std::make_unique<ChaseController>(settings);
        chasePlayback = std::make_unique<EngineChasePlayback>(*engine, [this] { return clockSeconds; });
        selection = std::make_unique<RigSelection>(*state);
        chase->start(*chasePlayback, *selection, {}, false);
    }
    // The window goes first, while the controllers its pages point to still exist. It is deleted
    // directly because a deferred delete would wait for an event loop. The state then lets go of
    // the engine, which is destroyed before it by member order.
    ~SettingsRig()
    {
        if (QWidget* window = SettingsWindowController::window())
            delete window;
        state->setPlaybackEngine(nullptr);
    }

    // Passes plain pointers without ownership. `webRemote` is read at the moment of the call, so a
    // test that supplies one sets it before opening the window.
    AppObjects objects()
    {
        AppObjects o;
        o.appState = state.get();
        o.engine = engine.get();
        o.timecode = timecode.get();
        o.chase = chase.get();
        o.midiWatcher = &watcher;
        o.webRemote = webRemote;
        return o;
    }
    // The callbacks capture the rig and read its fields when they run. A test can therefore change
    // `apps`, `inputLevel` or `lockedChannel` with the window already open, and read the counters
    // after a click.
    SettingsServices services()
    {
        SettingsServices s;
        s.settings = &settings;
        s.prompter = &prompter;
        s.catalogue = catalogue;
        s.supportDirectory = folder.path() / "support";
        s.crashReportsFolder = folder.path() / "support" / "CrashReports";
        s.sendCrashReport = [this] { ++crashReportsSent; };
        s.revealCrashReports = [] {};
        s.openStageDisplaySettings = [this] { ++stageSettingsOpened; };
        s.clock = [this] { return clockSeconds; };
        s.listApps = [this] { return apps; };
        s.ltcInputLevel = [this] { return inputLevel; };
        s.ltcLockedChannelName = [this] { return lockedChannel; };
        return s;
    }
    // Without a tab the window opens on the stored page; with a title it opens on that page.
    QWidget* open(std::optional<QString> tab = std::nullopt)
    {
        return SettingsWindowController::open(tab, objects(), services());
    }
    // Needs an open window, since the pointer is dereferenced unchecked. After a close, call
    // open() again first.
    SettingsView& view() { return *SettingsWindowController::view(); }
    template <class Page>
    Page& page(SettingsTab tab)
    {
        // `Page` must be the class that this tab really holds; a mismatch makes the cast null, and
        // it is dereferenced straight away.
        return *dynamic_cast<Page*>(view().page(tab));
    }

    // Declared first and so destroyed last: the settings file and support directory keep their
    // folder for as long as the other members live.
    AppTempFolder folder;
    SettingsStore settings;
    ScriptedPrompter prompter;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::shared_ptr<test::FakeAudioDevices> catalogue;
    double clockSeconds = 1000;
    midi::LoopbackMidi loopback{[] { return std::int64_t{0}; }};
    // Runs its tasks on the spot instead of posting them, so a MIDI port added by a test reaches
    // the pages before the next line.
    MidiSetupWatcher watcher{loopback, [](std::function<void()> task) { task(); }};
    std::unique_ptr<AppState> state;
    std::unique_ptr<PlaybackEngine> engine;
    std::unique_ptr<TimecodeController> timecode;
    std::unique_ptr<EngineChasePlayback> chasePlayback;
    std::unique_ptr<RigSelection> selection;
    // Goes before what it runs on.
    std::unique_ptr<ChaseController> chase;
    std::vector<AudioProcess> apps;
    float inputLevel = 0;
    std::optional<std::string> lockedChannel;
    int crashReportsSent = 0;
    int stageSettingsOpened = 0;
    // The web remote the Remote page shows; none while a rig makes none.
    WebRemoteController* webRemote = nullptr;
};

} // namespace brevant::testing
