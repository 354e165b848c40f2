#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Audio/AudioFileHandle.h"
#include "Platform/Audio/AudioNode.h"
#include "Platform/Audio/AudioTime.h"
#include "Platform/Audio/Smoothing.h"
#include "Platform/Audio/StartGate.h"
#include "Platform/Media/AudioFormat.h"

namespace brevant {

namespace player {
class Core;
class Reader;
} // namespace player

// Plays queued file regions and buffers at sample times of its own timeline.
//
// The timeline counts samples at the rate of what is queued (everything queued since the last
// stop has one rate), from 0 at the first sample after a stop. Regions play in the order queued:
// one queued without a time follows the audio before it with no gap; one with a time begins at
// that sample (a time before the end of what is already queued cuts the overlapping head off).
// A reader thread decodes files and buffers ahead into lock-free queues; audio that is not ready
// when its time comes (or is queued after its time) is skipped as silence and counted as an
// underrun: once playing, the timeline never waits and never slips. Only a start waits: players
// started at one sample of an engine start together, a cycle later, while any of them has not the
// audio it needs (up to 0.5 s; see StartGate), so that no lane loses its attack. Plays, pauses and
// stops asked for within one StartBatch are applied in one cycle. A start asked for less than
// 0.5 s after its time begins at once with its first sample, unless others of its group sound
// already (it then keeps in step with them and loses what is past); one asked for later than that
// plays as if it had started then. A start placed in step with other engines (see play) always
// keeps its time.
//
// When the timeline's rate differs from the engine's, everything the player plays is converted as
// one stream: timeline sample p sounds exactly p x engineRate / timelineRate engine samples after
// timeline 0, so a run of n frames lasts n x engineRate / timelineRate engine samples and regions
// queued back to back never drift apart. Times handed in or out at another rate are converted to
// the nearest sample, halves away from zero.
//
// Calls from several control threads are serialised; none of them waits for the real-time thread.
class PlayerNode : public AudioNode {
public:
    // While one lives on a thread, what that thread queues or stops wakes the reader threads once,
    // when the outermost one ends, instead of once per call: queueing a segment on many players
    // then costs one round of wake-ups, not one per player.
    class WakeBatch {
    public:
        WakeBatch() noexcept;
        ~WakeBatch();
        WakeBatch(const WakeBatch&) = delete;
        WakeBatch& operator=(const WakeBatch&) = delete;
    };

    // While one lives on a thread, the plays, pauses and stops asked for there reach the real-time
    // thread together when the outermost one ends (see StartBatch): open one around the plays of
    // one start, or around a stop and the transport mark that goes with it.
    using StartBatch = brevant::StartBatch;

    PlayerNode();
    // Read ahead by the given reader, which outlives the node, instead of the shared one.
    explicit PlayerNode(player::Reader& reader);
    ~PlayerNode() override;

    int inputBusLimit() const noexcept override { return 0; }

    // Queues `frameCount` frames of the file from `startFrame` (both limited to the file). Throws
    // AudioGraphException when the file's rate differs from the rate of what is already queued.
    void scheduleSegment(const std::shared_ptr<const AudioFileHandle>& file, std::int64_t startFrame,
                         std::int64_t frameCount, std::optional<AudioTime> at);
    // Keeps the first moments of the file from `frame` on read in memory, whatever is queued or
    // stopped, so that audio queued from there later (where a cue begins) starts without the
    // disk. One such place per player; the last given counts.
    void keepRead(const std::shared_ptr<const AudioFileHandle>& file, std::int64_t frame);
    // Queues the buffer's frameLength() frames. The buffer must not change after it is queued.
    void scheduleBuffer(const std::shared_ptr<const PcmBuffer>& buffer, std::optional<AudioTime> at);

    // How a start is placed when it comes due late or without its audio.
    enum class Placement {
        // Begins with its first sample, held or late (see above): no attack is lost.
        withAttack,
        // Keeps its time whatever comes: it is in step with players of other engines started at
        // the same moment on their own clocks. What is past, or not read by then, is lost.
        inStep,
    };
    // Starts at once (the next cycle) or at the given time on the engine's clock, or later when
    // its group's audio is not ready (see above). A time that gives no sample but a moment of the
    // monotonic clock is placed on the engine's clock by the first cycle that takes it (an engine
    // that has not rendered yet has no clock to project it on). Resumes a paused player where it
    // was. Throws AudioGraphException when the node is not attached to a running engine or its
    // output is not connected.
    void play(std::optional<AudioTime> at = std::nullopt, Placement placement = Placement::withAttack);
    // Keeps the queue and the timeline.
    void pause();
    // Drops the queue and sets the timeline back to 0.
    void stop();
    bool isPlaying() const;

    // Linear gain; a change glides over 5 ms. A value that is not finite is ignored.
    void setVolume(float volume) noexcept;
    float volume() const noexcept;

    // The start of the last cycle the node rendered, counted at its timeline's rate (before
    // anything is queued: its output connection's rate, else the engine's); none before it rendered.
    std::optional<AudioTime> lastRenderTime() const;
    // The same moment on the player's timeline; none while stopped, or while the latest render
    // played a queue that a stop has dropped since.
    std::optional<AudioTime> playerTimeForNodeTime(const AudioTime& nodeTime) const;

    // Rate of the player's timeline (0 while nothing is queued and no rate is known).
    double timelineRate() const;
    // Times queued audio was not ready (or queued too late) when its time came, and the engine
    // samples of audio lost that way.
    std::uint64_t underrunCount() const noexcept;
    std::uint64_t lateFrameCount() const noexcept;
    // Engine samples of the timeline (from its sample 0) that the reader has ready; the largest
    // value once it has made all it will of what is queued (a converter's tail included).
    std::int64_t preparedThrough() const noexcept;
    // Reads of queued files that failed; those regions played as silence.
    std::uint64_t readFailureCount() const noexcept;
    // Changes whenever the queue is dropped (a stop, a change of the engine's rate): what was
    // queued earlier is still queued while this reads the same.
    std::uint32_t queueEpoch() const noexcept;

protected:
    void render(const RenderCycle& cycle, const NodeInput* inputs, int inputCount, float* const* out,
                int outChannels) noexcept override;
    void mixInto(const RenderCycle& cycle, float* const* scratch, int channels, float* const* mix,
                 int mixChannels) noexcept override;
    void prepareCycle(const RenderCycle& cycle, StartGate& starts) noexcept override;
    void prefetch(PrefetchStage stage) const noexcept override;
    bool atRest() const noexcept override;
    void attachedTo(AudioEngine* engine) override;
    void renderRateChanged(double rate) override;
    void outputFormatChanged(double rate, int channels) override;

private:
    void enqueue(std::shared_ptr<const AudioFileHandle> file, std::shared_ptr<const PcmBuffer> buffer,
                 std::int64_t sourceStart, std::int64_t frames, double rate, std::optional<AudioTime> at);
    void request(int kind, std::int64_t at, double hostAt = 0, bool keepsTime = false);
    void dropQueueLocked();
    double timeRate() const;

    // Real-time helpers.
    // `starts`: the engine's gate, told which batch armed a play (none where the cycle has none).
    void applyRequests(const RenderCycle& cycle, StartGate* starts) noexcept;
    void dropStale() noexcept;
    // Walks the ready blocks for `frames` timeline samples from `from`, dropping what is spent
    // and counting what came late; hands each stretch to `put` (audio planes or none for silence).
    template <class Put>
    void take(std::int64_t from, int frames, Put&& put) noexcept;
    void fill(std::int64_t from, int frames, float* const* out, int outChannels, int offset) noexcept;
    void beginChunk(const RenderCycle& cycle) noexcept;
    void renderChunk(const RenderCycle& cycle, float* const* out, int outChannels) noexcept;
    // Sets the gain ramp for this chunk (gliding only while audible); the gain it starts from.
    float chunkGain(const RenderCycle& cycle, bool audible) noexcept;
    void endChunk(const RenderCycle& cycle, std::int64_t position) noexcept;
    bool startReady(std::int64_t at, std::int64_t cycleEnd) const noexcept;
    void publishQueuedEndLocked();

    std::shared_ptr<player::Core> core_;
    player::Reader& reader_;
    std::atomic<float> volume_{1.0f};

    // Control side, under controlMutex_. Lines apart from the real-time side's: a control call
    // must not take away a line the real-time thread reads each cycle.
    alignas(64) mutable std::mutex controlMutex_;
    std::int64_t queuedEnd_ = 0;
    double connectionRate_ = 0;
    std::uint32_t requestNumber_ = 0;
    bool playing_ = false;

    // Real-time side only.
    alignas(64) std::uint32_t appliedNumber_ = 0;
    std::uint32_t appliedEpoch_ = 0;
    int mode_ = 0;
    std::int64_t anchorEngine_ = 0;
    std::int64_t anchorTimeline_ = 0;
    std::int64_t pausedTimeline_ = 0;
    const void* partial_ = nullptr;
    std::int64_t lastCycleStart_ = 0;
    GainRamp ramp_{1.0f};
    bool sounded_ = false; // audible output since the last start
    // A start not yet sounding: its sample (the start group's key) may still be held back.
    bool armed_ = false;
    std::int64_t startKey_ = 0;
};

} // namespace brevant
