/*
 * Adds, deletes and changes the loops of a cue. A change is made on a copy of the show, which is
 * then assigned to the history as a whole. Loops are looked up by identifier on each call, so a
 * missing cue or loop leads to a quiet return. Start and end edits are first fitted by the track
 * and then written through setLoopRange(), and the bindings for a single end use that same path.
 */
#include <algorithm>
#include <cmath>

#include "App/AppState/TimelineEdits.h"

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

// In seconds, and exclusive: addLoop() refuses a span of exactly this length too.
constexpr double shortestLoop = 0.05;

// Keeps NaN and infinities out of the show. A NaN start would also break the ordering that the
// sort in addLoop() relies on.
bool finiteLoop(const Loop& loop)
{
    return std::isfinite(loop.startSeconds) && std::isfinite(loop.endSeconds) && std::isfinite(loop.reduceVolumeDb)
           && std::isfinite(loop.fadeInSeconds) && std::isfinite(loop.fadeOutSeconds);
}

} // namespace

// In a cue of 180 s, -3 becomes 0 and 200 becomes 180. NaN would come out as 0, so callers test
// for finite values first.
double TimelineEdits::clampIntoCue(const Track& track, double time)
{
    return std::max(0.0, std::min(time, track.duration));
}

// The pointer leads into the history's current show; do not use it after setShow().
const Loop* TimelineEdits::loop(const Uuid& trackID, const Uuid& loopID) const
{
    const Track* track = history_.show().tracks.find(trackID);
    if (!track)
        return nullptr;
    const auto it =
        std::find_if(track->loops.begin(), track->loops.end(), [&](const Loop& loop) { return loop.id == loopID; });
    return it == track->loops.end() ? nullptr : &*it;
}

std::optional<Uuid> TimelineEdits::addLoop(const Uuid& trackID, double start, double end)
{
    const Track* track = history_.show().tracks.find(trackID);
    if (!track || !std::isfinite(start) || !std::isfinite(end))
        return std::nullopt;
    const double s = clampIntoCue(*track, start);
    const double e = clampIntoCue(*track, end);
    // Measured after clamping: in a cue of 180 s, 179.98 to 190 shrinks to 0.02 s and is refused.
    // Reversed bounds give a negative length and fail as well.
    if (e - s <= shortestLoop)
        return std::nullopt;
    for (const Loop& other : track->loops) {
        // Loops may touch. Next to one from 10 to 20, a loop from 20 to 25 is accepted, while 15
        // to 25 is refused.
        if (e <= other.startSeconds || other.endSeconds <= s)
            continue;
        return std::nullopt;
    }
    Loop added;
    // The number is the count plus one, so names can repeat after a delete; the identifier tells
    // loops apart.
    added.name = "Loop " + std::to_string(track->loops.size() + 1);
    added.startSeconds = s;
    added.endSeconds = e;
    const Uuid id = added.id;
    Show next = history_.show();
    next.tracks.update(trackID, [&](Track& t) {
        t.loops.push_back(added);
        std::stable_sort(t.loops.begin(), t.loops.end(),
                         [](const Loop& a, const Loop& b) { return a.startSeconds < b.startSeconds; });
    });
    history_.setShow(std::move(next));
    return id;
}

void TimelineEdits::deleteLoop(const Uuid& trackID, const Uuid& loopID)
{
    if (!history_.show().tracks.find(trackID))
        return;
    Show next = history_.show();
    next.tracks.update(trackID,
                       [&](Track& t) { std::erase_if(t.loops, [&](const Loop& l) { return l.id == loopID; }); });
    history_.setShow(std::move(next));
    // Another selected loop stays selected.
    if (history_.selection().selectedLoopID() == loopID)
        history_.selection().setSelectedLoopID(std::nullopt);
}

void TimelineEdits::setLoopRange(const Uuid& trackID, const Uuid& loopID, double start, double end)
{
    const Loop* current = loop(trackID, loopID);
    if (!current || !std::isfinite(start) || !std::isfinite(end))
        return;
    // An unchanged range assigns nothing to the history.
    if (current->startSeconds == start && current->endSeconds == end)
        return;
    Show next = history_.show();
    // The list is not sorted again; its order holds as long as the loop stays within its gap.
    next.tracks.update(trackID, [&](Track& t) {
        for (Loop& l : t.loops) {
            if (l.id == loopID) {
                l.startSeconds = start;
                l.endSeconds = end;
                break;
            }
        }
    });
    history_.setShow(std::move(next));
}

void TimelineEdits::setLoopStart(const Uuid& trackID, const Uuid& loopID, double value)
{
    const Track* track = history_.show().tracks.find(trackID);
    if (!track || !std::isfinite(value))
        return;
    // The track returns both ends of the fitted span, and both are written. No span means no
    // change.
    if (const auto span = track->clampedLoopStart(loopID, value))
        setLoopRange(trackID, loopID, span->start, span->end);
}

void TimelineEdits::setLoopEnd(const Uuid& trackID, const Uuid& loopID, double value)
{
    const Track* track = history_.show().tracks.find(trackID);
    if (!track || !std::isfinite(value))
        return;
    if (const auto span = track->clampedLoopEnd(loopID, value))
        setLoopRange(trackID, loopID, span->start, span->end);
}

Binding<Loop> TimelineEdits::loopBinding(const Uuid& trackID, const Uuid& loopID)
{
    // The lambdas capture the history by reference and the identifiers by value, never this
    // object, which may be gone by then. The history must outlive the binding.
    return Binding<Loop>(
        [&history = history_, trackID, loopID] {
            const Loop* found = TimelineEdits(history).loop(trackID, loopID);
            return found ? *found : Loop{};
        },
        [&history = history_, trackID, loopID](const Loop& value) {
            if (!TimelineEdits(history).loop(trackID, loopID) || !finiteLoop(value))
                return;
            Show next = history.show();
            next.tracks.update(trackID, [&](Track& t) {
                // Always found: the check above saw the loop in the same show this copy was made
                // from. The value replaces the whole loop, without clamping or sorting.
                const auto it =
                    std::find_if(t.loops.begin(), t.loops.end(), [&](const Loop& l) { return l.id == loopID; });
                *it = value;
            });
            history.setShow(std::move(next));
        });
}

// Reads 0 when the loop is missing. Writes are fitted by setLoopStart(), so the value read back
// can differ from the one written.
Binding<double> TimelineEdits::loopStartBinding(const Uuid& trackID, const Uuid& loopID)
{
    return Binding<double>(
        [&history = history_, trackID, loopID] {
            const Loop* found = TimelineEdits(history).loop(trackID, loopID);
            return found ? found->startSeconds : 0.0;
        },
        [&history = history_, trackID, loopID](const double& value) {
            TimelineEdits(history).setLoopStart(trackID, loopID, value);
        });
}

// Looks the loop up anew on each read, so it follows edits made elsewhere.
Binding<double> TimelineEdits::loopEndBinding(const Uuid& trackID, const Uuid& loopID)
{
    return Binding<double>(
        [&history = history_, trackID, loopID] {
            const Loop* found = TimelineEdits(history).loop(trackID, loopID);
            return found ? found->endSeconds : 0.0;
        },
        [&history = history_, trackID, loopID](const double& value) {
            TimelineEdits(history).setLoopEnd(trackID, loopID, value);
        });
}

} // namespace brevant
