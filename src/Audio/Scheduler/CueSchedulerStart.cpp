// Starting, pausing and stopping the lanes of a cue, and the reference lane.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "Audio/Scheduler/CueScheduler.h"
#include "Audio/Scheduler/SharedStart.h"
#include "Platform/Audio/AudioEngine.h"

namespace brevant {

namespace {

constexpr double startCushionSeconds = 0.02;
constexpr double maxTickAgeSeconds = 0.25;
// How long a start of lanes on several engines waits to start them in step (a busy machine took
// over 200 ms to run a new stream's first cycle), and the audio each lane's reader must have made
// (two long cycles).
constexpr auto inStepWait = std::chrono::milliseconds(400);
constexpr double firstAudioSeconds = 0.05;

// A player can start when it is attached to a running engine that takes its output.
bool isReady(const LaneScheduler& lane)
{
    AudioEngine* engine = lane.node->engine();
    return engine != nullptr && engine->isRunning() && !engine->outputConnectionPoints(*lane.node, 0).empty();
}

// A render from before the engine's latest start (a restart onto another device) counts samples
// of the stream that went: a start projected from it waits for the new stream to count as far.
bool ofThisRun(std::optional<double> renderHostSeconds, const AudioEngine& engine)
{
    const auto started = engine.startedAtHostSeconds();
    return !started || (renderHostSeconds && *renderHostSeconds >= *started);
}

// Whether lanes on several engines are not yet ready for a start in step: one of their engines
// runs without a render since its latest start, or a lane's reader has not made its first audio.
// Lanes of one engine start in one cycle of it and are held together: they need no wait.
bool severalEnginesNotReady(const std::vector<LaneScheduler*>& lanes)
{
    const AudioEngine* first = nullptr;
    bool several = false;
    bool waiting = false;
    for (const auto* lane : lanes) {
        const AudioEngine* engine = lane->node->engine();
        if (engine == nullptr) {
            continue;
        }
        several = several || (first != nullptr && engine != first);
        first = first != nullptr ? first : engine;
        const auto tick = engine->lastRenderTick();
        const auto firstAudio = static_cast<std::int64_t>(engine->outputFormat().sampleRate * firstAudioSeconds);
        waiting =
            waiting
            || (engine->isRunning() && !ofThisRun(tick ? std::optional(tick->hostSeconds) : std::nullopt, *engine))
            || lane->node->preparedThrough() < firstAudio;
    }
    return several && waiting;
}

// Lanes on several engines start at one instant projected from each engine's latest render, and
// keep it: what a lane has not read by then, or what its engine did not render in time (an engine
// just started onto another device has no render yet), it loses. Waiting for both, tens of
// milliseconds, keeps every lane's audio; lanes that are ready wait no longer than the slowest
// would be silent anyway, and what never gets ready is not waited for long.
bool onSeveralEngines(const std::vector<LaneScheduler*>& lanes)
{
    return std::any_of(lanes.begin(), lanes.end(), [&](const LaneScheduler* lane) {
        return lane->node->engine() != lanes.front()->node->engine();
    });
}

void awaitStartInStep(const std::vector<LaneScheduler*>& lanes)
{
    const auto deadline = std::chrono::steady_clock::now() + inStepWait;
    while (severalEnginesNotReady(lanes) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

std::vector<LaneScheduler*> CueScheduler::activeLanesLocked()
{
    std::vector<LaneScheduler*> active;
    const std::size_t count = std::min(activeLaneCount, lanes.size());
    active.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        active.push_back(lanes[i].get());
    }
    return active;
}

LaneScheduler* CueScheduler::referenceLaneLocked()
{
    const auto active = activeLanesLocked();
    const auto& candidates = startedLanes.empty() ? active : startedLanes;
    for (auto* lane : candidates) {
        if (lane->playsAudio()) {
            return lane;
        }
    }
    for (auto* lane : candidates) {
        if (lane->playsAudio() || lane->isClickLane()) {
            return lane;
        }
    }
    return active.empty() ? nullptr : active.front();
}

std::vector<std::shared_ptr<PlayerNode>> CueScheduler::laneNodes()
{
    std::lock_guard guard(lock);
    std::vector<std::shared_ptr<PlayerNode>> nodes;
    for (const auto& lane : lanes) {
        nodes.push_back(lane->node);
    }
    return nodes;
}

std::vector<std::shared_ptr<PlayerNode>> CueScheduler::activeLaneNodes()
{
    std::lock_guard guard(lock);
    std::vector<std::shared_ptr<PlayerNode>> nodes;
    for (auto* lane : activeLanesLocked()) {
        nodes.push_back(lane->node);
    }
    return nodes;
}

bool CueScheduler::isLaneLoaded(std::size_t lane)
{
    std::lock_guard guard(lock);
    return lane < activeLaneCount && lane < lanes.size() && (lanes[lane]->playsAudio() || lanes[lane]->isClickLane());
}

std::optional<AudioFormat> CueScheduler::armClick(std::size_t lane, std::optional<BeatGrid> grid, double rate,
                                                  std::optional<AudioFormat> format)
{
    std::lock_guard guard(lock);
    if (!format || !format->isValid() || lane >= activeLaneCount || lane >= lanes.size() || lanes[lane]->playsAudio()) {
        return std::nullopt;
    }
    const AudioFormat armed = lanes[lane]->loadClick(grid, rate, *format);
    reprimeLocked();
    return armed;
}

void CueScheduler::prime(double from)
{
    std::lock_guard guard(lock);
    if (running || std::isnan(from)) {
        return;
    }
    primeLocked(from);
}

bool CueScheduler::isPrimed(double from)
{
    std::lock_guard guard(lock);
    return primedForLocked(from);
}

void CueScheduler::primeLocked(double from)
{
    const PlayerNode::WakeBatch wakeOnce;
    const auto active = activeLanesLocked();
    for (auto* lane : active) {
        lane->node->stop();
    }
    resetPlanLocked(from);
    fillLocked();
    Primed primed{from, {}, {}};
    for (auto* lane : active) {
        // A cue standing elsewhere keeps its start's first audio read too.
        lane->keepReadFrom(startTime);
        primed.epochs.push_back(lane->node->queueEpoch());
        primed.clicks.emplace_back(lane->clickGrid, lane->clickRate);
    }
    primed_ = std::move(primed);
}

void CueScheduler::reprimeLocked()
{
    if (primed_ && !running) {
        primeLocked(primed_->from);
    }
}

bool CueScheduler::primedForLocked(double from)
{
    if (!primed_ || running || primed_->from != from) {
        return false;
    }
    const auto active = activeLanesLocked();
    if (active.size() != primed_->epochs.size()) {
        return false;
    }
    // A queue dropped since (a rate change) or a click changed in place is queued again.
    for (std::size_t i = 0; i < active.size(); ++i) {
        if (active[i]->node->queueEpoch() != primed_->epochs[i]
            || primed_->clicks[i] != std::pair(active[i]->clickGrid, active[i]->clickRate)) {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<CueScheduler::LaneStartTime>>
CueScheduler::sharedStartTimes(const std::vector<LaneScheduler*>& starting)
{
    std::vector<SharedStart::LaneClock> clocks;
    std::vector<LaneScheduler*> clocked;
    std::vector<LaneScheduler*> unclocked;
    clocks.reserve(starting.size());
    const AudioEngine* firstEngine = nullptr;
    for (auto* lane : starting) {
        AudioEngine* engine = lane->node->engine();
        if (engine == nullptr) {
            return std::nullopt;
        }
        if (firstEngine == nullptr) {
            firstEngine = engine;
        }
        const auto last = lane->node->lastRenderTime();
        if (!last || !last->isSampleTimeValid() || !ofThisRun(last->hostSeconds, *engine)) {
            unclocked.push_back(lane);
            continue;
        }
        clocks.push_back(SharedStart::LaneClock{
            engine, SharedStart::Tick{last->sampleTime, last->hostSeconds, last->sampleRate}, lane->sampleRate});
        clocked.push_back(lane);
    }
    // Lanes of one engine without a clock start at once, together.
    if (clocked.empty() || (!unclocked.empty() && !onSeveralEngines(starting))) {
        return std::nullopt;
    }
    const double now = firstEngine->hostClockSeconds();
    const auto starts = SharedStart::laneStarts(clocks, now, startCushionSeconds, maxTickAgeSeconds);
    if (!starts) {
        return std::nullopt;
    }
    std::vector<LaneStartTime> out;
    for (std::size_t i = 0; i < clocked.size() && i < starts->size(); ++i) {
        out.push_back(LaneStartTime{clocked[i], AudioTime::atSample((*starts)[i].sampleTime, (*starts)[i].rate)});
    }
    // A lane whose engine has not rendered since it started (a stream still opening on a busy
    // machine) has no clock to project on: it starts at the same instant, placed on its engine's
    // clock by its first cycle, or with a lane of its engine that has one.
    const bool onHostClock =
        std::all_of(clocks.begin(), clocks.end(), [](const auto& clock) { return clock.tick->hostSeconds; });
    for (auto* lane : unclocked) {
        const auto sameEngine = std::find_if(out.begin(), out.end(), [&](const LaneStartTime& start) {
            return start.lane->node->engine() == lane->node->engine();
        });
        if (sameEngine != out.end()) {
            out.push_back(LaneStartTime{lane, sameEngine->time});
            continue;
        }
        if (!onHostClock) {
            return std::nullopt;
        }
        out.push_back(LaneStartTime{lane, AudioTime{0, 0, now + startCushionSeconds}});
    }
    return out;
}

bool CueScheduler::start(double from, double leadIn, std::optional<std::size_t> clickLane,
                         const std::vector<ClickRenderer::Beat>& clickBeats)
{
    if (fillQueue_) {
        fillQueue_->cancelTimer();
    }
    std::vector<LaneScheduler*> candidates;
    {
        std::lock_guard guard(lock);
        // What plays from here is numbered afresh.
        unmarkSeamsLocked();
        const PlayerNode::WakeBatch wakeOnce;
        if (leadIn > 0) {
            // The lead-in plays first: nothing primed fits in front of it.
            for (auto* lane : activeLanesLocked()) {
                lane->node->stop();
            }
            resetPlanLocked(from);
            plan.pendingLeadIn = leadIn;
            for (auto* lane : activeLanesLocked()) {
                lane->lastMappedTime = from - leadIn;
                lane->leadInBeats.reset();
            }
            if (clickLane && *clickLane < activeLaneCount && *clickLane < lanes.size()) {
                lanes[*clickLane]->leadInBeats = clickBeats;
            }
            fillLocked();
        } else if (!primedForLocked(from)) {
            primeLocked(from);
        }
        primed_.reset();
        for (auto* lane : activeLanesLocked()) {
            if (lane->playsAudio() || lane->isClickLane()) {
                candidates.push_back(lane);
            }
        }
    }

    std::vector<LaneScheduler*> ready;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(ready),
                 [](LaneScheduler* lane) { return isReady(*lane); });
    std::vector<LaneScheduler*> started;
    std::optional<std::vector<LaneStartTime>> times;
    if (ready.size() > 1) {
        awaitStartInStep(ready);
        times = sharedStartTimes(ready);
    }
    {
        // Every lane is armed in the same render cycle, even when this thread is held up between
        // two of them. Their readers are woken once, after the batch: a reader woken per play
        // (at real-time priority) would take this thread's core away again and again.
        const PlayerNode::WakeBatch wakeOnce;
        const PlayerNode::StartBatch together;
        if (times) {
            // Lanes on several engines keep their shared time, late or not: one that sounded
            // from its first sample a cycle after the others would stay apart from them.
            const auto placement =
                onSeveralEngines(ready) ? PlayerNode::Placement::inStep : PlayerNode::Placement::withAttack;
            for (const auto& [lane, time] : *times) {
                if (lane->start(time, placement)) {
                    started.push_back(lane);
                }
            }
        } else {
            for (auto* lane : ready) {
                if (lane->start(std::nullopt)) {
                    started.push_back(lane);
                }
            }
        }
    }

    if (candidates.empty() || !started.empty()) {
        {
            std::lock_guard guard(lock);
            startedLanes = std::move(started);
            running = true;
            requestBridgesLocked();
        }
        startTimer();
        return true;
    }
    std::vector<std::shared_ptr<PlayerNode>> nodes;
    {
        std::lock_guard guard(lock);
        for (auto* lane : activeLanesLocked()) {
            nodes.push_back(lane->node);
        }
    }
    for (const auto& node : nodes) {
        node->stop();
    }
    return false;
}

void CueScheduler::pause()
{
    if (fillQueue_) {
        fillQueue_->cancelTimer();
    }
    std::vector<std::shared_ptr<PlayerNode>> nodes;
    {
        std::lock_guard guard(lock);
        running = false;
        unmarkSeamsLocked();
        primed_.reset();
        for (auto* lane : activeLanesLocked()) {
            if (lane->playsAudio() || lane->isClickLane()) {
                nodes.push_back(lane->node);
            }
        }
    }
    for (const auto& node : nodes) {
        node->pause();
    }
}

void CueScheduler::stop()
{
    if (fillQueue_) {
        fillQueue_->cancelTimer();
    }
    std::vector<std::shared_ptr<PlayerNode>> nodes;
    {
        std::lock_guard guard(lock);
        running = false;
        unmarkSeamsLocked();
        for (auto* lane : activeLanesLocked()) {
            nodes.push_back(lane->node);
        }
        resetPlanLocked(startTime);
    }
    const PlayerNode::WakeBatch wakeOnce;
    for (const auto& node : nodes) {
        node->stop();
    }
}

} // namespace brevant
