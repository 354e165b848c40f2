/*
 * Turns transport readings, counted in pulses, into MIDI clock messages. While a transport and a
 * positive interval are given, an advance settles which seam to expect, then starts, relocates,
 * jumps at the seam, holds or trims the schedule, and sends the pulses now due. nextPulse and
 * nextPulseTime are that schedule: place lays it down on a sixteenth and pulses walks it forward.
 * Call times should rise, since the gradual trim is scaled by the time since the last call.
 */
#include "Audio/Timecode/MidiClock/MidiClockCounter.h"

#include <algorithm>
#include <cmath>

namespace brevant {

int MidiClockCounter::Event::bytes(std::uint8_t out[3]) const
{
    switch (kind) {
    case Kind::songPosition: {
        // Song position carries 14 bits, low seven first: sixteenth 200 goes out as 72, then 1.
        // Later positions than 16383 are sent as 16383.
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

// The taken seam is forgotten too, so a new run may jump at it again. lastStep stays, as it
// belongs to the calls and not to the run.
void MidiClockCounter::resetRun()
{
    running = false;
    driftSince.reset();
    held = false;
    takenSeam.reset();
    lastTaken.reset();
    expected.reset();
}

void MidiClockCounter::stopAll(Sink& out) noexcept
{
    if (running)
        out.push(Event::stop());
    resetRun();
}

MidiClockCounter::Events MidiClockCounter::advance(double now, std::optional<double> transport,
                                                   std::optional<Seam> seam, double interval, bool relocate)
{
    struct Growing final : Sink {
        Events events;
        bool push(const Event& event) noexcept override
        {
            events.push_back(event);
            return true;
        }
    } out;
    advance(now, transport, seam, interval, relocate, out);
    return std::move(out.events);
}

void MidiClockCounter::advance(double now, std::optional<double> transport, std::optional<Seam> seam, double interval,
                               bool relocate, Sink& out) noexcept
{
    const double step = lastStep ? std::max(now - *lastStep, 0.0) : 0.0;
    lastStep = now;
    pulseInterval = interval;
    if (!transport || interval <= 0) {
        stopAll(out);
        return;
    }
    const double pos = *transport;

    // After a locate no reading is from before a seam taken earlier.
    if (relocate)
        lastTaken.reset();
    // The next pass's seam of the same loop named while this pass's is still to come (a reading
    // from just after the audio's seam, heard a little later) waits: this one plays first.
    const bool later = seam && expected && expected->to && expected->id != takenSeam && seam->id > expected->id
                       && seam->at == expected->at && seam->to == expected->to;
    // A seam already taken is ignored while readings still name it, or it would be jumped twice.
    // An expected jump outlives a reading that names no seam; an expected end does not.
    if (seam && seam->id != takenSeam && !later)
        expected = seam;
    else if (expected && !expected->to)
        expected.reset();
    // With a jump at 96 the limit is 95.5: pulse 95 still goes out, and 96 is left to the far
    // side.
    std::optional<double> limit;
    if (expected && expected->to)
        limit = expected->at - 0.5;

    const auto replace = [&] {
        if (pos <= -6) {
            stopAll(out);
            return;
        }
        out.push(Event::stop());
        place(now, pos, interval, out);
        pulses(now, limit, interval, out);
    };

    if (!running) {
        if (pos <= -6)
            return;
        place(now, pos, interval, out);
        pulses(now, limit, interval, out);
        return;
    }
    if (relocate) {
        replace();
        return;
    }

    if (limit && expected->id != takenSeam) {
        // The jump follows the pulse schedule, not the reading: pulse 95 due at 10.00 with an
        // interval of 0.02 puts a seam at 96 at 10.02. A call at 10.03 then lands half a pulse
        // past the target.
        const double seamTime = nextPulseTime + interval * (expected->at - static_cast<double>(nextPulse));
        if (now >= seamTime) {
            const Seam taken = *expected;
            takenSeam = taken.id;
            lastTaken = Taken{taken, seamTime};
            expected.reset();
            out.push(Event::stop());
            place(now, *taken.to + (now - seamTime) / interval, interval, out);
            pulses(now, std::nullopt, interval, out);
            return;
        }
        // The reading can cross the seam a little before the schedule does. Taken as drift, that
        // would relocate the clock early, so it is ignored this close to the seam.
        if (std::fabs(pos - *expected->to) < std::fabs(pos - expected->at) && seamTime - now < 0.15) {
            pulses(now, limit, interval, out);
            return;
        }
    }

    const bool beyond = limit && static_cast<double>(nextPulse) > *limit;
    bool released = false;
    if (beyond || held) {
        nextPulseTime = std::max(nextPulseTime, now);
        released = held && !beyond;
    }
    held = beyond;

    const double position = static_cast<double>(nextPulse) - (nextPulseTime - now) / interval;
    const double drift = pos - position;
    if (std::fabs(drift) >= 24) {
        replace();
        return;
    }
    if (held) {
        driftSince.reset();
        pulses(now, limit, interval, out);
        return;
    }
    if (released) {
        driftSince.reset();
        nextPulseTime = now + interval * (static_cast<double>(nextPulse) - pos);
        pulses(now, limit, interval, out);
        return;
    }
    if (std::fabs(drift) <= 3) {
        driftSince.reset();
    } else {
        if (!driftSince)
            driftSince = now;
        if (now - *driftSince >= 0.15) {
            out.push(Event::stop());
            place(now, pos, interval, out);
            pulses(now, limit, interval, out);
            return;
        }
    }
    // Positive drift means the clock is late, so the next pulse moves earlier. Without an exact
    // transport, a step of 0.01 s removes 2% of the drift.
    nextPulseTime -= (exactTransport ? 1.0 : std::min(2 * step, 1.0)) * interval * drift;
    pulses(now, limit, interval, out);
}

void MidiClockCounter::place(double now, double transport, double interval, Sink& out) noexcept
{
    // The clock resumes on a sixteenth: the next one, or one passed by at most a pulse. Position
    // 13 gives sixteenth 2 and pulse 12, already due; 14 gives sixteenth 3 and pulse 18, four
    // intervals away. The tiny subtraction keeps rounding noise from pushing an exact 13 on to the
    // next.
    const auto k = static_cast<std::int64_t>(std::ceil((transport - 1) / 6 - 0.000000001));
    const std::int64_t sixteenth = std::max<std::int64_t>(k, 0);
    nextPulse = 6 * sixteenth;
    nextPulseTime = now + interval * (static_cast<double>(nextPulse) - transport);
    running = true;
    driftSince.reset();
    held = false;
    expected.reset();
    if (k <= 0) {
        out.push(Event::start());
        return;
    }
    out.push(Event::songPosition(sixteenth));
    out.push(Event::continue_());
}

void MidiClockCounter::pulses(double now, std::optional<double> limit, double interval, Sink& out) noexcept
{
    while (nextPulseTime <= now && (!limit || static_cast<double>(nextPulse) <= *limit)) {
        Event pulse = Event::pulse();
        pulse.time = nextPulseTime;
        if (!out.push(pulse))
            return;
        nextPulse += 1;
        nextPulseTime += interval;
    }
}

} // namespace brevant
