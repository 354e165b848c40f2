/*
 * Estimates a constant tempo and the time of a bar start by reading a span up to three times. The
 * first pass turns band levels into an onset envelope. Windows of that envelope vote by
 * autocorrelation, a Fourier curve scores the same tempo table, and together they choose a coarse
 * tempo, which is then refined and given a phase. The second pass finds the bar start for that
 * tempo and phase, and the third moves it onto a kick, so the passes cannot be reordered. Score
 * vectors share one index, the position in candidateBPMs().
 */
#include "Audio/Analysis/TempoAnalyzer.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <thread>

#include "Platform/Media/Fft.h"
#include "Platform/Media/Vector.h"

namespace brevant::TempoAnalyzer {

namespace detail {

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

// Adds in double, so small values are not lost against a large running total in long envelopes.
double sumOf(const std::vector<float>& x)
{
    double s = 0;
    for (const float v : x)
        s += v;
    return s;
}

// Strength of the pulse at tempo T: |transform at its period| / sum.
double pulse(const std::vector<float>& odf, double sum, double odfRate, double tempo)
{
    // The period is in envelope frames: at 187.5 frames per second, 120 BPM is 93.75 frames.
    // Dividing by the sum makes the result independent of loudness; callers ensure the sum is
    // positive.
    return std::abs(dftBin(odf.data(), odf.size(), odfRate * 60.0 / tempo)) / sum;
}

Refined halfBpmRule(double tempo, double coherence, const std::vector<float>& odf, double sum, double odfRate)
{
    // Snaps to the nearest half BPM if it is at most 0.06 away and keeps 90 % of the pulse
    // strength. 127.96 can become 128.0, while 127.9 is too far off and stays.
    const double half = std::round(2.0 * tempo) / 2.0;
    if (half >= 40.0 && std::abs(tempo - half) <= 0.06) {
        const double v = pulse(odf, sum, odfRate, half);
        if (v >= 0.9 * coherence)
            return {half, v};
    }
    return {tempo, coherence};
}

} // namespace

const std::vector<double>& candidateBPMs()
{
    // A geometric grid, each tempo 0.5 % above the last, giving 404 entries from 40 to just under
    // 300. The order and length must stay fixed during a run, since scores are matched to tempi by
    // index alone.
    static const std::vector<double> table = [] {
        std::vector<double> values;
        for (int k = 0;; ++k) {
            const double t = 40.0 * std::pow(1.005, k);
            if (t > 300.0)
                break;
            values.push_back(t);
        }
        return values;
    }();
    return table;
}

std::vector<int> bandEdges(double sampleRate)
{
    const double binWidth = sampleRate / 1024.0;
    const double top = std::min(sampleRate / 2.0, 16000.0);
    std::vector<int> edges(bandCount + 1);
    for (int j = 0; j <= bandCount; ++j) {
        // Edges are spaced evenly in pitch rather than in hertz, from 40 Hz to the lower of 16 kHz
        // and half the sample rate.
        const double f = 40.0 * std::pow(top / 40.0, static_cast<double>(j) / bandCount);
        // The lower limit of 1 leaves out bin 0, the constant part. At 48000 Hz a bin is 46.875 Hz
        // wide, so 40 Hz would otherwise truncate to 0.
        edges[static_cast<std::size_t>(j)] = static_cast<int>(std::clamp(std::trunc(f / binWidth), 1.0, 511.0));
    }
    // Low bands are narrower than a bin and would be empty. Each edge is pushed past the one
    // before it: 1, 1, 1, 2 becomes 1, 2, 3, 4.
    for (std::size_t j = 0; j < bandCount; ++j)
        if (edges[j + 1] <= edges[j])
            edges[j + 1] = edges[j] + 1;
    // Pushing may run out of bins; the empty result makes frameSetup, and so the analysis, return
    // none.
    if (edges[bandCount] > 511)
        return {};
    return edges;
}

namespace {

// The 40 log-compressed band levels of `frames` analysis frames, frame f starting at x + f·hop,
// into rows of bandCount values; spread over the cores.
void bandRows(const RealFft& fft, const std::vector<float>& window, const std::vector<int>& edges, const float* x,
              std::size_t frames, float* rows)
{
    // Each worker has its own transform buffers and writes only its own rows, so no locking is
    // needed.
    const auto work = [&](std::size_t from, std::size_t to) {
        RealFft::Work buffers(fft);
        std::vector<float> power(frameLength / 2);
        for (std::size_t t = from; t < to; ++t) {
            vec::multiply(x + t * hop, window.data(), buffers.input(), frameLength);
            fft.forwardPower(buffers, power.data());
            float* out = rows + t * bandCount;
            for (int b = 0; b < bandCount; ++b) {
                float sum = 0;
                // The upper edge is exclusive, so neighbouring bands share no bin.
                for (int k = edges[static_cast<std::size_t>(b)]; k < edges[static_cast<std::size_t>(b) + 1]; ++k)
                    sum += power[static_cast<std::size_t>(k)];
                // Adding 1 before the logarithm maps silence to 0 instead of minus infinity, while
                // the factor 1000 lets quiet bands still register.
                out[b] = std::log(1.0f + 1000.0f * std::sqrt(sum));
            }
        }
    };
    // A further thread is used only for each full 64 frames, and at least one worker remains even
    // when the core count is reported as 0. With 200 frames and three workers the shares are 0–66,
    // 66–133 and 133–200, ends exclusive.
    const std::size_t workers =
        std::max<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), frames / 64), 1);
    std::vector<std::jthread> threads;
    for (std::size_t w = 1; w < workers; ++w)
        threads.emplace_back(work, w * frames / workers, (w + 1) * frames / workers);
    // The calling thread does the first share itself. The jthreads join when the vector is
    // destroyed on return, so all rows are complete and the captured references stay valid until
    // then.
    work(0, frames / workers);
}

struct FrameSetup {
    std::vector<int> edges;
    std::shared_ptr<const RealFft> fft;
    std::vector<float> window;
};

// Gathers what depends on the sample rate or is costly to build, so one setup can serve several
// passes. None if the bands do not fit or the transform cannot be created.
std::optional<FrameSetup> frameSetup(double sampleRate)
{
    FrameSetup setup;
    setup.edges = bandEdges(sampleRate);
    if (setup.edges.empty())
        return std::nullopt;
    setup.fft = RealFft::create(10);
    if (!setup.fft)
        return std::nullopt;
    setup.window.resize(frameLength);
    vec::hannWindow(setup.window.data(), frameLength, true);
    return setup;
}

} // namespace

std::optional<Spectrogram> spectrogram(const std::vector<float>& samples, double sampleRate)
{
    if (samples.size() < 1536 || !(sampleRate > 0))
        return std::nullopt;
    const auto setup = frameSetup(sampleRate);
    if (!setup)
        return std::nullopt;
    Spectrogram result;
    // Counts whole frames only; samples after the last full frame are ignored.
    result.frames = (samples.size() - frameLength) / hop + 1;
    result.values.assign(result.frames * bandCount, 0.0f);
    bandRows(*setup->fft, setup->window, setup->edges, samples.data(), result.frames, result.values.data());
    return result;
}

std::vector<float> onsetEnvelope(const Spectrogram& spectrogram, double sampleRate,
                                 std::optional<std::pair<int, int>> bandRange)
{
    const std::size_t frames = spectrogram.frames;
    if (frames < 3)
        return {};
    // The band range is half-open and is clipped to the bands that exist; an empty range gives an
    // all-zero flux.
    const int lo = bandRange ? std::max(bandRange->first, 0) : 0;
    const int hi = bandRange ? std::min(bandRange->second, spectrogram.bands) : spectrogram.bands;
    std::vector<float> flux(frames, 0.0f);
    for (std::size_t t = 1; t < frames; ++t) {
        float s = 0;
        // Only rises count, so a decaying note adds nothing. Frame 0 has no predecessor and stays
        // 0.
        for (int b = lo; b < hi; ++b)
            s += std::max(spectrogram.at(t, b) - spectrogram.at(t - 1, b), 0.0f);
        flux[t] = s;
    }
    return envelopeFromFlux(flux, sampleRate);
}

std::vector<float> envelopeFromFlux(const std::vector<float>& flux, double sampleRate)
{
    const std::size_t frames = flux.size();
    if (frames < 3)
        return {};
    // Half-width of the averaging window, 0.3 s in frames: at 48000 Hz, 56 frames to each side, so
    // 113 in all.
    const auto h = static_cast<std::size_t>(std::max(std::trunc(0.3 * sampleRate / 256.0), 1.0));
    // Prefix sums in 64-bit keep the local mean exact over long files.
    std::vector<double> prefix(frames + 1, 0.0);
    for (std::size_t t = 0; t < frames; ++t)
        prefix[t + 1] = prefix[t] + flux[t];
    std::vector<float> out(frames);
    for (std::size_t t = 0; t < frames; ++t) {
        const std::size_t a = t >= h ? t - h : 0;
        const std::size_t b = std::min(t + h, frames - 1);
        // Near the ends the window shrinks, and the divisor is the number of frames actually
        // covered. Subtracting the mean removes steady activity and leaves what stands out from
        // its surroundings.
        const auto localMean = static_cast<float>((prefix[b + 1] - prefix[a]) / static_cast<double>(b - a + 1));
        out[t] = std::max(flux[t] - localMean, 0.0f);
    }
    return out;
}

std::optional<double> combScore(const std::vector<double>& a, double lag)
{
    if (a.empty())
        return std::nullopt;
    const auto last = static_cast<double>(a.size() - 1);
    const auto read = [&](double x) {
        // Handling the last point here keeps a[k + 1] below within the array.
        if (x >= last)
            return a.back();
        const auto k = static_cast<std::size_t>(x);
        return a[k] + (x - static_cast<double>(k)) * (a[k + 1] - a[k]);
    };
    const auto inRange = [&](double x) { return x >= 0 && x <= last; };
    if (!inRange(lag))
        return std::nullopt;
    double on = 0;
    int onCount = 0;
    // Averages the autocorrelation at the lag and its doublings. The multiples ascend, so the
    // first one out of range ends the loop, and the check above guarantees that at least one was
    // read.
    for (const double m : {1.0, 2.0, 4.0, 8.0}) {
        if (!inRange(m * lag))
            break;
        on += read(m * lag);
        ++onCount;
    }
    on /= onCount;
    double off = 0, offWeight = 0;
    // Points between the beats count against a lag. If `a` has peaks of 1 at every multiple of 10
    // and 0 elsewhere, lag 10 scores 1, but lag 20 hits peaks at 10, 30 and 50 as well and drops
    // to 1 − 0.5 = 0.5. This separates a tempo from its half.
    const std::pair<double, double> offBeats[] = {{0.5, 1.0}, {1.5, 0.5}, {2.5, 1.0 / 3.0}};
    for (const auto& [m, w] : offBeats) {
        if (!inRange(m * lag))
            break;
        off += w * read(m * lag);
        offWeight += w;
    }
    if (offWeight == 0)
        return on;
    return on - 0.5 * (off / offWeight);
}

std::optional<WindowVote> voteForWindow(const float* odf, std::size_t n, double odfRate)
{
    if (n < 17)
        return std::nullopt;
    // The mean is removed before correlating, or a constant level would make all lags look alike.
    // A silent window has no mean above 0 and casts no vote.
    double m = 0;
    for (std::size_t i = 0; i < n; ++i)
        m += odf[i];
    m /= static_cast<double>(n);
    if (!(m > 0))
        return std::nullopt;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = odf[i] - m;
    // Lags reach 3 s or half the window, whichever is shorter, so that each lag still averages at
    // least half the window's products.
    const std::size_t maxLag = std::min(n / 2, static_cast<std::size_t>(std::trunc(3.0 * odfRate)));
    if (maxLag < 5)
        return std::nullopt;
    std::vector<double> a(maxLag + 1);
    for (std::size_t k = 0; k <= maxLag; ++k) {
        double s = 0;
        for (std::size_t i = 0; i + k < n; ++i)
            s += x[i] * x[i + k];
        // Dividing by the number of products keeps long lags, which have fewer of them, comparable
        // with short ones.
        a[k] = s / static_cast<double>(n - k);
    }
    // Lag 0 is the variance; it is 0 for a flat envelope, which holds no rhythm.
    if (!(a[0] > 0))
        return std::nullopt;

    const auto& bpms = candidateBPMs();
    WindowVote vote;
    vote.scores.assign(bpms.size(), 0.0);
    double maximum = 0, total = 0;
    int counted = 0;
    for (std::size_t i = 0; i < bpms.size(); ++i) {
        const double lag = odfRate * 60.0 / bpms[i];
        // Tempi too slow for this window keep a score of 0 and are left out of the average used
        // for the confidence.
        if (lag > static_cast<double>(maxLag))
            continue;
        if (const auto s = combScore(a, lag)) {
            const double score = std::max(*s, 0.0);
            vote.scores[i] = score;
            maximum = std::max(maximum, score);
            total += score;
            ++counted;
        }
    }
    if (!(maximum > 0) || counted == 0 || !(total / counted > 0))
        return std::nullopt;
    // Confidence measures how far the best score rises above the average: a ratio of 2.5 gives
    // 0.5, and 4 or more gives 1. A best score equal to the average means no preference, so there
    // is no vote.
    const double c = (maximum / (total / counted) - 1.0) / 3.0;
    if (c <= 0)
        return std::nullopt;
    vote.confidence = std::min(c, 1.0);
    // The product is the plain sum of the window's onset strengths.
    vote.energy = static_cast<double>(n) * m;
    return vote;
}

std::vector<WindowVote> windowVotes(const std::vector<float>& odf, double odfRate)
{
    std::vector<WindowVote> votes;
    const std::size_t count = odf.size();
    const std::size_t length = std::min(count, static_cast<std::size_t>(std::trunc(12.0 * odfRate)));
    // When no more than a second of envelope is available, the whole of it forms a single window.
    if (length <= static_cast<std::size_t>(std::trunc(odfRate))) {
        if (auto vote = voteForWindow(odf.data(), count, odfRate))
            votes.push_back(std::move(*vote));
        return votes;
    }
    const std::size_t step = std::max<std::size_t>(length / 2, 1);
    // Windows of 12 s overlap by half. At 187.5 frames per second they are 2250 long with a step
    // of 1125, so 5000 frames give starts 0, 1125 and 2250; the remaining 500 frames cast no vote.
    for (std::size_t start = 0; start + length <= count; start += step)
        if (auto vote = voteForWindow(odf.data() + start, length, odfRate))
            votes.push_back(std::move(*vote));
    return votes;
}

std::optional<std::vector<double>> aggregate(const std::vector<WindowVote>& votes)
{
    if (votes.empty())
        return std::nullopt;
    std::vector<double> energies;
    double topConfidence = 0;
    for (const auto& v : votes) {
        energies.push_back(v.energy);
        topConfidence = std::max(topConfidence, v.confidence);
    }
    std::sort(energies.begin(), energies.end());
    // With an even number of votes this is the upper of the two middle values.
    const double median = energies[energies.size() / 2];
    std::vector<const WindowVote*> kept;
    // Drops windows that are weak in onsets or unsure compared with the others, such as breaks and
    // fades. The pointers refer into `votes`, which does not change here.
    for (const auto& v : votes)
        if (v.energy >= 0.25 * median && v.confidence >= 0.35 * topConfidence)
            kept.push_back(&v);
    // The two conditions can exclude every window between them, for example when the only
    // confident one has little energy; then all of them count.
    if (kept.empty())
        for (const auto& v : votes)
            kept.push_back(&v);
    std::vector<double> sums(candidateBPMs().size(), 0.0);
    for (const WindowVote* v : kept) {
        // Each window is scaled to its own maximum, so its influence comes from its confidence and
        // not from how loud it is.
        const double top = *std::max_element(v->scores.begin(), v->scores.end());
        if (!(top > 0))
            continue;
        for (std::size_t i = 0; i < sums.size() && i < v->scores.size(); ++i)
            sums[i] += v->confidence * v->scores[i] / top;
    }
    const double peak = *std::max_element(sums.begin(), sums.end());
    if (!(peak > 0))
        return std::nullopt;
    // The result peaks at exactly 1, the same scale as spectralCurve.
    for (double& s : sums)
        s /= peak;
    return sums;
}

std::complex<double> dftBin(const float* x, std::size_t count, double period)
{
    // The period is in samples of `x` and need not be whole. A period that is not positive, or
    // empty input, gives 0.
    if (!(period > 0) || count == 0)
        return {};
    const double omega = twoPi / period;
    // The rotation e^(−iωn) advances by one complex multiply per sample and is re-seeded
    // exactly now and then, so long envelopes cost no trigonometry per sample.
    const std::complex<double> step(std::cos(omega), -std::sin(omega));
    double re = 0, im = 0, sum = 0;
    std::complex<double> rotation(1.0, 0.0);
    for (std::size_t n = 0; n < count; ++n) {
        // Rounding errors of the repeated multiplication are discarded every 1024 samples by
        // computing the angle afresh.
        if ((n & 1023) == 0) {
            const double angle = omega * static_cast<double>(n);
            rotation = {std::cos(angle), -std::sin(angle)};
        }
        const double v = x[n];
        re += v * rotation.real();
        im += v * rotation.imag();
        sum += v;
        rotation *= step;
    }
    const double mean = sum / static_cast<double>(count);
    const auto M = static_cast<double>(count);
    const double s = std::sin(omega);
    const double c = 1.0 - std::cos(omega);
    // The mean is removed after the loop by subtracting the mean times the transform of a run of
    // ones. That transform is a geometric series with a closed form, and q is the squared
    // magnitude of its denominator, 1 − e^(−iω).
    const double q = s * s + c * c;
    std::complex<double> g;
    // When ω is close to a whole turn the closed form would divide by almost 0; all terms are then
    // 1 and the series is simply the count.
    if (q <= 1e-12) {
        g = {M, 0.0};
    } else {
        const double sm = std::sin(omega * M);
        const double cm = 1.0 - std::cos(omega * M);
        g = {(s * sm + c * cm) / q, (c * sm - s * cm) / q};
    }
    return std::complex<double>(re, im) - mean * g;
}

std::vector<double> spectralCurve(const std::vector<float>& odf, double odfRate)
{
    const auto& bpms = candidateBPMs();
    std::vector<double> curve(bpms.size(), 0.0);
    // Neighbouring frames are summed to shorten the input for the many transforms below. At 187.5
    // frames per second d is 4, leaving 46.875 values per second, so 120 BPM has a period of
    // 23.4375 values.
    const auto d = static_cast<std::size_t>(std::max(std::trunc(odfRate / 40.0), 1.0));
    std::vector<float> e;
    for (std::size_t i = 0; i < odf.size(); i += d) {
        float s = 0;
        // The last group may be shorter than d.
        for (std::size_t j = i; j < std::min(i + d, odf.size()); ++j)
            s += odf[j];
        e.push_back(s);
    }
    const double total = sumOf(e);
    // An envelope without onsets returns the all-zero curve, from which chooseTempo picks nothing.
    if (!(total > 0))
        return curve;
    const double rate = odfRate / static_cast<double>(d);
    double peak = 0;
    for (std::size_t i = 0; i < bpms.size(); ++i) {
        const double p = rate * 60.0 / bpms[i];
        curve[i] = p > 0 ? std::abs(dftBin(e.data(), e.size(), p)) / total : 0.0;
        peak = std::max(peak, curve[i]);
    }
    if (peak > 0)
        for (double& v : curve)
            v /= peak;
    return curve;
}

std::optional<double> chooseTempo(const std::vector<double>& similarity, const std::vector<double>& accent)
{
    const auto& bpms = candidateBPMs();
    const std::size_t n = std::min({bpms.size(), similarity.size(), accent.size()});
    if (n == 0)
        return std::nullopt;
    std::vector<double> score(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The prior is a bell curve over octaves around 120 BPM. At 60 and 240 BPM, one octave
        // away, it is about 0.54.
        const double octave = std::log2(bpms[i] / 120.0) / 0.9;
        const double prior = std::exp(-0.5 * octave * octave);
        // The geometric mean demands support from both measures: a zero in either one rules the
        // tempo out.
        score[i] = prior * std::sqrt(std::max(similarity[i], 0.0) * std::max(accent[i], 0.0));
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (score[i] > score[best])
            best = i;
    if (!(score[best] > 0))
        return std::nullopt;
    // The preferred band spans exactly one octave, so almost any tempo outside it has a doubling
    // or halving inside.
    const auto inBand = [](double t) { return t >= 70.0 && t <= 140.0; };
    if (inBand(bpms[best]))
        return bpms[best];
    std::optional<std::size_t> chosen;
    // A best tempo outside the band is compared with its octave relatives inside it. For 170 BPM
    // only factor 0.5 lands there, at 85; the nearest table entry takes over if it scores at least
    // 40 % of the best.
    for (const double factor : {0.25, 0.5, 2.0, 4.0}) {
        const double target = bpms[best] * factor;
        if (!inBand(target))
            continue;
        std::size_t nearest = 0;
        for (std::size_t i = 1; i < n; ++i)
            if (std::abs(bpms[i] - target) < std::abs(bpms[nearest] - target))
                nearest = i;
        if (!chosen || score[nearest] > score[*chosen])
            chosen = nearest;
    }
    if (chosen && score[*chosen] >= 0.4 * score[best])
        return bpms[*chosen];
    return bpms[best];
}

std::pair<std::vector<float>, std::size_t> reliableEnvelope(const std::vector<float>& odf, double odfRate, double bpm)
{
    const double period = odfRate * 60.0 / bpm;
    // A segment lasts four beats or 6 s, whichever is longer. At 187.5 frames per second and 120
    // BPM that is max(375, 1125) = 1125 frames, and fewer than three segments return the envelope
    // untouched.
    const auto segment = static_cast<std::size_t>(std::max(std::trunc(4.0 * period), std::trunc(6.0 * odfRate)));
    if (segment == 0 || odf.size() < 3 * segment)
        return {odf, 0};
    const std::size_t segments = odf.size() / segment;
    std::vector<double> strength(segments, 0.0);
    for (std::size_t s = 0; s < segments; ++s) {
        const float* x = odf.data() + s * segment;
        double sum = 0;
        for (std::size_t i = 0; i < segment; ++i)
            sum += x[i];
        // Strength is relative to the segment's own sum, so a quiet but regular passage can still
        // reach the threshold.
        if (sum > 0)
            strength[s] = std::abs(dftBin(x, segment, period)) / sum;
    }
    const double strongest = *std::max_element(strength.begin(), strength.end());
    if (!(strongest > 0))
        return {odf, 0};
    const double threshold = 0.4 * strongest;
    std::vector<float> copy = odf;
    std::size_t reaching = 0;
    std::optional<std::size_t> first;
    for (std::size_t s = 0; s < segments; ++s) {
        if (strength[s] < threshold) {
            // Weak segments are zeroed rather than cut out, so the frame positions, and with them
            // the phase, stay valid.
            std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(s * segment), segment, 0.0f);
        } else {
            ++reaching;
            if (!first)
                first = s * segment;
        }
    }
    // The masked copy is used only if at least half the segments reach the threshold: 2 of 4
    // suffice, 2 of 5 do not. Frames after the last whole segment are not judged and remain as
    // they were.
    if (segments <= 2 * reaching)
        return {std::move(copy), first.value_or(0)};
    return {odf, 0};
}

Refined refine(double bpm, const std::vector<float>& odf, double odfRate)
{
    const double sum = sumOf(odf);
    if (odf.empty() || !(sum > 0))
        return {bpm, 0.0};
    constexpr int steps = 600;
    // Searches 3 % to each side in 601 steps. Around 120 BPM this covers 116.4 to 123.6, 0.012
    // apart.
    const auto tempoAt = [&](double j) { return bpm * (0.97 + j * 0.06 / steps); };
    // Tempi outside 40 to 300 keep minus infinity, so they can never win.
    std::vector<double> y(steps + 1, -std::numeric_limits<double>::infinity());
    for (int j = 0; j <= steps; ++j) {
        const double t = tempoAt(j);
        if (t < 40.0 || t > 300.0)
            continue;
        const double period = odfRate * 60.0 / t;
        // The second harmonic counts half. Its period is half as long, so a small tempo error
        // shows there sooner and sharpens the peak.
        y[static_cast<std::size_t>(j)] = std::abs(dftBin(odf.data(), odf.size(), period)) / sum
                                         + 0.5 * (std::abs(dftBin(odf.data(), odf.size(), period / 2.0)) / sum);
    }
    std::size_t best = 0;
    for (std::size_t j = 1; j < y.size(); ++j)
        if (y[j] > y[best])
            best = j;
    if (std::isinf(y[best]))
        return {bpm, 0.0};
    double position = static_cast<double>(best);
    // Places the peak between grid steps with a parabola through three points, which needs two
    // finite neighbours. Values 0.8, 1.0 and 0.9 give 0.5 · (−0.1) / (−0.3), about 0.17 of a step
    // upwards.
    if (best >= 1 && best < steps && std::isfinite(y[best - 1]) && std::isfinite(y[best + 1])) {
        const double denominator = y[best - 1] - 2.0 * y[best] + y[best + 1];
        if (denominator != 0) {
            const double delta = 0.5 * (y[best - 1] - y[best + 1]) / denominator;
            if (std::abs(delta) <= 1.0)
                position += delta;
        }
    }
    const double tempo = tempoAt(position);
    // The reported coherence is the pulse at the tempo alone, without the harmonic used in the
    // search.
    return halfBpmRule(tempo, pulse(odf, sum, odfRate, tempo), odf, sum, odfRate);
}

Refined refineOnStrongestPulse(double coarse, const std::vector<float>& odf, double odfRate)
{
    const double sum = sumOf(odf);
    if (odf.empty() || !(sum > 0))
        return refine(coarse, odf, odfRate);
    double factor = 1.0;
    // The coarse tempo starts with its own strength doubled, so a related pulse must be more than
    // twice as strong to be used.
    double bar = 2.0 * pulse(odf, sum, odfRate, coarse);
    for (const double f : {1.5, 3.0}) {
        if (coarse * f > 300.0)
            continue;
        const double v = pulse(odf, sum, odfRate, coarse * f);
        // Raising the bar makes the factor 3 beat the factor 1.5 as well, not just the coarse
        // tempo.
        if (v > bar) {
            factor = f;
            bar = v;
        }
    }
    if (factor > 1.0) {
        // The search runs on the stronger pulse and the result is scaled back, so the tempo stays
        // near the coarse one: coarse 80 with factor 3 refined to 240.3 gives 80.1. The half-BPM
        // check is repeated because the division moves the tempo off any half it had snapped to.
        const double tempo = refine(coarse * factor, odf, odfRate).tempo / factor;
        return halfBpmRule(tempo, pulse(odf, sum, odfRate, tempo), odf, sum, odfRate);
    }
    return refine(coarse, odf, odfRate);
}

std::vector<float> resampleLinear(const std::vector<float>& x, double from, double to)
{
    // Input that cannot be resampled comes back unchanged, as does a result of fewer than two
    // values.
    if (!(from > 0) || !(to > 0) || from == to || x.size() < 2)
        return x;
    const double q = from / to;
    const double count = std::trunc(static_cast<double>(x.size()) / q);
    if (count < 2)
        return x;
    std::vector<float> out(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Output i is read at input position i · from / to. Going from rate 4 to 2, five values
        // give two outputs, taken at positions 0 and 2.
        const double p = q * static_cast<double>(i);
        const auto k = std::min(static_cast<std::size_t>(p), x.size() - 1);
        // At the last input the neighbour is the value itself, so nothing is read past the end.
        const float next = k + 1 < x.size() ? x[k + 1] : x[k];
        out[i] = static_cast<float>(x[k] + (next - x[k]) * (p - static_cast<double>(k)));
    }
    return out;
}

} // namespace detail

namespace {

// One pass over a span: every sample in order to `samples`, and (when `rows` is set) the band
// row of every whole analysis frame in order to it. Holds one batch of frames at a time.
void streamSpan(MonoSpan& span, const detail::FrameSetup* setup,
                const std::function<void(std::size_t, const float*)>& rows,
                const std::function<void(std::int64_t, const float*, std::size_t)>& samples)
{
    using namespace detail;
    constexpr std::size_t batchFrames = 4096;
    const std::int64_t length = span.length();
    // The frame total limits `ready` below, so `rows` never receives an index beyond it.
    const std::size_t frames = length >= static_cast<std::int64_t>(frameLength)
                                   ? (static_cast<std::size_t>(length) - frameLength) / hop + 1
                                   : 0;
    // Each pass starts from the beginning, whatever an earlier pass has read.
    span.rewind();
    std::vector<float> chunk(batchFrames * hop);
    std::vector<float> pending; // samples from frame `next` on
    std::vector<float> values(batchFrames * bandCount);
    std::int64_t read = 0;
    std::size_t next = 0;
    while (read < length) {
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), length - read));
        const std::size_t got = span.read(chunk.data(), want);
        // A short read is filled with silence, and the position still advances by the full
        // request. Later samples keep their place, and the loop ends even if the source delivers
        // nothing.
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(got), chunk.begin() + static_cast<std::ptrdiff_t>(want),
                  0.0f);
        if (samples)
            samples(read, chunk.data(), want);
        read += static_cast<std::int64_t>(want);
        if (!setup)
            continue;
        pending.insert(pending.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(want));
        // The number of frames complete so far in the whole span, not just in this chunk.
        const std::size_t ready = read >= static_cast<std::int64_t>(frameLength)
                                      ? std::min(frames, (static_cast<std::size_t>(read) - frameLength) / hop + 1)
                                      : 0;
        if (ready <= next)
            continue;
        // The frames run in parallel inside bandRows, but are handed on here one by one in order,
        // which callers that compare neighbouring rows depend on.
        const std::size_t count = ready - next;
        values.resize(count * bandCount);
        bandRows(*setup->fft, setup->window, setup->edges, pending.data(), count, values.data());
        for (std::size_t t = 0; t < count; ++t)
            rows(next + t, values.data() + t * bandCount);
        // Removes one hop per finished frame. The samples that overlap into later frames stay, and
        // the buffer again begins at the first sample of the next frame.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count * hop));
        next = ready;
    }
}

// Presents a vector as a span. It keeps a reference, so the vector must outlive it.
class VectorSpan : public MonoSpan {
public:
    VectorSpan(const std::vector<float>& samples, double rate, double start)
        : samples_(samples), rate_(rate), start_(start)
    {}
    double sampleRate() const override { return rate_; }
    std::int64_t length() const override { return static_cast<std::int64_t>(samples_.size()); }
    double startSeconds() const override { return start_; }
    void rewind() override { at_ = 0; }
    std::size_t read(float* out, std::size_t n) override
    {
        // Delivers what is left near the end, and 0 once everything has been read.
        const std::size_t k = std::min(n, samples_.size() - at_);
        std::copy_n(samples_.data() + at_, k, out);
        at_ += k;
        return k;
    }

private:
    const std::vector<float>& samples_;
    double rate_;
    double start_;
    std::size_t at_ = 0;
};

} // namespace

std::optional<TempoEstimate> analyze(const std::vector<float>& samples, double sampleRate, double startSeconds)
{
    VectorSpan span(samples, sampleRate, startSeconds);
    return analyzeSpan(span);
}

std::optional<TempoEstimate> analyzeSpan(MonoSpan& span)
{
    using namespace detail;
    const double sampleRate = span.sampleRate();
    const double startSeconds = span.startSeconds();
    const std::int64_t count = span.length();
    // Refuses spans too short to analyse before any buffers are built.
    if (!(sampleRate > 0) || count <= 4096)
        return std::nullopt;
    const auto setup = frameSetup(sampleRate);
    if (!setup)
        return std::nullopt;

    // Pass 1: the onset envelope, from the rises of each frame's bands over the last frame's.
    const std::size_t frames = (static_cast<std::size_t>(count) - frameLength) / hop + 1;
    std::vector<float> flux(frames, 0.0f);
    // One remembered row is enough, because streamSpan delivers the frames in order. This gives
    // the same flux as onsetEnvelope over all bands without holding the spectrogram.
    std::array<float, bandCount> previous{};
    streamSpan(span, &*setup,
               [&](std::size_t t, const float* row) {
                   if (t > 0) {
                       float s = 0;
                       for (int b = 0; b < bandCount; ++b)
                           s += std::max(row[b] - previous[static_cast<std::size_t>(b)], 0.0f);
                       flux[t] = s;
                   }
                   std::copy_n(row, bandCount, previous.begin());
               },
               {});
    const double odfRate = sampleRate / 256.0;
    const std::vector<float> odf = envelopeFromFlux(flux, sampleRate);
    flux = {};
    float odfSum = 0;
    for (const float v : odf)
        odfSum += v;
    // Tempo needs more than a second of envelope with at least one onset in it.
    if (odf.size() < 9 || !(odfSum > 0) || odf.size() <= static_cast<std::size_t>(std::trunc(odfRate)))
        return std::nullopt;
    const auto votes = windowVotes(odf, odfRate);
    if (votes.empty())
        return std::nullopt;
    const auto similarity = aggregate(votes);
    if (!similarity)
        return std::nullopt;
    // An independent second opinion over the same tempo table, which chooseTempo combines with the
    // votes.
    const auto accent = spectralCurve(odf, odfRate);
    const auto coarse = chooseTempo(*similarity, accent);
    if (!coarse)
        return std::nullopt;
    // From here the tempo and phase rest on the masked envelope; firstKept is the frame where its
    // first strong segment begins.
    const auto [reliable, firstKept] = reliableEnvelope(odf, odfRate, *coarse);
    const Refined refined = refineOnStrongestPulse(*coarse, reliable, odfRate);
    const double tempo = refined.tempo;
    const double period = odfRate * 60.0 / tempo;
    const auto z = dftBin(reliable.data(), reliable.size(), period);
    // A pulse that lies φ frames after the start has the angle −2πφ / period, so solving for φ
    // gives the phase. With a period of 100 and an angle of −π/2 it is 25. The result is folded
    // into 0 up to one period.
    double phase = std::fmod(period * std::atan2(z.imag(), z.real()) / (-2.0 * std::numbers::pi), period);
    if (phase < 0)
        phase += period;

    // Pass 2: where the bar starts, and the bar levels for each of its four possible starts.
    constexpr int beatsPerBar = 4;
    DownbeatWindows windows(frames, bandCount, odfRate, tempo, phase, beatsPerBar);
    std::vector<BarLevels> bars;
    // Which beat opens the bar is known only after the pass, so the levels for all four candidates
    // are gathered together, each starting one beat later, instead of reading the span again.
    for (int offset = 0; offset < beatsPerBar; ++offset)
        bars.emplace_back(count, sampleRate, phase + period * offset, period);
    // Without a setup, streamSpan skips the transforms and delivers samples only.
    streamSpan(
        span, windows.wantsRows() ? &*setup : nullptr, [&](std::size_t t, const float* row) { windows.addRow(t, row); },
        [&](std::int64_t first, const float* x, std::size_t n) {
            for (BarLevels& levels : bars)
                levels.add(first, x, n);
        });
    // Must come after the pass, when the windows have received their rows.
    const int offset = windows.offset();
    const double downbeat = bars[static_cast<std::size_t>(offset)].downbeat(static_cast<double>(firstKept));
    // Converts from envelope frames to seconds: at 48000 Hz, frame 187.5 gives (48000 + 512) /
    // 48000, about 1.011 s after the span's start.
    const double anchor = startSeconds + (256.0 * downbeat + 512.0) / sampleRate;

    // Pass 3: the snap onto a kick attack.
    KickSearch kick(count, sampleRate, anchor - startSeconds, 60.0 / tempo);
    if (kick.wantsSamples())
        streamSpan(span, nullptr, {}, [&](std::int64_t, const float* x, std::size_t n) { kick.add(x, n); });
    // The search works in seconds from the start of the span, so startSeconds is taken off before
    // it and added again here.
    const double snapped = startSeconds + kick.snapped();
    // The fit is checked against the full envelope, not the masked one, so passages left out of
    // the refinement also count towards drift.
    const GridFit fit = gridFit(odf, odfRate, tempo, phase);

    TempoEstimate estimate;
    // Only the reported figure is rounded to two decimals; phase and anchor were derived from the
    // unrounded tempo.
    estimate.bpm = std::round(100.0 * tempo) / 100.0;
    // The anchor is never reported before time 0.
    estimate.anchorSeconds = std::max(snapped, 0.0);
    // A coherence of 0.25 or more already counts as full confidence.
    estimate.confidence = std::min(4.0 * refined.coherence, 1.0);
    estimate.isDrifting = fit.spread > 0.18;
    return estimate;
}

} // namespace brevant::TempoAnalyzer
