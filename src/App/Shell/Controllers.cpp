#include "App/Shell/Controllers.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "App/BuildChannel.h"
#include "App/Shell/HelplineController.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Analysis/AnalysisDiskCache.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Timecode/ChaseController.h"
#include "Audio/Timecode/ChasePlayback.h"
#include "Audio/Timecode/ChaseWiring.h"
#include "Audio/Timecode/LtcAppTap.h"
#include "Audio/Timecode/LtcChaseInput.h"
#include "Audio/Timecode/LtcOutputEngine.h"
#include "Audio/Timecode/LtcRouting.h"
#include "Audio/Timecode/MtcChaseInput.h"
#include "Audio/Timecode/TimecodeController.h"
#include "Audio/Timecode/TimecodeWiring.h"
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
    AppState* state_;
};

void postToMain(std::function<void()> task)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

LtcAppFollower::Settings appFollowerSettings(const ChaseController& chase)
{
    LtcAppFollower::Settings settings;
    settings.chasingApp = chase.isEnabled() && chase.source() == ChaseController::Source::ltc &&
                          chase.ltcInputKind() == ChaseController::LtcInputKind::app;
    settings.appKey = chase.ltcAppKey();
    settings.appName = chase.ltcAppName();
    settings.channel = chase.ltcAppChannel();
    settings.muted = chase.ltcAppMuted();
    settings.rate = chase.ltcRate();
    return settings;
}

} // namespace

Controllers::Controllers(Prompter& prompter, ControllerOptions options)
    : settings_(options.settings ? *options.settings : standardSettings()),
      analysisFolder_(options.analysisFolder.value_or(BuildChannel::cachesDirectory() / "Analysis"))
{
    appState_ = std::make_unique<AppState>(settings_, prompter, options.appState);
    engine_ = std::make_unique<PlaybackEngine>(settings_, options.engine);
    appState_->setPlaybackEngine(engine_.get());
    waveformStore_ = std::make_unique<WaveformStore>(analysisFolder_);
    waveform_ = std::make_unique<WaveformController>();
    MidiSetupWatcher* midiWatcher = options.midiWatcher;
    if (!midiWatcher && options.midi)
        midiWatcher = &MidiSetupWatcher::shared();
    if (midiWatcher) {
        std::unique_ptr<LtcOutput> ltc;
        if (options.ltc) {
            auto output = std::make_unique<LtcOutputEngine>(AudioDevices::shared(), postToMain);
            ltcOutput_ = output.get();
            ltc = std::move(output);
        }
        timecode_ = std::make_unique<TimecodeController>(settings_, *midiWatcher, std::move(ltc));
        connectTimecodeOutputs(*engine_, *timecode_);
        if (ltcOutput_) {
            timecode_->ltcRoutingChanged = [this] { applyLtcRouting(); };
            ltcOutput_->onDevicesChanged = [this] { applyLtcRouting(); };
        }
    }
    helpline_ = std::make_unique<HelplineController>();
    chase_ = std::make_unique<ChaseController>(settings_);
    if (midiWatcher)
        mtcInput_ = std::make_unique<MtcChaseInput>(*midiWatcher, postToMain, monotonicChaseSeconds);
    if (options.ltc) {
        ltcInput_ = std::make_unique<LtcChaseInput>(AudioDevices::shared(), postToMain, monotonicChaseSeconds);
        ltcAppTimer_.setSingleShot(true);
        QObject::connect(&ltcAppTimer_, &QTimer::timeout, [this] {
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
                QMetaObject::invokeMethod(relay, [this] {
                    if (ltcApp_)
                        ltcApp_->processesChanged();
                }, Qt::QueuedConnection);
            },
            false);
        ChaseController* chase = chase_.get();
        PlaybackEngine* engine = engine_.get();
        ltcApp_ = std::make_unique<LtcAppFollower>(
            *jackApps_, postToMain, monotonicChaseSeconds, [chase] { return appFollowerSettings(*chase); },
            [engine](const std::string& text) { engine->setNotice(text); },
            [chase](std::optional<std::string> name) { chase->setWaitingForApp(std::move(name)); },
            [this](double seconds, std::function<void()> task) {
                ltcAppCheck_ = std::move(task);
                ltcAppTimer_.start(static_cast<int>(seconds * 1000));
            });
    }
    objects_ = {appState_.get(), engine_.get(), waveformStore_.get(), waveform_.get(),
                timecode_.get(), helpline_.get(), chase_.get(), midiWatcher};
    objects_.ltcOutput = ltcOutput_;
    objects_.ltcInput = ltcInput_.get();
    objects_.ltcApp = ltcApp_.get();
    objects_.jackApps = jackApps_.get();
}

void Controllers::attachShowControl(MidiController* midi, KeyMapController* keys, MidiOutputController* midiOutput,
                                    OSCController* osc)
{
    objects_.midi = midi;
    objects_.keys = keys;
    objects_.midiOutput = midiOutput;
    objects_.osc = osc;
}

void Controllers::applyLtcRouting()
{
    if (timecode_ && ltcOutput_ && engine_)
        brevant::applyLtcRouting(*timecode_, *ltcOutput_, AudioDevices::shared(), engine_->activeRouting());
}

Controllers::~Controllers()
{
    shutDown();
}

void Controllers::installBackupDeviceLookup()
{
    if (!appState_ || !engine_)
        return;
    QPointer<PlaybackEngine> engine(engine_.get());
    appState_->setBackupDeviceKey([engine]() -> std::optional<DeviceKey> {
        if (!engine || !engine->backupOutputDeviceUID())
            return std::nullopt;
        return PlaybackEngine::deviceKeyForUID(engine->backupOutputDeviceUID());
    });
}

void Controllers::startServices()
{
    if (!chase_ || chasePlayback_)
        return;
    chasePlayback_ = std::make_unique<EngineChasePlayback>(*engine_);
    chaseSelection_ = std::make_unique<AppStateChaseSelection>(*appState_);
    chase_->start(*chasePlayback_, *chaseSelection_,
                  connectChaseInputs(*chase_, mtcInput_.get(), ltcInput_.get(), ltcApp_.get()));
    // LTC out finds its device once at launch, then on every change.
    applyLtcRouting();
}

void Controllers::pruneAnalysisCacheInBackground()
{
    if (prune_.valid())
        return;
    // Only files of the cache's own form are removed and the store writes by rename, so this may
    // run while the store writes.
    prune_ = std::async(std::launch::async,
                        [folder = analysisFolder_] { AnalysisDiskCache::prune(analysisCacheLimit, folder); });
}

void Controllers::shutDown()
{
    if (engine_) {
        engine_->stop();
        engine_->onTimecodeLocate = nullptr;
        engine_->onTimecodeTick = nullptr;
        engine_->onTimecodeStop = nullptr;
        engine_->onTransportLocate = nullptr;
        engine_->onTransportTick = nullptr;
    }
    if (prune_.valid())
        prune_.wait();
    if (appState_)
        appState_->setPlaybackEngine(nullptr);
    objects_ = {};
    if (timecode_)
        timecode_->ltcRoutingChanged = nullptr;
    if (ltcOutput_)
        ltcOutput_->onDevicesChanged = nullptr;
    ltcOutput_ = nullptr;
    ltcAppTimer_.stop();
    ltcAppCheck_ = nullptr;
    // The follower puts back the connections it muted before the JACK client goes.
    ltcApp_.reset();
    jackApps_.reset();
    ltcAppRelay_.reset();
    ltcInput_.reset();
    mtcInput_.reset();
    chase_.reset();
    chaseSelection_.reset();
    chasePlayback_.reset();
    helpline_.reset();
    timecode_.reset();
    waveform_.reset();
    waveformStore_.reset();
    engine_.reset();
    appState_.reset();
}

} // namespace brevant
