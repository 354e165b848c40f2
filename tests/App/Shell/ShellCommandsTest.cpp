/*
 * Runs the shell's commands against a real state, engine and waveform, with scripted answers in
 * place of dialogs. It also covers the rule for the welcome window and the Controllers object,
 * which builds the program's parts, starts their services and takes them down again. The commands
 * reach the parts through the pointers in AppObjects, so these must be set before a command runs.
 * Controllers clears those pointers on shutdown.
 */
#include "App/AppTestSupport.h"
#include "App/Shell/Controllers.h"
#include "App/Shell/ShellCommands.h"
#include "App/Shell/HelplineController.h"
#include "App/ShowControl/WaveformController.h"
#include "App/Shell/WelcomeRule.h"
#include "Audio/Timecode/Ltc/LtcOutputEngine.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Platform/Midi/MidiDestinations.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"

namespace brevant::testing {
namespace {

// Fills AppObjects by hand with only the parts that these commands need.
struct CommandsRig : AppRig {
    CommandsRig()
    {
        start();
        objects.appState = state.get();
        objects.engine = engine.engine.get();
        objects.waveformStore = &store;
        objects.waveform = &waveform;
        // Takes the place of the file panel: it counts each opening and returns what the test put
        // into `chosen`, read at the time of the call.
        commands = std::make_unique<ShellCommands>(objects, [this] {
            ++panels;
            return chosen;
        });
    }

    std::vector<std::string> cueNames() const
    {
        std::vector<std::string> names;
        for (const auto& track : state->show().tracks)
            names.push_back(track.name);
        return names;
    }

    WaveformController waveform;
    AppObjects objects;
    std::vector<std::filesystem::path> chosen;
    int panels = 0;
    // Declared last, so it is destroyed before the objects and the waveform it works on.
    std::unique_ptr<ShellCommands> commands;
};

TEST(ShellCommands, NewCuesGoAfterTheSelectedCue)
{
    CommandsRig rig;
    rig.commands->newEmptyCue();
    EXPECT_EQ(rig.cueNames(), (std::vector<std::string>{"New Cue"}));

    rig.edit(showWithCues({"1", "2", "3", "4"}));
    // Index 2 is the cue "3". The new cue belongs directly after it, at position 3, and pushes "4"
    // back.
    rig.state->selection().setSelectedTrackID(rig.state->show().tracks[2].id);
    EXPECT_EQ(rig.commands->insertionPosition(), 3);
    rig.commands->newEmptyCue();
    EXPECT_EQ(rig.cueNames(), (std::vector<std::string>{"1", "2", "3", "New Cue", "4"}));

    rig.state->selection().setSelectedTrackID(std::nullopt);
    // No selection gives no position, which the commands take as the end of the list.
    EXPECT_EQ(rig.commands->insertionPosition(), std::nullopt);
    rig.commands->newPlaylistCue();
    EXPECT_EQ(rig.cueNames().back(), "Playlist");
}

TEST(ShellCommands, ALockedShowIgnoresEveryChange)
{
    CommandsRig rig;
    // A second rig writes a real show file, so that a command that ignored the lock would visibly
    // replace "Mine".
    AppRig writer;
    writer.start().setShow(showWithCues({"Other"}));
    const auto other = rig.folder.path() / "Other.bv";
    ASSERT_TRUE(writer.state->write(other));
    rig.edit(showWithCues({"Mine"}));
    // Add Tracks and Open Show would be handed this file if they got as far as opening a panel.
    rig.chosen = {other};
    rig.state->lock().lockShow();

    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"New Show", [&] { rig.commands->newShow(); }},
        {"Open Show", [&] { rig.commands->openShow(); }},
        {"Open Recent", [&] { rig.commands->openRecent(other); }},
        {"Add Tracks", [&] { rig.commands->addTracks(); }},
        {"New Empty Cue", [&] { rig.commands->newEmptyCue(); }},
        {"New Playlist Cue", [&] { rig.commands->newPlaylistCue(); }},
    };
    for (const auto& [name, run] : commands) {
        SCOPED_TRACE(name);
        run();
        // Checked after each command, so a failure names the command that got through.
        EXPECT_EQ(rig.cueNames(), (std::vector<std::string>{"Mine"}));
        EXPECT_TRUE(rig.state->lock().isShowLocked());
    }
    // The lock must stop a command before it asks anything. A refusal after the question would
    // leave the cues alone but still count here.
    EXPECT_EQ(rig.panels, 0) << "no panel opens for a locked show";
    EXPECT_TRUE(rig.prompter.alerts.empty());
    EXPECT_TRUE(rig.prompter.openPanels.empty());

    // The same command works once unlocked, which shows that the lock alone held it back and not a
    // bad file.
    rig.state->lock().unlockShow(ShowLock::UnlockPin::none());
    rig.prompter.alertAnswers.push_back(1); // Don't Save the edited show
    rig.commands->openRecent(other);
    EXPECT_EQ(rig.cueNames(), (std::vector<std::string>{"Other"}));
}

TEST(ShellCommands, NewShowStopsPlaybackUnlessCancelled)
{
    CommandsRig rig;
    rig.edit(showWithCues({"A"}));
    // The show was edited, so New Show has to ask first. Cancelling keeps the show and its cue.
    rig.prompter.alertAnswers.push_back(2); // Cancel the save question
    rig.commands->newShow();
    EXPECT_EQ(rig.cueNames(), (std::vector<std::string>{"A"}));
    rig.prompter.alertAnswers.push_back(1); // Don't Save
    rig.commands->newShow();
    EXPECT_TRUE(rig.cueNames().empty());
    // Both scripted answers must be used up, which proves that the question came each time.
    rig.prompter.expectNothingPending();
}

TEST(ShellCommands, ZoomAboutTheMiddle)
{
    CommandsRig rig;
    // The zoom commands work about the middle of the strip, so the strip needs a width first.
    rig.waveform.setViewWidth(800);
    rig.commands->zoomIn();
    // One step multiplies the zoom by 1.6. The second step gives 2.56, and two steps out divide
    // back to 1.0.
    EXPECT_DOUBLE_EQ(rig.waveform.zoom(), 1.6);
    rig.commands->zoomIn();
    rig.commands->zoomOut();
    rig.commands->zoomOut();
    EXPECT_DOUBLE_EQ(rig.waveform.zoom(), 1.0);
    rig.commands->zoomOut();
    EXPECT_DOUBLE_EQ(rig.waveform.zoom(), 1.0) << "clamped at the whole cue";
    // Twenty steps would give about 12,000 times, so the upper limit must take hold.
    for (int i = 0; i < 20; ++i)
        rig.commands->zoomIn();
    EXPECT_DOUBLE_EQ(rig.waveform.zoom(), WaveformController::maximumZoom);
    // The middle of the content stays under the middle of the strip.
    EXPECT_NEAR(rig.waveform.scroll() + 0.5 / rig.waveform.zoom(), 0.5, 1e-9);
    rig.commands->zoomToFit();
    EXPECT_DOUBLE_EQ(rig.waveform.zoom(), 1.0);
    EXPECT_DOUBLE_EQ(rig.waveform.scroll(), 0.0);
}

TEST(ShellCommands, RecentTitlesAndHelpline)
{
    EXPECT_EQ(recentShowTitle("/shows/Tour 2026.bv"), "Tour 2026");
    // Only the last extension is removed, so a dot within the name stays.
    EXPECT_EQ(recentShowTitle("/shows/Tour.v2.bv"), "Tour.v2");
    CommandsRig rig;
    // Compared with the value before, so the test does not depend on the default. The setting must
    // be stored as well as changed in the state.
    const bool before = rig.state->helplineEnabled();
    rig.commands->toggleHelpline();
    EXPECT_EQ(rig.state->helplineEnabled(), !before);
    EXPECT_EQ(rig.settings.boolValue("helplineEnabled"), !before);
}

TEST(WelcomeRule, OpensOnceOnAnEmptyFirstLaunch)
{
    struct Case {
        const char* name;
        bool automated;
        std::optional<bool> shown;
        bool hasCues;
        bool opens;
        std::optional<bool> shownAfter;
    };
    // A stored false counts like no value at all. When a show is opened at launch or the run is
    // automated, the setting stays unset, so a later empty launch can still show the welcome.
    for (const auto& c : std::vector<Case>{
             {"first launch", false, std::nullopt, false, true, true},
             {"already shown", false, true, false, false, true},
             {"stored false", false, false, false, true, true},
             {"show opened at launch", false, std::nullopt, true, false, std::nullopt},
             {"automated", true, std::nullopt, false, false, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        SettingsStore settings;
        // Left out when there is no value, because "never stored" is a case of its own here.
        if (c.shown)
            settings.setBool("welcomeShown", *c.shown);
        const Show show = c.hasCues ? showWithCues({"A"}) : Show{};
        EXPECT_EQ(claimFirstLaunchWelcome(c.automated, settings, show), c.opens);
        EXPECT_EQ(settings.boolValue("welcomeShown"), c.shownAfter);
    }
}

TEST(Controllers, MadeInOrderAndTakenDownAudioFirst)
{
    // Qt needs an application object before the controllers are made.
    ensureCoreApplication();
    AppTempFolder folder;
    SettingsStore settings;
    ScriptedPrompter prompter;
    ControllerOptions options;
    options.settings = &settings;
    options.appState.supportDirectory = folder.path() / "support";
    options.appState.automatedRun = true;
    // Offline devices keep the test independent of the machine's audio hardware.
    options.engine.devices = std::make_shared<OfflineDevices>();
    options.analysisFolder = folder.path() / "cache" / "Analysis";
    options.midi = false;
    options.ltc = false;
    Controllers controllers(prompter, options);
    const auto& objects = controllers.objects();
    EXPECT_TRUE(objects.appState && objects.engine && objects.waveformStore && objects.waveform && objects.helpline
                && objects.chase);

    // The backup device lookup answers nothing without a chosen backup device.
    controllers.installBackupDeviceLookup();
    controllers.startServices();
    // The repeated call must have no further effect.
    controllers.startServices(); // once only
    // A first launch has no analysis cache yet: pruning leaves it absent and says nothing.
    controllers.pruneAnalysisCacheInBackground();

    bool stopped = false;
    // Connected before the shutdown, because the signal is sent while the engine is being stopped.
    QObject::connect(objects.engine, &PlaybackEngine::timecodeStopped, [&] { stopped = true; });
    controllers.shutDown();
    EXPECT_TRUE(stopped) << "playback stopped before anything went";
    // Asked for afresh after the shutdown: the pointers are null then and must not be followed.
    EXPECT_EQ(controllers.objects().appState, nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "cache" / "Analysis"));
    // A second shutdown finds nothing left to take down and must do no harm.
    controllers.shutDown();
}

// LTC out and the chase's LTC inputs run on the machine's own devices: an LTC device that is not
// there keeps timecode silent with the reason, at launch and on each change of its settings.
TEST(Controllers, LtcFindsItsDeviceAtLaunchAndOnEachChange)
{
    ensureCoreApplication();
    AppTempFolder folder;
    SettingsStore settings;
    ScriptedPrompter prompter;
    // The clock stands still at 0 and the watcher runs its tasks at once, so nothing waits for a
    // thread. Both are declared before the controllers and therefore outlive them.
    midi::LoopbackMidi loopback{[] { return std::int64_t{0}; }};
    MidiSetupWatcher watcher{loopback, [](std::function<void()> task) { task(); }};
    ControllerOptions options;
    options.settings = &settings;
    options.appState.supportDirectory = folder.path() / "support";
    options.appState.automatedRun = true;
    options.engine.devices = std::make_shared<OfflineDevices>();
    options.analysisFolder = folder.path() / "cache" / "Analysis";
    options.midi = false;
    options.midiWatcher = &watcher;
    Controllers controllers(prompter, options);
    const auto& objects = controllers.objects();
    ASSERT_TRUE(objects.timecode && objects.ltcOutput && objects.ltcInput && objects.ltcApp && objects.jackApps);
    // The timecode controller must send to this very output. The cast brings both sides to the
    // same base type, since a base part may lie at another address than the whole object.
    EXPECT_EQ(&objects.timecode->ltcSender(), static_cast<LtcOutput*>(objects.ltcOutput));

    // The device is set before LTC is switched on, and both before the services start, like
    // settings restored from an earlier run.
    objects.timecode->setLtcDeviceUID(std::string("brevant-test-no-such-device"));
    objects.timecode->setLtcEnabled(true);
    controllers.startServices();
    // A missing device is not replaced by another one: the output stays inactive and the reason is
    // kept for display.
    EXPECT_EQ(objects.timecode->ltcSilencedReason,
              std::optional<std::string>("LTC output device is not connected — timecode is off until it returns."));
    EXPECT_FALSE(objects.ltcOutput->active());

    // This change comes after launch, so it shows that the settings are still followed while the
    // services run.
    objects.timecode->setLtcEnabled(false);
    EXPECT_EQ(objects.timecode->ltcSilencedReason, std::nullopt) << "switched off: no reason to show";
    EXPECT_FALSE(objects.ltcOutput->active());
    controllers.shutDown();
    EXPECT_EQ(controllers.objects().ltcOutput, nullptr);
}

} // namespace
} // namespace brevant::testing
