// The 30 Hz tick and the position readouts between ticks.
#include <algorithm>
#include <cmath>

#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Scheduler/PlayedSpans.h"
#include "Platform/Core/Logging.h"
#include "Platform/Core/NumberText.h"

namespace brevant {

namespace {
// Half a millisecond of slack: for a target of 10 s, a position of 9.9995 s already counts as
// arrived.
constexpr double countInTolerance = 0.0005;
// Ends a count-in whose position never reaches the target: one of 4 s is given up as finished
// after 5 s.
constexpr double countInGrace = 1.0;
constexpr double followDrainDelay = 0.6;
constexpr double tickSeconds = 1.0 / 30;

} // namespace

// Replaces a running timer, so starting again during playback does not leave two of them ticking.
void PlaybackEngine::startTimer()
{
    timer_.reset();
    QPointer<PlaybackEngine> weak(this);
    timer_ = std::make_unique<EngineTimer>(tickSeconds, [weak] {
        if (weak) {
            weak->tick();
        }
    });
}

// A count-in or silent pre-roll; false when the tick goes on with the cue itself.
bool PlaybackEngine::tickPreRoll(bool& skipToSignal)
{
    // Agrees with the return value on each path; tick() reads this flag and ignores the return
    // value.
    skipToSignal = false;
    if (!transport_.leadIn()) {
        return false;
    }
    const TransportState::LeadIn leadIn = *transport_.leadIn();
    const double elapsed = now() - leadIn.start;
    // A scheduled pre-roll is already running in the scheduler, so its end is judged by the audio
    // position. A silent one has only the clock to go by.
    if (preRollIsScheduled()) {
        const double p = referencePosition();
        if (p >= leadIn.target - countInTolerance || elapsed >= leadIn.length + countInGrace) {
            transport_.finishLeadIn();
            devLine(formatC("count-in done at %.3f (target %.3f) after %.3f s", p, leadIn.target, elapsed));
            applyVolumes(currentTime_, std::nullopt);
            return false;
        }
        // The cap is the target's timecode, the point where the cue itself takes over.
        emitTick(p, leadIn.target + timecodeStartSeconds_);
        skipToSignal = true;
        return true;
    }
    if (elapsed >= leadIn.length) {
        transport_.finishLeadIn();
        applyVolumes(currentTime_, std::nullopt);
        // Nothing has been scheduled during a silent pre-roll, so the cue's lanes start only now,
        // after their volumes are set. On failure the cue has been stopped, and returning true
        // keeps this tick from going on with it.
        if (!scheduler_->start(currentTime_, 0, std::nullopt, {})) {
            startAtOnceFailed();
            skipToSignal = true;
            return true;
        }
        markSeamsOfAnnouncedLocate();
        return false;
    }
    // Counts up towards the target: with a target of 10 s, a length of 4 s and 1 s elapsed, the
    // tick says 7 s.
    emitTick(leadIn.target - leadIn.length + elapsed, leadIn.target + timecodeStartSeconds_);
    skipToSignal = true;
    return true;
}

void PlaybackEngine::tick()
{
    if (!isPlaying() || pendingRestart()) {
        return;
    }
    mainBus_->updateMeters();
    reportStartsGivenUp();
    reportLaneReadFailures();
    bool skip = false;
    tickPreRoll(skip);
    if (!skip) {
        currentTime_ = referencePosition();

        // Only a tail made by this tick's hand-over ends the tick early: a tail that is still
        // fading from an earlier crossfade must not hold up the incoming cue's triggers, stop
        // fade or end.
        const double x = upcomingCrossfadeSeconds();
        // The point does not fire inside a loop, which would jump back before the end, unless that
        // loop is being left. With an end at 180 s and x at 4 s, it fires from 176 s on.
        if (x > 0 && !crossfadePass_.spent && !isChasing() && !isEscFading() && (!activeLoopID_ || loopExiting_)
            && currentTime_ >= endTime_ - x) {
            const CrossfadeTail* before = tail_.get();
            if (playlistHasNext()) {
                // Spent before the advance, since setting it afterwards could use up the point of
                // the title just loaded. When following a link, the point is spent without
                // advancing here.
                crossfadePass_.spent = true;
                if (!isFollowingLink()) {
                    advanceTitle(x);
                }
            } else {
                // A callback that loads the next cue re-arms the pass of that cue: the answer
                // then belongs to the cue that has gone and must not spend the new one's point.
                const auto loads = loadCount_;
                // Without a callback, or when it declines, the point stays unspent and the
                // question is asked again on the next tick.
                const bool tookOver = crossfadeTakeOver_ ? crossfadeTakeOver_(nextCrossfadeSeconds_) : false;
                if (loadCount_ == loads) {
                    crossfadePass_.spent = tookOver;
                }
            }
            skip = tail_ != nullptr && tail_.get() != before;
        }
    }
    if (!skip) {
        // Position and clock are stored as a pair, from which displayTime() reckons the position
        // between ticks.
        tickTime_ = currentTime_;
        tickDate_ = now();
        emitTick(currentTime_, timecodeCap());

        // Triggers are matched against the spans that were played, not against this tick's
        // position, so one that falls between two ticks is still found.
        const auto spans = scheduler_->takePlayedSpans();
        if (!spans.empty()) {
            if (midiTriggersEnabled_) {
                for (const auto& trigger :
                     PlayedSpans::due(midiTriggers_, spans, [](const MidiTrigger& t) { return t.timeSeconds; })) {
                    emit midiTriggerFired(trigger);
                }
            }
            if (oscTriggersEnabled_) {
                for (const auto& trigger :
                     PlayedSpans::due(oscTriggers_, spans, [](const OSCTrigger& t) { return t.timeSeconds; })) {
                    emit oscTriggerFired(trigger);
                }
            }
        }

        if (const TransportState::FadeOut* fade = transport_.fadeOut()) {
            const double elapsed = now() - fade->start;
            if (elapsed >= fade->length) {
                // Taken out before stopHere() halts the transport, and called after it, so the
                // callback finds the engine stopped and may start something new.
                auto completion = transport_.takeFadeCompletion();
                stopHere();
                if (completion) {
                    completion();
                }
            } else {
                // Linear from the shape at the start of the fade: from 0.8, after 0.5 s of a 2 s
                // fade, the shape is 0.8 × 0.75 = 0.6.
                applyVolumes(currentTime_,
                             fade->startShape * static_cast<float>(std::max(0.0, 1 - elapsed / fade->length)));
            }
        } else {
            const auto state = scheduler_->activeLoopState();
            if (state.id != activeLoopID_) {
                setActiveLoopID(state.id);
            }
            if (state.exiting != loopExiting_) {
                setLoopExiting(state.exiting);
            }
            if (state.cueExiting != cueLoopExiting_) {
                setCueLoopExiting(state.cueExiting);
            }
            // Stepped before the volumes are applied, because cueShape() multiplies by the ducking
            // gain.
            updateDuck(now());
            applyVolumes(currentTime_, std::nullopt);

            if (scheduler_->isDrained()) {
                if (!playlistHasNext()) {
                    reachEnd();
                } else if (isFollowingLink()) {
                    // A follower leaves time for the main computer to change the title, and
                    // advances by itself only after the wait.
                    if (chase_.followDrainWaited(now(), followDrainDelay)) {
                        advanceTitle(0);
                    }
                } else {
                    advanceTitle(0);
                }
            }
        }
    }
    // Also sent during a pre-roll and on a tick that ended the cue; only the early return at the
    // top leaves it out.
    emit ticks();
}

// The timecode is held at 0 or above, but the cue position is not: a 4 s lead-in to 0 with no
// timecode offset locates timecode 0 and transport -4.
void PlaybackEngine::emitLocate(double cue)
{
    if (hasPlaylistSession()) {
        return;
    }
    const double t = std::max(0.0, cue + timecodeStartSeconds_);
    emittedTimecodeSeconds_ = t;
    emit timecodeLocated(t);
    emit transportLocated(cue);
}

void PlaybackEngine::emitTick(double cue, double cap)
{
    if (hasPlaylistSession()) {
        return;
    }
    const double t = std::max(0.0, cue + timecodeStartSeconds_);
    emittedTimecodeSeconds_ = t;
    // The host time belongs to the scheduler's last reading, so it is kept only if this tick
    // carries exactly that position and the timecode was not clamped. Otherwise it would date a
    // different moment.
    tickRenderHost_ = cue == referenceReading_.seconds && cue + timecodeStartSeconds_ >= 0
                          ? referenceReading_.hostSeconds
                          : std::nullopt;
    emit timecodeTicked(t, cap);
    emit transportTicked(cue);
}

// An active loop caps at its own end until it is being left: with a cue end of 180 s and a loop
// end of 60 s, the cap is 60, then 180. An end not after the start falls back to the duration.
double PlaybackEngine::displayCap() const
{
    const double end = endTime_ > startTime_ ? endTime_ : duration_;
    if (!loopExiting_) {
        if (const Loop* found = cueLoops_.find(activeLoopID_)) {
            return std::min(end, found->endSeconds);
        }
    }
    return end;
}

double PlaybackEngine::timecodeCap() const
{
    return displayCap() + timecodeStartSeconds_;
}

double PlaybackEngine::displayTime(double date) const
{
    // Adds the time since the last tick: 0.02 s after a tick at 12 s shows 12.02. A date before
    // the tick adds nothing, and the cap stops the display from running past a loop or the end.
    if (isPlaying() && !inPreRoll() && !pendingRestart()) {
        return std::min(tickTime_ + std::max(0.0, date - tickDate_), displayCap());
    }
    return currentTime_;
}

double PlaybackEngine::followTime(double date) const
{
    const double t = displayTime(date);
    // While playing, rounds down to a sixtieth of a second, so 1.99 becomes 119/60, about 1.983.
    // Values that are not finite or are negative pass through unchanged.
    if (isPlaying() && std::isfinite(t) && t >= 0) {
        return std::floor(t * 60) / 60;
    }
    return t;
}

PlaybackEngine::DisplayMotion PlaybackEngine::displayMotion(double date) const
{
    const double position = displayTime(date);
    if (isPlaying() && !inPreRoll() && !pendingRestart()) {
        // The limit is never below the position, so a view that moves towards it cannot run
        // backwards.
        return {position, true, std::max(position, displayCap())};
    }
    return {position, false, position};
}

// With a track, its own times count and the duration argument is ignored: start 10, end 70 and
// position 25 give 15 s elapsed and 45 s left. Without one, the cue runs from 0 to duration.
PlaybackEngine::CueTimes PlaybackEngine::cueTimes(const Track* track, double position, double duration)
{
    const double elapsed = std::max(0.0, position - (track ? track->startSeconds : 0.0));
    double end = duration;
    if (track) {
        end = track->endSeconds > track->startSeconds ? track->endSeconds : track->duration;
    }
    return {elapsed, std::max(0.0, end - position)};
}

} // namespace brevant
