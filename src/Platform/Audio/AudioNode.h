#pragma once

#include <atomic>
#include <cstdint>

namespace brevant {

class AudioEngine;
class StartGate;

// One device cycle, or a stretch of it: the graph renders long cycles in chunks.
struct RenderCycle {
    std::int64_t cycleStart = 0; // engine sample of the cycle's first sample
    std::int64_t chunkStart = 0; // engine sample of this chunk's first sample
    int frames = 0; // frames in this chunk
    bool firstChunk = true; // the chunk that begins the cycle
    double sampleRate = 0; // the engine's rate
    double hostSeconds = 0; // monotonic clock when the cycle began
    int cycleFrames = 0; // frames in the whole cycle
    const StartGate* starts = nullptr; // the starts held back this cycle, if any
    // System calls the cycle may still make to wake reader threads (none given: no limit). A wake
    // is a system call, and a costly one in a virtual machine: the lanes that find their reader
    // asleep after the allowance is spent wake it in a later cycle (they have 0.1 s of room).
    int* wakeCalls = nullptr;
};

class AudioNode;

// What feeds one input bus: `channels` planes of the chunk, or nothing (silence). With `deferred`
// the feeding node has not rendered yet: a node that mixes its inputs lets it add itself into the
// mix (AudioNode::mixInto), `planes` being its scratch.
struct NodeInput {
    float* const* planes = nullptr;
    int channels = 0;
    AudioNode* deferred = nullptr;
};

// A node of an audio graph. Nodes are shared (std::shared_ptr) so that a render plan on the
// real-time thread keeps them alive while it uses them; an engine attaches each node at most once.
class AudioNode {
public:
    AudioNode() = default;
    AudioNode(const AudioNode&) = delete;
    AudioNode& operator=(const AudioNode&) = delete;
    virtual ~AudioNode() = default;

    // The engine this node is attached to, or none.
    AudioEngine* engine() const noexcept { return engine_.load(std::memory_order_acquire); }

    // Input buses the node takes (0 for a source).
    virtual int inputBusLimit() const noexcept = 0;
    // Whether render() takes deferred inputs (see NodeInput).
    virtual bool mixesInputs() const noexcept { return false; }

protected:
    friend class AudioEngine;
    friend class RenderPlan;
    friend class MixerNode;

    // Real-time: fills `outChannels` planes of `cycle.frames` samples from the inputs (one entry
    // per input bus the plan wires, in bus order).
    virtual void render(const RenderCycle& cycle, const NodeInput* inputs, int inputCount, float* const* out,
                        int outChannels) noexcept = 0;
    // Real-time, in place of render() for a source whose output goes only into a mix: adds its
    // `channels` planes of the chunk into the `mixChannels` planes of `mix` as foldChannels adds.
    // `scratch` holds `channels` planes it may render into first. A source that knows its gain
    // holds for the chunk overrides it to add straight from its own buffers.
    virtual void mixInto(const RenderCycle& cycle, float* const* scratch, int channels, float* const* mix,
                         int mixChannels) noexcept;
    // Real-time, once per cycle before any node renders (`cycle` is its first chunk): a node
    // that starts sounding this cycle tells `starts` whether its audio is ready.
    virtual void prepareCycle(const RenderCycle& /*cycle*/, StartGate& /*starts*/) noexcept {}
    // Real-time: asks for the memory the node reads first in prepareCycle() and mixInto(), so
    // that the next nodes' cache misses overlap the current node's work. Each stage reads only
    // what the one before asked for: the node's own lines, what they point at, what that points
    // at.
    enum class PrefetchStage { own, queue, audio };
    virtual void prefetch(PrefetchStage /*stage*/) const noexcept {}
    // Real-time, after a cycle: whether the node is at rest, its output silence for as long as
    // its inputs are silent and no control call reaches it. A control call that would end the
    // rest calls wakeEngine(). An engine whose nodes all rest renders silence without them.
    virtual bool atRest() const noexcept { return false; }

    // Any thread: tells the engine the node is attached to that a control call changed it.
    void wakeEngine() const noexcept;

    // Not real-time: the engine attached or detached the node, or its output rate became known.
    virtual void attachedTo(AudioEngine* engine) { engine_.store(engine, std::memory_order_release); }
    virtual void renderRateChanged(double /*rate*/) {}
    // Not real-time: the format of the node's output connection changed (channels 0: none).
    virtual void outputFormatChanged(double /*rate*/, int /*channels*/) {}

private:
    std::atomic<AudioEngine*> engine_{nullptr};
};

} // namespace brevant
