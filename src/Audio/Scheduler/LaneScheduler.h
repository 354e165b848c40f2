#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Audio/Rendering/ClickRenderer.h"
#include "Audio/Scheduler/CuePlan.h"
#include "Audio/Scheduler/PlayedSpans.h"
#include "Models/Timeline/BeatGrid.h"
#include "Models/Timeline/Loop.h"
#include "Models/Common/Uuid.h"
#include "Platform/Audio/AudioFileHandle.h"
#include "Platform/Audio/AudioTime.h"
#include "Platform/Audio/PlayerNode.h"
#include "Platform/Media/AudioFormat.h"

namespace brevant {

// Plays one lane of the loaded cue (or the live click) on its player node, fed ahead of time: for
// every plan segment it queues a file region or a ready-made buffer (clicks, a seam bridge) at a
// sample of the player's own timeline, and records what it queued. Has no lock of its own: every
// field and member except start() is used under the owning cue scheduler's lock.
class LaneScheduler {
public:
    // One scheduled plan segment.
    struct Seg {
        std::int64_t startSample = 0;
        std::int64_t frames = 0;
        double cueStart = 0;
        std::optional<Uuid> loopID;
        bool isFinal = false;
        bool isLeadIn = false;
        bool operator==(const Seg&) const = default;
    };

    // A snapshot of a lane's source from which bridges are built without touching the lane.
    struct BridgeInput {
        std::shared_ptr<const AudioFileHandle> file;
        double offsetSeconds = 0;
        double sampleRate = 0;
        std::int64_t totalFrames = 0;
        AudioFormat format;
        double trimStartSeconds = 0;
        double trimEndSeconds = 0;
    };

    struct CountIn {
        double from = 0;
        double to = 0;
        BeatGrid grid;
        double rate = 1;
    };

    struct ActiveSegment {
        std::optional<Uuid> loopID;
        bool isFinal = false;
        bool operator==(const ActiveSegment&) const = default;
    };

    // Its player reads ahead on the given reader (which outlives it), else on the shared one.
    explicit LaneScheduler(player::Reader* reader = nullptr);

    std::shared_ptr<PlayerNode> node;
    double offsetSeconds = 0;
    double trimStartSeconds = 0;
    double trimEndSeconds = 0;
    std::shared_ptr<const AudioFileHandle> file;
    double sampleRate = 44100;
    std::int64_t totalFrames = 0;
    std::vector<Seg> segments;
    std::int64_t nextStartSample = 0;
    std::int64_t queuedThroughSample = 0;
    double lastMappedTime = 0;
    std::unordered_map<Uuid, std::shared_ptr<const PcmBuffer>> bridges;
    std::optional<BeatGrid> clickGrid;
    double clickRate = 1.0;
    std::optional<AudioFormat> clickFormat;
    std::int64_t frameCorrection = 0;
    std::optional<std::vector<ClickRenderer::Beat>> leadInBeats;
    std::optional<CountIn> countIn;
    // Clicks this lane may still render in the current fill; the cue scheduler refills it per fill
    // so that an absurd tempo cannot stall the fill.
    std::int64_t clickBudget = 256;

    // Makes this the click lane; returns the format of its click buffers.
    AudioFormat loadClick(std::optional<BeatGrid> grid, double rate, AudioFormat format);
    // Records the segment and queues its audio on the node.
    void schedule(const PlanSeg& segment, std::span<const Loop> loops);
    // True when schedule() would play this bridge segment from a ready-made buffer that the lane
    // does not hold yet (it would cut without the crossfade instead).
    bool lacksBridgeFor(const PlanSeg& segment) const;
    // Plays the node at once or at the engine time; false (and logged) when the platform refuses.
    bool start(std::optional<AudioTime> at, PlayerNode::Placement placement = PlayerNode::Placement::withAttack);
    // Keeps the lane's audio from cue time `cueSeconds` on read, for a start from there.
    void keepReadFrom(double cueSeconds);

    // Renders from before now belong to the node's previous timeline: until it renders again, its
    // render sample reads as none. Called whenever the lane's queue starts over.
    void forgetRenders();
    std::optional<std::int64_t> renderSample() const;
    // The render sample with the monotonic time at which that render began.
    struct RenderReading {
        std::int64_t sample = 0;
        std::optional<double> hostSeconds;
    };
    std::optional<RenderReading> renderReading() const;
    double currentTime(std::optional<std::int64_t> renderSample);
    std::optional<ActiveSegment> activeSegment(std::optional<std::int64_t> renderSample) const;
    std::vector<PlayedSpans::Segment> playedSegments() const;
    void keepBridges(const std::unordered_set<Uuid>& keep);

    bool playsAudio() const { return file != nullptr; }
    bool isClickLane() const { return clickFormat.has_value(); }
    std::optional<BridgeInput> bridgeInput() const;

    // A crossfade of `frames` frames from the audio after the loop's end into the audio after its
    // start; none for fewer than 2 frames.
    static std::shared_ptr<const PcmBuffer> makeBridge(const BridgeInput& input, const Loop& loop, std::int64_t frames);
    // The clicks rendered into every channel of a buffer of `frames` frames.
    static std::shared_ptr<const PcmBuffer> clickBuffer(std::span<const ClickRenderer::Beat> beats, std::int64_t frames,
                                                        const AudioFormat& format);
    // Clicks of `grid` at `rate` that sound in cue time [start, end), timed from `start`; at most
    // `budget` of them, which is reduced by the number made.
    static std::vector<ClickRenderer::Beat> clickBeats(const BeatGrid& grid, double rate, double start, double end,
                                                       std::int64_t& budget);

private:
    std::optional<AudioTime> renderBeforeRestart_;

    void queueBuffer(const std::shared_ptr<const PcmBuffer>& buffer, std::int64_t at);
    void queueFileRegion(double start, double end, std::int64_t position, std::int64_t frames,
                         std::int64_t appliedCorrection);
    std::optional<AudioTime> timeFor(std::int64_t sample) const;
};

// Seconds to samples, to the nearest sample with halves away from zero; values beyond any real
// timeline (or not a number) are held at a far but safe bound instead of overflowing.
std::int64_t nearestSample(double x);

} // namespace brevant
