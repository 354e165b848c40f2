/*
 * Works out, one segment at a time, which stretch of cue time plays next. next() is a state
 * machine: a call reads the cursor and the pending lead-in, jump and bridge, returns one span and
 * moves the cursor to where the following one begins. The order of its steps decides what wins at
 * a shared point: a lead-in, then a jump, a loop seam, the cue's end and last the plain body.
 * Where a crossfade has no room, the step just moves the cursor and the same call goes on to the
 * body. Times are compared with epsilon, so rounding does not leave tiny segments behind.
 */
#include "Audio/Scheduler/CuePlan.h"

#include <algorithm>
#include <cmath>

namespace brevant {

double CuePlan::effectiveEnd() const
{
    if (endTime > 0) {
        return std::min(endTime, duration);
    }
    return duration;
}

std::optional<Loop> CuePlan::cueLoop() const
{
    if (!loopsCue || effectiveEnd() - startTime < 0.05) {
        return std::nullopt;
    }
    Loop loop;
    loop.id = Loop::cueLoopID();
    loop.name.clear();
    loop.enabled = true;
    loop.startSeconds = startTime;
    loop.endSeconds = effectiveEnd();
    return loop;
}

// The outgoing side needs audio after the loop's end and the incoming side must not take more than
// half the loop. With a 0.02 s crossfade, a loop from 10 to 10.03 s gets 0.015 s. A loop that ends
// at the cue's duration gets 0 and so no bridge.
double CuePlan::loopBridgeLength(const Loop& loop) const
{
    return std::min({crossfadeSeconds, duration - loop.endSeconds, (loop.endSeconds - loop.startSeconds) / 2});
}

double CuePlan::jumpBridgeLength(const Jump& jump) const
{
    return std::min({crossfadeSeconds, duration - jump.at, duration - jump.to});
}

bool CuePlan::isExiting(const Loop& loop) const
{
    return exitRequested && (!exitRequestedLoopID || *exitRequestedLoopID == loop.id);
}

double CuePlan::cut(double from, double limit) const
{
    double end = limit;
    // A jump at or behind the start of the segment does not shorten it; next() has dealt with a
    // due one before it gets here.
    if (pendingJump && from + epsilon < pendingJump->at) {
        end = pendingJump->at < limit ? pendingJump->at : limit;
    }
    if (splitGrid && splitGrid->interval > epsilon) {
        double interval = splitGrid->interval;
        if (interval < minimumSplitInterval) {
            // An interval of 0.003 s is multiplied by ceil(3.33) = 4 to 0.012 s, so the cuts still
            // fall on lines of the original grid.
            interval *= std::ceil(minimumSplitInterval / interval);
        }
        // The first grid line after `from`: anchor 0, interval 0.5 and from 1.1 give 0.5 × (2 + 1)
        // = 1.5. The tiny addend treats a start just below a line as on it; otherwise that same
        // line would be found, fail the test below and leave the segment uncut.
        const double g =
            splitGrid->anchor + interval * (std::floor((from - splitGrid->anchor) / interval + 0.000000001) + 1);
        if (from + epsilon < g && g < end - epsilon) {
            end = g;
        }
    }
    return end;
}

bool CuePlan::mayYieldBridge() const
{
    // Bridges follow a due jump, a loop seam or the cue's end (next() steps 2 to 6).
    return pendingLeadIn <= epsilon
           && (pendingBridge || cursor >= effectiveEnd() - epsilon
               || (pendingJump && cursor >= pendingJump->at - epsilon));
}

std::optional<PlanSeg> CuePlan::next()
{
    // 1. Lead-in.
    if (pendingLeadIn > epsilon) {
        // Ends at the cursor and does not move it: with the cursor at 10 s, a lead-in of 0.02 s
        // plays 9.98 to 10 and the body then starts at 10.
        const double leadIn = pendingLeadIn;
        pendingLeadIn = 0;
        return PlanSeg{cursor - leadIn, cursor, std::nullopt, false, false, true};
    }
    const double end = effectiveEnd();
    const auto wholeCue = cueLoop();

    // 2. A jump later than a repeating loop's seam is taken at the seam.
    if (pendingBridge && pendingJump && pendingJump->at > cursor && !isExiting(*pendingBridge)) {
        // With a loop from 8 to 12 s and a jump at 20 s, playback would turn back at 12 and the
        // jump would not come due. An exiting loop plays on past its end, so there the jump keeps
        // its time.
        pendingJump->at = cursor;
    }
    // 3. ... and one later than the cue's end when the whole cue repeats.
    if (cursor >= end - epsilon && wholeCue && !cueExitRequested && pendingJump && pendingJump->at > cursor) {
        pendingJump->at = cursor;
    }
    // 4. Due jump.
    if (pendingJump && cursor >= pendingJump->at - epsilon) {
        const Jump jump = *pendingJump;
        // The jump replaces what was planned at the old place: a waiting seam, the pass count and
        // a loop exit request all lapse. cueExitRequested stays, as it concerns the whole cue.
        pendingJump.reset();
        pendingBridge.reset();
        repeatingLoopID.reset();
        exitRequested = false;
        exitRequestedLoopID.reset();
        passes = 0;
        const double b = jumpBridgeLength(jump);
        if (b > epsilon && std::fabs(jump.to - jump.at) > epsilon) {
            // The bridge already plays the first b seconds after the target, so the body must
            // continue behind them or they would sound twice.
            cursor = jump.to + b;
            return PlanSeg{jump.to, jump.to + b, jump.id, false, true, false};
        }
        cursor = jump.to;
    }
    // 5. Loop seam.
    if (pendingBridge) {
        const Loop loop = *pendingBridge;
        pendingBridge.reset();
        if (isExiting(loop)) {
            exitRequested = false;
            exitRequestedLoopID.reset();
            repeatingLoopID.reset();
        } else {
            // Keeps the loop known as the one repeating, so that step 8 does not set its pass
            // count back to 0.
            repeatingLoopID = loop.id;
            const double b = loopBridgeLength(loop);
            if (b > epsilon) {
                cursor = loop.startSeconds + b;
                return PlanSeg{loop.startSeconds, loop.startSeconds + b, loop.id, false, true, false};
            }
            cursor = loop.startSeconds;
        }
    }
    // 6. Cue end.
    if (cursor >= end - epsilon) {
        if (wholeCue && !cueExitRequested) {
            // A new round of the cue starts the inner loops afresh, with their full play counts.
            repeatingLoopID.reset();
            passes = 0;
            const double b = loopBridgeLength(*wholeCue);
            if (b > epsilon) {
                cursor = wholeCue->startSeconds + b;
                return PlanSeg{
                    wholeCue->startSeconds, wholeCue->startSeconds + b, Loop::cueLoopID(), false, true, false};
            }
            cursor = wholeCue->startSeconds;
        } else {
            isDrained = true;
            return std::nullopt;
        }
    }
    // 7. Active loop.
    const Loop* active = nullptr;
    // Where enabled loops overlap, the first in the list wins. A cursor at a loop's end is outside
    // it, which is how playback leaves a loop after an exit or its last pass.
    for (const auto& loop : loops) {
        if (loop.enabled && loop.startSeconds - epsilon <= cursor && cursor < loop.endSeconds - epsilon) {
            active = &loop;
            break;
        }
    }
    // 8. Segment body.
    PlanSeg seg{cursor, cursor, std::nullopt, false, false, false};
    if (active == nullptr) {
        repeatingLoopID.reset();
        double limit = end;
        for (const auto& loop : loops) {
            // Stop at the nearest loop start ahead, so that the loop is entered by a segment of
            // its own.
            if (loop.enabled && loop.startSeconds > cursor + epsilon && loop.startSeconds < end) {
                limit = std::min(limit, loop.startSeconds);
            }
        }
        seg.end = cut(cursor, limit);
        if (wholeCue) {
            seg.loopID = Loop::cueLoopID();
            seg.isFinal = cueExitRequested;
        }
    } else {
        const Loop loop = *active;
        if (repeatingLoopID != loop.id) {
            repeatingLoopID = loop.id;
            passes = 0;
        }
        seg.loopID = loop.id;
        const double limit = std::min(loop.endSeconds, end);
        const std::int64_t playCount = std::max<std::int64_t>(loop.playCount, 1);
        // With a play count of 3, passes is 0, 1 and 2 on the three rounds, and the third is final
        // since 2 + 1 >= 3. A loop that reaches beyond the cue's end is final at once, because its
        // seam is not reached.
        const bool finalPass = (loop.playCountEnabled && passes + 1 >= playCount) || loop.endSeconds > end + epsilon;
        seg.end = cut(cursor, limit);
        if (seg.end >= limit - epsilon) {
            if (finalPass) {
                repeatingLoopID.reset();
                seg.isFinal = true;
            } else {
                passes += 1;
                // The turn back is left to the following call, so an exit request that arrives in
                // between still takes effect at this seam.
                pendingBridge = loop;
            }
        } else {
            seg.isFinal = finalPass;
        }
    }
    // 9. An exit request for another loop lapses.
    if (exitRequested && exitRequestedLoopID && seg.loopID != exitRequestedLoopID) {
        exitRequested = false;
        exitRequestedLoopID.reset();
    }
    // 10.
    cursor = seg.end;
    return seg;
}

} // namespace brevant
