#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "Audio/Rendering/ClickRenderer.h"
#include "Audio/Scheduler/CuePlan.h"
#include "Audio/Scheduler/LaneScheduler.h"
#include "Audio/Scheduler/PlayedSpans.h"
#include "Audio/Scheduler/SeamNotices.h"
#include "Audio/Scheduler/SerialQueue.h"
#include "Models/Timeline/BeatGrid.h"
#include "Models/Timeline/Loop.h"
#include "Platform/Audio/PlayerNode.h"

namespace brevant {

// Plays the lanes of one loaded cue sample-accurately: a pool of lane schedulers fed ahead of
// time from a cue plan, topped up every 10 ms from a worker thread of its own.
//
// Locking: `lock` guards every field below, the plan and every pooled lane scheduler. Members
// whose names end in "Locked" expect the caller to hold it and never take it; every other member
// takes it itself. It is not re-entrant. Players are started, paused and stopped with it released
// (a start stops them while holding it), and cancelling the timer never waits for a firing.
class CueScheduler {
public:
    // How the fill timer runs: on the scheduler's own threads, or only when the owner calls
    // fireTimer() (deterministic runs, such as offline renders).
    enum class Timing { automatic, manual };

    struct LaneRequest {
        std::optional<std::filesystem::path> url;
        double offsetSeconds = 0;
        double trimStart = 0;
        double trimEnd = 0;
    };

    struct LaneLoad {
        double sampleRate = 0;
        std::int64_t totalFrames = 0;
        AudioFormat format;
        bool operator==(const LaneLoad&) const = default;
    };

    struct LoopState {
        std::optional<Uuid> id;
        bool exiting = false;
        bool cueExiting = false;
        bool operator==(const LoopState&) const = default;
    };

    // A count-in that the click lane plays before a posted jump.
    struct CountInRequest {
        double seconds = 0;
        BeatGrid grid;
        double rate = 1;
        std::size_t clickLane = 0;
    };

    struct Trim {
        double start = 0;
        double end = 0;
    };

    static constexpr double loopCrossfadeSeconds = 0.005;
    static constexpr double leadSeconds = 0.15;
    static constexpr int maxSegmentsPerFill = 256;
    // On its own timer a fill holds back a bridge segment whose buffers are still being rendered
    // while at least this much is queued; below it, it cuts without the crossfade rather than let
    // the lanes run dry.
    static constexpr double bridgeWaitFloorSeconds = 0.05;
    // Clicks one lane may render in one fill.
    static constexpr std::int64_t maxClicksPerFill = 256;

    // The players read ahead on `reader` (which outlives the scheduler) when one is given.
    explicit CueScheduler(Timing timing = Timing::automatic, player::Reader* reader = nullptr);
    ~CueScheduler();
    CueScheduler(const CueScheduler&) = delete;
    CueScheduler& operator=(const CueScheduler&) = delete;

    std::mutex lock;

    // Fields, under `lock`.
    std::vector<std::unique_ptr<LaneScheduler>> lanes; // the pool; only grows
    double duration = 0;
    double startTime = 0;
    double endTime = 0;
    std::vector<Loop> loops;
    bool loopsCue = false;
    CuePlan plan;
    std::optional<Uuid> exitingLoopID;
    bool running = false;
    std::size_t activeLaneCount = 0;
    std::optional<CuePlan::Grid> splitGrid;
    std::optional<Uuid> countInJumpID;
    std::optional<std::int64_t> spanCursor;
    std::vector<LaneScheduler*> startedLanes;

    // Loading and the plan.
    std::optional<std::vector<std::optional<LaneLoad>>> load(const std::vector<LaneRequest>& requests);
    void resetPlanLocked(double position);
    void rebuildPlanLocked();

    // Owner writes, each under one hold of the lock.
    void setBoundsLocked(double duration, double windowStart, double windowEnd);
    void setLoopsLocked(std::vector<Loop> loops, bool loopsCue);
    void setBeatGridLocked(const std::optional<BeatGrid>& grid, double clickRate);
    // Posts a jump from `at` (never before the plan's cursor) to `to` (kept within the cue); for a
    // quantized loop exit `exitingLoop` names the loop. Only while running; returns the jump.
    std::optional<CuePlan::Jump> postJumpLocked(double at, double to, std::optional<Uuid> exitingLoop = std::nullopt,
                                                const std::optional<CountInRequest>& countIn = std::nullopt);
    double positionLocked();
    double position();
    // The position with the monotonic time at which it was rendered (none before a render).
    struct PositionReading {
        double seconds = 0;
        std::optional<double> hostSeconds;
    };
    PositionReading positionReading();

    void setLaneOffsets(const std::vector<double>& offsets);
    void setLaneTrims(const std::vector<Trim>& trims);
    void setVolume(float volume);
    void setVolumes(const std::vector<float>& volumes);
    void setVolume(float volume, std::size_t laneIndex);

    std::vector<PlayedSpans::Span> takePlayedSpans();
    bool isDrained();

    // Filling.
    void startTimer();
    void fillLocked();
    void pruneLocked();
    // One firing of the fill timer on the caller's thread: bridges, then prune and fill.
    void fireTimer();

    // Starting, pausing and stopping.
    // Queues the first moments of every lane from `from` without starting them, so that their
    // readers read them while the cue stands: a start from there without a lead-in then plays
    // what is queued instead of queueing and reading it when GO is pressed. Kept in step with
    // every change of the plan until the next start, stop, pause or load. Only while stopped.
    void prime(double from);
    bool isPrimed(double from);
    bool start(double from, double leadIn = 0, std::optional<std::size_t> clickLane = std::nullopt,
               const std::vector<ClickRenderer::Beat>& clickBeats = {});
    void pause();
    void stop();
    std::optional<AudioFormat> armClick(std::size_t lane, std::optional<BeatGrid> grid, double rate,
                                        std::optional<AudioFormat> format);
    LaneScheduler* referenceLaneLocked();
    std::vector<LaneScheduler*> activeLanesLocked();
    std::vector<std::shared_ptr<PlayerNode>> laneNodes();
    std::vector<std::shared_ptr<PlayerNode>> activeLaneNodes();
    bool isLaneLoaded(std::size_t lane);
    struct LaneStartTime {
        LaneScheduler* lane = nullptr;
        AudioTime time;
    };
    std::optional<std::vector<LaneStartTime>> sharedStartTimes(const std::vector<LaneScheduler*>& lanes);

    // Jumps, loop exits, count-in and seams.
    std::vector<Loop> seamLoopsLocked();
    std::optional<CuePlan::ExitTarget> exitTargetLocked();
    std::optional<CuePlan::ExitTarget> requestLoopExit();
    void clearCountInLocked();
    std::optional<Loop> activeLoop();
    LoopState activeLoopState();
    void dropStaleSeamsLocked();
    std::optional<PlayedSpans::Seam> nextSeam();
    std::optional<PlayedSpans::Seam> nextSeamLocked();
    // Where this scheduler tells its next seam (none: it tells none, as while it is not the one
    // that plays). Told unmarked until markSeams().
    void setSeamNotices(std::shared_ptr<SeamNotices> notices);
    // The engine's transport mark of the locate that started what plays now (until the next start,
    // pause or stop).
    void markSeams(std::uint32_t mark);

    // Loop-seam bridges.
    void prepareBridges();
    void invalidateBridgesLocked(const std::vector<Loop>& previous);

private:
    // What a prime queued: a start may play it while every lane still holds it unchanged.
    struct Primed {
        double from = 0;
        std::vector<std::uint32_t> epochs;
        std::vector<std::pair<std::optional<BeatGrid>, double>> clicks;
    };
    void primeLocked(double from);
    void publishSeamsLocked();
    void unmarkSeamsLocked();
    // Queues again what was primed after a change of the plan (only while stopped).
    void reprimeLocked();
    bool primedForLocked(double from);
    std::optional<LaneScheduler::ActiveSegment> referenceSegmentLocked();
    void requestBridgesLocked();
    std::optional<PlanSeg> nextSegmentLocked(const std::vector<LaneScheduler*>& active, bool mayWait);
    void firing();

    const Timing timing_;
    player::Reader* const reader_;
    std::optional<Primed> primed_; // under lock
    std::shared_ptr<SeamNotices> seamNotices_; // under lock
    std::optional<std::uint32_t> seamMark_; // under lock
    bool bridgesQueued_ = false; // under lock
    bool bridgesAgain_ = false; // under lock: asked for while a batch was rendering
    // Declared last: destroyed first, so no firing or bridge task outlives the fields it uses.
    std::unique_ptr<SerialQueue> bridgeQueue_;
    std::unique_ptr<SerialQueue> fillQueue_;
};

} // namespace brevant
