#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "Platform/Midi/MidiSystem.h"

namespace brevant::midi {

// What the attached cycle sources made for one cycle of the server.
struct CycleBank {
    static constexpr std::size_t maxSources = 4;
    static constexpr std::size_t maxMessages = 128;
    struct Run {
        CycleSource* source = nullptr; // the attached source that made them
        std::uint32_t mask = 0;
        std::size_t count = 0;
        std::array<CycleMessage, maxMessages> messages{};
    };
    std::int64_t frame = 0; // the server's frame at the cycle's first frame
    std::array<Run, maxSources> runs{};
};

// Who runs the cycle sources in a cycle of the server: the audio thread right after its render,
// or the MIDI client's own thread where the audio's did not first and does not render it at the
// time. Exactly one of them per cycle, never both at once, and never a cycle before one already
// run. What the audio thread makes goes into one of two banks that the MIDI thread writes out: in
// the same cycle where the server runs it after the audio, else in its next one. A bank is filled
// again only once it was written, so the audio thread of a later cycle never writes what the MIDI
// thread still reads. Lock-free and allocation-free on both sides.
class CycleHandOff {
public:
    static constexpr std::int64_t noFrame = std::numeric_limits<std::int64_t>::min();
    static constexpr std::size_t bankCount = 2;

    // The right to run the sources for one cycle; given back when it goes.
    class Turn {
    public:
        Turn() = default;
        explicit Turn(std::atomic<bool>& running) : running_(&running) {}
        Turn(Turn&& other) noexcept : running_(std::exchange(other.running_, nullptr)) {}
        Turn& operator=(Turn&&) = delete;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { giveBack(); }
        void giveBack() noexcept
        {
            if (running_ != nullptr)
                std::exchange(running_, nullptr)->store(false);
        }
        explicit operator bool() const noexcept { return running_ != nullptr; }

    private:
        std::atomic<bool>* running_ = nullptr;
    };

    // Either thread: the turn for the cycle at `frame`; none where it or a later one was claimed
    // already, or where the other thread runs the sources now.
    Turn claim(std::int64_t frame) noexcept;
    // MIDI thread: as claim(), but none for the cycle the audio thread renders now, or comes back
    // to at once after a render that ended late: what that render starts decides what the sources
    // say, and the audio thread runs them right after it.
    Turn claimBesideAudio(std::int64_t frame) noexcept;
    // Audio thread: its render of the cycle at `frame` is under way, or comes next at once.
    void rendering(std::int64_t frame) noexcept { rendering_.store(frame); }
    // True while a thread holds a turn: once seen false after a source was taken out, no thread
    // runs it any more.
    bool running() const noexcept { return running_.load(); }

    // Audio thread: a bank to fill; none while every bank waits to be written. Either published
    // once filled or given back.
    CycleBank* takeFree() noexcept;
    void publish(CycleBank& bank, std::int64_t frame) noexcept;
    void giveBack(CycleBank& bank) noexcept;

    // MIDI thread: the banks filled for cycles up to `frame`, oldest first, each released once
    // written. A bank still being filled is left for a later call.
    std::size_t takeFilled(std::int64_t frame, std::span<CycleBank*, bankCount> out) noexcept;
    void release(CycleBank& bank) noexcept;

    // Forgets every claim and bank, while neither thread uses it (before a client starts).
    void reset() noexcept;

private:
    enum State : int { empty, filling, filled, reading };

    std::size_t indexOf(const CycleBank& bank) const noexcept
    {
        return static_cast<std::size_t>(&bank - banks_.data());
    }

    std::atomic<bool> running_{false};
    std::atomic<std::int64_t> claimed_{noFrame}; // written only by the turn's holder
    std::atomic<std::int64_t> rendering_{noFrame};
    std::array<std::atomic<int>, bankCount> states_{};
    std::array<CycleBank, bankCount> banks_{};
};

} // namespace brevant::midi
