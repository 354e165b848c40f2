/*
 * Picks the lead-in of a start and lays out its clicks. A section's count-in is tried first, then
 * the cue's own pre-roll; the clicks follow the beat grid up to the target but are timed from the
 * start of the lead-in.
 */
#include "Audio/Engine/Transport/PreRoll.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brevant {

namespace {
constexpr double lineTolerance = 0.000001;
// A count-in longer than any show needs (a document can ask for absurd bars) is cut here.
constexpr std::size_t maxCountInBeats = 65536;
} // namespace

std::optional<PreRoll::Choice> PreRoll::choose(double position, double cueStart,
                                               const std::optional<BeatGrid>& grid) const
{
    if (grid && grid->bpm > 0) {
        const double bar = 60 / grid->bpm * static_cast<double>(grid->beatsPerBar);
        const auto entry =
            std::find_if(sectionCountIns_.begin(), sectionCountIns_.end(),
                         [&](const Track::SectionCountIn& c) { return std::fabs(c.start - position) <= startWindow; });
        // Only the first entry near the position is looked at; if it has no bars, the cue's
        // pre-roll may still apply. At 120 bpm and 4 beats a bar lasts 2 s, so 2 bars give a 4 s
        // lead-in.
        if (bar > 0 && entry != sectionCountIns_.end() && entry->bars && *entry->bars >= 1) {
            return Choice{static_cast<double>(*entry->bars) * bar, entry->start, true};
        }
    }
    if (position <= cueStart + startWindow && length_ > 0) {
        return Choice{length_, cueStart, clickGrid_.has_value()};
    }
    return std::nullopt;
}

std::vector<ClickRenderer::Beat> PreRoll::clicks(double target, double length, const BeatGrid& grid, double clickRate)
{
    std::vector<ClickRenderer::Beat> beats;
    const double s = target - length;
    const double bpm = grid.bpm;
    if (!(length > 0 && bpm > 0 && s < target)) {
        return beats;
    }
    const double r = clickRate > 0 ? clickRate : 1.0;
    const double step = 60 / bpm / r;
    const double anchor = grid.anchorSeconds;
    // The tolerance keeps a click that rounding puts a hair before the start.
    for (auto i = static_cast<std::int64_t>(std::ceil((s - anchor) / step - lineTolerance));; ++i) {
        const double t = anchor + step * static_cast<double>(i);
        // The target gets no click, as the cue's audio begins there: target 4, length 2 and step
        // 0.5 click at 2, 2.5, 3 and 3.5.
        if (!(t < target - lineTolerance) || beats.size() >= maxCountInBeats) {
            break;
        }
        if (t >= s - lineTolerance) {
            // Position in beats from the anchor: at rate 2, index 3 is 1.5, a subdivision.
            const double q = static_cast<double>(i) / r;
            const bool subdivision = std::fabs(q - std::round(q)) >= lineTolerance;
            bool downbeat = !subdivision;
            if (grid.beatsPerBar >= 1) {
                const double bars = q / static_cast<double>(grid.beatsPerBar);
                downbeat = !subdivision && std::fabs(bars - std::round(bars)) <= lineTolerance;
            }
            beats.push_back(ClickRenderer::Beat{t - s, downbeat, subdivision});
        }
    }
    return beats;
}

} // namespace brevant
