#include "Views/MainWindow/RoutingFollower.h"

#include "App/AppState/AppState.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/ShowSelection.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Output/TimecodeController.h"

namespace brevant {

RoutingFollower::RoutingFollower(AppState& state, PlaybackEngine& engine, std::function<void()> ltc, QObject* parent)
    : QObject(parent), state_(state), engine_(engine), applyLtc_(std::move(ltc)), shown_(routingOf(state)),
      backupUID_(engine.backupOutputDeviceUID()), adopted_(engine.adoptedDevice()),
      outputUID_(engine.outputDeviceUID()), engineRoute_(engine.mainRoute())
{
    connectShowChangesButNoteBodies(state_, this, &RoutingFollower::showChanged);
    connect(&engine_, &PlaybackEngine::backupOutputDeviceUIDChanged, this, [this] {
        if (engine_.backupOutputDeviceUID() == backupUID_)
            return;
        backupUID_ = engine_.backupOutputDeviceUID();
        state_.lanes().adoptPendingBackupRouting();
    });
    connect(&engine_, &PlaybackEngine::adoptedDeviceChanged, this, &RoutingFollower::adoptedDeviceChanged);
    connect(&engine_, &PlaybackEngine::outputDeviceUIDChanged, this, [this] {
        if (engine_.outputDeviceUID() == outputUID_)
            return;
        outputUID_ = engine_.outputDeviceUID();
        applyLtc();
    });
    connect(&engine_, &PlaybackEngine::mainRouteChanged, this, [this] {
        if (engine_.mainRoute() == engineRoute_)
            return;
        engineRoute_ = engine_.mainRoute();
        applyLtc();
    });
}

RoutingFollower::ShowRouting RoutingFollower::routingOf(const AppState& state)
{
    const Show& show = state.show();
    // No stored route means channel 0 as a stereo pair.
    return {show.laneLayout,      show.storedMainRoute.value_or(RowRoute{0, true}),
            show.mainRouted,      show.deviceRoutings,
            show.playlistRouting, show.routingDevice};
}

void RoutingFollower::showChanged()
{
    const Show& show = state_.show();
    ShowRouting& was = shown_;
    const RowRoute mainRoute = show.storedMainRoute.value_or(RowRoute{0, true});
    // Compared field by field, most edits (a rename, a fade) stop here at no cost.
    const bool layout = show.laneLayout != was.laneLayout;
    const bool route = mainRoute != was.mainRoute;
    const bool routed = show.mainRouted != was.mainRouted;
    const bool devices = show.deviceRoutings != was.deviceRoutings;
    const bool playlist = show.playlistRouting != was.playlistRouting;
    const bool device = show.routingDevice != was.routingDevice;
    if (!(layout || route || routed || devices || playlist || device))
        return;
    if (layout)
        was.laneLayout = show.laneLayout;
    if (devices)
        was.deviceRoutings = show.deviceRoutings;
    was.mainRoute = mainRoute;
    was.mainRouted = show.mainRouted;
    was.playlistRouting = show.playlistRouting;
    was.routingDevice = show.routingDevice;
    ++syncs_;
    engine_.syncLoadedCue(state_.show());
    // The main route reaches LTC through the engine's own main route; a playlist row on
    // channels of its own may take the LTC channel.
    if (layout || routed || devices || device || playlist)
        applyLtc();
}

void RoutingFollower::adoptedDeviceChanged()
{
    if (engine_.adoptedDevice() == adopted_)
        return;
    adopted_ = engine_.adoptedDevice();
    if (adopted_ != state_.routingDeviceInUse())
        state_.setRoutingDeviceInUse(adopted_);
    applyLtc();
}

void RoutingFollower::applyLtc()
{
    ++ltcApplications_;
    if (applyLtc_)
        applyLtc_();
}

ShownCueReporter::ShownCueReporter(AppState& state, WaveformStore& store, QObject* parent)
    : ShownCueReporter(
        state, [&store](Files files) { store.setShownURLs(std::move(files)); }, parent)
{}

ShownCueReporter::ShownCueReporter(AppState& state, std::function<void(Files)> deliver, QObject* parent)
    : QObject(parent), state_(state), deliver_(std::move(deliver))
{
    connect(&state_.selection(), &ShowSelection::selectedTrackIDChanged, this, &ShownCueReporter::refresh);
    connectShowChangesButNoteBodies(state_, this, &ShownCueReporter::refresh);
    refresh();
}

void ShownCueReporter::refresh()
{
    const Track* cue = state_.selection().selectedTrack();
    std::vector<FileUrl> urls = cue ? cue->audioURLs() : std::vector<FileUrl>{};
    if (reported_ && *reported_ == urls)
        return;
    Files files;
    for (const auto& url : urls)
        files.insert(url.path());
    deliver_(std::move(files));
    reported_ = std::move(urls);
    ++reports_;
}

} // namespace brevant
