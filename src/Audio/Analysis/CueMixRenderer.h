#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QFuture>

#include "Audio/Analysis/LoudnessMatch.h"
#include "Audio/Analysis/LoudnessMeasurement.h"

namespace brevant {

// Renders a mix offline into two channels at the rate of its first file (other rates converted)
// and measures it. The mix is rendered in chunks straight into the meter, so a long
// cue never needs its whole audio in memory.
namespace CueMixRenderer {

struct Rendered {
    std::vector<std::vector<float>> channels; // two
    double sampleRate = 0;
};

// On a background thread; none when a lane cannot be read, the span is empty, or the analysis
// gives no measurement (too short, silent).
QFuture<std::optional<LoudnessMeasurement>> measure(const LoudnessMatch::Mix& mix);
std::optional<LoudnessMeasurement> measureNow(const LoudnessMatch::Mix& mix);
// The whole rendered mix, for short spans.
std::optional<Rendered> render(const LoudnessMatch::Mix& mix);

// The rendering core: tells the mix rate, then hands each chunk of the two mix channels to
// `sink` in order; gives the mix rate, or none when a lane cannot be read or nothing can be
// rendered. `whole` renders
// the mix's range; `audio` only the part of it that holds the lanes' audio (with the silence
// around it cut in whole 100 ms steps, at least half a second kept on either side), so a
// range far beyond the files costs nothing.
enum class Span { whole, audio };
using ChunkSink = std::function<void(double sampleRate, const float* left, const float* right, std::size_t frames)>;
std::optional<double> renderInChunks(const LoudnessMatch::Mix& mix, const ChunkSink& sink, Span span = Span::whole);

} // namespace CueMixRenderer

} // namespace brevant
