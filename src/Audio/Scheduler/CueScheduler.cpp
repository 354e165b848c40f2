/*
 * Keeps the audio lanes of a cue fed ahead of playback. load() opens the files and builds a
 * CuePlan; each timer firing then asks for crossfade bridges, prunes played segments and hands new
 * plan segments to all active lanes until enough is queued. One lane serves as the reference whose
 * rendered sample gives the position, the fill level and the end. Plan, lanes and flags are shared
 * between callers, the fill queue and the bridge queue under one lock, which methods ending in
 * Locked expect to be held. With automatic timing two queues drive this; otherwise there are none
 * and fireTimer() does the same work on the calling thread.
 */
#include "Audio/Scheduler/CueScheduler.h"

#include <algorithm>
#include <cmath>

#include "Platform/Audio/AudioFileHandle.h"
#include "Platform/Core/Logging.h"

namespace brevant {

namespace {

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// Infinity passes through; NaN and negative values become 0, so stored trims can be compared with
// != later on.
double cleanTrim(double value)
{
    return std::isnan(value) || value < 0 ? 0.0 : value;
}

} // namespace

CueScheduler::CueScheduler(Timing timing, player::Reader* reader) : timing_(timing), reader_(reader)
{
    lanes.push_back(std::make_unique<LaneScheduler>(reader_));
    // The queues exist with automatic timing alone. Other methods test these pointers to tell the
    // two modes apart.
    if (timing_ == Timing::automatic) {
        bridgeQueue_ = std::make_unique<SerialQueue>("bridges");
        fillQueue_ = std::make_unique<SerialQueue>("scheduler", true);
    }
}

CueScheduler::~CueScheduler()
{
    if (fillQueue_) {
        // The order matters: a firing posts to the bridge queue, so the timer and its queue go
        // first and the bridge queue last.
        fillQueue_->cancelTimer();
    }
    fillQueue_.reset();
    bridgeQueue_.reset();
}

// Returns one entry per request in the same order, empty where there was no file or it did not
// open. The whole result is empty when there are no requests or no file opened; then no lane is
// active and the plan is left as it was.
std::optional<std::vector<std::optional<CueScheduler::LaneLoad>>>
CueScheduler::load(const std::vector<LaneRequest>& requests)
{
    // Files are probed before the lock is taken: a slow disk never holds up a running fill.
    std::vector<std::shared_ptr<const AudioFileHandle>> handles;
    handles.reserve(requests.size());
    for (const auto& request : requests) {
        std::shared_ptr<const AudioFileHandle> handle;
        if (request.url) {
            try {
                handle = AudioFileHandle::open(*request.url);
            } catch (const std::exception&) {
                handle.reset();
            }
        }
        // Pushed even when null, so that handles[i] belongs to requests[i] below.
        handles.push_back(std::move(handle));
    }

    std::optional<std::vector<std::optional<LaneLoad>>> result;
    {
        std::lock_guard guard(lock);
        // Lanes are added but not removed here; activeLaneCount tells how many of them the current
        // cue uses.
        while (lanes.size() < requests.size()) {
            lanes.push_back(std::make_unique<LaneScheduler>(reader_));
        }
        if (requests.empty()) {
            activeLaneCount = 0;
            return std::nullopt;
        }
        std::vector<std::optional<LaneLoad>> entries;
        bool anyOpened = false;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            auto& lane = *lanes[i];
            lane.clickGrid.reset();
            lane.clickFormat.reset();
            lane.bridges.clear();
            lane.segments.clear();
            lane.nextStartSample = 0;
            lane.queuedThroughSample = 0;
            lane.frameCorrection = 0;
            const auto& handle = handles[i];
            if (!handle) {
                // A lane without a file stays in its place, so the indices of offsets, trims and
                // volumes still match the requests.
                lane.file.reset();
                lane.totalFrames = 0;
                entries.emplace_back(std::nullopt);
                continue;
            }
            anyOpened = true;
            lane.file = handle;
            lane.sampleRate = handle->processingFormat().sampleRate;
            lane.totalFrames = handle->length();
            lane.offsetSeconds = requests[i].offsetSeconds;
            lane.trimStartSeconds = cleanTrim(requests[i].trimStart);
            lane.trimEndSeconds = cleanTrim(requests[i].trimEnd);
            entries.emplace_back(LaneLoad{lane.sampleRate, lane.totalFrames, handle->processingFormat()});
        }
        if (!anyOpened) {
            activeLaneCount = 0;
            return std::nullopt;
        }
        // Set before the reset, which goes over the active lanes.
        activeLaneCount = requests.size();
        resetPlanLocked(startTime);
        requestBridgesLocked();
        result = std::move(entries);
    }
    return result;
}

void CueScheduler::resetPlanLocked(double position)
{
    primed_.reset();
    // A fresh plan drops passes, jumps, exits and pending bridges of the old position. The steps
    // below refill it from this object's fields, duration first, because the position is clamped
    // against it.
    plan = CuePlan{};
    rebuildPlanLocked();
    plan.crossfadeSeconds = loopCrossfadeSeconds;
    plan.splitGrid = splitGrid;
    // std::clamp would hand NaN through, so it is caught first. In a 200 s cue a position of 250
    // becomes 200; the limit is the duration, not the end of the window.
    const double p = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, plan.duration);
    plan.cursor = p;
    exitingLoopID.reset();
    spanCursor.reset();
    startedLanes.clear();
    clearCountInLocked();
    for (auto* lane : activeLanesLocked()) {
        lane->segments.clear();
        lane->frameCorrection = 0;
        lane->nextStartSample = 0;
        lane->queuedThroughSample = 0;
        lane->lastMappedTime = p;
        lane->forgetRenders();
    }
}

// Replaces just the inputs of the plan. Cursor, passes and pending steps remain, so it can be used
// in the middle of playback.
void CueScheduler::rebuildPlanLocked()
{
    // Values that are not numbers would leave the plan without an end; they count as 0.
    plan.duration = std::max(finiteOr(duration, 0.0), 0.0);
    plan.startTime = finiteOr(startTime, 0.0);
    plan.endTime = finiteOr(endTime, 0.0);
    plan.loops = loops;
    plan.loopsCue = loopsCue;
}

void CueScheduler::setBoundsLocked(double newDuration, double windowStart, double windowEnd)
{
    // Collected before the fields change, since the old seams could not be worked out afterwards
    // and are needed to decide which bridges to discard.
    const auto previous = seamLoopsLocked();
    duration = std::max(finiteOr(newDuration, 0.0), 0.0);
    startTime = std::clamp(finiteOr(windowStart, 0.0), 0.0, duration);
    const double end = std::min(finiteOr(windowEnd, duration), duration);
    // An end that is not after the start is dropped in favour of the whole duration: a window of
    // 20 to 10 s in a 100 s cue plays from 20 to 100.
    endTime = end > startTime ? end : duration;
    rebuildPlanLocked();
    invalidateBridgesLocked(previous);
    reprimeLocked();
}

void CueScheduler::setLoopsLocked(std::vector<Loop> newLoops, bool newLoopsCue)
{
    // As in setBoundsLocked(), the old seams have to be read before the loops are replaced.
    const auto previous = seamLoopsLocked();
    loops = std::move(newLoops);
    loopsCue = newLoopsCue;
    rebuildPlanLocked();
    invalidateBridgesLocked(previous);
    reprimeLocked();
}

void CueScheduler::setBeatGridLocked(const std::optional<BeatGrid>& grid, double clickRate)
{
    std::optional<BeatGrid> valid;
    // The comparisons are false for NaN, so a grid with such a value, or one without tempo, beats
    // or bars, counts as none and clears the grid of the click lanes.
    if (grid && grid->bpm > 0 && 60.0 / grid->bpm * static_cast<double>(grid->beatsPerBar) * grid->barsPerLine > 0) {
        valid = grid;
    }
    for (auto* lane : activeLanesLocked()) {
        if (lane->isClickLane()) {
            lane->clickGrid = valid;
            lane->clickRate = clickRate;
        }
    }
    // The lines lie one beat apart: 120 bpm gives 60 / 120 = 0.5 s. Without a valid grid they lie
    // 0.25 s apart from 0. The field is set as well as the plan, because resetPlanLocked() copies
    // it into each new plan.
    splitGrid = valid ? CuePlan::Grid{valid->anchorSeconds, 60.0 / valid->bpm} : CuePlan::Grid{0, 0.25};
    plan.splitGrid = splitGrid;
    reprimeLocked();
}

double CueScheduler::positionLocked()
{
    auto* reference = referenceLaneLocked();
    if (reference == nullptr) {
        return startTime;
    }
    return reference->currentTime(reference->renderSample());
}

double CueScheduler::position()
{
    std::lock_guard guard(lock);
    return positionLocked();
}

CueScheduler::PositionReading CueScheduler::positionReading()
{
    std::lock_guard guard(lock);
    auto* reference = referenceLaneLocked();
    if (reference == nullptr) {
        return {startTime, std::nullopt};
    }
    // Sample and host time are taken from a single reading, so they describe the same moment; two
    // separate reads could straddle a render step.
    const auto reading = reference->renderReading();
    return {reference->currentTime(reading ? std::optional<std::int64_t>(reading->sample) : std::nullopt),
            reading ? reading->hostSeconds : std::nullopt};
}

void CueScheduler::setLaneOffsets(const std::vector<double>& offsets)
{
    std::lock_guard guard(lock);
    const auto active = activeLanesLocked();
    bool changed = false;
    // Stops at the shorter list: surplus offsets are ignored and lanes without one keep theirs. A
    // changed lane loses its bridges because they were rendered with the old offset.
    for (std::size_t i = 0; i < active.size() && i < offsets.size(); ++i) {
        if (active[i]->offsetSeconds != offsets[i]) {
            active[i]->offsetSeconds = offsets[i];
            active[i]->bridges.clear();
            changed = true;
        }
    }
    // Once after the loop, however many lanes changed, and not at all when the values are the
    // same.
    if (changed) {
        reprimeLocked();
    }
}

void CueScheduler::setLaneTrims(const std::vector<Trim>& trims)
{
    std::lock_guard guard(lock);
    const auto active = activeLanesLocked();
    bool changed = false;
    for (std::size_t i = 0; i < active.size() && i < trims.size(); ++i) {
        // Cleaned before comparing. A raw NaN differs from everything, itself included, and would
        // cause a new priming on each call.
        const double start = cleanTrim(trims[i].start);
        const double end = cleanTrim(trims[i].end);
        if (active[i]->trimStartSeconds != start || active[i]->trimEndSeconds != end) {
            active[i]->trimStartSeconds = start;
            active[i]->trimEndSeconds = end;
            active[i]->bridges.clear();
            changed = true;
        }
    }
    if (changed) {
        reprimeLocked();
    }
}

void CueScheduler::setVolume(float volume)
{
    for (const auto& node : activeLaneNodes()) {
        node->setVolume(volume);
    }
}

void CueScheduler::setVolumes(const std::vector<float>& volumes)
{
    const auto nodes = activeLaneNodes();
    for (std::size_t i = 0; i < nodes.size() && i < volumes.size(); ++i) {
        // Nodes that already have the value are not touched; surplus volumes are ignored.
        if (nodes[i]->volume() != volumes[i]) {
            nodes[i]->setVolume(volumes[i]);
        }
    }
}

void CueScheduler::setVolume(float volume, std::size_t laneIndex)
{
    const auto nodes = activeLaneNodes();
    if (laneIndex < nodes.size()) {
        nodes[laneIndex]->setVolume(volume);
    }
}

std::vector<PlayedSpans::Span> CueScheduler::takePlayedSpans()
{
    std::lock_guard guard(lock);
    if (!running) {
        return {};
    }
    auto* reference = referenceLaneLocked();
    if (reference == nullptr) {
        return {};
    }
    const auto rendered = reference->renderSample();
    if (!rendered) {
        return {};
    }
    // Continues where the last call stopped: after a call at sample 48000, one at 72000 covers
    // 48000 to 72000. resetPlanLocked() clears the cursor, as sample counts start again at 0. The
    // early returns above leave it alone, so no stretch is skipped.
    const std::int64_t from = spanCursor.value_or(0);
    spanCursor = *rendered;
    const auto segments = reference->playedSegments();
    return PlayedSpans::spans(segments, from, *rendered, reference->sampleRate);
}

bool CueScheduler::isDrained()
{
    std::lock_guard guard(lock);
    auto* reference = referenceLaneLocked();
    if (reference == nullptr) {
        return true;
    }
    // A drained plan has no more segments to give, but queued ones may still be sounding, so the
    // reference must also have rendered up to the end of its queue.
    return plan.isDrained && reference->renderSample().value_or(0) >= reference->nextStartSample;
}

// An empty result means either that the cue is over or that a bridge is still being rendered;
// fillLocked() stops in both cases and the next firing tries again. mayWait is false when the
// queue is too short to wait any longer.
std::optional<PlanSeg> CueScheduler::nextSegmentLocked(const std::vector<LaneScheduler*>& active, bool mayWait)
{
    // Without a bridge queue the buffers are prepared in fireTimer() before the fill. The second
    // test saves copying the plan for the many segments that cannot be bridges.
    if (!bridgeQueue_ || !plan.mayYieldBridge()) {
        return plan.next();
    }
    // Bridges render on their own thread: look before taking, so that a bridge whose buffers
    // are not ready yet stays in the plan for a later firing instead of cutting. The copy is
    // made and freed here, never freeing memory of another thread's heap on this one.
    {
        // next() changes the plan, so the look ahead runs on a copy; taking the real segment first
        // would lose the bridge if it had to wait.
        CuePlan ahead = plan;
        const auto segment = ahead.next();
        if (segment && segment->isBridge) {
            const bool missing = std::any_of(active.begin(), active.end(),
                                             [&](const LaneScheduler* lane) { return lane->lacksBridgeFor(*segment); });
            if (missing && mayWait) {
                requestBridgesLocked();
                return std::nullopt;
            }
            if (missing) {
                qCWarning(schedulerLog(), "A crossfade was not ready in time: the lanes cut without it");
            }
        }
    }
    return plan.next();
}

void CueScheduler::fillLocked()
{
    auto* reference = referenceLaneLocked();
    if (reference == nullptr) {
        return;
    }
    // At least 1, so that a reference lane without a rate does not give an empty horizon or a
    // division by zero further down.
    const double rate = std::max(reference->sampleRate, 1.0);
    const auto horizon = static_cast<std::int64_t>(rate * leadSeconds);
    const auto waitFloor = static_cast<std::int64_t>(rate * bridgeWaitFloorSeconds);
    // Read once for the whole fill. What is rendered meanwhile is not counted here and gets
    // refilled at the next firing.
    const std::int64_t rendered = reference->renderSample().value_or(0);
    std::int64_t ahead = reference->nextStartSample - rendered;
    const auto active = activeLanesLocked();
    for (auto* lane : active) {
        lane->clickBudget = maxClicksPerFill;
    }
    // One wake-up of the players' readers for the whole fill rather than one per queued region:
    // with many lanes those wake-ups were most of the fill's time.
    const PlayerNode::WakeBatch wakeOnce;
    int handedOut = 0;
    // Two limits: the horizon ends a normal fill, the segment count bounds the time the lock is
    // held when segments are very short.
    while (ahead < horizon && handedOut < maxSegmentsPerFill) {
        const auto segment = nextSegmentLocked(active, ahead >= waitFloor);
        if (!segment) {
            break;
        }
        ++handedOut;
        // The count-in belongs to one jump. Once next() has taken that jump, or another has
        // replaced it, the count-in no longer applies.
        if (countInJumpID && (!plan.pendingJump || plan.pendingJump->id != *countInJumpID)) {
            clearCountInLocked();
        }
        for (auto* lane : active) {
            lane->schedule(*segment, loops);
        }
        // Lanes at other rates round their segment lengths differently and would slowly drift from
        // the reference. With the reference at 48000 of 48000 Hz, a 44100 Hz lane at sample 44105
        // is 5 ahead and gets a correction of -5. Differences of up to 3 samples are left as
        // rounding.
        const double referenceTime =
            static_cast<double>(reference->nextStartSample) / std::max(reference->sampleRate, 1.0);
        for (auto* lane : active) {
            if (lane == reference || !(lane->playsAudio() || lane->isClickLane())
                || lane->sampleRate == reference->sampleRate) {
                continue;
            }
            const double diff = static_cast<double>(lane->nextStartSample) - referenceTime * lane->sampleRate;
            lane->frameCorrection = std::fabs(diff) > 3 ? -nearestSample(diff) : 0;
        }
        ahead = reference->nextStartSample - rendered;
    }
    if (handedOut > 0) {
        dropStaleSeamsLocked();
    }
    if (seamMark_) {
        publishSeamsLocked();
    }
}

void CueScheduler::pruneLocked()
{
    for (auto* lane : activeLanesLocked()) {
        const auto rendered = lane->renderSample();
        if (!rendered) {
            continue;
        }
        // Keeps 2 s behind the rendered sample. At 48000 Hz with 480000 rendered the bound is
        // 384000, so a segment from 300000 with 48000 frames ends at 348000 and goes. A lone
        // segment is not tested at all.
        const std::int64_t keepFrom = *rendered - static_cast<std::int64_t>(2 * lane->sampleRate);
        if (lane->segments.size() >= 2) {
            std::erase_if(lane->segments, [&](const LaneScheduler::Seg& segment) {
                return segment.startSample + segment.frames <= keepFrom;
            });
        }
    }
    // The exit mark holds while the reference's current segment carries that loop; as soon as
    // another loop or none is playing, it is cleared.
    const auto active = referenceSegmentLocked();
    const std::optional<Uuid> id = active ? active->loopID : std::nullopt;
    if (id != exitingLoopID) {
        exitingLoopID.reset();
    }
}

void CueScheduler::startTimer()
{
    if (!fillQueue_) {
        return;
    }
    fillQueue_->startTimer(std::chrono::milliseconds(10), [this] { firing(); });
}

void CueScheduler::firing()
{
    std::lock_guard guard(lock);
    // Bridges first, as in a manual firing; they render on their own thread, so the fill below
    // holds back any bridge segment whose buffers are not ready yet.
    requestBridgesLocked();
    if (running) {
        pruneLocked();
        fillLocked();
    }
}

void CueScheduler::fireTimer()
{
    // Called before the lock is taken, as the bridge batch does too. It finishes on this thread,
    // so the fill below does not need to wait for bridges.
    prepareBridges();
    std::lock_guard guard(lock);
    if (running) {
        pruneLocked();
        fillLocked();
    }
}

// Keeps at most one batch on the queue. Requests that arrive while it is pending merge into a
// single further pass, however many there are.
void CueScheduler::requestBridgesLocked()
{
    if (!bridgeQueue_) {
        return;
    }
    if (bridgesQueued_) {
        // The batch under way may have collected its work before this request.
        bridgesAgain_ = true;
        return;
    }
    bridgesQueued_ = true;
    bridgeQueue_->post([this] {
        while (true) {
            prepareBridges();
            std::lock_guard guard(lock);
            // Tested and cleared under the same lock that requests hold. A request therefore
            // either sets the flag before this test and gets another pass, or finds bridgesQueued_
            // false and posts a new batch; none is lost. The guard ends with each round, so
            // prepareBridges() starts without the lock.
            if (!bridgesAgain_) {
                bridgesQueued_ = false;
                return;
            }
            bridgesAgain_ = false;
        }
    });
}

} // namespace brevant
