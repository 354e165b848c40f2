#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/Audio/RenderStamp.h"
#include "Platform/Midi/MidiSystem.h"

namespace brevant {

// A transport position as the main thread publishes it for a real-time MIDI writer: `seconds`
// rendered at the monotonic moment `hostSeconds`, and at the audio server's frame `serverFrame`
// (32 bits, wrapping) when the audio runs on the MIDI service's server. `sampleTime` is that
// render's first sample on the engine's clock, where known.
struct AnchorReading {
    double seconds = 0;
    double hostSeconds = 0;
    bool framed = false;
    std::uint32_t serverFrame = 0;
    bool sampled = false;
    std::int64_t sampleTime = 0;
    bool operator==(const AnchorReading&) const = default;
};

// A change of the transport numbered with the engine's transport mark (see
// AudioEngine::markTransport). What the engine renders is heard `delaySeconds` later (the
// limiter's look-ahead).
struct TransportMark {
    std::uint32_t number = 0;
    double delaySeconds = 0;
    bool operator==(const TransportMark&) const = default;
};

// Where a change of the transport that the main thread numbered with the engine's transport mark
// stands for the audio, seen on a MIDI cycle: not rendered yet (or its start may still be held for
// its audio), rendered from a known frame, or rendered at some earlier render no longer known (or
// the audio does not run: it waits for none).
// Apart from that, where the audio that played before it ended: the render that took it, or took
// a change between the last one applied and it, stopped the players (a locate's audio may begin
// a cushion later, and the stop that leaves one cue for the next is a change of its own).
struct MarkReach {
    bool pending = false;
    bool placed = false;
    double frame = 0; // where it is heard, on the cycle clock
    std::uint32_t serverFrame = 0; // where the render that made it began
    std::int64_t sample = 0; // the engine's sample time there
    double delaySeconds = 0;
    std::int64_t renderSample = 0; // the engine's sample time where the render that made it began
    bool ended = false;
    double endFrame = 0; // where the earlier audio is heard no more, on the cycle clock

    // `latest`: the engine's latest render, if known; `applied`: the mark the reader applied last.
    static MarkReach of(const RenderStamp* latest, const TransportMark& mark, std::uint32_t applied,
                        const midi::CycleClock& clock) noexcept;
};

// A reading taken where the audio made the change it describes: until the main thread publishes
// another one, the record's reading (placed by a guess) reads as placed at that render. A reading
// of a render before that one describes the audio before the change: the reading before it stands.
class MarkedReading {
public:
    // `seconds`: the position the change made at that render (the raw reading's own where it is
    // the change's; a reading published since without a frame of its own still stands for it).
    void place(const AnchorReading& raw, const MarkReach& reach, double seconds) noexcept;
    void place(const AnchorReading& raw, const MarkReach& reach) noexcept { place(raw, reach, raw.seconds); }
    AnchorReading operator()(const AnchorReading& raw) noexcept;

private:
    bool before(const AnchorReading& raw) const noexcept
    {
        return changed_ && raw.sampled && raw.sampleTime < changeSample_;
    }

    AnchorReading raw_;
    AnchorReading placed_;
    AnchorReading last_;
    bool has_ = false;
    bool changed_ = false;
    std::int64_t changeSample_ = 0;
};

// The audio engine's latest render, read on the MIDI thread every cycle where the engine shares it.
class LatestRender {
public:
    // Any thread; the cell must outlive its use here (its owner keeps it).
    void follow(const RenderStampCell* cell) noexcept { cell_.store(cell, std::memory_order_release); }
    // Real-time: the latest render (a torn read keeps the one before); null without one.
    const RenderStamp* read() noexcept;

private:
    std::atomic<const RenderStampCell*> cell_{nullptr};
    RenderStamp stamp_;
};

// Where the transport stands on a MIDI cycle's frame clock: `seconds` at `frame`. A reading placed
// by the server's frame is exact; readings without one (a render began between reading the
// position and its frame) leave such an anchor be while the engine's latest render carries it,
// and beyond a few mean the audio moved off the server.
// Where the reading knows its sample time and the engine's latest render is at hand, the position
// is carried forward to that render's frame: a stall of the audio moves the anchor in the very
// next MIDI cycle, not at the next reading, and while the audio misses cycles nothing it has not
// rendered is placed before the current cycle.
class CycleAnchor {
public:
    // The reading's frame on the cycle clock: its server frame taken as the nearest to the cycle
    // (across the 32-bit wrap), else its moment on the server's time estimate.
    static double frameOf(const AnchorReading& reading, const midi::CycleClock& clock) noexcept;

    // Takes the reading unless a framed anchor outlasts it; `force` takes it whatever. Returns
    // whether the reading was taken. `latest`: the engine's latest render, if known.
    bool follow(const AnchorReading& reading, const midi::CycleClock& clock, bool force = false,
                const RenderStamp* latest = nullptr) noexcept;

    double seconds() const noexcept { return seconds_; }
    double frame() const noexcept { return frame_; }
    bool framed() const noexcept { return reading_.framed; }
    // The followed reading's own position, before any carrying forward.
    double readingSeconds() const noexcept { return reading_.seconds; }
    // Placed by the latest render: exact on either side of its frame (a render's later chunks
    // may begin after the cycle's first frame).
    bool carried() const noexcept { return carried_; }
    // How far the transport jumped since `before`, beyond what the time between them moved it:
    // judged on the engine's sample clock where both know it, so that a stall is no jump.
    double jumpSince(const CycleAnchor& before, double rate) const noexcept;

private:
    AnchorReading reading_;
    double seconds_ = 0;
    double frame_ = 0;
    bool carried_ = false;
    bool sampled_ = false; // `sample_` is the engine's sample time at `frame_`
    std::int64_t sample_ = 0;
    int unframedSeen_ = 0; // readings without a frame since the framed anchor
    double unframedHost_ = 0;
};

} // namespace brevant
