#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace brevant {

// The one restart of the output buses that waits for a device rate switch, and the generation
// that tells a switch's result from a stale one. The newest apply wins: it takes over a waiting
// restart (so the transport the first apply saved survives) and its generation makes the older
// switch's result be ignored. `Restart` is the engine's capture of what the buses and transport
// were doing. Main thread only.
template <class Restart>
class OutputDeviceRestartGate {
public:
    const std::optional<Restart>& pending() const { return pending_; }
    // Requests made while a switch is in flight are noted on the waiting restart.
    Restart* pendingForUpdate() { return pending_ ? &*pending_ : nullptr; }
    std::int64_t generation() const { return generation_; }

    // The restart for a new apply: the waiting one, taken over, else a fresh capture.
    template <class Capture>
    Restart takeOver(Capture&& capture)
    {
        if (pending_) {
            Restart restart = std::move(*pending_);
            pending_.reset();
            return restart;
        }
        return std::forward<Capture>(capture)();
    }

    // Counts an apply; the switch it starts carries this generation.
    std::int64_t nextGeneration() { return ++generation_; }

    // The restart waits for the switch of the current generation.
    void hold(Restart restart) { pending_ = std::move(restart); }

    // A switch landed: the restart to finish now, none when a newer apply has started since or
    // nothing waits any more.
    std::optional<Restart> landed(std::int64_t generation)
    {
        if (generation != generation_ || !pending_) {
            return std::nullopt;
        }
        auto restart = std::move(pending_);
        pending_.reset();
        return restart;
    }

private:
    std::optional<Restart> pending_;
    std::int64_t generation_ = 0;
};

// How to carry playback on when a restart reloads the cue under a new routing instead of
// resuming it. `restart` has `resumeFrom`, `playRequested` and `intent`; Resume has `position`,
// `playing`, `leadIn` and `intent`.
template <class Resume, class Restart>
Resume routingResumeFor(const Restart& restart, bool isPlaying, bool inPreRoll, double currentTime)
{
    Resume resume;
    const auto& from = restart.resumeFrom;
    resume.position = from ? *from : currentTime;
    if (isPlaying && inPreRoll) {
        // Still counting in with nothing scheduled: the reload counts in again.
        resume.playing = true;
        resume.leadIn = !from;
        resume.intent = from ? restart.intent : decltype(restart.intent){};
        return resume;
    }
    resume.playing = from.has_value() || restart.playRequested;
    resume.leadIn = false;
    resume.intent = restart.intent;
    return resume;
}

} // namespace brevant
