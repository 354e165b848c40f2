// Quantised jumps, loop exits, the audition loop and the count-in click of a pre-roll.
#include <algorithm>
#include <cmath>

#include "Audio/Engine/PlaybackEngine.h"
#include "Models/Common/Constraint.h"
#include "Platform/Core/Logging.h"
#include "Platform/Core/NumberText.h"

namespace brevant {

namespace {

// These margins are in seconds. The first lets a cursor that rounding has carried just past a grid
// line still count as being on it, so a jump is not held back by a whole interval.
constexpr double lineTolerance = 0.000001;
constexpr double exitTolerance = 0.0005;
constexpr double restoreTolerance = 0.01;

// The next grid line at or after t (t itself without a usable interval).
double nextLine(double t, double anchor, double interval)
{
    // Written as a negation so that NaN, which fails every comparison, also lands here along with
    // zero and negative intervals.
    if (!(interval > 0) || !std::isfinite(interval)) {
        return t;
    }
    // With anchor 0.5, interval 2 and t 3, the quotient is just under 1.25, rounds up to 2 and
    // gives 4.5. Because of the tolerance the line can lie up to a microsecond before t, which is
    // why jump and requestLoopExit raise the result to the cursor.
    return anchor + interval * std::ceil((t - anchor - lineTolerance) / interval);
}

// At 120 bpm with four beats a bar is 60 / 120 * 4 = 2 s. A tempo that isn't positive gives 0,
// which nextLine treats as no grid and jump as no room for a count-in.
double barLength(const BeatGrid& grid)
{
    return grid.bpm > 0 ? 60 / grid.bpm * static_cast<double>(grid.beatsPerBar) : 0.0;
}

// An empty result means the jump need not wait for a line. A section has no length of its own
// here, so it takes the bar's; its real end comes from the callback passed to jump.
std::optional<double> quantizeInterval(const std::optional<BeatGrid>& grid, JumpQuantize quantize)
{
    if (!grid) {
        return std::nullopt;
    }
    switch (quantize) {
    case JumpQuantize::section:
    case JumpQuantize::bar:
        return barLength(*grid);
    case JumpQuantize::beat:
        return grid->bpm > 0 ? std::optional<double>(60 / grid->bpm) : std::nullopt;
    case JumpQuantize::immediate:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string plainNumber(double value)
{
    return formatC("%g", value);
}

} // namespace

// Returns the time at which the jump will be taken, or nothing when it became a plain seek or the
// scheduler took no jump.
std::optional<double> PlaybackEngine::jump(double target, JumpQuantize quantize,
                                           std::optional<std::int64_t> countInBars,
                                           const std::function<std::optional<double>(double)>& sectionEnd)
{
    // Without a cue running on its timeline there is no line to wait for, so the target is sought
    // at once and the count-in is ignored.
    if (!isPlaying() || inPreRoll()) {
        seek(target);
        return std::nullopt;
    }
    const auto grid = beatGrid_;
    const double p = referencePosition();
    std::optional<double> end;
    // The callback is called before the scheduler's lock is taken, so the caller's code doesn't
    // run while it is held.
    if (quantize == JumpQuantize::section && sectionEnd) {
        end = sectionEnd(p);
    }
    std::lock_guard guard(scheduler_->lock);
    // The scheduler can stop between the check above and the lock, so its own state is read again
    // under the lock that guards the cursor.
    if (!scheduler_->running) {
        return std::nullopt;
    }
    const double c = scheduler_->plan.cursor;
    const bool withCountIn = countInBars && *countInBars >= 1 && grid;
    double landing = c;
    double countIn = 0;
    if (!withCountIn) {
        if (end) {
            landing = *end;
        } else {
            // A section jump without a known section end waits for the next bar line instead.
            const auto interval =
                quantizeInterval(grid, quantize == JumpQuantize::section ? JumpQuantize::bar : quantize);
            landing = interval ? nextLine(c, grid->anchorSeconds, *interval) : c;
        }
    } else {
        const double bar = barLength(*grid);
        if (bar > 0) {
            const double next = nextLine(c, grid->anchorSeconds, bar);
            countIn = bar * static_cast<double>(*countInBars);
            if (end) {
                // The section end is snapped to a bar so that the count-in falls on bars. With 2 s
                // bars, anchor 0, cursor 5 and two bars of count-in, next is 6 and countIn 4. An
                // end at 12.1 snaps to 12, and 12 - 4 = 8 is not before 6, so it lands at 12. An
                // end at 8 would need clicks from 4, already past, so it lands at 6 + 4 = 10.
                const double n = std::round((*end - grid->anchorSeconds) / bar);
                const double snapped = grid->anchorSeconds + bar * n;
                landing = snapped - countIn >= next - lineTolerance ? snapped : next + countIn;
            } else {
                landing = next + countIn;
            }
        }
    }
    std::optional<CueScheduler::CountInRequest> request;
    // Without an active click lane the landing keeps its distance, but no clicks are requested for
    // it.
    if (withCountIn && clickSlotIndex_ && *clickSlotIndex_ < scheduler_->activeLaneCount) {
        request = CueScheduler::CountInRequest{countIn, *grid, clickRate_, *clickSlotIndex_};
    }
    // A section end or grid line behind the cursor can't be met any more, so the jump is taken at
    // the cursor.
    const auto posted = scheduler_->postJumpLocked(std::max(landing, c), target, std::nullopt, request);
    return posted ? std::optional<double>(posted->at) : std::nullopt;
}

// Sets the engine's exiting flags and tells the scheduler, which decides what there is to leave.
// Without an active loop, or with nothing to exit, it does nothing.
void PlaybackEngine::requestLoopExit()
{
    if (!activeLoopID_) {
        return;
    }
    std::optional<CuePlan::ExitTarget> target;
    {
        std::lock_guard guard(scheduler_->lock);
        target = scheduler_->exitTargetLocked();
    }
    if (!target) {
        return;
    }
    switch (*target) {
    case CuePlan::ExitTarget::wholeCueLoop:
        setCueLoopExiting(true);
        // When the cue loop is also the active loop, both flags are needed: willLoop looks at
        // loopExiting_ first and would otherwise go on answering true.
        if (*activeLoopID_ == Loop::cueLoopID()) {
            setLoopExiting(true);
        }
        scheduler_->requestLoopExit();
        return;
    case CuePlan::ExitTarget::lastPass:
        setLoopExiting(true);
        scheduler_->requestLoopExit();
        return;
    case CuePlan::ExitTarget::loop:
        break;
    }
    setLoopExiting(true);
    const auto loop = scheduler_->activeLoop();
    if (loop && loop->exitQuantize) {
        std::unique_lock guard(scheduler_->lock);
        if (scheduler_->running) {
            const double c = scheduler_->plan.cursor;
            const auto interval = quantizeInterval(beatGrid_, *loop->exitQuantize);
            const double line = interval ? nextLine(c, beatGrid_->anchorSeconds, *interval) : c;
            const double x = std::max(c, line);
            // A quantised exit is a jump from the next line to the loop's end. With the cursor at
            // 9, a line at 10 and the end at 16, playback goes from 10 to 16. A line that close to
            // the end or beyond it leaves nothing to skip, so the plain exit below is used.
            if (x < loop->endSeconds - exitTolerance) {
                scheduler_->postJumpLocked(x, loop->endSeconds, loop->id);
                return;
            }
        }
    }
    scheduler_->requestLoopExit();
}

void PlaybackEngine::setAuditionLoop(std::optional<std::pair<double, double>> range)
{
    cueLoops_.setAudition(range);
    applyLoops();
}

void PlaybackEngine::clearLoopState()
{
    setActiveLoopID(std::nullopt);
    setLoopExiting(false);
    setCueLoopExiting(false);
}

// An active loop counts until its exit is requested. Otherwise the cue as a whole must be set to
// loop, with no chase running and no exit of the cue loop under way.
bool PlaybackEngine::willLoop() const
{
    if (activeLoopID_ && !loopExiting_) {
        return true;
    }
    return cueLoops_.loopsCue() && !isChasing() && !cueLoopExiting_;
}

std::optional<std::pair<double, double>> PlaybackEngine::activeLoopRange() const
{
    if (!activeLoopID_) {
        return std::nullopt;
    }
    // The cue loop's range is the cue's own bounds, so it is answered before cueLoops_ is
    // searched. An empty or reversed range gives nothing.
    if (*activeLoopID_ == Loop::cueLoopID()) {
        return startTime_ < endTime_ ? std::optional(std::pair{startTime_, endTime_}) : std::nullopt;
    }
    const Loop* found = cueLoops_.find(activeLoopID_);
    if (found == nullptr || !(found->startSeconds < found->endSeconds)) {
        return std::nullopt;
    }
    return std::pair{found->startSeconds, found->endSeconds};
}

// Notes the pending jump and requested exits so that restore can ask for them again after a
// restart of the scheduler. A stopped cue or one in its pre-roll has none to carry over.
PlaybackEngine::TransportIntent PlaybackEngine::transportIntent()
{
    if (!isPlaying() || inPreRoll()) {
        return TransportIntent::none();
    }
    TransportIntent intent;
    {
        std::lock_guard guard(scheduler_->lock);
        intent.jump = scheduler_->plan.pendingJump;
    }
    intent.exitLoop = loopExiting_;
    intent.exitCueLoop = cueLoopExiting_;
    return intent;
}

void PlaybackEngine::restore(const TransportIntent& intent, double from)
{
    if (intent == TransportIntent::none() || !isPlaying() || inPreRoll()) {
        return;
    }
    // The active loop is taken from the scheduler first, because requestLoopExit returns at once
    // while activeLoopID_ is empty.
    const auto state = scheduler_->activeLoopState();
    if (state.id != activeLoopID_) {
        setActiveLoopID(state.id);
    }
    // A jump that was due before the restart point is dropped, with 10 ms of slack: from 10, one
    // at 9.995 is posted again and one at 9.98 is not. A count-in isn't passed on with it.
    if (intent.jump && intent.jump->at >= from - restoreTolerance) {
        std::lock_guard guard(scheduler_->lock);
        if (scheduler_->running) {
            scheduler_->postJumpLocked(std::max(intent.jump->at, scheduler_->plan.cursor), intent.jump->to);
        }
    }
    if (intent.exitLoop || intent.exitCueLoop) {
        requestLoopExit();
        // One request deals with one target. If the first went to a loop inside the cue, the cue
        // loop's flag is still unset and a second request is needed.
        if (intent.exitCueLoop && !cueLoopExiting_) {
            requestLoopExit();
        }
    }
}

void PlaybackEngine::markSeamsOfAnnouncedLocate()
{
    scheduler_->markSeams(mainBus_->engine().transportMark());
}

void PlaybackEngine::startPreRoll(double target, bool click)
{
    const double length = preRollDuration();
    std::optional<std::size_t> clickLane;
    // Clicks need a grid, a click slot and a loaded lane at that slot. If one is lacking, the
    // pre-roll keeps its length and runs silently.
    if (click && beatGrid_ && clickSlotIndex_ && scheduler_->isLaneLoaded(*clickSlotIndex_)) {
        clickLane = *clickSlotIndex_;
    } else if (click && beatGrid_) {
        devLine("count-in: no routed Click lane — silent pre-roll");
    }
    const std::vector<ClickRenderer::Beat> beats =
        clickLane ? PreRoll::clicks(target, length, *beatGrid_, clickRate_) : std::vector<ClickRenderer::Beat>{};
    // The click lane's level is set after the general volumes, so that this value is the one that
    // stands for the count-in.
    applyVolumes(target, std::nullopt);
    if (clickLane) {
        const std::size_t lane = *clickLane;
        float clickVolume = 0;
        if (lane < lanes_.size() && Track::laneIsAudible(lanes_[lane], lanes_)) {
            clickVolume = VolumeEnvelope::playerGain(VolumeEnvelope::clampLevel(lanes_[lane].volume)
                                                     / Constraint::maxTrackAmplitude);
        }
        scheduler_->setVolume(clickVolume, lane);
    }
    // Silent or counted in, the lead-in is played by the scheduler: the cue's first frame then
    // follows it on the audio's own clock, where the timecode and the clock already run.
    if (!scheduler_->start(target, length, clickLane, beats)) {
        // A silent pre-roll runs on the clock and tries its start again at its end.
        if (clickLane) {
            qCCritical(engineLog()) << "No lane of the cue would start";
            setNotice("The cue couldn't start — check the output device in Settings.");
        }
        return;
    }
    // Reached when the scheduler has taken the lead-in. preRollClicks_ is read on a device change,
    // where a counted-in pre-roll is cut short and a silent one runs on.
    transport_.queueLeadIn();
    preRollClicks_ = clickLane.has_value();
    if (clickLane) {
        devLine("count-in: " + std::to_string(beats.size()) + " click(s) over " + plainNumber(length) + " s on lane "
                + std::to_string(*clickLane + 1));
    }
}

} // namespace brevant
