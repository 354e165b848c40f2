// Starting, pausing, the stops, seeking, the stop fade and the natural end of a cue.
#include <algorithm>
#include <cmath>

#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/Logging.h"

namespace brevant {

namespace {
constexpr double startWindow = 0.01;
constexpr double linkPreRollFloor = 0.02;
} // namespace

bool PlaybackEngine::refuseWhileChasing() {
    if (isChasing) {
        setNotice("Chasing timecode — playback follows the master.");
        return true;
    }
    if (isFollowingLink_) {
        setNotice("Following the main Brevant — playback follows the main computer.");
        return true;
    }
    return false;
}

void PlaybackEngine::play() {
    if (refuseWhileChasing()) {
        return;
    }
    startPlaying();
}

void PlaybackEngine::seekByHand(double time) {
    if (refuseWhileChasing()) {
        return;
    }
    seek(time);
}

double PlaybackEngine::referencePosition() {
    referenceReading_ = scheduler_->positionReading();
    return referenceReading_.seconds;
}

void PlaybackEngine::resetDucking() {
    duckDb_ = 0;
    duckParams_.reset();
    lastDuckStep_.reset();
}

double PlaybackEngine::goPosition() const {
    if (currentTime_ < startTime_ || currentTime_ >= endTime_ - startWindow || std::isnan(currentTime_)) {
        return startTime_;
    }
    return currentTime_;
}

void PlaybackEngine::primeStart() {
    if (!hasFile_ || isPlaying_ || loadingCue_ || pendingRestart()) {
        return;
    }
    const double from = goPosition();
    if (!scheduler_->isPrimed(from)) {
        scheduler_->prime(from);
    }
}

void PlaybackEngine::reportStartsGivenUp() {
    std::uint64_t givenUp = mainBus_->engine().startsGivenUp();
    for (auto& [route, bus] : extraBuses_) {
        givenUp += bus->engine().startsGivenUp();
    }
    const bool more = givenUp > startsGivenUp_;
    startsGivenUp_ = givenUp; // a bus made anew counts from 0 again
    if (more) {
        qCWarning(engineLog()) << "A start waited the longest hold for a lane's audio and went on without it";
        setNotice("A lane's audio couldn't be read in time — the cue started without it. Check the disk that holds "
                  "the audio.");
    }
}

void PlaybackEngine::startAtOnceFailed() {
    qCCritical(engineLog()) << "No lane of the cue would start";
    setNotice("The cue couldn't start — check the output device in Settings.");
    stopHere();
}

void PlaybackEngine::startPlaying() {
    if (!hasFile_) {
        return;
    }
    if (pendingRestart()) {
        pendingRestart()->playRequested = true;
        return;
    }
    isEscFading_ = false;
    escFadeCompletion_ = nullptr;
    resetDucking();
    startEngines();
    // A title marked while stopped at the top of another one plays instead of it.
    if (!isPlaying_ && currentTime_ <= startTime_ + startWindow && hasPlaylistSession()) {
        const std::optional<Uuid> marked = playlistPreselectedID();
        if (marked && (!playlistTitle() || playlistTitle()->id != *marked)) {
            playlistJump(*marked);
            if (!hasFile_) {
                return;
            }
        }
    }
    playlist_->rememberPosition();
    if (pendingPlaylistFadeIn_) {
        playlistFadeIn_ = PlaylistFadeIn{now(), *pendingPlaylistFadeIn_};
        pendingPlaylistFadeIn_.reset();
    }
    currentTime_ = goPosition();
    playStartPosition_ = currentTime_;
    inPreRoll_ = false;
    preRollDuration_ = 0;

    const bool handOver = crossfadeIncoming_ || resumingAfterRoutingSwap_;
    crossfadeIncoming_ = false;
    resumingAfterRoutingSwap_ = false;
    const auto linkRemaining = linkPreRollRemaining;
    linkPreRollRemaining.reset();

    std::optional<PreRollChoice> choice;
    if (!isChasing && !handOver) {
        choice = choosePreRoll(currentTime_);
        if (choice && linkRemaining) {
            if (*linkRemaining <= linkPreRollFloor) {
                choice.reset();
            } else {
                choice->length = std::min(*linkRemaining, choice->length);
            }
        }
    }
    if (choice) {
        runPreRoll(*choice);
    } else {
        applyVolumes(currentTime_, std::nullopt);
        if (!scheduler_->start(currentTime_, 0, std::nullopt, {})) {
            startAtOnceFailed();
            return;
        }
        // Set before the change is announced: the views read the position as they hear it.
        tickTime_ = currentTime_;
        tickDate_ = now();
        setIsPlaying(true);
        emitLocate(currentTime_);
    }
    startTimer();
}

std::optional<PlaybackEngine::PreRollChoice> PlaybackEngine::choosePreRoll(double position) const {
    if (beatGrid_ && beatGrid_->bpm > 0) {
        const double bar = 60 / beatGrid_->bpm * static_cast<double>(beatGrid_->beatsPerBar);
        const auto entry = std::find_if(sectionCountIns_.begin(), sectionCountIns_.end(),
                                        [&](const Track::SectionCountIn& c) { return std::fabs(c.start - position) <= startWindow; });
        if (bar > 0 && entry != sectionCountIns_.end() && entry->bars && *entry->bars >= 1) {
            return PreRollChoice{static_cast<double>(*entry->bars) * bar, entry->start, true};
        }
    }
    if (position <= startTime_ + startWindow && timecodePreRoll_ > 0) {
        return PreRollChoice{timecodePreRoll_, startTime_, preRollClickGrid_.has_value()};
    }
    return std::nullopt;
}

void PlaybackEngine::runPreRoll(const PreRollChoice& choice) {
    if (choice.target != startTime_) {
        currentTime_ = choice.target;
    }
    preRollTarget_ = choice.target;
    inPreRoll_ = true;
    preRollStart_ = now();
    preRollDuration_ = choice.length;
    setIsPlaying(true);
    emitLocate(currentTime_ - preRollDuration_);
    if (preRollMidiTriggerEnabled_) {
        emit midiTriggerFired(preRollMidiTrigger_);
    }
    if (preRollOSCTriggerEnabled_) {
        emit oscTriggerFired(preRollOSCTrigger_);
    }
    if (choice.click) {
        startPreRollClick(preRollTarget_);
    } else {
        preRollIsScheduled_ = false;
    }
}

void PlaybackEngine::commonStopTail() {
    timer_.reset();
    mainBus_->meterLevelL = 0;
    mainBus_->meterLevelR = 0;
    mainBus_->limiterReductionDb = 0;
    followDeviceWhenStopped();
}

void PlaybackEngine::stop() {
    isEscFading_ = false;
    escFadeCompletion_ = nullptr;
    crossfadePass_.spent = false;
    playlistFadeIn_.reset();
    if (pendingRestart()) {
        pendingRestart()->playRequested = false;
    }
    resetDucking();
    inPreRoll_ = false;
    preRollIsScheduled_ = false;
    preRollDuration_ = 0;
    scheduler_->stop();
    clearLoopState();
    currentTime_ = startTime_;
    applyVolumes(currentTime_, std::nullopt);
    setIsPlaying(false);
    if (!carryingOnAfterRoutingSwap_ && !continuingPlaylist_) {
        emit timecodeStopped();
    }
    commonStopTail();
    primeStart();
}

void PlaybackEngine::stopHere() {
    isEscFading_ = false;
    escFadeCompletion_ = nullptr;
    crossfadeNextLoad = 0;
    crossfadePass_.spent = false;
    if (pendingRestart()) {
        pendingRestart()->playRequested = false;
    }
    resetDucking();
    inPreRoll_ = false;
    preRollIsScheduled_ = false;
    preRollDuration_ = 0;
    scheduler_->stop();
    clearLoopState();
    applyVolumes(currentTime_, std::nullopt);
    setIsPlaying(false);
    emit timecodeStopped();
    commonStopTail();
    primeStart();
}

void PlaybackEngine::stopAtPlayStart() {
    isEscFading_ = false;
    escFadeCompletion_ = nullptr;
    if (pendingRestart()) {
        pendingRestart()->playRequested = false;
    }
    resetDucking();
    inPreRoll_ = false;
    preRollIsScheduled_ = false;
    preRollDuration_ = 0;
    scheduler_->stop();
    clearLoopState();
    currentTime_ = std::clamp(playStartPosition_, 0.0, std::max(duration_, 0.0));
    applyVolumes(currentTime_, std::nullopt);
    setIsPlaying(false);
    emit timecodeStopped();
    commonStopTail();
    primeStart();
}

void PlaybackEngine::pause() {
    isEscFading_ = false;
    escFadeCompletion_ = nullptr;
    if (pendingRestart()) {
        pendingRestart()->playRequested = false;
    }
    const bool readPosition = !inPreRoll_ && !pendingRestart();
    inPreRoll_ = false;
    preRollIsScheduled_ = false;
    preRollDuration_ = 0;
    if (readPosition) {
        currentTime_ = referencePosition();
    }
    scheduler_->pause();
    setIsPlaying(false);
    emit timecodeStopped();
    commonStopTail();
    primeStart();
}

void PlaybackEngine::reachEnd() {
    isEscFading_ = false;
    escFadeCompletion_ = nullptr;
    crossfadeNextLoad = 0;
    crossfadePass_.spent = false;
    resetDucking();
    inPreRoll_ = false;
    preRollIsScheduled_ = false;
    preRollDuration_ = 0;
    scheduler_->stop();
    clearLoopState();
    currentTime_ = startTime_;
    setIsPlaying(false);
    emit timecodeStopped();
    commonStopTail();
    if (!isChasing && !isFollowingLink_) {
        emit reachedEnd();
    }
    primeStart();
}

void PlaybackEngine::rearmCrossfadeIfBefore(double t) {
    if (t < endTime_ - upcomingCrossfadeSeconds()) {
        crossfadePass_.spent = false;
    }
}

void PlaybackEngine::seek(double time) {
    const double t = std::isnan(time) ? 0.0 : std::clamp(time, 0.0, std::max(duration_, 0.0));
    if (isPlaying_ && inPreRoll_ && !pendingRestart()) {
        scheduler_->stop();
        inPreRoll_ = false;
        preRollIsScheduled_ = false;
        preRollDuration_ = 0;
        setIsPlaying(false);
        currentTime_ = t;
        bumpPositionEpoch();
        rearmCrossfadeIfBefore(t);
        startPlaying();
        return;
    }
    currentTime_ = t;
    rearmCrossfadeIfBefore(t);
    tickTime_ = t;
    tickDate_ = now();
    bumpPositionEpoch();
    resetDucking();
    if (isPlaying_ && pendingRestart()) {
        if (pendingRestart()->resumeFrom) {
            pendingRestart()->resumeFrom = t;
        }
        emitLocate(currentTime_);
        return;
    }
    if (!isPlaying_) {
        scheduler_->stop();
        clearLoopState();
        primeStart();
        return;
    }
    applyVolumes(t, std::nullopt);
    if (!scheduler_->start(t, 0, std::nullopt, {})) {
        startAtOnceFailed();
        return;
    }
    emitLocate(currentTime_);
}

void PlaybackEngine::fadeOutAndStop(double fadeDuration, std::function<void()> completion) {
    if (isChasing) {
        emit stoppedWhileChasing();
    }
    if (isFollowingLink_) {
        emit stoppedWhileFollowing();
    }
    if (!isPlaying_ || !(fadeDuration > 0) || inPreRoll_) {
        stop();
        if (completion) {
            completion();
        }
        return;
    }
    escFadeCompletion_ = std::move(completion);
    isEscFading_ = true;
    escFadeStart_ = now();
    escFadeDuration_ = fadeDuration;
    escStartShape_ = cueShape(currentTime_);
    if (!timer_) {
        startTimer();
    }
}

} // namespace brevant
