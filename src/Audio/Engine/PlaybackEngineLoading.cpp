// Turning a cue into the loaded state, and keeping a loaded cue in step with edits.
#include <algorithm>
#include <cmath>

#include <QScopedValueRollback>

#include "Audio/Engine/PlaybackEngine.h"
#include "Models/Common/Constraint.h"
#include "Platform/Core/Logging.h"

namespace brevant {

namespace {

// NaN and negative times become 0, but infinity passes through, so loadCue tests the crossfade for
// being finite itself.
double nonNegative(double value)
{
    return std::isnan(value) || value < 0 ? 0.0 : value;
}

// Builds a grid whatever the tempo is. setBeatGrid turns away one without a positive line length,
// and loadCue makes the same test before it arms the click.
std::optional<BeatGrid> cueGrid(const Track& track)
{
    return BeatGrid{track.bpm, track.beatOffsetSeconds, track.beatgridBars, 4};
}

std::string optionalText(std::optional<std::size_t> value)
{
    return value ? std::to_string(*value) : "nil";
}

} // namespace

// An ordinary cue ends the playlist session before it loads. A playlist takes its own path, so its
// session can outlive a reload.
void PlaybackEngine::load(const Track& track)
{
    if (track.isPlaylist()) {
        loadPlaylist(track);
        return;
    }
    playlist_->leave();
    playlistLaneIndex_.reset();
    playlistFadeIn_.reset();
    loadCue(track);
}

// Replaces the loaded cue: the old one is faded or stopped, the lanes are opened, then volumes,
// click, routing, bounds, loops and triggers follow. The last step seeks, starts or primes. Both
// failure exits go through loadFailed.
void PlaybackEngine::loadCue(const Track& track)
{
    // While this is set, syncLoadedCue doesn't start another load from a signal sent in the middle
    // of this one.
    const QScopedValueRollback loading(loadingCue_, true);
    ++loadCount_;
    // 1-3: a crossfade hands the sounding cue to a fading tail.
    double incoming = track.crossfadeEnabled ? nonNegative(track.crossfadeInSeconds) : 0.0;
    // Loading the current cue again takes no crossfade from the cue's own setting. A length in
    // crossfadeNextLoad_ still applies and comes before that setting: 1.5 there beats 3 in the
    // cue.
    if (currentCueID_ == track.id) {
        incoming = 0;
    }
    double fade = crossfadeNextLoad_ > 0 ? crossfadeNextLoad_ : incoming;
    // A fade needs a file that is sounding in the cue proper; a stopped, chasing or pre-rolling
    // cue is cut. A length that isn't finite is treated the same way.
    if (!(isPlaying() && hasFile_ && !inPreRoll() && !isChasing()) || !std::isfinite(fade)) {
        fade = 0;
    }
    // The tail has to be taken before stop() below, while the old cue is still playing.
    if (fade > 0) {
        beginTail(fade);
    }
    transport_.markCrossfadeIncoming(fade > 0);
    // The requested crossfade holds for one load, so it is cleared even when it couldn't be used.
    crossfadeNextLoad_ = 0;
    crossfadePass_ = CrossfadePass{};

    stop();
    // Both are noted before anything can fail, and loadFailed leaves them alone. A later sync can
    // then see that routes or files have changed and try the cue again.
    loadedCueID_ = track.id;
    loadedLayout_ = loadedLayout(track.lanes, laneRoutes(),
                                 activeRouting_.mainRouted ? std::optional<RowRoute>(mainRoute_) : std::nullopt);

    std::vector<CueScheduler::LaneRequest> requests;
    requests.reserve(track.lanes.size());
    for (std::size_t i = 0; i < track.lanes.size(); ++i) {
        const Lane& lane = track.lanes[i];
        CueScheduler::LaneRequest request;
        // A lane without a file or a route is still requested, just without a url, so lane numbers
        // stay the same in the cue, the scheduler and the routing.
        if (lane.url && laneIsRouted(i)) {
            request.url = lane.url->path();
        }
        request.offsetSeconds = lane.offsetSeconds;
        request.trimStart = lane.trimStartSeconds;
        request.trimEnd = lane.trimEndSeconds;
        requests.push_back(std::move(request));
    }
    if (requests.empty()) {
        loadFailed(track);
        return;
    }
    const auto loads = scheduler_->load(requests);
    const auto reference =
        loads ? std::find_if(loads->begin(), loads->end(), [](const auto& load) { return load.has_value(); })
              : std::vector<std::optional<CueScheduler::LaneLoad>>::const_iterator{};
    if (!loads || reference == loads->end()) {
        loadFailed(track);
        return;
    }
    const CueScheduler::LaneLoad referenceLoad = **reference;
    noteLoad(track, &*loads);

    hasFile_ = true;
    lanes_ = track.lanes;
    attachLaneNodes();
    trackVolume_ = static_cast<float>(VolumeEnvelope::clampLevel(track.volume));
    // During an escape fade the volumes belong to the fade, so this and the later calls leave them
    // alone.
    if (!isEscFading()) {
        applyVolumes(currentTime_, std::nullopt);
    }
    const auto urls = track.audioURLs();
    currentURL_ = urls.empty() ? std::nullopt : std::optional<FileUrl>(urls.front());
    emit currentURLChanged();
    currentCueID_ = track.id;
    emit currentCueIDChanged();
    devLine("loaded: " + track.displayName());
    timecodeStartSeconds_ = track.timecodeStartSeconds;
    preRoll_.setLength(track.effectivePreRollSeconds());
    preRoll_.setClickGrid(track.playsPreRollClick() ? cueGrid(track) : std::nullopt);
    preRoll_.setSectionCountIns(track.sectionCountIns());
    // Lanes that already carry a click get the new rate under the lock. The grid sent along is the
    // one still held; setBeatGrid sends this cue's further down.
    if (track.clickRate != clickRate_) {
        clickRate_ = track.clickRate;
        std::lock_guard guard(scheduler_->lock);
        for (auto* lane : scheduler_->activeLanesLocked()) {
            if (lane->clickFormat) {
                lane->clickGrid = beatGrid_;
                lane->clickRate = clickRate_;
            }
        }
    }
    // The stored duration wins. Otherwise the reference lane is measured: 480000 frames at 48000
    // give 10 s. The floor of 1 keeps a rate of zero from dividing.
    const double loadedDuration =
        track.duration > 0 ? track.duration
                           : static_cast<double>(referenceLoad.totalFrames) / std::max(referenceLoad.sampleRate, 1.0);

    std::vector<std::optional<AudioFormat>> formats;
    formats.reserve(loads->size());
    for (const auto& load : *loads) {
        formats.push_back(load ? std::optional<AudioFormat>(load->format) : std::nullopt);
    }

    // Cleared before arming, so a click that can't be armed leaves no lane behind. syncLoadedCue
    // compares this value with the lane it wants.
    liveClickLane_.reset();
    // The comparisons have to come before the two assignments below, which overwrite the old
    // settings.
    const bool clickChanged = liveClickOn_ != track.liveClickEnabled;
    const bool guideChanged = guideOn_ != track.guideEnabled;
    liveClickOn_ = track.liveClickEnabled;
    guideOn_ = track.guideEnabled;
    if ((clickChanged || guideChanged) && !isEscFading()) {
        applyVolumes(currentTime_, std::nullopt);
    }
    if (const auto lane = liveClickLane(track, clickSlotIndex_); lane && laneIsRouted(*lane)) {
        // A click lane has no file to take a format from, so it uses the reference lane's rate
        // with two channels.
        const AudioFormat format{referenceLoad.sampleRate, 2};
        std::optional<BeatGrid> grid;
        // One grid line has to have a positive length: 4 bars at 120 bpm are 4 * 0.5 * 4 = 8 s.
        // Without a usable grid the lane is still armed, but with no grid.
        if (track.beatgridEnabled && track.bpm > 0 && track.beatgridBars * (60 / track.bpm) * 4 > 0) {
            grid = cueGrid(track);
        }
        if (const auto armed = scheduler_->armClick(*lane, grid, clickRate_, format)) {
            if (*lane < formats.size()) {
                formats[*lane] = armed;
            }
            liveClickLane_ = lane;
        }
    }
    // Routing comes after arming because it needs the click lane's format too, and before the
    // engines are started.
    routeLanes(formats);
    startEngines();

    // An end that isn't after the start means the cue plays to the end of its audio, so 0 and 0 in
    // a 180 s file give 180.
    const double end = track.endSeconds > track.startSeconds ? track.endSeconds : loadedDuration;
    setBounds(track.startSeconds, end, loadedDuration);
    fadeInSeconds_ = nonNegative(track.fade.fadeInSeconds);
    fadeOutSeconds_ = nonNegative(track.fade.fadeOutSeconds);
    if (!isEscFading()) {
        // The volumes are applied again because the bounds and fades are now those of the new cue.
        applyVolumes(currentTime_, std::nullopt);
    }
    setAutomation(track.volumeAutomationEnabled, track.volumeAutomation);
    // The audition loop and the soloed lanes belonged to the previous cue. They go before
    // applyLoops hands the new loops to the scheduler.
    cueLoops_.clearAudition();
    auditionSoloLaneIDs_.clear();
    cueLoops_.setTrack(track.loops, track.loopCue);
    applyLoops();
    setBeatGrid(track.beatgridEnabled ? cueGrid(track) : std::nullopt);
    midiTriggers_ = track.midiTriggers;
    midiTriggersEnabled_ = track.midiTriggersEnabled;
    preRollMidiTriggerEnabled_ = track.preRollMidiTriggerEnabled;
    preRollMidiTrigger_ = track.preRollMidiTrigger;
    oscTriggers_ = track.oscTriggers;
    oscTriggersEnabled_ = track.oscTriggersEnabled;
    preRollOSCTriggerEnabled_ = track.preRollOSCTriggerEnabled;
    preRollOSCTrigger_ = track.preRollOSCTrigger;
    // Uses the start as setBounds limited it, not the raw value from the cue.
    currentTime_ = startTime_;

    // Loaded: the start, park or priming below primes the new cue, which primeStart refuses while
    // loading. The rollback above is for the early returns and for a load nested in this one.
    loadingCue_ = false;
    // A position left by the chase goes before an automatic start. That request is cleared as
    // well, or it would set off the next cue that is loaded.
    if (const auto next = chase_.takeOnLoad()) {
        autoPlayOnNextLoad_ = false;
        seek(next->position);
        if (next->start) {
            startPlaying();
        }
    } else if (autoPlayOnNextLoad_) {
        autoPlayOnNextLoad_ = false;
        startPlaying();
    } else {
        // Selecting a cue loads it: by the time GO can be pressed, its first audio is read.
        primeStart();
    }
}

// Sorts the lanes into opened and failed for the failure display. A null loads means the whole
// load failed, so each lane with a file and a route counts as unopened; lanes lacking either are
// not failures.
void PlaybackEngine::noteLoad(const Track& track, const std::vector<std::optional<CueScheduler::LaneLoad>>* loads)
{
    const auto nodes = loads ? scheduler_->activeLaneNodes() : std::vector<std::shared_ptr<PlayerNode>>{};
    std::vector<std::shared_ptr<const PlayerNode>> players;
    std::vector<std::size_t> unopened;
    for (std::size_t i = 0; i < track.lanes.size(); ++i) {
        const bool wanted = track.lanes[i].url && laneIsRouted(i);
        const bool opened = loads && i < loads->size() && (*loads)[i].has_value();
        // Null entries keep the list in step with the lane numbers.
        players.push_back(wanted && opened && i < nodes.size() ? nodes[i] : nullptr);
        if (wanted && !opened) {
            unopened.push_back(i);
        }
    }
    if (laneFailures_.loaded(track.id, track.lanes, players, unopened)) {
        emit failedLanesChanged();
    }
}

// Leaves the engine without a file, lanes or duration. loadedCueID_ stays, so an edit to the cue
// can still lead syncLoadedCue to load it again.
void PlaybackEngine::loadFailed(const Track& track)
{
    noteLoad(track, nullptr);
    hasFile_ = false;
    currentURL_.reset();
    emit currentURLChanged();
    currentCueID_.reset();
    emit currentCueIDChanged();
    lanes_.clear();
    setDuration(0);
    // Waiting starts were meant for this cue and would otherwise set off the next one that loads.
    autoPlayOnNextLoad_ = false;
    chase_.dropPending();
    // A cue without audio (a new cue, a playlist without titles) is normal, not a failure.
    if (!track.hasAudio()) {
        setNotice(std::nullopt);
        return;
    }
    qCCritical(engineLog()).noquote() << "Failed to open audio for cue: " + QString::fromStdString(track.name);
    // The routing is looked at first, since an unrouted lane isn't opened even when its file is
    // there.
    if (allLanesUnrouted(track)) {
        setNotice("No lane of this cue is routed to an output: " + track.displayName());
    } else if (track.fileMissing()) {
        setNotice("Audio file missing: " + track.displayName());
    } else {
        setNotice("Audio file could not be opened: " + track.displayName());
    }
}

// Describes what a load depends on: each lane's id, file and destination. Two equal layouts mean
// that an edit needs no reload.
std::vector<PlaybackEngine::LoadedLane> PlaybackEngine::loadedLayout(const std::vector<Lane>& lanes,
                                                                     const std::vector<LaneRouting>& routes,
                                                                     const std::optional<RowRoute>& main)
{
    std::vector<LoadedLane> layout;
    layout.reserve(lanes.size());
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        std::optional<RowRoute> destination = main;
        // A lane follows the main output unless its route says otherwise; lanes beyond the list of
        // routes do so too. With main empty they have no destination.
        if (i < routes.size()) {
            if (routes[i].isChannels()) {
                destination = routes[i].route();
            } else if (routes[i].isUnrouted()) {
                destination.reset();
            }
        }
        layout.push_back(LoadedLane{lanes[i].id, lanes[i].url, destination});
    }
    return layout;
}

// The live click can take the click slot when the cue has a lane there and that lane holds no file
// of its own.
std::optional<std::size_t> PlaybackEngine::liveClickLane(const Track& track, std::optional<std::size_t> clickSlot)
{
    if (clickSlot && *clickSlot < track.lanes.size() && !track.lanes[*clickSlot].url) {
        return clickSlot;
    }
    return std::nullopt;
}

std::optional<std::size_t> PlaybackEngine::armedClickLane(const Track& track,
                                                          std::optional<std::size_t> clickSlot) const
{
    const auto lane = liveClickLane(track, clickSlot);
    return lane && laneIsRouted(*lane) ? lane : std::nullopt;
}

// Also true for a cue without lanes or files, so loadFailed asks this after it has dealt with cues
// that have no audio.
bool PlaybackEngine::allLanesUnrouted(const Track& track) const
{
    for (std::size_t i = 0; i < track.lanes.size(); ++i) {
        if (track.lanes[i].url && laneIsRouted(i)) {
            return false;
        }
    }
    return true;
}

// Takes over the show's routing and slots at once, even while playing, and reloads the cue only if
// its layout or click lane differs from what was loaded.
void PlaybackEngine::syncLoadedCue(const Show& show)
{
    setRouting(show.routingTable());
    clickSlotIndex_ = show.slotIndex(GeneratedAudio::Kind::click);
    guideSlotIndex_ = show.slotIndex(GeneratedAudio::Kind::guide);
    // A load stops the cue before it: one that follows that stop (the playback section does) and
    // reloaded from there would nest in the load, which then goes on over lanes already started.
    if (isPlaying() || !loadedCueID_ || loadingCue_) {
        return;
    }
    const Track* cue = show.tracks.find(*loadedCueID_);
    // A cue that is gone from the show stays loaded as it is.
    if (cue == nullptr) {
        return;
    }
    const Track resolved = resolvedForEngine(*cue);
    const bool layoutChanged =
        loadedLayout(resolved.lanes, laneRoutes(),
                     activeRouting_.mainRouted ? std::optional<RowRoute>(mainRoute_) : std::nullopt)
        != loadedLayout_;
    const auto wanted = armedClickLane(resolved, show.slotIndex(GeneratedAudio::Kind::click));
    const bool clickChanged = wanted != liveClickLane_;
    if (!layoutChanged && !clickChanged) {
        return;
    }
    devLine(std::string("sync reload: layout=") + (layoutChanged ? "true" : "false")
            + " click=" + (clickChanged ? "true" : "false") + " armed=" + optionalText(wanted)
            + " live=" + optionalText(liveClickLane_));
    // The reload puts the position back to the cue's start, so it is kept here and sought again if
    // the load brought a file.
    const double remembered = currentTime_;
    // A playlist reloads through its own cue, which keeps the live session; its title cue would
    // load as an ordinary cue and end the playlist.
    load(cue->isPlaylist() ? *cue : resolved);
    if (hasFile_ && currentTime_ != remembered) {
        seek(remembered);
    }
}

// Applies edits of offsets, trims and levels without reopening audio. Changed files or
// destinations are left to syncLoadedCue, which compares layouts.
void PlaybackEngine::setLanes(const std::vector<Lane>& lanes)
{
    if (lanes == lanes_) {
        return;
    }
    // A different number of lanes counts as a change of both, because the loop below compares just
    // the lanes the two lists share.
    bool offsetsChanged = lanes.size() != lanes_.size();
    bool trimsChanged = offsetsChanged;
    for (std::size_t i = 0; i < lanes.size() && i < lanes_.size(); ++i) {
        offsetsChanged = offsetsChanged || lanes[i].offsetSeconds != lanes_[i].offsetSeconds;
        trimsChanged = trimsChanged || lanes[i].trimStartSeconds != lanes_[i].trimStartSeconds
                       || lanes[i].trimEndSeconds != lanes_[i].trimEndSeconds;
    }
    lanes_ = lanes;
    if (offsetsChanged) {
        std::vector<double> offsets;
        for (const auto& lane : lanes_) {
            offsets.push_back(lane.offsetSeconds);
        }
        scheduler_->setLaneOffsets(offsets);
    }
    if (trimsChanged) {
        std::vector<CueScheduler::Trim> trims;
        for (const auto& lane : lanes_) {
            trims.push_back({lane.trimStartSeconds, lane.trimEndSeconds});
        }
        scheduler_->setLaneTrims(trims);
    }
    if (!isEscFading()) {
        applyVolumes(currentTime_, std::nullopt);
    }
}

void PlaybackEngine::setBounds(double start, double end, double newDuration)
{
    // A duration of zero or less leaves the current one in place; loadFailed calls setDuration
    // itself to clear it.
    if (newDuration > 0 && newDuration != duration_) {
        setDuration(newDuration);
        bumpPositionEpoch();
    }
    const double d = std::isfinite(duration_) ? std::max(duration_, 0.0) : 0.0;
    // Both bounds are kept within the duration. With 180 s, a start of 200 becomes 180, and an end
    // of 150, not being after 200, becomes 180 as well; activeLoopRange gives no range for such a
    // cue.
    startTime_ = std::clamp(std::isnan(start) ? 0.0 : start, 0.0, d);
    endTime_ = std::min(end > start ? end : d, d);
    if (std::isnan(endTime_)) {
        endTime_ = d;
    }
    {
        // The three values go over under one lock, so the scheduler doesn't see a new start with
        // an old end.
        std::lock_guard guard(scheduler_->lock);
        scheduler_->setBoundsLocked(d, startTime_, endTime_);
    }
    // A stopped position is pulled into the new bounds. During playback it is left as it is.
    if (!isPlaying()) {
        const double clamped = std::clamp(currentTime_, startTime_, std::max(startTime_, endTime_));
        if (clamped != currentTime_) {
            currentTime_ = clamped;
            bumpPositionEpoch();
        }
    }
}

void PlaybackEngine::setAutomation(bool enabled, const std::vector<AutomationPoint>& points)
{
    automationEnabled_ = enabled;
    automation_ = points;
    // A stable sort keeps points at the same time in the order they were given, so a step in the
    // curve stays a step in the same direction.
    std::stable_sort(automation_.begin(), automation_.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.timeSeconds < b.timeSeconds; });
    if (!isEscFading()) {
        applyVolumes(currentTime_, std::nullopt);
    }
}

void PlaybackEngine::setBeatGrid(std::optional<BeatGrid> grid)
{
    // A grid without a positive, comparable line length is stored as no grid. Code that finds a
    // grid set here can divide by its tempo.
    if (grid && !(grid->bpm > 0 && 60 / grid->bpm * static_cast<double>(grid->beatsPerBar) * grid->barsPerLine > 0)) {
        grid.reset();
    }
    beatGrid_ = grid;
    std::lock_guard guard(scheduler_->lock);
    scheduler_->setBeatGridLocked(beatGrid_, clickRate_);
}

std::vector<Loop> PlaybackEngine::effectiveLoops(const std::optional<Loop>& audition, const std::vector<Loop>& track,
                                                 bool chasing)
{
    return CueLoops::effectiveLoops(audition, track, chasing);
}

// Recomputes the loops in force from the cue, the audition range and the chase state, then hands
// them to the scheduler together with the cue loop's switch.
void PlaybackEngine::applyLoops()
{
    const bool cueLoopOn = cueLoops_.update(isChasing());
    {
        std::lock_guard guard(scheduler_->lock);
        scheduler_->setLoopsLocked(cueLoops_.effective(), cueLoopOn);
    }
    if (activeLoopID_) {
        // An active loop that no longer exists is let go. The cue loop is checked by its switch,
        // the others by looking them up.
        const bool keep =
            (*activeLoopID_ == Loop::cueLoopID() && cueLoopOn) || cueLoops_.find(activeLoopID_) != nullptr;
        if (!keep) {
            setActiveLoopID(std::nullopt);
        }
    }
}

} // namespace brevant
