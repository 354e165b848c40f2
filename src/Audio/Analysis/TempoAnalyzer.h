#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <QFuture>

namespace brevant {

// The tempo of a cue and the time of one downbeat (the beat grid's anchor).
struct TempoEstimate {
    double bpm = 0; // rounded half away from zero to 0.01
    double anchorSeconds = 0; // file time for one file, cue time for lanes; never below 0
    double confidence = 0; // 0 ... 1
    bool isDrifting = false; // the beat phase wanders by more than 0.18 beat across the piece
    bool operator==(const TempoEstimate&) const = default;
};

namespace TempoAnalyzer {

// One lane of a cue to mix before detection.
struct LaneSource {
    std::filesystem::path url;
    double offsetSeconds = 0;
    double trimStartSeconds = 0;
    double trimEndSeconds = 0;
};

// A closed range of seconds.
using Range = std::pair<double, double>;

// The file, or the lanes mixed on the cue timeline, optionally limited to a range; the work
// runs on a background thread. None when no stable tempo is found.
QFuture<std::optional<TempoEstimate>> detect(const std::filesystem::path& url, std::optional<Range> range);
QFuture<std::optional<TempoEstimate>> detect(const std::vector<LaneSource>& lanes, std::optional<Range> range);
// The same on the calling thread.
std::optional<TempoEstimate> detectNow(const std::filesystem::path& url, std::optional<Range> range);
std::optional<TempoEstimate> detectNow(const std::vector<LaneSource>& lanes, std::optional<Range> range);

// Mono samples at a rate whose first sample lies at startSeconds.
std::optional<TempoEstimate> analyze(const std::vector<float>& samples, double sampleRate, double startSeconds);

// Audio to analyse, read forward from its first sample as often as the analysis needs; only a
// few seconds of it are ever held, so a long file costs little memory.
class MonoSpan {
public:
    virtual ~MonoSpan() = default;
    virtual double sampleRate() const = 0;
    virtual std::int64_t length() const = 0;
    virtual double startSeconds() const = 0;
    // Back to the first sample.
    virtual void rewind() = 0;
    // The next up to n samples; fewer only at the end (silence stands in for audio a damaged
    // file fails to give). Throws MediaError when the audio cannot be read.
    virtual std::size_t read(float* out, std::size_t n) = 0;
};
// The same analysis as analyze(), in three passes over the span.
std::optional<TempoEstimate> analyzeSpan(MonoSpan& span);

// The stages, open to tests.
namespace detail {

constexpr int bandCount = 40;
constexpr std::size_t hop = 256;
constexpr std::size_t frameLength = 1024;

// Log-compressed band levels, frame-major, bandCount values per frame.
struct Spectrogram {
    std::vector<float> values;
    std::size_t frames = 0;
    int bands = bandCount;
    float at(std::size_t frame, int band) const { return values[frame * bandCount + static_cast<std::size_t>(band)]; }
};

struct WindowVote {
    std::vector<double> scores; // one per candidate tempo
    double confidence = 0;
    double energy = 0;
};

struct Refined {
    double tempo = 0;
    double coherence = 0;
};

const std::vector<double>& candidateBPMs();
// 41 FFT bin indices bounding the 40 bands; empty when they do not fit below bin 512.
std::vector<int> bandEdges(double sampleRate);
std::optional<Spectrogram> spectrogram(const std::vector<float>& samples, double sampleRate);
std::vector<float> onsetEnvelope(const Spectrogram& spectrogram, double sampleRate,
                                 std::optional<std::pair<int, int>> bandRange = std::nullopt);
// The envelope from the frames' positive band rises (flux[0] = 0): each value less its local mean.
std::vector<float> envelopeFromFlux(const std::vector<float>& flux, double sampleRate);
std::vector<WindowVote> windowVotes(const std::vector<float>& odf, double odfRate);
std::optional<WindowVote> voteForWindow(const float* odf, std::size_t count, double odfRate);
std::optional<double> combScore(const std::vector<double>& autocorrelation, double lag);
std::optional<std::vector<double>> aggregate(const std::vector<WindowVote>& votes);
std::vector<double> spectralCurve(const std::vector<float>& odf, double odfRate);
std::optional<double> chooseTempo(const std::vector<double>& selfSimilarity, const std::vector<double>& accent);
std::pair<std::vector<float>, std::size_t> reliableEnvelope(const std::vector<float>& odf, double odfRate, double bpm);
Refined refineOnStrongestPulse(double coarse, const std::vector<float>& odf, double odfRate);
Refined refine(double bpm, const std::vector<float>& odf, double odfRate);
// Σ x[n]·e^(−2πin/period) of the input with its mean removed.
std::complex<double> dftBin(const float* x, std::size_t count, double period);
std::vector<float> resampleLinear(const std::vector<float>& samples, double from, double to);

// Downbeat and grid fitting. Each stage that reads the audio or the spectrogram has an
// accumulator fed in order, frame by frame or sample by sample, so long audio is streamed.
int downbeatOffset(const Spectrogram& spectrogram, double odfRate, double bpm, double phase, int beatsPerBar);

// Band means before, at and after each beat, for the downbeat's position in the bar.
class DownbeatWindows {
public:
    DownbeatWindows(std::size_t frames, int bands, double odfRate, double bpm, double phase, int beatsPerBar);
    // False when the answer is 0 without looking at the spectrogram.
    bool wantsRows() const { return !windows_.empty(); }
    // Spectrogram rows of `bands` values, every frame once, in order.
    void addRow(std::size_t frame, const float* row);
    int offset() const;

private:
    struct Window {
        std::ptrdiff_t a = 0, b = 0;
        int bands = 0;
        std::vector<double> sums;
    };
    std::vector<double> mean(const Window& w) const;
    std::size_t beatsPerBar_ = 0;
    std::vector<Window> windows_; // three per beat: low, before, after
    std::vector<std::size_t> byStart_;
    std::size_t nextStart_ = 0;
    std::vector<std::size_t> active_;
};

// The level of every whole bar from a first downbeat, for the first strong downbeat.
class BarLevels {
public:
    BarLevels(std::int64_t count, double sampleRate, double phase, double beatFrames);
    // Samples [first, first + n), every sample once, in order.
    void add(std::int64_t first, const float* x, std::size_t n);
    double downbeat(double notBefore) const;

private:
    struct Bar {
        std::int64_t start = 0, end = 0;
        double position = 0;
        double sum = 0;
        std::size_t n = 0;
    };
    double phase_ = 0;
    double t0_ = 0;
    bool trivial_ = false;
    std::vector<Bar> bars_;
    std::size_t open_ = 0;
};

// The snap onto the kick attacks near every beat of a grid through `anchor`.
class KickSearch {
public:
    KickSearch(std::int64_t count, double sampleRate, double anchor, double beatSeconds);
    bool wantsSamples() const { return !ranges_.empty(); }
    // Every sample once, in order from the first.
    void add(const float* x, std::size_t n);
    double snapped() const;

private:
    struct Range {
        std::ptrdiff_t c = 0, from = 0, to = 0;
        bool own = false;
        std::optional<std::ptrdiff_t> best;
        double bestSlope = 0;
    };
    void evaluate(std::ptrdiff_t i);
    double prefixAt(std::ptrdiff_t j) const { return ring_[static_cast<std::size_t>(j) % ring_.size()]; }
    double r_ = 0, anchor_ = 0, radius_ = 0;
    std::ptrdiff_t count_ = 0, h_ = 1, g_ = 1;
    bool trivial_ = true;
    std::vector<Range> ranges_; // the own search first, then one per beat
    std::vector<std::size_t> byFrom_; // ranges_ in order of `from`
    std::size_t firstRange_ = 0;
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> spans_; // their union, ascending
    std::size_t span_ = 0;
    std::ptrdiff_t next_ = 0; // the next sample index to evaluate
    std::vector<double> ring_; // the latest prefix sums of |x|
    std::ptrdiff_t seen_ = 0;
    double prefix_ = 0;
};

double firstStrongDownbeat(const std::vector<float>& samples, double sampleRate, double phase, double beatFrames,
                           double notBefore);
double snapToKickAttack(const std::vector<float>& samples, double sampleRate, double anchor, double beatSeconds);
struct GridFit {
    double spread = 0; // beats
};
GridFit gridFit(const std::vector<float>& odf, double odfRate, double bpm, double phase);

} // namespace detail

} // namespace TempoAnalyzer

} // namespace brevant
