// Crossfade bridges at loop seams and jumps, rendered outside the lock.
#include <algorithm>
#include <cmath>

#include "Audio/Scheduler/CueScheduler.h"

namespace brevant {

namespace {

// Renders short crossfade buffers and hands them to the lanes in three stages. Under the lock it
// lists the seams of the enabled loops, the cue loop and a pending jump, and copies what each
// active lane needs. It then renders from those copies with the lock released. Each finished
// buffer is stored under a new hold of the lock, and only if its seam and its lane's source are
// still the same.
struct BridgeWork {
    // Stays valid while the lock is released, because the pool of lanes only grows.
    LaneScheduler* lane = nullptr;
    LaneScheduler::BridgeInput input;
    Loop loop;
    std::int64_t frames = 0;
};

// Doubles are compared exactly, so even the smallest change of offset or trim counts as another
// source.
bool sameSource(const LaneScheduler::BridgeInput& a, const LaneScheduler::BridgeInput& b)
{
    return a.file == b.file && a.offsetSeconds == b.offsetSeconds && a.totalFrames == b.totalFrames
           && a.trimStartSeconds == b.trimStartSeconds && a.trimEndSeconds == b.trimEndSeconds;
}

} // namespace

void CueScheduler::prepareBridges()
{
    std::vector<BridgeWork> work;
    {
        std::lock_guard guard(lock);
        std::vector<std::pair<Loop, double>> requests;
        for (const auto& loop : loops) {
            if (!loop.enabled) {
                continue;
            }
            const double length = plan.loopBridgeLength(loop);
            if (length > CuePlan::epsilon) {
                requests.emplace_back(loop, length);
            }
        }
        if (auto cue = plan.cueLoop()) {
            const double length = plan.loopBridgeLength(*cue);
            if (length > CuePlan::epsilon) {
                requests.emplace_back(std::move(*cue), length);
            }
        }
        if (const auto& jump = plan.pendingJump) {
            const double length = plan.jumpBridgeLength(*jump);
            if (length > CuePlan::epsilon && std::fabs(jump->to - jump->at) > CuePlan::epsilon) {
                // The jump is posed as a loop that leaves at its end and re-enters at its start. A
                // jump from 12 s to 30 s gives start 30 and end 12, so the start may lie after the
                // end.
                Loop loop;
                loop.id = jump->id;
                loop.startSeconds = jump->to;
                loop.endSeconds = jump->at;
                requests.emplace_back(std::move(loop), length);
            }
        }
        for (auto* lane : activeLanesLocked()) {
            const auto input = lane->bridgeInput();
            if (!input) {
                continue;
            }
            for (const auto& [loop, length] : requests) {
                // Counted per lane, as sample rates may differ: 0.005 s is 240 frames at 48000 Hz
                // and 480 at 96000 Hz.
                const std::int64_t frames = std::max<std::int64_t>(nearestSample(lane->sampleRate * length), 0);
                const auto held = lane->bridges.find(loop.id);
                // A held bridge is kept if its length fits. Moved bounds of equal length go
                // unnoticed here, so invalidateBridgesLocked has to erase such entries.
                if (frames >= 2
                    && (held == lane->bridges.end() || !held->second || held->second->frameLength() != frames)) {
                    work.push_back(BridgeWork{lane, *input, loop, frames});
                }
            }
        }
        // A jump is posted just ahead of what is queued, while loop seams are known long before:
        // its bridges go first.
        if (const auto& jump = plan.pendingJump) {
            std::stable_partition(work.begin(), work.end(),
                                  [&](const BridgeWork& item) { return item.loop.id == jump->id; });
        }
    }
    bool adopted = false;
    for (const auto& item : work) {
        auto buffer = LaneScheduler::makeBridge(item.input, item.loop, item.frames);
        if (!buffer) {
            continue;
        }
        std::lock_guard guard(lock);
        // The id is enough for a jump, since each post draws a new one. A loop keeps its id when
        // its bounds move, so those are compared too.
        bool accepted = plan.pendingJump && plan.pendingJump->id == item.loop.id;
        if (!accepted) {
            auto current = loops;
            if (auto cue = plan.cueLoop()) {
                current.push_back(std::move(*cue));
            }
            accepted = std::any_of(current.begin(), current.end(), [&](const Loop& loop) {
                return loop.id == item.loop.id && loop.startSeconds == item.loop.startSeconds
                       && loop.endSeconds == item.loop.endSeconds;
            });
        }
        const auto input = item.lane->bridgeInput();
        if (accepted && input && sameSource(*input, item.input)) {
            item.lane->bridges[item.loop.id] = std::move(buffer);
            adopted = true;
        }
    }
    if (adopted) {
        // A primed start may have queued a seam before its crossfade was ready.
        std::lock_guard guard(lock);
        reprimeLocked();
    }
}

// Call it after the loops have changed, with the seams from before. A loop moved from 4–8 s to
// 4–10 s loses its bridge on every active lane; bridges of removed loops are left to
// dropStaleSeamsLocked.
void CueScheduler::invalidateBridgesLocked(const std::vector<Loop>& previous)
{
    const auto current = seamLoopsLocked();
    for (auto* lane : activeLanesLocked()) {
        for (const auto& loop : current) {
            const bool unchanged = std::any_of(previous.begin(), previous.end(), [&](const Loop& old) {
                return old.id == loop.id && old.startSeconds == loop.startSeconds && old.endSeconds == loop.endSeconds;
            });
            if (!unchanged) {
                lane->bridges.erase(loop.id);
            }
        }
    }
    requestBridgesLocked();
}

} // namespace brevant
