/*
 * Resamples the peaks and band triples of several files onto one cue timeline with a fixed number
 * of buckets. Both entry points drop sources without data or duration, then build a Placement for
 * each one left, which turns seconds into a range of cue buckets and, for each bucket, a span of
 * the file's peaks. The loudest peak of that span stands for the source in the bucket. Peaks add
 * up as squares and are rooted at the end, while band triples are summed with the squared peak as
 * weight. No state outlives a call.
 */
#include "Audio/Analysis/WaveformOverview.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brevant::WaveformOverview {

namespace {

// Where one source lies on the timeline: its buckets and, per bucket, its span of peaks.
class Placement {
public:
    // Works out the audible stretch a ..< b in file seconds and maps it to peaks and to cue
    // buckets. With 800 peaks over 8 s, 1 s trimmed at each end, offset 2 s and 1600 buckets over
    // a 16 s cue, peaks 100 ..< 700 land in buckets 300 ..< 901.
    Placement(std::size_t peakCount, double fileDuration, double offset, double trimStart, double trimEnd,
              double cueDuration, int buckets)
        : p_(static_cast<double>(peakCount)), d_(fileDuration), o_(offset), c_(cueDuration), b_(buckets)
    {
        const double a = trimStart >= 0 ? trimStart : 0;
        const double b = trimEnd >= 0 ? fileDuration - trimEnd : fileDuration;
        // Written as a negation so that NaN times are rejected along with trims that leave
        // nothing. The source then stays inaudible and its ranges stay 0.
        if (!(a < b))
            return;
        const auto count = static_cast<std::int64_t>(peakCount);
        first_ = std::clamp<std::int64_t>(static_cast<std::int64_t>(a / d_ * p_), 0, count - 1);
        last_ = std::max(first_ + 1, std::min(count, static_cast<std::int64_t>(b / d_ * p_)));
        from_ = std::max<std::int64_t>(static_cast<std::int64_t>((o_ + a) / c_ * b_), 0);
        // The extra 1 takes in a bucket the file only partly fills. The clamps here and above cut
        // off what lies outside the cue, and a file wholly after it gets an empty range.
        to_ = std::min<std::int64_t>(static_cast<std::int64_t>((o_ + b) / c_ * b_) + 1, b_);
        audible_ = true;
    }
    bool audible() const { return audible_; }
    std::int64_t from() const { return from_; }
    std::int64_t to() const { return to_; }
    // Peak span lo ..< hi of bucket k, never empty.
    std::pair<std::int64_t, std::int64_t> span(std::int64_t k) const
    {
        const auto index = [&](std::int64_t bucket) {
            return static_cast<std::int64_t>((c_ * (static_cast<double>(bucket) / b_) - o_) / d_ * p_);
        };
        // Rounding can point outside the trimmed peaks, so lo stays within first_ ... last_ - 1
        // and hi is at least lo + 1. In the example above, bucket 900 computes peak 700 and is
        // pulled back to 699 ..< 700.
        const std::int64_t lo = std::max(std::min(last_ - 1, index(k)), first_);
        const std::int64_t hi = std::max(lo + 1, std::min(last_, index(k + 1)));
        return {lo, hi};
    }

private:
    double p_, d_, o_, c_;
    int b_;
    std::int64_t first_ = 0, last_ = 0, from_ = 0, to_ = 0;
    bool audible_ = false;
};

} // namespace

Peaks combine(const std::vector<Source>& sources, double cueDuration, int buckets)
{
    if (buckets < 1 || !(cueDuration > 0))
        return {};
    std::vector<const Source*> kept;
    for (const Source& s : sources)
        if (!s.peaks.empty() && s.fileDuration > 0)
            kept.push_back(&s);
    const std::size_t n = kept.size();
    if (n == 1 && kept[0]->offsetSeconds == 0 && kept[0]->trimStartSeconds == 0 && kept[0]->trimEndSeconds == 0
        && kept[0]->peaks.size() == static_cast<std::size_t>(buckets)) {
        Peaks out = kept[0]->peaks;
        for (float& v : out)
            v = std::min(v, 1.0f);
        return out;
    }
    Peaks out(static_cast<std::size_t>(buckets), 0.0f);
    for (const Source* s : kept) {
        const Placement place(s->peaks.size(), s->fileDuration, s->offsetSeconds, s->trimStartSeconds,
                              s->trimEndSeconds, cueDuration, buckets);
        if (!place.audible())
            continue;
        for (std::int64_t k = place.from(); k < place.to(); ++k) {
            const auto [lo, hi] = place.span(k);
            const float m = *std::max_element(s->peaks.begin() + lo, s->peaks.begin() + hi);
            float& bucket = out[static_cast<std::size_t>(k)];
            // A lone source skips the square and root. Otherwise the bucket holds a sum of squares
            // until the last loop: peaks 0.3 and 0.4 give 0.25, then 0.5.
            bucket = n == 1 ? std::min(m, 1.0f) : bucket + m * m;
        }
    }
    if (n != 1)
        for (float& v : out)
            v = std::min(std::sqrt(v), 1.0f);
    return out;
}

Bands combineBands(const std::vector<BandSource>& sources, double cueDuration, int buckets)
{
    if (buckets < 1 || !(cueDuration > 0))
        return {};
    Bands out(static_cast<std::size_t>(buckets));
    for (const BandSource& s : sources) {
        if (s.peaks.empty() || s.bands.empty() || !(s.fileDuration > 0))
            continue;
        const Placement place(s.peaks.size(), s.fileDuration, s.offsetSeconds, s.trimStartSeconds, s.trimEndSeconds,
                              cueDuration, buckets);
        if (!place.audible())
            continue;
        for (std::int64_t k = place.from(); k < place.to(); ++k) {
            const auto [lo, hi] = place.span(k);
            float m = 0;
            std::int64_t at = lo;
            // The strict comparison keeps the first of equal peaks. A silent span leaves m at 0,
            // so its triple adds nothing.
            for (std::int64_t i = lo; i < hi; ++i)
                if (s.peaks[static_cast<std::size_t>(i)] > m) {
                    m = s.peaks[static_cast<std::size_t>(i)];
                    at = i;
                }
            // Peaks and bands share an index, and a band array shorter than the peaks answers with
            // its last triple.
            const BandTriple& t = s.bands[std::min(static_cast<std::size_t>(at), s.bands.size() - 1)];
            const float w = m * m;
            BandTriple& bucket = out[static_cast<std::size_t>(k)];
            bucket.low += t.low * w;
            bucket.mid += t.mid * w;
            bucket.high += t.high * w;
        }
    }
    return out;
}

} // namespace brevant::WaveformOverview
