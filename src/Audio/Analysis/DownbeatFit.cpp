// The last stages of tempo detection: where the bar starts, the first strong downbeat, the snap
// onto a kick attack and the drift of the beat phase across the piece.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "Audio/Analysis/TempoAnalyzer.h"

namespace brevant::TempoAnalyzer::detail {

namespace {

std::vector<double> meanVector(const Spectrogram& s, double from, double to, int bands)
{
    std::vector<double> mean(static_cast<std::size_t>(bands), 0.0);
    const auto a = static_cast<std::ptrdiff_t>(std::max(std::trunc(from), 0.0));
    const auto b = std::min(static_cast<std::ptrdiff_t>(s.frames), static_cast<std::ptrdiff_t>(std::trunc(to)));
    if (b <= a)
        return mean;
    for (std::ptrdiff_t t = a; t < b; ++t)
        for (int band = 0; band < bands; ++band)
            mean[static_cast<std::size_t>(band)] += s.at(static_cast<std::size_t>(t), band);
    for (double& v : mean)
        v /= static_cast<double>(b - a);
    return mean;
}

double distance(const std::vector<double>& a, const std::vector<double>& b)
{
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    if (aa == 0 || bb == 0)
        return 0;
    return 1.0 - ab / std::sqrt(aa * bb);
}

std::vector<double> normalized(const std::vector<double>& sums, const std::vector<int>& counts)
{
    std::vector<double> v(sums.size());
    for (std::size_t k = 0; k < sums.size(); ++k)
        v[k] = sums[k] / counts[k];
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    const double minimum = *lo, maximum = *hi;
    for (double& x : v)
        x = minimum < maximum ? (x - minimum) / (maximum - minimum) : 0.0;
    return v;
}

} // namespace

int downbeatOffset(const Spectrogram& s, double odfRate, double bpm, double phase, int beatsPerBar)
{
    const double period = odfRate * 60.0 / bpm;
    if (beatsPerBar < 1 || period <= 2.0
        || static_cast<double>(s.frames) <= 2.0 * std::trunc(period) * beatsPerBar)
        return 0;
    const int lowBands = std::min(s.bands, 8);
    const int colourBands = std::min(s.bands, 16);
    const auto n = static_cast<std::size_t>(beatsPerBar);
    std::vector<double> bass(n, 0.0), change(n, 0.0);
    std::vector<int> count(n, 0);
    const auto frames = static_cast<double>(s.frames);
    for (std::size_t i = 0;; ++i) {
        const double t = phase + period * static_cast<double>(i);
        if (!(t < frames))
            break;
        const std::size_t k = i % n;
        const auto low = meanVector(s, t, t + period / 2.0, lowBands);
        bass[k] += std::accumulate(low.begin(), low.end(), 0.0);
        change[k] += distance(meanVector(s, t - 2.0 * period, t, colourBands),
                              meanVector(s, t, t + 2.0 * period, colourBands));
        count[k] += 1;
    }
    if (std::any_of(count.begin(), count.end(), [](int c) { return c == 0; }))
        return 0;
    const auto nb = normalized(bass, count);
    const auto nc = normalized(change, count);
    std::size_t best = 0;
    for (std::size_t k = 1; k < n; ++k)
        if (nb[k] + nc[k] > nb[best] + nc[best])
            best = k;
    return static_cast<int>(best);
}

double firstStrongDownbeat(const std::vector<float>& samples, double sampleRate, double phase, double beatFrames,
                           double notBefore)
{
    if (4.0 * beatFrames <= 2.0 || !(sampleRate > 0) || samples.empty())
        return phase;
    const double barFrames = 4.0 * beatFrames;
    const double t0 = std::max(phase, 0.0);
    const auto count = static_cast<std::ptrdiff_t>(samples.size());
    std::vector<double> positions, levels;
    for (std::size_t j = 0;; ++j) {
        const double t = t0 + barFrames * static_cast<double>(j);
        const auto start = static_cast<std::ptrdiff_t>(std::trunc(256.0 * t + 512.0));
        const auto end = static_cast<std::ptrdiff_t>(std::trunc(256.0 * (t + barFrames) + 512.0));
        // A bar cut short by the end of the audio is left out: its level would speak for a
        // fragment (often a single hit) and could set the reference for every whole bar.
        if (start >= end || end > count)
            break;
        double sum = 0;
        std::size_t n = 0;
        for (std::ptrdiff_t i = start; i < end; i += 8) {
            const double v = samples[static_cast<std::size_t>(i)];
            sum += v * v;
            ++n;
        }
        positions.push_back(t);
        levels.push_back(std::sqrt(sum / static_cast<double>(n)));
    }
    const std::size_t n = levels.size();
    if (n < 4)
        return phase;
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const double reference = sorted[std::min(9 * n / 10, n - 1)];
    if (!(reference > 0))
        return phase;
    const double threshold = 0.6 * reference;
    for (std::size_t i = 0; i < n; ++i) {
        if (positions[i] < notBefore || levels[i] < threshold)
            continue;
        const std::size_t to = std::min(i + 4, n);
        const double mean = std::accumulate(levels.begin() + static_cast<std::ptrdiff_t>(i),
                                            levels.begin() + static_cast<std::ptrdiff_t>(to), 0.0)
            / static_cast<double>(to - i);
        if (mean >= threshold)
            return positions[i];
    }
    return t0;
}

double snapToKickAttack(const std::vector<float>& samples, double r, double anchor, double beatSeconds)
{
    const double radius = std::min(0.15 * beatSeconds, 0.09);
    const auto W = static_cast<std::ptrdiff_t>(std::trunc(r * radius));
    const auto count = static_cast<std::ptrdiff_t>(samples.size());
    const auto minimumSpan = static_cast<std::ptrdiff_t>(std::trunc(r / 50.0));
    if (beatSeconds <= 0 || W < 1 || count <= minimumSpan)
        return anchor;
    const std::ptrdiff_t h = std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::trunc(r / 200.0)), 1);
    const std::ptrdiff_t g = std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::trunc(r * 0.004)), 1);

    std::vector<double> prefix(samples.size() + 1, 0.0);
    for (std::size_t i = 0; i < samples.size(); ++i)
        prefix[i + 1] = prefix[i] + std::fabs(samples[i]);
    const auto meanLevel = [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        a = std::max<std::ptrdiff_t>(a, 0);
        b = std::min(b, count);
        if (b <= a)
            return 0.0;
        return (prefix[static_cast<std::size_t>(b)] - prefix[static_cast<std::size_t>(a)]) / static_cast<double>(b - a);
    };
    const auto slope = [&](std::ptrdiff_t i) { return meanLevel(i + g - h, i + g + h) - meanLevel(i - h, i + h); };

    struct Found {
        double offset;
        double slope;
    };
    const auto search = [&](double t) -> std::optional<Found> {
        const auto c = static_cast<std::ptrdiff_t>(std::trunc(r * t));
        const std::ptrdiff_t from = std::max<std::ptrdiff_t>(c - W, 0);
        const std::ptrdiff_t to = std::min(c + W, count - g);
        if (to - from <= minimumSpan)
            return std::nullopt;
        std::optional<std::ptrdiff_t> best;
        double bestSlope = 0;
        for (std::ptrdiff_t i = from; i < to; ++i) {
            const double s = slope(i);
            if (s > bestSlope) {
                bestSlope = s;
                best = i;
            }
        }
        if (!best)
            return std::nullopt;
        return Found{static_cast<double>(*best - c) / r, bestSlope};
    };

    const auto own = search(anchor);
    if (!own)
        return anchor;
    const double o0 = own->offset;
    const double duration = static_cast<double>(count) / r;
    const auto first = -static_cast<std::ptrdiff_t>(std::trunc(anchor / beatSeconds));
    const auto last = std::max(first, static_cast<std::ptrdiff_t>(std::trunc(duration / beatSeconds)));
    std::vector<Found> found;
    for (std::ptrdiff_t k = first; k <= last; ++k) {
        const double t = anchor + static_cast<double>(k) * beatSeconds;
        if (t >= 0 && r * t < static_cast<double>(count))
            if (const auto f = search(t))
                found.push_back(*f);
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.slope > b.slope; });
    found.resize(std::min(found.size(), std::max<std::size_t>(found.size(), 8) / 2));
    if (found.size() < 4)
        return anchor + o0;
    std::vector<double> offsets;
    for (const auto& f : found)
        offsets.push_back(f.offset);
    std::sort(offsets.begin(), offsets.end());
    const std::size_t m = offsets.size();
    const double median = m % 2 ? offsets[m / 2] : 0.5 * (offsets[m / 2 - 1] + offsets[m / 2]);
    return std::abs(o0 - median) <= radius / 2.0 ? anchor + o0 : anchor + median;
}

GridFit gridFit(const std::vector<float>& odf, double odfRate, double bpm, double phase)
{
    const double period = odfRate * 60.0 / bpm;
    const std::size_t count = odf.size();
    const auto sections = std::min<std::size_t>(static_cast<std::size_t>(std::trunc(count / (8.0 * odfRate))), 6);
    if (sections < 3 || period <= 2.0)
        return {};
    const auto tolerance = static_cast<std::ptrdiff_t>(std::max(std::trunc(0.3 * period), 1.0));
    const std::size_t length = count / sections;
    std::vector<double> deviations;
    for (std::size_t s = 0; s < sections; ++s) {
        const auto a = static_cast<double>(s * length);
        const auto b = static_cast<double>((s + 1) * length);
        double numerator = 0, denominator = 0;
        for (auto j = static_cast<std::ptrdiff_t>(std::ceil((a - phase) / period));; ++j) {
            const double t = phase + period * static_cast<double>(j);
            if (!(t < b))
                break;
            const auto c = static_cast<std::ptrdiff_t>(std::trunc(t));
            const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(c - tolerance, 0);
            const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(c + tolerance, static_cast<std::ptrdiff_t>(count) - 1);
            if (hi - lo + 1 < 2)
                continue;
            std::ptrdiff_t m = lo;
            for (std::ptrdiff_t i = lo + 1; i <= hi; ++i)
                if (odf[static_cast<std::size_t>(i)] > odf[static_cast<std::size_t>(m)])
                    m = i;
            const double v = odf[static_cast<std::size_t>(m)];
            if (v > 0) {
                numerator += (static_cast<double>(m) - t) * v / period;
                denominator += v;
            }
        }
        if (denominator > 0)
            deviations.push_back(numerator / denominator);
    }
    if (deviations.size() < 3)
        return {};
    double u = deviations[0], lo = u, hi = u;
    for (std::size_t i = 1; i < deviations.size(); ++i) {
        double step = deviations[i] - deviations[i - 1];
        step -= std::round(step);
        u += step;
        lo = std::min(lo, u);
        hi = std::max(hi, u);
    }
    return {hi - lo};
}

} // namespace brevant::TempoAnalyzer::detail
