// Starting, pausing, the stops, seeking, the stop fade and the natural end of a cue.
#include <algorithm>
#include <cmath>

#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/Logging.h"

namespace brevant {

namespace {
constexpr double startWindow = PreRoll::startWindow;
constexpr double linkPreRollFloor = 0.02;
} // namespace

bool PlaybackEngine::refuseWhileChasing()
{
    if (isChasing()) {
        setNotice("Chasing timecode — playback follows the master.");
        return true;
    }
    if (isFollowingLink()) {
        setNotice("Following the main Brevant — playback follows the main computer.");
        return true;
    }
    return false;
}

void PlaybackEngine::play()
{
    if (refuseWhileChasing()) {
        return;
    }
    startPlaying();
}

void PlaybackEngine::seekByHand(double time)
{
    if (refuseWhileChasing()) {
        return;
    }
    seek(time);
}

double PlaybackEngine::referencePosition()
{
    referenceReading_ = scheduler_->positionReading();
    return referenceReading_.seconds;
}

double PlaybackEngine::goPosition() const
{
    if (currentTime_ < startTime_ || currentTime_ >= endTime_ - startWindow || std::isnan(currentTime_)) {
        return startTime_;
    }
    return currentTime_;
}

void PlaybackEngine::primeStart()
{
    if (!hasFile_ || isPlaying() || loadingCue_ || pendingRestart()) {
        return;
    }
    const double from = goPosition();
    if (!scheduler_->isPrimed(from)) {
        scheduler_->prime(from);
    }
}

void PlaybackEngine::reportStartsGivenUp()
{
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

void PlaybackEngine::reportLaneReadFailures()
{
    const auto failed = laneFailures_.poll();
    if (failed.empty()) {
        return;
    }
    std::string names;
    for (std::size_t i = 0; i < failed.size(); ++i) {
        qCWarning(engineLog()).noquote() << "A lane's audio file could not be read while its cue played:"
                                         << QString::fromStdString(failed[i].fileName);
        names += (i == 0 ? "" : i + 1 == failed.size() ? " and " : ", ") + failed[i].fileName;
    }
    emit failedLanesChanged();
    setNotice("A lane's audio couldn't be read: " + names + (failed.size() == 1 ? " goes" : " go")
              + " silent. Check the file and the disk that holds it.");
}

void PlaybackEngine::startAtOnceFailed()
{
    qCCritical(engineLog()) << "No lane of the cue would start";
    setNotice("The cue couldn't start — check the output device in Settings.");
    stopHere();
}

void PlaybackEngine::startPlaying()
{
    if (!hasFile_) {
        return;
    }
    if (pendingRestart()) {
        pendingRestart()->playRequested = true;
        return;
    }
    ducking_.reset();
    startEngines();
    // A title marked while stopped at the top of another one plays instead of it.
    if (!isPlaying() && currentTime_ <= startTime_ + startWindow && hasPlaylistSession()) {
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

    const bool handOver = transport_.takeHandOver();
    const auto linkRemaining = chase_.takeLinkPreRoll();

    std::optional<PreRoll::Choice> choice;
    if (!isChasing() && !handOver) {
        choice = preRoll_.choose(currentTime_, startTime_, beatGrid_);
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
        {
            // The locate is announced before the lanes' start reaches the audio: the outputs made
            // on the MIDI cycle then take its mark with the very render that starts them.
            const PlayerNode::StartBatch together;
            applyVolumes(currentTime_, std::nullopt);
            if (!scheduler_->start(currentTime_, 0, std::nullopt, {})) {
                startAtOnceFailed();
                return;
            }
            // Set before the change is announced: the views read the position as they hear it.
            tickTime_ = currentTime_;
            tickDate_ = now();
            transport_.start();
            emitLocate(currentTime_);
        }
        emit isPlayingChanged();
    }
    startTimer();
}

void PlaybackEngine::runPreRoll(const PreRoll::Choice& choice)
{
    if (choice.target != startTime_) {
        currentTime_ = choice.target;
    }
    transport_.beginLeadIn({now(), choice.length, choice.target});
    {
        // As for a start at once: the outputs made on the MIDI cycle take the locate's mark with
        // the render in which the lead-in begins, however far ahead its lanes start together.
        const PlayerNode::StartBatch together;
        startPreRoll(choice.target, choice.click);
        emitLocate(currentTime_ - choice.length);
    }
    emit isPlayingChanged();
    if (preRollMidiTriggerEnabled_) {
        emit midiTriggerFired(preRollMidiTrigger_);
    }
    if (preRollOSCTriggerEnabled_) {
        emit oscTriggerFired(preRollOSCTrigger_);
    }
}

void PlaybackEngine::commonStopTail()
{
    timer_.reset();
    mainBus_->meterLevelL = 0;
    mainBus_->meterLevelR = 0;
    mainBus_->limiterReductionDb = 0;
    followDeviceWhenStopped();
}

namespace {

// What a stop resets beside the transport, by where it leaves the cue.
struct StopRule {
    bool rearmCrossfade; // the cue's crossfade point may fire again
    bool dropNextCrossfade; // a crossfade asked of the next load is forgotten
    bool dropPlaylistFadeIn;
    bool cancelPlayRequest; // a GO waiting for the output to restart is dropped
    bool resetDucking;
    bool applyVolumes;
};

} // namespace

void PlaybackEngine::halt(StopKind kind)
{
    static constexpr auto ruleFor = [](StopKind k) -> StopRule {
        switch (k) {
        case StopKind::toCueStart:
            return {true, false, true, true, true, true};
        case StopKind::here:
            return {true, true, false, true, true, true};
        case StopKind::toPlayStart:
            return {false, false, false, true, true, true};
        case StopKind::atEnd:
            return {true, true, false, false, true, false};
        case StopKind::pause:
            return {false, false, false, true, false, false};
        }
        return {};
    };
    const StopRule rule = ruleFor(kind);
    if (rule.dropNextCrossfade) {
        crossfadeNextLoad_ = 0;
    }
    if (rule.rearmCrossfade) {
        crossfadePass_.spent = false;
    }
    if (rule.dropPlaylistFadeIn) {
        playlistFadeIn_.reset();
    }
    if (rule.cancelPlayRequest && pendingRestart()) {
        pendingRestart()->playRequested = false;
    }
    if (rule.resetDucking) {
        ducking_.reset();
    }
    // A stop inside a routing swap or a playlist's next title is not the end of the timecode.
    const bool endsTimecode = kind != StopKind::toCueStart || (!carryingOnAfterRoutingSwap_ && !continuingPlaylist_);
    if (kind == StopKind::pause && !inPreRoll() && !pendingRestart()) {
        // A pause keeps the place and the loop it is in; a pre-roll has no place in the audio yet.
        currentTime_ = referencePosition();
    }
    {
        // The players stop in the render that takes the timecode's stop: the audio, MTC and the
        // clock end on one frame, however long this thread is held up in between.
        const PlayerNode::StartBatch together;
        if (kind == StopKind::pause) {
            scheduler_->pause();
        } else {
            scheduler_->stop();
        }
        if (endsTimecode) {
            emit timecodeStopped();
        }
    }
    if (kind != StopKind::pause) {
        clearLoopState();
        if (kind == StopKind::toCueStart || kind == StopKind::atEnd) {
            currentTime_ = startTime_;
        } else if (kind == StopKind::toPlayStart) {
            currentTime_ = std::clamp(playStartPosition_, 0.0, std::max(duration_, 0.0));
        }
        if (rule.applyVolumes) {
            applyVolumes(currentTime_, std::nullopt);
        }
    }
    transport_.halt();
    emit isPlayingChanged();
    commonStopTail();
    if (kind == StopKind::atEnd && !isChasing() && !isFollowingLink()) {
        emit reachedEnd();
    }
    primeStart();
}

void PlaybackEngine::stop()
{
    halt(StopKind::toCueStart);
}

void PlaybackEngine::stopHere()
{
    halt(StopKind::here);
}

void PlaybackEngine::stopAtPlayStart()
{
    halt(StopKind::toPlayStart);
}

void PlaybackEngine::pause()
{
    halt(StopKind::pause);
}

void PlaybackEngine::reachEnd()
{
    halt(StopKind::atEnd);
}

void PlaybackEngine::rearmCrossfadeIfBefore(double t)
{
    if (t < endTime_ - upcomingCrossfadeSeconds()) {
        crossfadePass_.spent = false;
    }
}

void PlaybackEngine::seek(double time)
{
    const double t = std::isnan(time) ? 0.0 : std::clamp(time, 0.0, std::max(duration_, 0.0));
    if (inPreRoll() && !pendingRestart()) {
        scheduler_->stop();
        transport_.halt();
        emit isPlayingChanged();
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
    ducking_.reset();
    if (isPlaying() && pendingRestart()) {
        if (pendingRestart()->resumeFrom) {
            pendingRestart()->resumeFrom = t;
        }
        emitLocate(currentTime_);
        return;
    }
    if (!isPlaying()) {
        scheduler_->stop();
        clearLoopState();
        primeStart();
        return;
    }
    const PlayerNode::StartBatch together;
    applyVolumes(t, std::nullopt);
    if (!scheduler_->start(t, 0, std::nullopt, {})) {
        startAtOnceFailed();
        return;
    }
    emitLocate(currentTime_);
}

void PlaybackEngine::fadeOutAndStop(double fadeDuration, std::function<void()> completion)
{
    if (isChasing()) {
        emit stoppedWhileChasing();
    }
    if (isFollowingLink()) {
        emit stoppedWhileFollowing();
    }
    if (!isPlaying() || !(fadeDuration > 0) || inPreRoll()) {
        stop();
        if (completion) {
            completion();
        }
        return;
    }
    transport_.beginFadeOut({now(), fadeDuration, cueShape(currentTime_), std::move(completion)});
    if (!timer_) {
        startTimer();
    }
}

} // namespace brevant
