// The last stages of tempo detection: where the bar starts, the first strong downbeat, the snap
// onto a kick attack and the drift of the beat phase across the piece.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "Audio/Analysis/TempoAnalyzer.h"

namespace brevant::TempoAnalyzer::detail {

namespace {

// One minus the cosine similarity, so overall loudness cancels out and only the shape counts: (1,
// 0) against (1, 1) gives about 0.29. A silent side gives 0, so going into or out of silence is
// not taken for a change. b must be at least as long as a.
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

// Averages each slot, then stretches the averages to 0...1 so that different measures can be added
// on equal terms. Sums {6, 2, 4, 2} with counts of 2 give {1, 0, 0.5, 0}; equal averages give all
// zeros. The sums must not be empty and no count may be 0.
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

DownbeatWindows::DownbeatWindows(std::size_t frames, int bands, double odfRate, double bpm, double phase,
                                 int beatsPerBar)
{
    // Frames per beat: a rate of 100 at 120 bpm gives 50.
    const double period = odfRate * 60.0 / bpm;
    // Needs more than two bars of frames. Otherwise no windows are made and offset() answers 0.
    if (beatsPerBar < 1 || period <= 2.0 || static_cast<double>(frames) <= 2.0 * std::trunc(period) * beatsPerBar)
        return;
    beatsPerBar_ = static_cast<std::size_t>(beatsPerBar);
    const int lowBands = std::min(bands, 8);
    const int colourBands = std::min(bands, 16);
    const auto window = [&](double from, double to, int count) {
        Window w;
        // Cut to the available frames, so a window can be empty: with phase 0, the one before the
        // first beat covers 0 to 0.
        w.a = static_cast<std::ptrdiff_t>(std::max(std::trunc(from), 0.0));
        w.b = std::min(static_cast<std::ptrdiff_t>(frames), static_cast<std::ptrdiff_t>(std::trunc(to)));
        w.bands = count;
        w.sums.assign(static_cast<std::size_t>(count), 0.0);
        windows_.push_back(std::move(w));
    };
    const auto last = static_cast<double>(frames);
    for (std::size_t i = 0;; ++i) {
        const double t = phase + period * static_cast<double>(i);
        if (!(t < last))
            break;
        // Three windows per beat in this fixed order: low bands in the first half beat, then the
        // two beats before and the two beats after. offset() finds them by index as 3i, 3i + 1 and
        // 3i + 2.
        window(t, t + period / 2.0, lowBands);
        window(t - 2.0 * period, t, colourBands);
        window(t, t + 2.0 * period, colourBands);
    }
    // The windows overlap, and the one before a beat starts earlier than the beat's first window.
    // Sorting indices by start lets addRow() open them with one advancing cursor while windows_
    // keeps its order.
    byStart_.resize(windows_.size());
    std::iota(byStart_.begin(), byStart_.end(), std::size_t{0});
    std::stable_sort(byStart_.begin(), byStart_.end(),
                     [this](std::size_t x, std::size_t y) { return windows_[x].a < windows_[y].a; });
}

// Rows must come in ascending frame order, since a window is opened and closed once. Sums build up
// as rows pass, so the rows need not be kept.
void DownbeatWindows::addRow(std::size_t frame, const float* row)
{
    const auto t = static_cast<std::ptrdiff_t>(frame);
    // Empty windows are passed over here and never become active.
    for (; nextStart_ < byStart_.size() && windows_[byStart_[nextStart_]].a <= t; ++nextStart_)
        if (windows_[byStart_[nextStart_]].b > windows_[byStart_[nextStart_]].a)
            active_.push_back(byStart_[nextStart_]);
    for (const std::size_t index : active_) {
        Window& w = windows_[index];
        if (t >= w.a && t < w.b)
            for (int band = 0; band < w.bands; ++band)
                w.sums[static_cast<std::size_t>(band)] += row[band];
    }
    // The end is exclusive, so a window with b = t + 1 has just taken its last row.
    std::erase_if(active_, [&](std::size_t index) { return windows_[index].b <= t + 1; });
}

std::vector<double> DownbeatWindows::mean(const Window& w) const
{
    std::vector<double> v(static_cast<std::size_t>(w.bands), 0.0);
    // An empty window gives zeros, which distance() counts as no change.
    if (w.b <= w.a)
        return v;
    for (std::size_t band = 0; band < v.size(); ++band)
        v[band] = w.sums[band] / static_cast<double>(w.b - w.a);
    return v;
}

int DownbeatWindows::offset() const
{
    if (windows_.empty())
        return 0;
    const std::size_t n = beatsPerBar_;
    std::vector<double> bass(n, 0.0), change(n, 0.0);
    std::vector<int> count(n, 0);
    for (std::size_t i = 0; 3 * i + 2 < windows_.size(); ++i) {
        // Beats are dealt out to bar positions in turn: with four beats per bar, beats 0, 4 and 8
        // share position 0.
        const std::size_t k = i % n;
        const auto low = mean(windows_[3 * i]);
        bass[k] += std::accumulate(low.begin(), low.end(), 0.0);
        change[k] += distance(mean(windows_[3 * i + 1]), mean(windows_[3 * i + 2]));
        count[k] += 1;
    }
    // A position without a beat would lead to a division by zero in normalized().
    if (std::any_of(count.begin(), count.end(), [](int c) { return c == 0; }))
        return 0;
    const auto nb = normalized(bass, count);
    const auto nc = normalized(change, count);
    std::size_t best = 0;
    // Bass and change weigh the same, each adding at most 1. On a tie the earlier position stays.
    for (std::size_t k = 1; k < n; ++k)
        if (nb[k] + nc[k] > nb[best] + nc[best])
            best = k;
    return static_cast<int>(best);
}

int downbeatOffset(const Spectrogram& s, double odfRate, double bpm, double phase, int beatsPerBar)
{
    DownbeatWindows windows(s.frames, s.bands, odfRate, bpm, phase, beatsPerBar);
    if (windows.wantsRows())
        for (std::size_t t = 0; t < s.frames; ++t)
            windows.addRow(t, s.values.data() + t * bandCount);
    return windows.offset();
}

BarLevels::BarLevels(std::int64_t count, double sampleRate, double phase, double beatFrames) : phase_(phase)
{
    // A bar is four beats here, whatever bar length was used elsewhere. Unusable input makes
    // downbeat() return the phase unchanged.
    if (4.0 * beatFrames <= 2.0 || !(sampleRate > 0) || count <= 0) {
        trivial_ = true;
        return;
    }
    const double barFrames = 4.0 * beatFrames;
    // A negative phase would put the first bar before the audio, so the bars start at 0 instead.
    t0_ = std::max(phase, 0.0);
    for (std::size_t j = 0;; ++j) {
        const double t = t0_ + barFrames * static_cast<double>(j);
        // Turns a frame position into a sample index: t = 100 gives 26112. Bar starts are computed
        // from j, not by repeated adding, so rounding errors do not pile up.
        const auto start = static_cast<std::int64_t>(std::trunc(256.0 * t + 512.0));
        const auto end = static_cast<std::int64_t>(std::trunc(256.0 * (t + barFrames) + 512.0));
        // A bar cut short by the end of the audio is left out: its level would speak for a
        // fragment (often a single hit) and could set the reference for every whole bar.
        if (start >= end || end > count)
            break;
        bars_.push_back({start, end, t, 0.0, 0});
    }
}

// Blocks must follow one another without gaps. Bars may span several blocks, and their sums carry
// over between calls.
void BarLevels::add(std::int64_t first, const float* x, std::size_t n)
{
    const std::int64_t stop = first + static_cast<std::int64_t>(n);
    for (std::size_t j = open_; j < bars_.size() && bars_[j].start < stop; ++j) {
        Bar& bar = bars_[j];
        // Takes every eighth sample counted from the bar's start, not the block's, so the block
        // size does not affect the level. A bar from 100 met by a block from 130 goes on at 100 +
        // 37 / 8 * 8 = 132.
        std::int64_t i = bar.start >= first ? bar.start : bar.start + (first - bar.start + 7) / 8 * 8;
        for (; i < std::min(bar.end, stop); i += 8) {
            const double v = x[i - first];
            bar.sum += v * v;
            ++bar.n;
        }
    }
    // Bars that end within this block are complete, so the next call starts its search after them.
    while (open_ < bars_.size() && bars_[open_].end <= stop)
        ++open_;
}

double BarLevels::downbeat(double notBefore) const
{
    if (trivial_)
        return phase_;
    std::vector<double> levels;
    for (const Bar& bar : bars_)
        levels.push_back(std::sqrt(bar.sum / static_cast<double>(bar.n)));
    const std::size_t n = levels.size();
    // Too few bars to tell a typical loud level from an intro.
    if (n < 4)
        return phase_;
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    // The level about nine tenths up the sorted list, so a few extreme bars do not set the scale:
    // index 18 of 20. With four bars it is the loudest.
    const double reference = sorted[std::min(9 * n / 10, n - 1)];
    if (!(reference > 0))
        return phase_;
    const double threshold = 0.6 * reference;
    for (std::size_t i = 0; i < n; ++i) {
        if (bars_[i].position < notBefore || levels[i] < threshold)
            continue;
        // The bar and up to three after it must hold the level on average. With a threshold of
        // 0.6, a lone hit of 0.7 followed by three bars of 0.1 averages 0.25 and is passed over.
        const std::size_t to = std::min(i + 4, n);
        const double mean = std::accumulate(levels.begin() + static_cast<std::ptrdiff_t>(i),
                                            levels.begin() + static_cast<std::ptrdiff_t>(to), 0.0)
                            / static_cast<double>(to - i);
        if (mean >= threshold)
            return bars_[i].position;
    }
    // No bar qualified, so the first bar's start is used, which differs from the phase when that
    // is negative.
    return t0_;
}

// The phase, notBefore and the result are in frames, while the samples are indexed at their own
// rate.
double firstStrongDownbeat(const std::vector<float>& samples, double sampleRate, double phase, double beatFrames,
                           double notBefore)
{
    BarLevels bars(static_cast<std::int64_t>(samples.size()), sampleRate, phase, beatFrames);
    bars.add(0, samples.data(), samples.size());
    return bars.downbeat(notBefore);
}

KickSearch::KickSearch(std::int64_t count, double r, double anchor, double beatSeconds)
    : r_(r), anchor_(anchor), count_(static_cast<std::ptrdiff_t>(count))
{
    // Seconds searched on either side of a beat: 0.075 at 120 bpm, and capped at 0.09 once a beat
    // lasts 0.6 s or more.
    radius_ = std::min(0.15 * beatSeconds, 0.09);
    const auto W = static_cast<std::ptrdiff_t>(std::trunc(r * radius_));
    const auto minimumSpan = static_cast<std::ptrdiff_t>(std::trunc(r / 50.0));
    if (beatSeconds <= 0 || W < 1 || count_ <= minimumSpan)
        return;
    // At 44100 Hz h_ is 220 samples, half the width of a level window, and g_ is 176, the distance
    // between the two windows compared.
    h_ = std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::trunc(r / 200.0)), 1);
    g_ = std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::trunc(r * 0.004)), 1);
    // Builds the search range around a time, cut so that i + g_ stays inside the audio. A range of
    // about 20 ms or less is dropped.
    const auto plan = [&](double t, bool own) -> std::optional<Range> {
        Range range;
        range.c = static_cast<std::ptrdiff_t>(std::trunc(r * t));
        range.from = std::max<std::ptrdiff_t>(range.c - W, 0);
        range.to = std::min(range.c + W, count_ - g_);
        range.own = own;
        if (range.to - range.from <= minimumSpan)
            return std::nullopt;
        return range;
    };
    const auto own = plan(anchor, true);
    if (!own)
        return;
    trivial_ = false;
    // The anchor's range must stay first, since snapped() reads it from the front. The loop below
    // can add the same beat again as one of the voters.
    ranges_.push_back(*own);
    const double duration = static_cast<double>(count_) / r;
    // Steps back to the earliest beat at or after 0: an anchor of 1.3 s with beats of 0.5 s gives
    // -2, which is 0.3 s.
    const auto first = -static_cast<std::ptrdiff_t>(std::trunc(anchor / beatSeconds));
    const auto last = std::max(first, static_cast<std::ptrdiff_t>(std::trunc(duration / beatSeconds)));
    for (std::ptrdiff_t k = first; k <= last; ++k) {
        const double t = anchor + static_cast<double>(k) * beatSeconds;
        if (t >= 0 && r * t < static_cast<double>(count_))
            if (const auto range = plan(t, false))
                ranges_.push_back(*range);
    }
    byFrom_.resize(ranges_.size());
    std::iota(byFrom_.begin(), byFrom_.end(), std::size_t{0});
    std::stable_sort(byFrom_.begin(), byFrom_.end(),
                     [this](std::size_t x, std::size_t y) { return ranges_[x].from < ranges_[y].from; });
    // Joins overlapping or touching ranges, so a position shared by several is evaluated once and
    // positions only ascend.
    for (const std::size_t index : byFrom_) {
        const Range& range = ranges_[index];
        if (!spans_.empty() && range.from <= spans_.back().second)
            spans_.back().second = std::max(spans_.back().second, range.to);
        else
            spans_.emplace_back(range.from, range.to);
    }
    next_ = spans_.front().first;
    // Evaluating i needs the running sums from i - h_ to i + g_ + h_, which is g_ + 2 * h_ + 1
    // values. Older sums are overwritten, so memory does not grow with the length of the audio.
    ring_.assign(static_cast<std::size_t>(g_ + 2 * h_ + 2), 0.0);
}

void KickSearch::evaluate(std::ptrdiff_t i)
{
    const auto meanLevel = [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        a = std::max<std::ptrdiff_t>(a, 0);
        b = std::min(b, count_);
        if (b <= a)
            return 0.0;
        return (prefixAt(b) - prefixAt(a)) / static_cast<double>(b - a);
    };
    // The rise in mean absolute level from around i to around i + g_; it is largest where a sharp
    // attack begins.
    const double s = meanLevel(i + g_ - h_, i + g_ + h_) - meanLevel(i - h_, i + h_);
    while (firstRange_ < byFrom_.size() && ranges_[byFrom_[firstRange_]].to <= i)
        ++firstRange_;
    for (std::size_t j = firstRange_; j < byFrom_.size() && ranges_[byFrom_[j]].from <= i; ++j) {
        Range& range = ranges_[byFrom_[j]];
        // The strict comparison keeps the earliest of equally steep positions.
        if (i < range.to && s > range.bestSlope) {
            range.bestSlope = s;
            range.best = i;
        }
    }
}

void KickSearch::add(const float* x, std::size_t n)
{
    if (trivial_)
        return;
    for (std::size_t k = 0; k < n && seen_ < count_; ++k) {
        prefix_ = prefix_ + std::fabs(x[k]);
        ++seen_;
        ring_[static_cast<std::size_t>(seen_) % ring_.size()] = prefix_;
        // A position is evaluated as soon as its last needed sample is in, before the ring
        // overwrites its first. Near the end of the audio, where that sample does not exist,
        // count_ stands in for it.
        while (span_ < spans_.size() && std::min(next_ + g_ + h_, count_) <= seen_) {
            evaluate(next_);
            // Past the end of a span the search jumps to the next one, leaving out the audio in
            // between.
            if (++next_ >= spans_[span_].second && ++span_ < spans_.size())
                next_ = spans_[span_].first;
        }
    }
}

double KickSearch::snapped() const
{
    if (trivial_ || !ranges_.front().best)
        return anchor_;
    struct Found {
        double offset;
        double slope;
    };
    const auto found = [&](const Range& range) {
        return Found{static_cast<double>(*range.best - range.c) / r_, range.bestSlope};
    };
    const double o0 = found(ranges_.front()).offset;
    std::vector<Found> list;
    for (std::size_t j = 1; j < ranges_.size(); ++j)
        if (ranges_[j].best)
            list.push_back(found(ranges_[j]));
    std::stable_sort(list.begin(), list.end(), [](const Found& a, const Found& b) { return a.slope > b.slope; });
    // Keeps the steeper half, but at least four where there are that many: 20 beats leave 10, and
    // 6 leave 4. With fewer than four, the anchor's own attack decides alone.
    list.resize(std::min(list.size(), std::max<std::size_t>(list.size(), 8) / 2));
    if (list.size() < 4)
        return anchor_ + o0;
    std::vector<double> offsets;
    for (const auto& f : list)
        offsets.push_back(f.offset);
    std::sort(offsets.begin(), offsets.end());
    const std::size_t m = offsets.size();
    const double median = m % 2 ? offsets[m / 2] : 0.5 * (offsets[m / 2 - 1] + offsets[m / 2]);
    // The anchor's own attack wins if it agrees with the other beats. With a radius of 0.075, an
    // own offset of 0.05 against a median of 0.01 is 0.04 away, more than 0.0375, so the median is
    // used.
    return std::abs(o0 - median) <= radius_ / 2.0 ? anchor_ + o0 : anchor_ + median;
}

double snapToKickAttack(const std::vector<float>& samples, double r, double anchor, double beatSeconds)
{
    KickSearch search(static_cast<std::int64_t>(samples.size()), r, anchor, beatSeconds);
    if (search.wantsSamples())
        search.add(samples.data(), samples.size());
    return search.snapped();
}

GridFit gridFit(const std::vector<float>& odf, double odfRate, double bpm, double phase)
{
    const double period = odfRate * 60.0 / bpm;
    const std::size_t count = odf.size();
    // One section per 8 s, at most six. Fewer than three, meaning less than 24 s, gives the
    // default result.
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
        // Starts with the first beat at or after the section's start, so a beat is counted in one
        // section.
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
                // The distance from the expected beat to the strongest nearby frame, in beats and
                // weighted by its strength. With a period of 50, a peak at 105 for a beat at 100
                // counts as 0.1.
                numerator += (static_cast<double>(m) - t) * v / period;
                denominator += v;
            }
        }
        // A section without any onset strength has no deviation and is left out.
        if (denominator > 0)
            deviations.push_back(numerator / denominator);
    }
    if (deviations.size() < 3)
        return {};
    double u = deviations[0], lo = u, hi = u;
    for (std::size_t i = 1; i < deviations.size(); ++i) {
        double step = deviations[i] - deviations[i - 1];
        // A deviation is known only up to whole beats, so the shorter way round is taken: from 0.3
        // to -0.3 is a step of -0.6, which becomes 0.4 and continues the drift to 0.7.
        step -= std::round(step);
        u += step;
        lo = std::min(lo, u);
        hi = std::max(hi, u);
    }
    // The full spread of the unwrapped deviations, in beats; a steady offset gives 0.
    return {hi - lo};
}

} // namespace brevant::TempoAnalyzer::detail
