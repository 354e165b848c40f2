#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "Audio/Scheduler/PlayedSpans.h"
#include "Audio/Timecode/Mtc/MtcCycleWriter.h"
#include "Audio/Timecode/Mtc/MtcMessages.h"
#include "Audio/Timecode/Common/PacedQueue.h"
#include "Audio/Timecode/Common/TimecodeRate.h"
#include "Platform/Midi/MidiSystem.h"

namespace brevant {

// Sends MIDI timecode that follows playback: a full frame on every locate, then quarter frames
// at four per frame while running, on the virtual source "Brevant MTC" and through the output
// "Brevant TC Out" to the chosen destinations. Between engine ticks the position is
// extrapolated on the queue's monotonic clock (a wall-clock step neither jumps nor freezes it).
// Quarter frames are paced on absolute deadlines and stamped with them. Where the MIDI service has
// a real-time cycle (JACK), the messages are made there instead, each at its exact frame.
class MtcSender {
public:
    // `queue` null: an urgent DeadlineQueue of our own.
    explicit MtcSender(midi::MidiSystem& midi, std::unique_ptr<PacedQueue> queue = nullptr);
    ~MtcSender();
    MtcSender(const MtcSender&) = delete;
    MtcSender& operator=(const MtcSender&) = delete;

    void setEnabled(bool on);
    void setRate(TimecodeRate rate);
    void setDestinations(std::vector<midi::EndpointRef> destinations);
    void setVirtualPortEnabled(bool on);
    // `mark`: the engine's transport mark of the change (see AudioEngine::markTransport), where the
    // messages follow the audio's renders: they change at the frame of the render that made it.
    void locate(double seconds, std::optional<TransportMark> mark = std::nullopt);
    void update(double seconds, double cap);
    // The same with the monotonic time at which `seconds` was rendered, and the audio server's
    // frame then where the audio runs on the MIDI service's server.
    // `seam`: the next jump of the played audio, in timecode seconds: where the messages are made
    // on the MIDI cycle, the labels jump on the frame where the audio does.
    void update(double seconds, double cap, double renderHostSeconds,
                std::optional<std::uint32_t> renderServerFrame = std::nullopt,
                std::optional<PlayedSpans::Seam> seam = std::nullopt);
    // The same read from the render `render` (its moment, first sample and server frame).
    void updateRendered(double seconds, double cap, const RenderStamp& render,
                        std::optional<PlayedSpans::Seam> seam = std::nullopt);
    // Where the messages are made on the MIDI cycle, they follow the engine's renders cycle by
    // cycle: an audio stall moves them at once. The cell is kept here while it may be read.
    void followRenders(std::shared_ptr<const RenderStampCell> renders);
    // The same for the seams the playing scheduler tells, where no reading named them in time;
    // `offset`: the timecode of cue second 0, from the next locate on.
    void followSeams(std::shared_ptr<const SeamNotices> notices);
    void setSeamOffset(double offset);
    void stop(std::optional<TransportMark> mark = std::nullopt);

    TimecodeRate rate() const;
    bool isEnabled() const;
    bool isRunning() const;
    bool virtualPortEnabled() const;
    std::vector<midi::EndpointRef> destinations() const;
    midi::EndpointRef source() const { return source_; }
    midi::PortRef outputPort() const { return outputPort_; }
    PacedQueue& queue() { return *queue_; }
    // True when the messages are made on the MIDI service's real-time cycle.
    bool isFrameExact() const { return frameExact_; }

private:
    void restartTimer();
    void cancelTimer();
    void tick(double deadline, std::uint64_t generation, double period);
    void sendMessage(std::span<const std::uint8_t> message, double time);
    void place(double seconds, double cap, double hostSeconds, bool rendered, std::optional<std::uint32_t> serverFrame,
               std::optional<std::int64_t> sampleTime = std::nullopt,
               std::optional<PlayedSpans::Seam> seam = std::nullopt);
    void publishLocked(); // with lock_ held

    midi::MidiSystem& midi_;
    midi::EndpointRef source_ = 0;
    midi::PortRef outputPort_ = 0;

    mutable std::mutex lock_;
    TimecodeRate rate_ = TimecodeRate::fps25;
    bool enabled_ = true;
    bool running_ = false;
    double baseTime_ = 0;
    double baseClock_ = 0;
    double cap_ = std::numeric_limits<double>::max();
    std::vector<midi::EndpointRef> destinations_;
    bool virtualPortEnabled_ = true;
    std::uint64_t timerGeneration_ = 0;
    TransportRecord record_;
    TransportRecordCell cell_;
    MtcCycleWriter writer_{cell_};
    std::vector<std::shared_ptr<const RenderStampCell>> followed_;
    std::vector<std::shared_ptr<const SeamNotices>> followedSeams_;
    bool frameExact_ = false;

    // The queue's own.
    int pieceIndex_ = 0;
    TimecodeLabel latched_;
    MtcFrameCounter counter_;

    std::unique_ptr<PacedQueue> queue_; // last: stopped before the rest goes
};

} // namespace brevant
