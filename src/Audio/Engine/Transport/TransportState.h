#pragma once

#include <functional>
#include <optional>
#include <variant>

namespace brevant {

// Where the engine's transport stands, as one value: a phase and the data only that phase has.
// Every change is one event looked up in `next`; an event a phase has no move for leaves it as it
// is, so a stopped transport never fades and a pre-roll never fades or counts in twice.
class TransportState {
public:
    enum class Phase {
        stopped, // stopped or paused: nothing plays
        preRoll, // a lead-in timed by the clock, before the scheduler takes it (or where it could not)
        countIn, // a lead-in the scheduler plays (silence or clicks), running into the cue's audio
        playing,
        fadingOut, // playing while the stop fade runs
    };

    enum class Event {
        halt, // every stop and pause
        start, // the cue's audio starts at once
        leadIn, // a pre-roll begins
        leadInQueued, // the pre-roll was handed to the scheduler
        leadInDone, // the pre-roll reached the cue's audio
        fadeOut, // the stop fade begins (again)
    };

    // A pre-roll on the engine's clock, ending on `target` of the cue.
    struct LeadIn {
        double start = 0;
        double length = 0;
        double target = 0;
    };

    // The stop fade on the engine's clock, from the shape the cue had when it began.
    struct FadeOut {
        double start = 0;
        double length = 0;
        float startShape = 1.0f;
        std::function<void()> completion;
    };

    // The whole table: where `event` takes `from`, none when `from` has no such move.
    static constexpr std::optional<Phase> next(Phase from, Event event)
    {
        switch (event) {
        case Event::halt:
            return Phase::stopped;
        case Event::start:
            return Phase::playing;
        case Event::leadIn:
            return Phase::preRoll;
        case Event::leadInQueued:
            return from == Phase::preRoll ? std::optional(Phase::countIn) : std::nullopt;
        case Event::leadInDone:
            return from == Phase::preRoll || from == Phase::countIn ? std::optional(Phase::playing) : std::nullopt;
        case Event::fadeOut:
            return from == Phase::playing || from == Phase::fadingOut ? std::optional(Phase::fadingOut) : std::nullopt;
        }
        return std::nullopt;
    }

    Phase phase() const { return phase_; }
    bool isPlaying() const { return phase_ != Phase::stopped; }
    bool inPreRoll() const { return phase_ == Phase::preRoll || phase_ == Phase::countIn; }
    bool preRollIsScheduled() const { return phase_ == Phase::countIn; }
    bool isFadingOut() const { return phase_ == Phase::fadingOut; }
    // The running pre-roll and stop fade; none outside their phases.
    const LeadIn* leadIn() const { return std::get_if<LeadIn>(&data_); }
    const FadeOut* fadeOut() const { return std::get_if<FadeOut>(&data_); }

    // The moves; each returns whether the phase took it.
    bool halt() { return apply(Event::halt, std::monostate{}); }
    bool start() { return apply(Event::start, std::monostate{}); }
    bool beginLeadIn(const LeadIn& leadIn) { return apply(Event::leadIn, leadIn); }
    bool queueLeadIn() { return apply(Event::leadInQueued, std::monostate{}); }
    bool finishLeadIn() { return apply(Event::leadInDone, std::monostate{}); }
    bool beginFadeOut(FadeOut fade) { return apply(Event::fadeOut, std::move(fade)); }
    // Hands the stop fade's completion to the caller, leaving none behind.
    std::function<void()> takeFadeCompletion();

    // A cue handed over by a crossfade or a routing swap starts without its pre-roll. The mark
    // outlives stops: it belongs to the next start, which takes it.
    void markCrossfadeIncoming(bool incoming) { crossfadeIncoming_ = incoming; }
    void markRoutingSwapResume(bool resuming) { routingSwapResume_ = resuming; }
    bool crossfadeIncoming() const { return crossfadeIncoming_; }
    bool takeHandOver();

private:
    using Data = std::variant<std::monostate, LeadIn, FadeOut>;
    bool apply(Event event, Data data);

    Phase phase_ = Phase::stopped;
    Data data_;
    bool crossfadeIncoming_ = false;
    bool routingSwapResume_ = false;
};

} // namespace brevant
