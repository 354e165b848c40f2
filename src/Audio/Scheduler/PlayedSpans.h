#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brevant {

// What cue time was actually heard between two render sample times, when the lanes were fed
// ahead of time with segments that may go back (loop repeats) or forward (jumps).
namespace PlayedSpans {

// One scheduled stretch of audio on a lane's render timeline.
struct Segment {
    std::int64_t startSample = 0;
    std::int64_t frames = 0;
    double cueStart = 0;
    bool operator==(const Segment&) const = default;
};

// A break of played cue time: from `at` on to `to` (none: playback ends) at render `sample`.
struct Seam {
    double at = 0;
    std::optional<double> to;
    std::int64_t sample = 0;
    bool operator==(const Seam&) const = default;
};

// A half-open range of cue seconds [lower, upper).
struct Span {
    double lower = 0;
    double upper = 0;
    bool operator==(const Span&) const = default;
};

// Spans of cue time played in render samples [from, to), in playing order; contiguous cue time
// forms one span however it was cut.
std::vector<Span> spans(std::span<const Segment> segments, std::int64_t from, std::int64_t to, double rate);

// The next break of played cue time after render sample `after`; with `drained`, the end of the
// last segment counts as one (with no `to`) until it has been reached.
std::optional<Seam> nextSeam(std::span<const Segment> segments, std::int64_t after, double rate, bool drained);

// The items whose time lies in each span (lower included, upper excluded), span by span, sorted by
// time within a span; items of equal time keep their list order. An item in two spans comes twice.
template <typename Item, typename TimeOf>
std::vector<Item> due(const std::vector<Item>& items, std::span<const Span> played, TimeOf timeOf)
{
    std::vector<Item> out;
    std::vector<std::size_t> inSpan;
    for (const auto& span : played) {
        inSpan.clear();
        for (std::size_t index = 0; index < items.size(); ++index) {
            const double t = timeOf(items[index]);
            if (span.lower <= t && t < span.upper) {
                inSpan.push_back(index);
            }
        }
        std::stable_sort(inSpan.begin(), inSpan.end(),
                         [&](std::size_t a, std::size_t b) { return timeOf(items[a]) < timeOf(items[b]); });
        for (const auto index : inSpan) {
            out.push_back(items[index]);
        }
    }
    return out;
}

} // namespace PlayedSpans

} // namespace brevant
