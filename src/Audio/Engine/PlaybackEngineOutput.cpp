// The output device side of the playback engine: which device the buses play on, the restart
// that carries the transport across a device change, failover and rate switching.
#include <QCoreApplication>
#include <QMetaMethod>
#include <QMetaObject>

#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/Logging.h"

namespace brevant {

namespace {

// Posts to the application object, never to the engine: a rate switch may land after the
// engine is gone.
void postToMain(std::function<void()> work)
{
    // Without an application object there is no event loop to post to, and the work is dropped.
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    }
}

} // namespace

// What device switching asks of the engine.
class PlaybackEngine::OutputHost final : public OutputDeviceHost<OutputRestart, TransportIntent> {
public:
    // Holds a plain reference, so the host can be used only while the engine exists.
    explicit OutputHost(PlaybackEngine& engine) : engine_(engine) {}

    double now() const override { return engine_.now(); }
    OutputDeviceSettings outputSettings() const override
    {
        return {engine_.outputDeviceUID_, engine_.backupOutputDeviceUID_, engine_.outputSampleRate_};
    }
    OutputDeviceChoice::BusState mainBusState() const override
    {
        if (!engine_.mainBus_) {
            return {};
        }
        const auto& output = engine_.mainBus_->output();
        const auto asked = engine_.mainBus_->appliedDeviceID();
        // The device asked for and the one the output is really bound to can differ. The output's
        // own answer wins: asked for 5 but bound to 7, the state carries both numbers. Without an
        // answer, the asked one serves as both.
        auto bound = asked;
        if (const auto device = output ? output->boundDeviceID() : std::nullopt) {
            bound = device;
        }
        // A bus that has no output yet counts as audible, so its absence alone isn't reported as
        // silence.
        return {engine_.mainBus_->deviceUID, bound, !output || output->isAudible(), asked};
    }
    bool isPlaying() const override { return engine_.isPlaying(); }
    // One stopped bus is enough for false, and so is a missing main bus.
    bool allBusesRunning() const override
    {
        if (!engine_.mainBus_ || !engine_.mainBus_->engine().isRunning()) {
            return false;
        }
        for (const auto& [route, bus] : engine_.extraBuses_) {
            if (!bus->engine().isRunning()) {
                return false;
            }
        }
        return true;
    }

    void endTail() override { engine_.endTail(); }
    TransportIntent transportIntent() override { return engine_.transportIntent(); }
    bool adoptRouting() override { return engine_.adoptRouting(); }
    void pointBusesAt(const std::optional<std::string>& uid) override
    {
        if (!engine_.mainBus_) {
            return;
        }
        // The route is set before the retiring call, and a bus retired there no longer needs the
        // new device. The extras that are left then get the same device as the main bus.
        engine_.mainBus_->route = engine_.mainRoute_;
        engine_.mainBus_->deviceUID = uid;
        engine_.retireBusOnTheMainMix();
        for (auto& [route, bus] : engine_.extraBuses_) {
            bus->deviceUID = uid;
        }
    }
    OutputRestart stopEnginesForDeviceChange() override { return engine_.stopEnginesForDeviceChange(); }
    // Compares the layout under the new routing with the one that was loaded. Equal layouts, or no
    // file, need no reroute. Otherwise it works out where to resume and moves the lanes off the
    // extra buses.
    std::optional<RoutingResume> rerouteLoadedCue(const OutputRestart& restart) override
    {
        if (!engine_.hasFile_) {
            return std::nullopt;
        }
        const auto& routing = engine_.activeRouting_;
        const auto main = routing.mainRouted ? std::optional<RowRoute>(routing.mainRoute) : std::nullopt;
        if (loadedLayout(engine_.lanes_, engine_.laneRoutes(), main) == engine_.loadedLayout_) {
            return std::nullopt;
        }
        auto resume =
            routingResumeFor<RoutingResume>(restart, engine_.isPlaying(), engine_.inPreRoll(), engine_.currentTime_);
        engine_.retireLaneBuses();
        return resume;
    }
    void setCurrentTime(double position) override { engine_.currentTime_ = position; }
    void finishApplyingOutputDevice(OutputRestart restart) override
    {
        engine_.finishApplyingOutputDevice(std::move(restart));
    }
    void showNotice(const std::string& text) override { engine_.setNotice(text); }
    void log(const OutputDeviceLogLine& line) override
    {
        const auto text = QString::fromStdString(line.text);
        if (line.level == OutputDeviceLogLine::Level::error) {
            qCCritical(engineLog()).noquote() << text;
        } else {
            qCInfo(engineLog()).noquote() << text;
        }
    }

private:
    PlaybackEngine& engine_;
};

void PlaybackEngine::makeOutputSwitching()
{
    // A catalogue that is already set is kept. The system's own devices bring one with them; other
    // device sources are wrapped.
    if (!catalogue_) {
        if (const auto* system = dynamic_cast<const SystemOutputDevices*>(devices_.get())) {
            catalogue_ = std::make_shared<SystemAudioDeviceCatalogue>(system->catalogue());
        } else {
            catalogue_ = std::make_shared<OutputDevicesCatalogue>(devices_);
        }
    }
    // The host has to exist first, because the switching object is built on a reference to it.
    outputHost_ = std::make_shared<OutputHost>(*this);
    switching_ =
        std::make_unique<OutputDeviceSwitching<OutputRestart, TransportIntent>>(*outputHost_, catalogue_, postToMain);
}

std::optional<std::string> PlaybackEngine::effectiveOutputDeviceUID() const
{
    return switching_->effectiveOutputDeviceUID();
}

bool PlaybackEngine::playsOnBackup() const
{
    return OutputDeviceChoice::playsOnBackup(outputHost_->outputSettings(), adoptedDevice_);
}

std::string PlaybackEngine::sampleRateLabel(double rate)
{
    return OutputDeviceChoice::sampleRateLabel(rate);
}

void PlaybackEngine::applyOutputDevice()
{
    if (!mainBus_) {
        // Still being made: the buses take the device when they exist.
        adoptRouting();
        return;
    }
    switching_->applyOutputDevice();
}

void PlaybackEngine::followDeviceWhenStopped()
{
    switching_->followDeviceWhenStopped();
}

void PlaybackEngine::handleEngineConfigurationChange()
{
    switching_->handleEngineConfigurationChange();
}

void PlaybackEngine::handleDeviceChange()
{
    switching_->handleDeviceChange();
}

void PlaybackEngine::prepareBackupSampleRate()
{
    switching_->prepareBackupSampleRate();
}

// First half of a device change: stops the scheduler and the running buses and notes what
// finishApplyingOutputDevice needs to bring them back. The main bus must exist.
PlaybackEngine::OutputRestart PlaybackEngine::stopEnginesForDeviceChange()
{
    OutputRestart restart;
    // A bus whose stream died under it (its server went) was running all the same: the restart
    // is what brings it back.
    restart.wasRunning = mainBus_->engine().isStarted();
    if (preRollIsScheduled() && preRollClicks_) {
        // The count-in is not played again: the cue resumes where it was running into.
        restart.resumeFrom = transport_.leadIn()->target;
        transport_.finishLeadIn();
        scheduler_->stop();
    } else if (preRollIsScheduled()) {
        // A silent pre-roll runs on by the clock, as one the scheduler never took, and starts
        // the cue at its end.
        const TransportState::LeadIn leadIn = *transport_.leadIn();
        scheduler_->stop();
        transport_.beginLeadIn(leadIn);
    } else if (isPlaying() && !inPreRoll()) {
        // The position is read while the scheduler is still running, since the restart begins from
        // it.
        restart.resumeFrom = referencePosition();
        scheduler_->stop();
    }
    // Just the buses that were started are listed, so an idle one isn't woken by the device
    // change.
    for (const auto& [route, bus] : extraBuses_) {
        if (bus->engine().isStarted()) {
            restart.runningExtras.push_back(route);
        }
    }
    if (restart.wasRunning) {
        mainBus_->engine().stop();
    }
    for (const auto& route : restart.runningExtras) {
        extraBuses_.at(route)->engine().stop();
    }
    return restart;
}

// Second half of a device change: each bus takes its device before any is started again, then the
// transport goes on by reroute, resume or a requested start, in that order.
void PlaybackEngine::finishApplyingOutputDevice(OutputRestart restart)
{
    mainBus_->applyDevice();
    emit mainOutputChanged();
    for (auto& [route, bus] : extraBuses_) {
        bus->applyDevice();
    }
    if (restart.wasRunning) {
        mainBus_->start();
    }
    for (const auto& route : restart.runningExtras) {
        // The bus is looked up again because it may have been retired since its route was noted.
        if (const auto found = extraBuses_.find(route); found != extraBuses_.end()) {
            found->second->start();
        }
    }
    if (restart.startRequested) {
        startEngines();
    }
    // The lanes no longer fit the routing, so the cue can't simply resume here. A listener to
    // routingSwapped gets the resume point; without one the transport stops at that position.
    if (restart.reroute) {
        currentTime_ = restart.reroute->position;
        if (isSignalConnected(QMetaMethod::fromSignal(&PlaybackEngine::routingSwapped))) {
            emit routingSwapped(*restart.reroute);
        } else {
            stopHere();
        }
        return;
    }
    if (restart.resumeFrom && isPlaying()) {
        const double p = *restart.resumeFrom;
        currentTime_ = p;
        // If the main bus didn't come back, there is nothing to play on, and the transport stops
        // at the position it had reached.
        if (!mainBus_->engine().isRunning()) {
            stopHere();
            return;
        }
        // The pair says that the position was p at this moment. Renewed together, they leave the
        // time spent on the restart out of the position.
        tickTime_ = p;
        tickDate_ = now();
        applyVolumes(p, std::nullopt);
        // The lanes' start and the locate's mark reach the audio in one render.
        const PlayerNode::StartBatch together;
        // Starts at p with no lead-in and no clicks. The jump and loop exits are restored after
        // the start, because restore posts a jump only to a running scheduler.
        if (scheduler_->start(p, 0, std::nullopt, {})) {
            restore(restart.intent, p);
            emitLocate(currentTime_);
        } else {
            startAtOnceFailed();
        }
        return;
    }
    // Covers a play request made while nothing was playing; a cue that is already playing isn't
    // started a second time.
    if (restart.playRequested && !isPlaying()) {
        startPlaying();
    }
}

// An extra bus on the same route as the main mix is removed, unless a lane is still assigned to
// it; then it stays until its lanes have moved.
void PlaybackEngine::retireBusOnTheMainMix()
{
    const auto found = extraBuses_.find(mainRoute_);
    if (found == extraBuses_.end()) {
        return;
    }
    for (const auto& node : scheduler_->laneNodes()) {
        if (const auto assigned = nodeAssignments_.find(node);
            assigned != nodeAssignments_.end() && assigned->second == found->second) {
            return;
        }
    }
    // The engine is stopped before the entry is erased, since the iterator is no longer valid
    // afterwards.
    found->second->engine().stop();
    extraBuses_.erase(found);
}

// Moves each lane from an extra bus to the main bus and then drops the extra buses. The lanes go
// first, so none is left assigned to a bus that has been stopped.
void PlaybackEngine::retireLaneBuses()
{
    for (const auto& node : scheduler_->laneNodes()) {
        const auto assigned = nodeAssignments_.find(node);
        // Lanes without a bus and lanes already on the main one are left as they are.
        if (assigned == nodeAssignments_.end() || assigned->second == mainBus_) {
            continue;
        }
        attach(node, mainBus_);
        laneInputs_.erase(node);
    }
    for (auto& [route, bus] : extraBuses_) {
        bus->engine().stop();
    }
    extraBuses_.clear();
}

} // namespace brevant
