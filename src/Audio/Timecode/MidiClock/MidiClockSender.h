#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Audio/Scheduler/PlayedSpans.h"
#include "Audio/Timecode/MidiClock/ClockCycleWriter.h"
#include "Audio/Timecode/MidiClock/MidiClockCounter.h"
#include "Audio/Timecode/Common/PacedQueue.h"
#include "Models/Timeline/BeatGrid.h"
#include "Platform/Midi/MidiSystem.h"

namespace brevant {

// Sends MIDI beat clock in step with the loaded cue on the virtual source "Brevant Clock" and
// through "Brevant Clock Out": Start, song position with Continue, 24 pulses per quarter note on
// the cue's beat grid, Stop. Wakes on one-shot absolute deadlines exactly at the next pulse or
// seam; pulses are stamped with the time they were due. Where the MIDI service has a real-time
// cycle (JACK), the clock is made there instead, each message at its exact frame.
class MidiClockSender {
public:
    explicit MidiClockSender(midi::MidiSystem& midi, std::unique_ptr<PacedQueue> queue = nullptr);
    ~MidiClockSender();
    MidiClockSender(const MidiClockSender&) = delete;
    MidiClockSender& operator=(const MidiClockSender&) = delete;

    // Main thread: the transport located (started, sought). `mark`: the engine's transport mark of
    // the change (see AudioEngine::markTransport), where the clock follows the audio's renders: it
    // changes at the frame of the render that made it. The same for clearRunning.
    void locate(double seconds, std::optional<PlayedSpans::Seam> seam, std::optional<BeatGrid> grid,
                std::optional<TransportMark> mark = std::nullopt);
    // The transport tick: the position now, the next seam and the grid. Starts nothing.
    void update(double seconds, std::optional<PlayedSpans::Seam> seam, std::optional<BeatGrid> grid);
    // The same with the monotonic time at which `seconds` was rendered, and the audio server's
    // frame then where the audio runs on the MIDI service's server.
    void update(double seconds, std::optional<PlayedSpans::Seam> seam, std::optional<BeatGrid> grid,
                double renderHostSeconds, std::optional<std::uint32_t> renderServerFrame);
    // The same read from the render `render` (its moment, first sample and server frame).
    void updateRendered(double seconds, std::optional<PlayedSpans::Seam> seam, std::optional<BeatGrid> grid,
                        const RenderStamp& render);
    // Where the clock is made on the MIDI cycle, it follows the engine's renders cycle by cycle:
    // an audio stall moves it at once. The cell is kept here while it may be read.
    void followRenders(std::shared_ptr<const RenderStampCell> renders);
    // The same for the seams the playing scheduler tells, where no reading named them in time.
    void followSeams(std::shared_ptr<const SeamNotices> notices);
    void wake();
    void halt();
    // Sets the switch and marks a pending locate; returns whether the transport runs.
    bool applySwitch(bool enabled);
    // The stop wiring: the transport no longer runs.
    void clearRunning(std::optional<TransportMark> mark = std::nullopt);
    void setVirtualPortEnabled(bool on);
    void setDestinations(std::vector<midi::EndpointRef> destinations);

    bool isEnabled() const;
    bool virtualPortEnabled() const;
    std::vector<midi::EndpointRef> destinations() const;
    midi::EndpointRef source() const { return source_; }
    midi::PortRef outputPort() const { return outputPort_; }
    PacedQueue& queue() { return *queue_; }
    // True when the clock is made on the MIDI service's real-time cycle.
    bool isFrameExact() const { return frameExact_; }

private:
    void tick();
    void arm(double at);
    void send(const MidiClockCounter::Events& events, double now);
    void resetCounter(MidiClockCounter::Events& events);
    void place(double seconds, std::optional<PlayedSpans::Seam> seam, std::optional<BeatGrid> grid, double host,
               std::optional<std::uint32_t> serverFrame, std::optional<std::int64_t> sampleTime = std::nullopt);
    void publishLocked(); // with lock_ held

    midi::MidiSystem& midi_;
    midi::EndpointRef source_ = 0;
    midi::PortRef outputPort_ = 0;

    mutable std::mutex lock_;
    bool enabled_ = false;
    bool running_ = false;
    double baseTime_ = 0;
    double baseClock_ = 0;
    std::optional<PlayedSpans::Seam> seam_;
    std::optional<BeatGrid> grid_;
    bool locatePending_ = false;
    std::vector<midi::EndpointRef> destinations_;
    bool virtualPortEnabled_ = true;
    ClockRecord record_;
    ClockRecordCell cell_;
    ClockCycleWriter writer_{cell_};
    std::vector<std::shared_ptr<const RenderStampCell>> followed_;
    std::vector<std::shared_ptr<const SeamNotices>> followedSeams_;
    bool frameExact_ = false;

    // The queue's own.
    bool hasTimer_ = false;
    MidiClockCounter counter_;
    std::optional<MidiClockCounter::Timing> counterTiming_;

    std::unique_ptr<PacedQueue> queue_;
};

} // namespace brevant
