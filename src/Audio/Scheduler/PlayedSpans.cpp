/*
 * Works out which cue time a lane has played, and where that time next breaks, from its scheduled
 * segments. Both functions take the segments in playing order, turn frames into seconds with the
 * given rate, and treat cue times less than half a sample apart as joined. They keep no state
 * between calls.
 */
#include "Audio/Scheduler/PlayedSpans.h"

#include <cmath>

namespace brevant::PlayedSpans {

std::vector<Span> spans(std::span<const Segment> segments, std::int64_t from, std::int64_t to, double rate)
{
    std::vector<Span> out;
    if (from >= to || !(rate > 0) || segments.empty()) {
        return out;
    }
    const double tolerance = 0.5 / rate;
    for (const auto& segment : segments) {
        // At rate 48000, a segment at sample 1000 with 48000 frames and cueStart 8, asked for
        // [25000, 100000), is cut to 25000..49000 and gives the span 8.5 to 9.0.
        const std::int64_t lo = std::max(segment.startSample, from);
        const std::int64_t hi = std::min(segment.startSample + segment.frames, to);
        if (lo >= hi) {
            continue;
        }
        const double a = segment.cueStart + static_cast<double>(lo - segment.startSample) / rate;
        const double b = segment.cueStart + static_cast<double>(hi - segment.startSample) / rate;
        if (!out.empty() && std::fabs(out.back().upper - a) < tolerance) {
            out.back().upper = b;
        } else {
            out.push_back(Span{a, b});
        }
    }
    return out;
}

std::optional<Seam> nextSeam(std::span<const Segment> segments, std::int64_t after, double rate, bool drained)
{
    if (!(rate > 0) || segments.empty()) {
        return std::nullopt;
    }
    const double tolerance = 0.5 / rate;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        const auto& segment = segments[i];
        const std::int64_t end = segment.startSample + segment.frames;
        if (after < end) {
            const double cueEnd = segment.cueStart + static_cast<double>(segment.frames) / rate;
            // A loop repeat is found here: at 48000, 96000 frames from cueStart 8 end at 10, so a
            // next segment starting at 8 gives a seam from 10 to 8.
            if (std::fabs(cueEnd - segments[i + 1].cueStart) >= tolerance) {
                return Seam{cueEnd, segments[i + 1].cueStart, end};
            }
        }
    }
    // Without `drained` the last segment's end is not reported, as its successor may not be queued
    // yet.
    if (drained) {
        const auto& last = segments.back();
        const std::int64_t end = last.startSample + last.frames;
        if (after < end) {
            return Seam{last.cueStart + static_cast<double>(last.frames) / rate, std::nullopt, end};
        }
    }
    return std::nullopt;
}

} // namespace brevant::PlayedSpans
