/*
 * Builds the application's long-lived objects, links them through pointers and callbacks, and
 * takes them apart again. The constructor makes and connects them; startServices() then sets the
 * chase going and startShowControl() installs the input handlers. Many callbacks capture plain
 * pointers or this, so the order in shutDown() matters: playback stops first, then show control
 * ends, then the rest is freed. postToMain() and a relay object carry work to the main thread's
 * event loop.
 */
#include "App/Shell/Controllers.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowLanes.h"
#include "App/Build/BuildChannel.h"
#include "App/Link/LinkController.h"
#include "App/Link/LinkWiring.h"
#include "App/Shell/HelplineController.h"
#include "App/Shell/ShowControlServices.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/ShowControl/OscController.h"
#include "App/ShowControl/ShowControlWiring.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Analysis/AnalysisDiskCache.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Audio/Timecode/Chase/ChasePlayback.h"
#include "Audio/Timecode/Chase/ChaseWiring.h"
#include "Audio/Timecode/Ltc/LtcAppTap.h"
#include "Audio/Timecode/Ltc/LtcChaseInput.h"
#include "Audio/Timecode/Ltc/LtcOutputEngine.h"
#include "Audio/Timecode/Output/LtcRouting.h"
#include "Audio/Timecode/Mtc/MtcChaseInput.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Audio/Timecode/Output/TimecodeWiring.h"
#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/JackApplications.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Midi/MidiDestinations.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"

namespace brevant {
namespace {

// The chase's view of the application state.
class AppStateChaseSelection final : public ChaseSelection {
public:
    explicit AppStateChaseSelection(AppState& state) : state_(&state) {}
    const TrackList& tracks() const override { return state_->show().tracks; }
    std::optional<Uuid> selectedTrackID() const override { return state_->selection().selectedTrackID(); }
    void selectTrack(const Uuid& id) override { state_->selection().setSelectedTrackID(id); }
    bool isShowLocked() const override { return state_->lock().isShowLocked(); }

private:
    // Not owned. shutDown() frees this adapter before the application state.
    AppState* state_;
};

// Queued even when called on the main thread, so the task runs later from the event loop and a
// caller cannot count on its effect on return.
void postToMain(std::function<void()> task)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

// Takes a snapshot of the chase's settings. chasingApp is true only when the chase is enabled, its
// source is LTC and its LTC input is an application; the other fields are filled in regardless.
LtcAppFollower::Settings appFollowerSettings(const ChaseController& chase)
{
    LtcAppFollower::Settings settings;
    settings.chasingApp = chase.isEnabled() && chase.source() == ChaseController::Source::ltc
                          && chase.ltcInputKind() == ChaseController::LtcInputKind::app;
    settings.appKey = chase.ltcAppKey();
    settings.appName = chase.ltcAppName();
    settings.channel = chase.ltcAppChannel();
    settings.muted = chase.ltcAppMuted();
    settings.rate = chase.ltcRate();
    return settings;
}

} // namespace

// settings_ is a reference, so a store given in the options must outlive the controllers.
Controllers::Controllers(Prompter& prompter, ControllerOptions options)
    : settings_(options.settings ? *options.settings : standardSettings()),
      analysisFolder_(options.analysisFolder.value_or(BuildChannel::cachesDirectory() / "Analysis"))
{
    appState_ = std::make_unique<AppState>(settings_, prompter, options.appState);
    engine_ = std::make_unique<PlaybackEngine>(settings_, options.engine);
    // The state is made before the engine and so gets it afterwards. shutDown() takes the pointer
    // back before the engine is freed.
    appState_->setPlaybackEngine(engine_.get());
    waveformStore_ = std::make_unique<WaveformStore>(analysisFolder_);
    waveform_ = std::make_unique<WaveformController>();
    MidiSetupWatcher* midiWatcher = options.midiWatcher;
    // A watcher given in the options is used even when midi is false. With no watcher at all,
    // neither the timecode controller nor the LTC output is made, even if ltc is set; the LTC
    // inputs below do not depend on it.
    if (!midiWatcher && options.midi)
        midiWatcher = &MidiSetupWatcher::shared();
    if (midiWatcher) {
        std::unique_ptr<LtcOutput> ltc;
        if (options.ltc) {
            auto output = std::make_unique<LtcOutputEngine>(AudioDevices::shared(), postToMain);
            // The plain pointer is taken before ownership moves into the timecode controller, and
            // is valid only as long as that controller lives.
            ltcOutput_ = output.get();
            ltc = std::move(output);
        }
        timecode_ = std::make_unique<TimecodeController>(settings_, *midiWatcher, std::move(ltc));
        connectTimecodeOutputs(*engine_, *timecode_);
        if (ltcOutput_) {
            // A changed LTC setting that silences the output says why.
            timecode_->ltcRoutingChanged = [this] {
                applyLtcWithNotice(*timecode_, *engine_, [this] { applyLtcRouting(); });
            };
            ltcOutput_->onDevicesChanged = [this] { applyLtcRouting(); };
            // A stream that could not be set up once it answered says why.
            ltcOutput_->onFailure = [this] {
                applyLtcWithNotice(*timecode_, *engine_,
                                   [this] { timecode_->ltcSilencedReason = ltcOutput_->failure(); });
            };
        }
    }
    helpline_ = std::make_unique<HelplineController>();
    chase_ = std::make_unique<ChaseController>(settings_);
    if (midiWatcher)
        mtcInput_ = std::make_unique<MtcChaseInput>(*midiWatcher, postToMain, monotonicChaseSeconds);
    if (options.ltc) {
        ltcInput_ = std::make_unique<LtcChaseInput>(AudioDevices::shared(), postToMain, monotonicChaseSeconds);
        // The plain engine pointer holds because shutDown() frees the LTC input before the engine.
        ltcInput_->onFailure = [engine = engine_.get()](const std::string& text) { engine->setNotice(text); };
        ltcAppTimer_.setSingleShot(true);
        QObject::connect(&ltcAppTimer_, &QTimer::timeout, [this] {
            // The slot is emptied before the check runs, so a check that arms the next one keeps
            // it. Clearing the slot afterwards would throw the new check away.
            if (const auto check = std::exchange(ltcAppCheck_, nullptr))
                check();
        });
        // JACK reports graph changes on a thread of its own; the follower hears them on the main
        // thread, and a change arriving while the controllers go is dropped with the relay.
        ltcAppRelay_ = std::make_unique<QObject>();
        QPointer<QObject> relay(ltcAppRelay_.get());
        // Opened in the background: a slow audio server never holds up the window.
        jackApps_ = std::make_unique<JackApplications>(
            std::string(),
            [this, relay] {
                QMetaObject::invokeMethod(
                    relay,
                    [this] {
                        // Read when the queued call runs, not when the change is reported, so the
                        // client can be made before the follower that needs it.
                        if (ltcApp_)
                            ltcApp_->processesChanged();
                    },
                    Qt::QueuedConnection);
            },
            false);
        ChaseController* chase = chase_.get();
        PlaybackEngine* engine = engine_.get();
        ltcApp_ = std::make_unique<LtcAppFollower>(
            *jackApps_, postToMain, monotonicChaseSeconds, [chase] { return appFollowerSettings(*chase); },
            [engine](const std::string& text) { engine->setNotice(text); },
            [chase](std::optional<std::string> name) { chase->setWaitingForApp(std::move(name)); },
            [this](double seconds, std::function<void()> task) {
                // A new request replaces the waiting check and restarts the one timer, so at most
                // one check is outstanding. The delay is cut to whole milliseconds: 0.25 s starts
                // 250, and anything under 0.001 s starts 0, which fires on the next pass of the
                // event loop.
                ltcAppCheck_ = std::move(task);
                ltcAppTimer_.start(static_cast<int>(seconds * 1000));
            });
    }
    showControl_ = std::make_unique<ShowControlServices>(settings_, midiWatcher, appState_->supportDirectory());
    wiring_ = std::make_unique<ShowControlWiring>(
        ShowControlWiring::Parts{*appState_, *engine_, *waveform_, showControl_->midi(), showControl_->keys(),
                                 showControl_->midiOutput(), chase_.get(), waveformStore_.get(), &showControl_->osc()});
    // Fills the first eight fields of AppObjects by position, so this list must follow their
    // declaration order. The remaining fields start as null and are set by name.
    objects_ = {appState_.get(), engine_.get(),   waveformStore_.get(), waveform_.get(),
                timecode_.get(), helpline_.get(), chase_.get(),         midiWatcher};
    objects_.ltcOutput = ltcOutput_;
    objects_.ltcInput = ltcInput_.get();
    objects_.ltcApp = ltcApp_.get();
    objects_.jackApps = jackApps_.get();
    objects_.midi = &showControl_->midi();
    objects_.keys = &showControl_->keys();
    objects_.midiOutput = &showControl_->midiOutput();
    objects_.osc = &showControl_->osc();
}

void Controllers::startShowControl(WebRemoteController* remote, LinkController* link)
{
    // endShowControl() frees the wiring and leaves the flag set, so show control cannot be started
    // a second time.
    if (!wiring_ || showControlStarted_)
        return;
    showControlStarted_ = true;
    // Cue ends, crossfades, triggers, panic and stops, the refusal of cue changes, the handlers
    // of every input and the mappings written back.
    wiring_->start();
    objects_.webRemote = remote;
    if (remote)
        wiring_->installWebRemote(*remote);
    // The link's trigger gate, the late triggers of a lost main and the panic's stand-back; the
    // shell opens received shows itself.
    objects_.link = link;
    if (link)
        wireLinkToShowControl(*link, *wiring_);
    // Listens (when switched on in the settings) once its handlers are installed.
    OSCController& osc = showControl_->osc();
    PlaybackEngine* engine = engine_.get();
    // The plain engine pointer holds because shutDown() ends show control, and with it the OSC
    // controller, before it frees the engine.
    osc.engineClock = [engine] { return engine->clockNow(); };
    osc.start(*engine_, *appState_, chase_.get(), link);
}

void Controllers::endShowControl()
{
    // The link outlives show control only until the shell takes it down.
    if (objects_.link)
        objects_.link->onLateTriggers = nullptr;
    objects_.webRemote = nullptr;
    objects_.link = nullptr;
    wiring_.reset();
    // Cleared before the controllers behind them are freed, so objects() gives null and not a
    // dangling pointer.
    objects_.midi = nullptr;
    objects_.keys = nullptr;
    objects_.midiOutput = nullptr;
    objects_.osc = nullptr;
    showControl_.reset();
}

void Controllers::applyLtcRouting()
{
    // Without an LTC output this does nothing, so callers need not check. The call below names the
    // namespace because this member hides the free function of the same name.
    if (timecode_ && ltcOutput_ && engine_)
        brevant::applyLtcRouting(*timecode_, *ltcOutput_, AudioDevices::shared(), engine_->activeRouting());
}

Controllers::~Controllers()
{
    // Destroying the members alone would not stop the engine first, and would free the LTC
    // follower and the chase's adapters before the show-control wiring.
    shutDown();
}

void Controllers::installBackupDeviceLookup()
{
    if (!appState_ || !engine_)
        return;
    // The QPointer turns null when the engine is destroyed. The application state outlives the
    // engine, and a lookup made in between then answers none.
    QPointer<PlaybackEngine> engine(engine_.get());
    appState_->lanes().setBackupDeviceKey([engine]() -> std::optional<DeviceKey> {
        if (!engine || !engine->backupOutputDeviceUID())
            return std::nullopt;
        return PlaybackEngine::deviceKeyForUID(engine->backupOutputDeviceUID());
    });
}

void Controllers::startServices()
{
    // chasePlayback_ also marks the services as started, so a second call does nothing.
    if (!chase_ || chasePlayback_)
        return;
    chasePlayback_ = std::make_unique<EngineChasePlayback>(*engine_);
    chaseSelection_ = std::make_unique<AppStateChaseSelection>(*appState_);
    // The chase is handed references to both adapters, so shutDown() frees the chase before them.
    // Any of the three inputs may be null, depending on the options.
    chase_->start(*chasePlayback_, *chaseSelection_,
                  connectChaseInputs(*chase_, mtcInput_.get(), ltcInput_.get(), ltcApp_.get()));
    // LTC out finds its device once at launch, then on every change.
    applyLtcRouting();
}

void Controllers::pruneAnalysisCacheInBackground()
{
    // The future stays valid after the task ends, because its result is never fetched, so the trim
    // starts at most once.
    if (prune_.valid())
        return;
    // Only files of the cache's own form are removed and the store writes by rename, so this may
    // run while the store writes.
    prune_ = std::async(std::launch::async,
                        [folder = analysisFolder_] { AnalysisDiskCache::prune(analysisCacheLimit, folder); });
}

void Controllers::shutDown()
{
    // Each step tests its pointer or is harmless on null, which lets the destructor repeat an
    // earlier call.
    if (engine_) {
        engine_->stop();
        // The timecode outputs hear nothing more of the engine.
        if (timecode_)
            QObject::disconnect(engine_.get(), nullptr, timecode_.get(), nullptr);
    }
    // A trim still running is waited for, so shutting down can take as long as the trim has left.
    if (prune_.valid())
        prune_.wait();
    endShowControl();
    if (appState_)
        appState_->setPlaybackEngine(nullptr);
    // Emptied before the objects below are freed, so objects() hands out no pointer to a freed
    // one.
    objects_ = {};
    // This handler and the next capture this and reroute through members that are about to go.
    if (timecode_)
        timecode_->ltcRoutingChanged = nullptr;
    if (ltcOutput_)
        ltcOutput_->onDevicesChanged = nullptr;
    // The output itself is freed with the timecode controller further down; the pointer must not
    // outlast it.
    ltcOutput_ = nullptr;
    // A waiting check came from the follower, so it is dropped before the follower is freed.
    ltcAppTimer_.stop();
    ltcAppCheck_ = nullptr;
    // The follower puts back the connections it muted before the JACK client goes.
    ltcApp_.reset();
    jackApps_.reset();
    // Destroying the relay discards the calls still queued for it. The JACK client that posts them
    // is already gone, so no more can follow.
    ltcAppRelay_.reset();
    ltcInput_.reset();
    mtcInput_.reset();
    // Goes after its inputs and before the selection and playback it runs on.
    chase_.reset();
    chaseSelection_.reset();
    chasePlayback_.reset();
    helpline_.reset();
    timecode_.reset();
    waveform_.reset();
    waveformStore_.reset();
    // Freed after the controllers that were given pointers to it; the state, made first, goes
    // last.
    engine_.reset();
    appState_.reset();
}

} // namespace brevant
