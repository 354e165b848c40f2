#pragma once

#include <complex>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <QFuture>

namespace brevant {

// The tempo of a cue and the time of one downbeat (the beat grid's anchor).
struct TempoEstimate {
    double bpm = 0;           // rounded half away from zero to 0.01
    double anchorSeconds = 0; // file time for one file, cue time for lanes; never below 0
    double confidence = 0;    // 0 ... 1
    bool isDrifting = false;  // the beat phase wanders by more than 0.18 beat across the piece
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

// Downbeat and grid fitting.
int downbeatOffset(const Spectrogram& spectrogram, double odfRate, double bpm, double phase, int beatsPerBar);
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
