// Tempo detection of files and of lanes mixed on a cue timeline. The audio is streamed from
// the files for each pass of the analysis, never held whole.
#include <algorithm>
#include <cmath>
#include <memory>

#include "Audio/Analysis/BackgroundJob.h"
#include "Audio/Analysis/TempoAnalyzer.h"
#include "Audio/Analysis/WaveformLoader.h"
#include "Platform/Core/Logging.h"
#include "Platform/Media/AudioFile.h"

namespace brevant::TempoAnalyzer {

namespace {

constexpr std::int64_t chunkFrames = 65536;

// A timeline position as a sample index; positions no file reaches are held at a far edge.
std::int64_t toIndex(double position)
{
    return static_cast<std::int64_t>(std::clamp(position, 0.0, 4e18));
}

// The first sample a and the end b of the range [lo, hi] seconds within `frames` samples;
// everything without a range.
std::pair<double, double> cut(double frames, double rate, std::optional<Range> range)
{
    if (!range)
        return {0.0, frames};
    const double a = std::clamp(std::trunc(rate * range->first), 0.0, frames - 1);
    const double b = std::max(a + 1, std::min(std::trunc(rate * range->second), frames));
    return {a, b};
}

// One file's channels averaged into one, read forward from a frame.
class MonoReader {
public:
    explicit MonoReader(const std::filesystem::path& url) : reader_(AudioFileReader::open(url))
    {
        const AudioFormat format = reader_->processingFormat();
        channels_ = format.channelCount;
        buffer_.emplace(format, chunkFrames);
    }
    double rate() const { return reader_->processingFormat().sampleRate; }
    std::int64_t length() const { return reader_->length(); }
    void seek(std::int64_t frame)
    {
        reader_->setFramePosition(frame);
        mono_.clear();
        taken_ = 0;
    }
    // Up to n samples; fewer only where the file ends.
    std::size_t read(float* out, std::size_t n)
    {
        std::size_t done = 0;
        while (done < n) {
            if (taken_ == mono_.size()) {
                const std::int64_t got = reader_->read(*buffer_, buffer_->frameCapacity());
                if (got <= 0)
                    break;
                std::vector<const float*> planes(static_cast<std::size_t>(channels_));
                for (int c = 0; c < channels_; ++c)
                    planes[static_cast<std::size_t>(c)] = buffer_->channel(c);
                mono_ = WaveformLoader::monoSamples(planes.data(), channels_, got);
                taken_ = 0;
            }
            const std::size_t k = std::min(n - done, mono_.size() - taken_);
            std::copy_n(mono_.data() + taken_, k, out + done);
            taken_ += k;
            done += k;
        }
        return done;
    }

private:
    std::unique_ptr<AudioFileReader> reader_;
    int channels_ = 1;
    std::optional<PcmBuffer> buffer_;
    std::vector<float> mono_;
    std::size_t taken_ = 0;
};

class FileSpan : public MonoSpan {
public:
    FileSpan(const std::filesystem::path& url, std::optional<Range> range) : reader_(url)
    {
        rate_ = std::max(reader_.rate(), 1.0);
        const auto [a, b] = cut(static_cast<double>(reader_.length()), rate_, range);
        first_ = static_cast<std::int64_t>(a);
        length_ = static_cast<std::int64_t>(b - a);
        start_ = range ? a / rate_ : 0.0;
    }
    double sampleRate() const override { return rate_; }
    std::int64_t length() const override { return length_; }
    double startSeconds() const override { return start_; }
    void rewind() override
    {
        reader_.seek(first_);
        at_ = 0;
    }
    std::size_t read(float* out, std::size_t n) override
    {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), length_ - at_));
        const std::size_t got = reader_.read(out, want);
        at_ += static_cast<std::int64_t>(got);
        return got;
    }

private:
    MonoReader reader_;
    double rate_ = 1;
    std::int64_t first_ = 0;
    std::int64_t length_ = 0;
    double start_ = 0;
    std::int64_t at_ = 0;
};

// The lanes summed on the cue timeline at the highest lane rate, lanes at other rates
// interpolated linearly, as the analysis reads them.
class LaneMixSpan : public MonoSpan {
public:
    struct Lane {
        std::unique_ptr<MonoReader> reader;
        std::int64_t first = 0; // file frame of the lane's first kept sample
        std::int64_t kept = 0;
        double rate = 0;
        double start = 0; // cue seconds
        // On the mix timeline:
        double q = 1; // lane samples per mix sample; 1 without interpolation
        bool interpolated = false;
        std::int64_t at = 0, count = 0; // mix samples at ... at + count − 1
        // Lane samples from `bufferStart` on.
        std::vector<float> buffer;
        std::int64_t bufferStart = 0;
        std::int64_t next = 0; // next mix sample of this lane
    };

    static std::unique_ptr<LaneMixSpan> make(const std::vector<LaneSource>& sources, std::optional<Range> range)
    {
        auto span = std::unique_ptr<LaneMixSpan>(new LaneMixSpan);
        for (const LaneSource& source : sources) {
            std::unique_ptr<MonoReader> reader;
            try {
                reader = std::make_unique<MonoReader>(source.url);
            } catch (const std::exception&) {
                continue;
            }
            if (reader->length() <= 0)
                continue;
            const double r = std::max(reader->rate(), 1.0);
            const auto frames = static_cast<double>(reader->length());
            const double ts = std::clamp(std::trunc(r * source.trimStartSeconds), 0.0, frames);
            const double te = std::max(std::trunc(r * source.trimEndSeconds), 0.0);
            // A trim that leaves nothing keeps one sample, within the file.
            const double first = std::min(ts, frames - 1);
            const double kept = std::min(std::max(frames - ts - te, 1.0), frames - first);
            Lane lane;
            lane.reader = std::move(reader);
            lane.first = static_cast<std::int64_t>(first);
            lane.kept = static_cast<std::int64_t>(kept);
            lane.rate = r;
            lane.start = std::max(source.offsetSeconds + source.trimStartSeconds, 0.0);
            span->lanes_.push_back(std::move(lane));
        }
        if (span->lanes_.empty())
            return nullptr;
        double rate = 0;
        for (const Lane& lane : span->lanes_)
            rate = std::max(rate, lane.rate);
        if (!(rate > 0))
            return nullptr;
        double length = 0;
        for (const Lane& lane : span->lanes_)
            length = std::max(length, std::trunc(rate * lane.start)
                                          + std::trunc(rate * static_cast<double>(lane.kept) / lane.rate));
        if (length < 1)
            return nullptr;
        span->rate_ = rate;
        double present = 0;
        for (Lane& lane : span->lanes_) {
            const auto kept = static_cast<double>(lane.kept);
            double count = kept;
            if (lane.rate != rate && lane.kept >= 2) {
                const double q = lane.rate / rate;
                const double converted = std::trunc(kept / q);
                if (converted >= 2) {
                    lane.q = q;
                    lane.interpolated = true;
                    count = converted;
                }
            }
            const double at = std::min(length, std::trunc(rate * lane.start));
            lane.at = toIndex(at);
            lane.count = toIndex(std::min(count, length - at));
            present += static_cast<double>(lane.count);
        }
        const auto [a, b] = cut(length, rate, range);
        // Silence costs as much to analyse as audio: lanes placed far apart (or far along the
        // timeline) would make the work depend on the document's numbers, not on the audio.
        if (b - a > present + maximumSilenceSeconds * rate) {
            qCInfo(tempoLog()) << "The lanes lie too far apart on the cue timeline to be analysed together";
            return nullptr;
        }
        span->first_ = toIndex(a);
        span->length_ = toIndex(b - a);
        span->start_ = range ? a / rate : 0.0;
        return span;
    }

    double sampleRate() const override { return rate_; }
    std::int64_t length() const override { return length_; }
    double startSeconds() const override { return start_; }

    void rewind() override
    {
        at_ = 0;
        for (Lane& lane : lanes_) {
            lane.next = std::max<std::int64_t>(first_ - lane.at, 0);
            lane.buffer.clear();
            lane.bufferStart = lane.first + laneIndex(lane, lane.next);
            if (lane.next < lane.count)
                lane.reader->seek(lane.bufferStart);
        }
    }

    std::size_t read(float* out, std::size_t n) override
    {
        const auto k = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), length_ - at_));
        std::fill_n(out, k, 0.0f);
        const std::int64_t from = first_ + at_;
        const std::int64_t to = from + static_cast<std::int64_t>(k);
        for (Lane& lane : lanes_) {
            const std::int64_t lo = std::max(from, lane.at + lane.next);
            const std::int64_t hi = std::min(to, lane.at + lane.count);
            for (std::int64_t m = lo; m < hi; ++m)
                out[m - from] += laneSample(lane, m - lane.at);
            if (hi > lo)
                lane.next = hi - lane.at;
        }
        at_ += static_cast<std::int64_t>(k);
        return k;
    }

private:
    // More than this much silence beside the audio the lanes hold is refused.
    static constexpr double maximumSilenceSeconds = 3600;

    LaneMixSpan() = default;

    // The lane sample (relative to its first kept one) that mix sample j of the lane reads first.
    static std::int64_t laneIndex(const Lane& lane, std::int64_t j)
    {
        if (!lane.interpolated)
            return j;
        return std::min(static_cast<std::int64_t>(lane.q * static_cast<double>(j)), lane.kept - 1);
    }

    // Lane sample k (relative to the first kept one), k never below an earlier call's.
    float sampleAt(Lane& lane, std::int64_t k)
    {
        const std::int64_t file = lane.first + k;
        if (file < lane.bufferStart)
            return 0.0f; // cannot happen: reads only go forward
        while (file >= lane.bufferStart + static_cast<std::int64_t>(lane.buffer.size())) {
            // Keep the sample before (interpolation reads pairs, and a slower lane reads a
            // sample more than once); read the next chunk after what is kept.
            const std::int64_t drop =
                std::clamp<std::int64_t>(file - 1 - lane.bufferStart, 0, static_cast<std::int64_t>(lane.buffer.size()));
            lane.buffer.erase(lane.buffer.begin(), lane.buffer.begin() + static_cast<std::ptrdiff_t>(drop));
            lane.bufferStart += drop;
            const std::size_t old = lane.buffer.size();
            lane.buffer.resize(old + chunkFrames);
            const std::size_t got = lane.reader->read(lane.buffer.data() + old, chunkFrames);
            // Silence for what a damaged file fails to give.
            std::fill(lane.buffer.begin() + static_cast<std::ptrdiff_t>(old + got), lane.buffer.end(), 0.0f);
        }
        return lane.buffer[static_cast<std::size_t>(file - lane.bufferStart)];
    }

    // Mix sample j of the lane.
    float laneSample(Lane& lane, std::int64_t j)
    {
        if (!lane.interpolated)
            return sampleAt(lane, j);
        const double p = lane.q * static_cast<double>(j);
        const auto k = std::min(static_cast<std::int64_t>(p), lane.kept - 1);
        const float x = sampleAt(lane, k);
        const float next = k + 1 < lane.kept ? sampleAt(lane, k + 1) : x;
        return static_cast<float>(x + (next - x) * (p - static_cast<double>(k)));
    }

    std::vector<Lane> lanes_;
    double rate_ = 0;
    std::int64_t first_ = 0;
    std::int64_t length_ = 0;
    double start_ = 0;
    std::int64_t at_ = 0;
};

} // namespace

std::optional<TempoEstimate> detectNow(const std::filesystem::path& url, std::optional<Range> range)
{
    std::optional<TempoEstimate> estimate;
    try {
        FileSpan span(url, range);
        if (span.length() > 0)
            estimate = analyzeSpan(span);
    } catch (const std::exception& error) {
        qCWarning(tempoLog()).noquote() << "Cannot read" << QString::fromStdString(url.filename().string())
                                        << "for the tempo:" << error.what();
    }
    if (!estimate)
        qCDebug(tempoLog()).noquote() << "No stable tempo in" << QString::fromStdString(url.filename().string());
    return estimate;
}

std::optional<TempoEstimate> detectNow(const std::vector<LaneSource>& lanes, std::optional<Range> range)
{
    if (lanes.empty())
        return std::nullopt;
    try {
        const auto span = LaneMixSpan::make(lanes, range);
        if (!span)
            return std::nullopt;
        return analyzeSpan(*span);
    } catch (const std::exception& error) {
        qCWarning(tempoLog()).noquote() << "Cannot read the lanes for the tempo:" << error.what();
        return std::nullopt;
    }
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
