// Tempo detection of files and of lanes mixed on a cue timeline.
#include <algorithm>
#include <cmath>

#include "Audio/Analysis/BackgroundJob.h"
#include "Audio/Analysis/TempoAnalyzer.h"
#include "Audio/Analysis/WaveformLoader.h"
#include "Platform/Core/Logging.h"

namespace brevant::TempoAnalyzer {

namespace {

struct Span {
    std::vector<float> samples;
    double startSeconds = 0;
};

// Samples a ... b−1 of the range [lo, hi] seconds; whole input without a range.
std::optional<Span> cut(std::vector<float> samples, double rate, std::optional<Range> range)
{
    if (!range)
        return Span{std::move(samples), 0.0};
    if (samples.empty())
        return std::nullopt;
    const auto frames = static_cast<double>(samples.size());
    const double a = std::clamp(std::trunc(rate * range->first), 0.0, frames - 1);
    const double b = std::max(a + 1, std::min(std::trunc(rate * range->second), frames));
    return Span{std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(a),
                                   samples.begin() + static_cast<std::ptrdiff_t>(b)),
                a / rate};
}

struct Mixed {
    std::vector<float> samples;
    double rate = 0;
};

std::optional<Mixed> mixLanes(const std::vector<LaneSource>& lanes)
{
    struct Placed {
        std::vector<float> samples;
        double rate;
        double start;
    };
    std::vector<Placed> placed;
    for (const LaneSource& lane : lanes) {
        auto audio = WaveformLoader::readMono(lane.url);
        if (!audio || audio->samples.empty())
            continue;
        const double r = std::max(audio->sampleRate, 1.0);
        const auto frames = static_cast<double>(audio->samples.size());
        const double ts = std::clamp(std::trunc(r * lane.trimStartSeconds), 0.0, frames);
        const double te = std::max(std::trunc(r * lane.trimEndSeconds), 0.0);
        // A trim that leaves nothing keeps one sample, within the file.
        const double first = std::min(ts, frames - 1);
        const double kept = std::min(std::max(frames - ts - te, 1.0), frames - first);
        std::vector<float> samples(audio->samples.begin() + static_cast<std::ptrdiff_t>(first),
                                   audio->samples.begin() + static_cast<std::ptrdiff_t>(first + kept));
        placed.push_back({std::move(samples), r, std::max(lane.offsetSeconds + lane.trimStartSeconds, 0.0)});
    }
    if (placed.empty())
        return std::nullopt;
    double rate = 0;
    for (const auto& p : placed)
        rate = std::max(rate, p.rate);
    if (!(rate > 0))
        return std::nullopt;
    double length = 0;
    for (const auto& p : placed)
        length = std::max(length, std::trunc(rate * p.start) + std::trunc(rate * static_cast<double>(p.samples.size()) / p.rate));
    if (length < 1)
        return std::nullopt;
    std::vector<float> mix(static_cast<std::size_t>(length), 0.0f);
    for (auto& p : placed) {
        const std::vector<float> samples = detail::resampleLinear(p.samples, p.rate, rate);
        const auto at = static_cast<std::size_t>(std::min(length, std::trunc(rate * p.start)));
        const std::size_t n = std::min(samples.size(), mix.size() - at);
        for (std::size_t i = 0; i < n; ++i)
            mix[at + i] += samples[i];
    }
    return Mixed{std::move(mix), rate};
}

} // namespace

std::optional<TempoEstimate> detectNow(const std::filesystem::path& url, std::optional<Range> range)
{
    std::optional<TempoEstimate> estimate;
    if (auto audio = WaveformLoader::readMono(url)) {
        const double rate = std::max(audio->sampleRate, 1.0);
        if (auto span = cut(std::move(audio->samples), rate, range))
            estimate = analyze(span->samples, rate, span->startSeconds);
    }
    if (!estimate)
        qCDebug(tempoLog()).noquote() << "No stable tempo in" << QString::fromStdString(url.filename().string());
    return estimate;
}

std::optional<TempoEstimate> detectNow(const std::vector<LaneSource>& lanes, std::optional<Range> range)
{
    if (lanes.empty())
        return std::nullopt;
    auto mixed = mixLanes(lanes);
    if (!mixed)
        return std::nullopt;
    auto span = cut(std::move(mixed->samples), mixed->rate, range);
    if (!span)
        return std::nullopt;
    return analyze(span->samples, mixed->rate, span->startSeconds);
}

QFuture<std::optional<TempoEstimate>> detect(const std::filesystem::path& url, std::optional<Range> range)
{
    return runInBackground([url, range] { return detectNow(url, range); });
}

QFuture<std::optional<TempoEstimate>> detect(const std::vector<LaneSource>& lanes, std::optional<Range> range)
{
    return runInBackground([lanes, range] { return detectNow(lanes, range); });
}

} // namespace brevant::TempoAnalyzer
