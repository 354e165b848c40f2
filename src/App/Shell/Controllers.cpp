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
#include "Audio/Timecode/MtcChaseInput.h"
#include "Audio/Timecode/TimecodeController.h"
#include "Audio/Timecode/TimecodeWiring.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Midi/MidiDestinations.h"

namespace brevant {
namespace {

// The chase's view of the application state.
class AppStateChaseSelection final : public ChaseSelection {
public:
    explicit AppStateChaseSelection(AppState& state) : state_(&state) {}
    const TrackList& tracks() const override { return state_->show().tracks; }
    std::optional<Uuid> selectedTrackID() const override { return state_->selectedTrackID(); }
    void selectTrack(const Uuid& id) override { state_->setSelectedTrackID(id); }
    bool isShowLocked() const override { return state_->isShowLocked(); }

private:
    AppState* state_;
};

void postToMain(std::function<void()> task)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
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
        timecode_ = std::make_unique<TimecodeController>(settings_, *midiWatcher);
        connectTimecodeOutputs(*engine_, *timecode_);
    }
    helpline_ = std::make_unique<HelplineController>();
    chase_ = std::make_unique<ChaseController>(settings_);
    if (midiWatcher)
        mtcInput_ = std::make_unique<MtcChaseInput>(*midiWatcher, postToMain, monotonicChaseSeconds);
    objects_ = {appState_.get(), engine_.get(), waveformStore_.get(), waveform_.get(),
                timecode_.get(), helpline_.get(), chase_.get(), midiWatcher};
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
    ChaseInputs inputs;
    if (mtcInput_) {
        MtcChaseInput* input = mtcInput_.get();
        ChaseController* chase = chase_.get();
        input->onReading = [chase](const TimecodeReading& reading, double arrival) { chase->deliver(reading, arrival); };
        inputs.listenMtc = [input](std::optional<std::string> name) { input->start(std::move(name)); };
    }
    chase_->start(*chasePlayback_, *chaseSelection_, std::move(inputs));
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
