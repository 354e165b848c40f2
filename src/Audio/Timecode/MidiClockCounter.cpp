/*
 * Keeps a MIDI clock schedule in step with a transport measured in pulses, returning the messages
 * to send as a list. An advance first settles the expected seam, then starts, relocates, jumps,
 * holds or corrects the run. place chooses the sixteenth to resume on and sets nextPulse and
 * nextPulseTime, from which pulses appends what is due. The order within the list matters: Stop
 * comes first, then the new position, then its pulses.
 */
#include "Audio/Timecode/MidiClockCounter.h"

#include <algorithm>
#include <cmath>

namespace brevant {

int MidiClockCounter::Event::bytes(std::uint8_t out[3]) const
{
    switch (kind) {
    case Kind::songPosition: {
        const std::int64_t p = std::clamp<std::int64_t>(position, 0, 16383);
        out[0] = 0xF2;
        out[1] = static_cast<std::uint8_t>(p & 0x7F);
        out[2] = static_cast<std::uint8_t>(p / 128);
        return 3;
    }
    case Kind::start:
        out[0] = 0xFA;
        return 1;
    case Kind::continue_:
        out[0] = 0xFB;
        return 1;
    case Kind::stop:
        out[0] = 0xFC;
        return 1;
    case Kind::pulse:
        break;
    }
    out[0] = 0xF8;
    return 1;
}

void MidiClockCounter::resetRun()
{
    running = false;
    driftSince.reset();
    held = false;
    takenSeam.reset();
    expected.reset();
}

// Stop is returned only for a run in progress, so repeated calls without a transport stay silent.
MidiClockCounter::Events MidiClockCounter::stopAll(bool)
{
    Events events;
    if (running)
        events.push_back(Event::stop());
    resetRun();
    return events;
}

MidiClockCounter::Events MidiClockCounter::advance(double now, std::optional<double> transport,
                                                   std::optional<Seam> seam, double interval, bool relocate)
{
    const double step = lastStep ? std::max(now - *lastStep, 0.0) : 0.0;
    lastStep = now;
    pulseInterval = interval;
    if (!transport || interval <= 0)
        return stopAll(false);
    const double pos = *transport;

    if (seam && seam->id != takenSeam)
        expected = seam;
    else if (expected && !expected->to)
        expected.reset();
    std::optional<double> limit;
    if (expected && expected->to)
        limit = expected->at - 0.5;

    // A position six pulses or more before pulse 0 is too early to start from, so a run moved
    // there ends with Stop alone.
    const auto replace = [&] {
        if (pos <= -6)
            return stopAll(false);
        Events events{Event::stop()};
        Events placed = place(now, pos, interval);
        events.insert(events.end(), placed.begin(), placed.end());
        pulses(now, limit, interval, events);
        return events;
    };

    if (!running) {
        if (pos <= -6)
            return {};
        Events events = place(now, pos, interval);
        pulses(now, limit, interval, events);
        return events;
    }
    if (relocate)
        return replace();

    if (limit && expected->id != takenSeam) {
        const double seamTime = nextPulseTime + interval * (expected->at - static_cast<double>(nextPulse));
        if (now >= seamTime) {
            const Seam taken = *expected;
            takenSeam = taken.id;
            expected.reset();
            Events events{Event::stop()};
            // The lateness of the call is added to the target: 0.01 s late at an interval of 0.02
            // resumes half a pulse further on.
            Events placed = place(now, *taken.to + (now - seamTime) / interval, interval);
            events.insert(events.end(), placed.begin(), placed.end());
            // No limit is passed, because the one worked out above belongs to the seam just taken.
            pulses(now, std::nullopt, interval, events);
            return events;
        }
        if (std::fabs(pos - *expected->to) < std::fabs(pos - expected->at) && seamTime - now < 0.15) {
            Events events;
            pulses(now, limit, interval, events);
            return events;
        }
    }

    const bool beyond = limit && static_cast<double>(nextPulse) > *limit;
    bool released = false;
    if (beyond || held) {
        // While a pulse waits at the seam its due time is carried along with now, so a long wait
        // doesn't end in a burst of overdue pulses.
        nextPulseTime = std::max(nextPulseTime, now);
        released = held && !beyond;
    }
    held = beyond;

    // Pulse 48 due in 0.01 s at an interval of 0.02 puts the schedule at 47.5, so a reading of 48
    // is a drift of 0.5. A drift of 24, a quarter note, is treated as a jump.
    const double position = static_cast<double>(nextPulse) - (nextPulseTime - now) / interval;
    const double drift = pos - position;
    Events events;
    if (std::fabs(drift) >= 24)
        return replace();
    if (held) {
        driftSince.reset();
        pulses(now, limit, interval, events);
        return events;
    }
    if (released) {
        driftSince.reset();
        // The seam that held the pulse no longer blocks it, so its due time is worked out afresh
        // from the reading.
        nextPulseTime = now + interval * (static_cast<double>(nextPulse) - pos);
        pulses(now, limit, interval, events);
        return events;
    }
    if (std::fabs(drift) <= 3) {
        driftSince.reset();
    } else {
        // A drift above three pulses must last 0.15 s before the clock is relocated, so a single
        // odd reading doesn't interrupt the receiver. The gradual correction goes on meanwhile.
        if (!driftSince)
            driftSince = now;
        if (now - *driftSince >= 0.15) {
            events.push_back(Event::stop());
            Events placed = place(now, pos, interval);
            events.insert(events.end(), placed.begin(), placed.end());
            pulses(now, limit, interval, events);
            return events;
        }
    }
    nextPulseTime -= std::min(2 * step, 1.0) * interval * drift;
    pulses(now, limit, interval, events);
    return events;
}

MidiClockCounter::Events MidiClockCounter::place(double now, double transport, double interval)
{
    const auto k = static_cast<std::int64_t>(std::ceil((transport - 1) / 6 - 0.000000001));
    const std::int64_t sixteenth = std::max<std::int64_t>(k, 0);
    nextPulse = 6 * sixteenth;
    nextPulseTime = now + interval * (static_cast<double>(nextPulse) - transport);
    running = true;
    driftSince.reset();
    held = false;
    expected.reset();
    // Up to pulse 1 the clock begins from the top with Start; pulse 0 may then be up to one
    // interval overdue and goes out at once.
    if (k <= 0)
        return {Event::start()};
    return {Event::songPosition(sixteenth), Event::continue_()};
}

void MidiClockCounter::pulses(double now, std::optional<double> limit, double interval, Events& events)
{
    // A late call catches up: with a pulse due at 10.00, an interval of 0.02 and now at 10.05,
    // three go out, each with its own due time.
    while (nextPulseTime <= now && (!limit || static_cast<double>(nextPulse) <= *limit)) {
        Event pulse = Event::pulse();
        pulse.time = nextPulseTime;
        events.push_back(pulse);
        nextPulse += 1;
        nextPulseTime += interval;
    }
}

} // namespace brevant
