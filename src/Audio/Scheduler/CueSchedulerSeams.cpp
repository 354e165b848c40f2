// Jumps, loop exits, count-ins and the seams of played time.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Audio/Scheduler/CueScheduler.h"

namespace brevant {

// Tells which loop is sounding and where the next seam falls, and takes the requests to leave a
// loop or jump. The answers come from the segment the reference lane is rendering, not from the
// plan's cursor, which runs ahead of it. Requests are written into the plan as flags or a pending
// jump, and no segment is queued here. Methods without "Locked" in their names take the lock once
// and work through the helpers that expect it held.
std::vector<Loop> CueScheduler::seamLoopsLocked()
{
    std::vector<Loop> seams = loops;
    if (auto cue = plan.cueLoop()) {
        seams.push_back(std::move(*cue));
    }
    return seams;
}

std::optional<LaneScheduler::ActiveSegment> CueScheduler::referenceSegmentLocked()
{
    auto* reference = referenceLaneLocked();
    if (reference == nullptr) {
        return std::nullopt;
    }
    return reference->activeSegment(reference->renderSample());
}

// Picks what an exit request would leave now. Inside a loop of a looping cue, a first request gets
// the loop, a second during the same pass gets the whole-cue loop, and a third gets nothing.
std::optional<CuePlan::ExitTarget> CueScheduler::exitTargetLocked()
{
    const auto segment = referenceSegmentLocked();
    if (!segment || !segment->loopID) {
        return std::nullopt;
    }
    std::optional<CuePlan::ExitTarget> cueAvailable;
    if (plan.cueLoop() && !plan.cueExitRequested) {
        cueAvailable = CuePlan::ExitTarget::wholeCueLoop;
    }
    // The inner loop is already being left, or there is none, so only the cue loop remains to
    // exit.
    if (*segment->loopID == Loop::cueLoopID() || segment->loopID == exitingLoopID) {
        return cueAvailable;
    }
    return segment->isFinal ? CuePlan::ExitTarget::lastPass : CuePlan::ExitTarget::loop;
}

std::optional<CuePlan::ExitTarget> CueScheduler::requestLoopExit()
{
    std::lock_guard guard(lock);
    // Segment and target are read under one hold of the lock, so both describe the same moment.
    const auto segment = referenceSegmentLocked();
    if (!segment || !segment->loopID) {
        return std::nullopt;
    }
    const auto target = exitTargetLocked();
    if (!target) {
        return std::nullopt;
    }
    switch (*target) {
    case CuePlan::ExitTarget::wholeCueLoop:
        plan.cueExitRequested = true;
        break;
    case CuePlan::ExitTarget::loop:
        plan.exitRequested = true;
        plan.exitRequestedLoopID = segment->loopID;
        break;
    // The plan needs no change, as this pass already leads out of the loop.
    case CuePlan::ExitTarget::lastPass:
        break;
    }
    // Remembered for a last pass too, so that the next request moves on to the cue loop.
    exitingLoopID = segment->loopID;
    return target;
}

void CueScheduler::clearCountInLocked()
{
    if (!countInJumpID) {
        return;
    }
    countInJumpID.reset();
    for (const auto& lane : lanes) {
        lane->countIn.reset();
    }
}

std::optional<CuePlan::Jump> CueScheduler::postJumpLocked(double at, double to, std::optional<Uuid> exitingLoop,
                                                          const std::optional<CountInRequest>& countIn)
{
    // NaN has to be refused here, because std::max and std::clamp would pass it on into the plan.
    if (!running || std::isnan(at) || std::isnan(to)) {
        return std::nullopt;
    }
    // With the cursor at 20.3 s in a 90 s cue, a jump from 20.0 to 95 becomes one from 20.3 to 90.
    // It replaces a jump still pending, and the new id keeps their bridges apart.
    const CuePlan::Jump jump{std::max(at, plan.cursor), std::clamp(to, 0.0, plan.duration), Uuid::random()};
    plan.pendingJump = jump;
    if (exitingLoop) {
        exitingLoopID = exitingLoop;
    }
    // Runs before the new count-in is set, which it would otherwise wipe.
    clearCountInLocked();
    // A click lane out of range drops the count-in, but the jump is still posted.
    if (countIn && countIn->clickLane < activeLaneCount && countIn->clickLane < lanes.size()) {
        // Measured back from the adjusted jump time: 2 seconds before 20.3 s runs from 18.3 to
        // 20.3.
        lanes[countIn->clickLane]->countIn =
            LaneScheduler::CountIn{jump.at - countIn->seconds, jump.at, countIn->grid, countIn->rate};
        countInJumpID = jump.id;
    }
    requestBridgesLocked();
    return jump;
}

std::optional<Loop> CueScheduler::activeLoop()
{
    std::lock_guard guard(lock);
    const auto segment = referenceSegmentLocked();
    if (!segment || !segment->loopID) {
        return std::nullopt;
    }
    // Only the set loops are searched, so a pass of the cue loop, or of a loop removed meanwhile,
    // gives nothing.
    const auto found =
        std::find_if(loops.begin(), loops.end(), [&](const Loop& loop) { return loop.id == *segment->loopID; });
    if (found == loops.end()) {
        return std::nullopt;
    }
    return *found;
}

CueScheduler::LoopState CueScheduler::activeLoopState()
{
    std::lock_guard guard(lock);
    LoopState state;
    // Filled in before the early return, so a requested cue exit shows even when no loop is
    // sounding.
    state.cueExiting = plan.cueExitRequested;
    const auto segment = referenceSegmentLocked();
    if (!segment || !segment->loopID) {
        return state;
    }
    state.id = segment->loopID;
    state.exiting = segment->isFinal || segment->loopID == exitingLoopID
                    || (*segment->loopID == Loop::cueLoopID() && state.cueExiting);
    return state;
}

// Keeps the bridges of the current seams and the pending jump; those of removed loops and replaced
// jumps go.
void CueScheduler::dropStaleSeamsLocked()
{
    std::unordered_set<Uuid> keep;
    for (const auto& loop : seamLoopsLocked()) {
        keep.insert(loop.id);
    }
    if (plan.pendingJump) {
        keep.insert(plan.pendingJump->id);
    }
    for (auto* lane : activeLanesLocked()) {
        lane->keepBridges(keep);
    }
}

std::optional<PlayedSpans::Seam> CueScheduler::nextSeam()
{
    std::lock_guard guard(lock);
    return nextSeamLocked();
}

std::optional<PlayedSpans::Seam> CueScheduler::nextSeamLocked()
{
    if (!running) {
        return std::nullopt;
    }
    auto* reference = referenceLaneLocked();
    if (reference == nullptr) {
        return std::nullopt;
    }
    const auto segments = reference->playedSegments();
    // Before a first render the lowest sample number stands in, so no segment counts as already
    // passed.
    return PlayedSpans::nextSeam(segments, reference->renderSample().value_or(std::numeric_limits<std::int64_t>::min()),
                                 reference->sampleRate, plan.isDrained);
}

void CueScheduler::setSeamNotices(std::shared_ptr<SeamNotices> notices)
{
    std::lock_guard guard(lock);
    seamNotices_ = std::move(notices);
    // The mark belongs to the former receiver's start, so the new one first hears an unmarked
    // notice.
    seamMark_.reset();
    publishSeamsLocked();
}

void CueScheduler::markSeams(std::uint32_t mark)
{
    std::lock_guard guard(lock);
    if (!running) {
        return;
    }
    seamMark_ = mark;
    publishSeamsLocked();
}

void CueScheduler::unmarkSeamsLocked()
{
    // Without a mark nothing is published, so repeated calls send no further notices.
    if (seamMark_) {
        seamMark_.reset();
        publishSeamsLocked();
    }
}

void CueScheduler::publishSeamsLocked()
{
    if (!seamNotices_) {
        return;
    }
    SeamNotice notice;
    notice.marked = seamMark_.has_value();
    // An unmarked notice carries 0 and no seam, so the number counts only when `marked` is set.
    notice.mark = seamMark_.value_or(0);
    if (notice.marked) {
        if (const auto seam = nextSeamLocked()) {
            notice.hasSeam = true;
            notice.seam = *seam;
        }
    }
    seamNotices_->publish(notice);
}

} // namespace brevant
