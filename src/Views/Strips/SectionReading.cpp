/*
 * Works out which section holds the playhead, which one a pending jump lands on and whether the
 * highlight is lit. SectionReading::read does this from plain values, using sectionEndAt for the
 * end of a section. The wall clock and the jump target come from the two functions at the end,
 * which a caller runs first and passes in.
 */
#include "Views/Strips/SectionReading.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Scheduler/CueScheduler.h"
#include "Models/Cue/Track.h"

namespace brevant {

namespace {

constexpr double tau = 0.0001;

} // namespace

bool sectionsSorted(const Track& cue)
{
    return std::is_sorted(cue.sections.begin(), cue.sections.end(),
                          [](const Section& a, const Section& b) { return a.timeSeconds < b.timeSeconds; });
}

// With the sections sorted by start the next start is found by looking ahead from the section,
// which keeps a pass over all of them linear.
double sectionEndAt(const Track& cue, std::size_t i, bool sorted)
{
    // An explicit end before the start is raised to the start, so the length is never negative.
    const Section& s = cue.sections[i];
    if (s.endSeconds)
        return std::max(s.timeSeconds, *s.endSeconds);
    if (!sorted)
        return cue.endOf(s);
    // Starts within tau count as one start: with starts at 10, 10.00005 and 20, the first section
    // ends at 20.
    for (std::size_t j = i + 1; j < cue.sections.size(); ++j)
        if (cue.sections[j].timeSeconds > s.timeSeconds + tau)
            return cue.sections[j].timeSeconds;
    return std::max(cue.duration, s.timeSeconds);
}

SectionReading SectionReading::read(const Track& cue, double playhead, std::optional<double> pendingTo, double date)
{
    SectionReading reading;
    const auto& sections = cue.sections;
    if (playhead >= 0) {
        const bool sorted = sectionsSorted(cue);
        for (std::size_t i = 0; i < sections.size(); ++i) {
            // The start is inclusive and the end exclusive: a section from 10 to 20 holds 10 but
            // not 20.
            if (sections[i].timeSeconds <= playhead && sectionEndAt(cue, i, sorted) > playhead) {
                reading.active = sections[i].id;
                break;
            }
        }
    }
    if (pendingTo) {
        for (const Section& s : sections) {
            if (std::abs(s.timeSeconds - *pendingTo) < pendingTolerance) {
                reading.pending = s.id;
                break;
            }
        }
    }
    // The phase flips every 0.2 s: date 100.1 gives 500, even and lit; 100.3 gives 501, odd and
    // dark.
    if (reading.pending)
        reading.blinkOn = static_cast<long long>(std::trunc(date * 5.0)) % 2 == 0;
    return reading;
}

double wallClockReferenceSeconds()
{
    constexpr double referenceFromUnixEpoch = 978307200.0;
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceFromUnixEpoch;
}

std::optional<double> pendingJumpTarget(PlaybackEngine& engine, const Uuid& cueID)
{
    if (engine.currentCueID() != cueID)
        return std::nullopt;
    CueScheduler& scheduler = engine.scheduler();
    // Held until the return, so the test and the read of the target see the same plan.
    const std::lock_guard hold(scheduler.lock);
    if (!scheduler.plan.pendingJump)
        return std::nullopt;
    return scheduler.plan.pendingJump->to;
}

} // namespace brevant
