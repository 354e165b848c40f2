#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "Models/Timeline/BeatGrid.h"
#include "Models/Cue/Track.h"

namespace brevant {

// Metronome clicks: where they fall on a cue's grid, their synthesis into mono samples, and the
// one writer of rendered-lane audio files. Pure apart from the file system; re-entrant.
namespace ClickRenderer {

struct Beat {
    double time = 0; // seconds from the start of the rendered span; may be negative
    bool isDownbeat = false;
    bool isSubdivision = false;
    bool operator==(const Beat&) const = default;
};

// Click length in seconds; a click that began up to this long before a span still sounds in it.
inline constexpr double clickSeconds = 0.03;

// Beat classification shared with the live click: k is the click index counted from the anchor,
// rate the clicks per beat (already made positive).
Beat classify(double time, std::int64_t k, double rate, std::int64_t beatsPerBar);

// Clicks of a whole cue (no count-ins given) or of the section count-ins only, ascending.
std::vector<Beat> laneBeats(const BeatGrid& grid, double duration, double rate,
                            const std::optional<std::vector<Track::SectionCountIn>>& sectionCountIns);

// Mono samples of length round(duration × sampleRate) (empty when not positive), silent except for
// the clicks. Samples of a click outside the span are left out.
std::vector<float> render(std::span<const Beat> beats, double duration, double sampleRate);

// The same into caller-owned storage of `frames` samples, which is zeroed first. Used by the live
// click lane so that a click buffer is rendered without a temporary array.
void renderInto(std::span<const Beat> beats, double sampleRate, float* out, std::int64_t frames);

// Writes mono lossless CAF at the given rate, atomically replacing the target. Throws MediaError
// with the reason; on failure the target is left as it was.
void write(std::span<const float> samples, double sampleRate, const std::filesystem::path& target);

// Runs `step` on a temporary sibling ("<name> partial <UUID>.<ext>") and renames it over the
// target. Rethrows what the step throws; the partial file never remains.
void writeReplacing(const std::filesystem::path& target, const std::function<void(const std::filesystem::path&)>& step);

} // namespace ClickRenderer

} // namespace brevant
