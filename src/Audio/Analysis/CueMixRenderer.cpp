/*
 * Adds the lanes of a mix together in two channels, one chunk at a time, and passes the chunks
 * either to a collector that keeps them or to a loudness meter. Both go through renderInChunks,
 * which opens the lanes, has a LaneStream deliver each at the rate of the first, and shifts it by
 * its own offset on the mix timeline. Positions are whole frames at the mix rate. The timeline is
 * walked once, forwards, because a lane that needs conversion cannot go back. A read failure
 * halfway gives none even though the sink may already hold chunks, so callers look at the returned
 * rate before using what they gathered.
 */
#include "Audio/Analysis/CueMixRenderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "Audio/Analysis/BackgroundJob.h"
#include "Audio/Analysis/LoudnessAnalyzer.h"
#include "Platform/Core/Logging.h"
#include "Platform/Core/NumberText.h"
#include "Platform/Media/AudioFile.h"
#include "Platform/Media/SampleRateConverter.h"
#include "Platform/Media/Vector.h"

namespace brevant::CueMixRenderer {

namespace {

// Also the capacity of the lane and mix buffers, so a single pull or mix step must not ask for
// more.
constexpr std::int64_t chunkFrames = 65536;

// Rounded half away from zero; values beyond what frame counts can hold are held at the edge.
std::int64_t roundHalfAway(double v)
{
    // Clamping lets not-a-number through, and rounding it to an integer has no defined result.
    if (std::isnan(v))
        return 0;
    // Two values held at the edge can still be added: 8e18 is below the 64-bit limit of about
    // 9.22e18.
    return static_cast<std::int64_t>(std::llround(std::clamp(v, -4e18, 4e18)));
}

// One lane's first one or two channels at the mix rate, read forward in order.
class LaneStream {
public:
    LaneStream(std::unique_ptr<AudioFileReader> reader, double mixRate, const LoudnessMatch::MixLane& lane)
        : reader_(std::move(reader)), lane_(lane)
    {
        // The reader has been moved into reader_ by now, so the parameter is empty and the member
        // must be used.
        const AudioFormat format = reader_->processingFormat();
        fileChannels_ = format.channelCount;
        planes_ = std::min(fileChannels_, 2);
        const std::int64_t fileFrames = reader_->length();
        // Rates within half a hertz count as equal and are read directly. Otherwise length_ is
        // converted too, so that later comparisons are in mix frames.
        if (std::abs(format.sampleRate - mixRate) > 0.5) {
            converter_ = std::make_unique<SampleRateConverter>(fileChannels_, format.sampleRate, mixRate,
                                                               SampleRateConverter::Quality::best);
            length_ = SampleRateConverter::outputFrameCount(fileFrames, format.sampleRate, mixRate);
        } else {
            length_ = fileFrames;
        }
        // Reading and converting fill a plane for every channel of the file, so all of them need a
        // buffer although at most two are mixed.
        input_.assign(static_cast<std::size_t>(fileChannels_), std::vector<float>(chunkFrames));
        output_.assign(static_cast<std::size_t>(fileChannels_), std::vector<float>(chunkFrames));
        // The frames of the converted lane that land in the mix, and where frame 0 lands.
        const double r = mixRate;
        from_ = std::max<std::int64_t>(roundHalfAway(r * lane.playFrom), 0);
        std::int64_t to = length_;
        // At 48000 Hz a lane of 480000 frames lasts 10 s: a playTo of 4 gives 192000, while a
        // playTo of 12 keeps the full length.
        if (static_cast<double>(length_) / r > lane.playTo)
            to = roundHalfAway(r * lane.playTo);
        // May be at or below from_ when the played range is empty. The mixing loop then finds hi
        // <= lo and passes over the lane.
        to_ = std::min(to, length_);
    }

    std::int64_t from() const { return from_; }
    std::int64_t to() const { return to_; }
    // Where the lane's audio really ends: its end, or earlier where the file ran out.
    std::int64_t end() const { return std::min(to_, endedAt_); }
    int planes() const { return planes_; }
    float gain() const { return static_cast<float>(lane_.gain); }

    // Lane frames [frame, frame + n) into left/right (mono feeds both); frames must ascend.
    void read(std::int64_t frame, std::int64_t n, float* left, float* right)
    {
        // Without a converter the reader can jump straight to the wanted frame, so the skipping
        // loop below has nothing left to do.
        if (!converter_ && frame != position_) {
            reader_->setFramePosition(frame);
            position_ = frame;
        }
        // Unwanted frames are converted and thrown away. If the file runs out here, skip() moves
        // position_ to the largest value, which ends the loop.
        while (position_ < frame) // a converter is only ever fed from the file's start onwards
            skip(std::min(frame - position_, chunkFrames));
        std::int64_t done = 0;
        while (done < n) {
            const std::int64_t got = pull(std::min(n - done, chunkFrames));
            if (got <= 0) {
                // Records where the audio stopped, in lane frames; the minimum keeps an earlier
                // end already found by skip(). The rest of the request becomes silence, so the
                // caller can mix all n frames regardless.
                endedAt_ = std::min(endedAt_, frame + done);
                std::fill(left + done, left + n, 0.0f);
                std::fill(right + done, right + n, 0.0f);
                return;
            }
            std::copy_n(output_[0].data(), got, left + done);
            // A mono file has one plane, which is copied to the right as well.
            std::copy_n(output_[planes_ > 1 ? 1 : 0].data(), got, right + done);
            done += got;
        }
    }

private:
    // Needs n of at most chunkFrames, since the discarded frames still pass through output_.
    void skip(std::int64_t n)
    {
        if (pull(n) <= 0) {
            endedAt_ = std::min(endedAt_, position_);
            position_ = std::numeric_limits<std::int64_t>::max();
        }
    }
    // Up to n lane frames into output_; advances position_.
    std::int64_t pull(std::int64_t n)
    {
        // May give fewer than n frames, so read() calls it repeatedly; zero means the lane has
        // ended.
        std::vector<float*> out(output_.size());
        for (std::size_t c = 0; c < out.size(); ++c)
            out[c] = output_[c].data();
        std::int64_t got = 0;
        if (!converter_) {
            got = reader_->read(out.data(), n);
        } else {
            std::vector<float*> in(input_.size());
            for (std::size_t c = 0; c < in.size(); ++c)
                in[c] = input_[c].data();
            // A converter can take input and give nothing back yet. The loop goes on until some
            // output appears or the final flush is empty, so zero is not mistaken for a pause.
            while (got == 0) {
                if (!drained_) {
                    // New input is read only when the last block is used up. If 40000 of 65536
                    // frames were taken, the next call starts at offset 40000 with 25536 left.
                    if (pendingFrames_ == 0) {
                        pendingFrames_ = reader_->read(in.data(), chunkFrames);
                        pendingOffset_ = 0;
                        if (pendingFrames_ <= 0) {
                            pendingFrames_ = 0;
                            // The file is finished, but the converter may still hold frames; from
                            // now on finish() hands these out.
                            drained_ = true;
                            continue;
                        }
                    }
                    std::vector<const float*> at(in.size());
                    for (std::size_t c = 0; c < at.size(); ++c)
                        at[c] = in[c] + pendingOffset_;
                    const auto progress = converter_->process(at.data(), pendingFrames_, out.data(), n);
                    pendingOffset_ += progress.inputFramesUsed;
                    pendingFrames_ -= progress.inputFramesUsed;
                    got = progress.outputFramesGenerated;
                } else {
                    got = converter_->finish(out.data(), n);
                    if (got == 0)
                        break;
                }
            }
        }
        position_ += got;
        return got;
    }

    std::unique_ptr<AudioFileReader> reader_;
    // Null when the file is already at the mix rate.
    std::unique_ptr<SampleRateConverter> converter_;
    LoudnessMatch::MixLane lane_;
    int fileChannels_ = 0;
    int planes_ = 0;
    std::int64_t length_ = 0;
    std::int64_t from_ = 0, to_ = 0;
    // The largest value means that the file has not run short so far, so end() gives to_.
    std::int64_t endedAt_ = std::numeric_limits<std::int64_t>::max();
    // The next lane frame to be delivered, counted at the mix rate and not at the file's own.
    std::int64_t position_ = 0;
    std::vector<std::vector<float>> input_, output_;
    // Input frames read but not yet taken by the converter, and where they begin in input_.
    std::int64_t pendingFrames_ = 0, pendingOffset_ = 0;
    bool drained_ = false;
};

// An empty file or an invalid format is treated like one that cannot be opened: logged, then null.
std::unique_ptr<AudioFileReader> openLane(const LoudnessMatch::MixLane& lane)
{
    try {
        auto reader = AudioFileReader::open(lane.url);
        if (reader && reader->length() > 0 && reader->processingFormat().isValid())
            return reader;
    } catch (const std::exception&) {}
    qCCritical(loudnessLog()).noquote() << "Cannot read" << QString::fromStdString(lane.url.filename().string())
                                        << "for the level match";
    return nullptr;
}

} // namespace

std::optional<double> renderInChunks(const LoudnessMatch::Mix& mix, const ChunkSink& sink, Span span)
{
    double rate = 0;
    struct Placed {
        std::unique_ptr<LaneStream> stream;
        std::int64_t offset; // mix frame of the lane's frame 0
    };
    std::vector<Placed> lanes;
    // Every lane or none: a mix without a lane that could not be read is not the cue's level.
    for (const auto& lane : mix.lanes) {
        auto reader = openLane(lane);
        if (!reader)
            return std::nullopt;
        // The first lane sets the mix rate, so the order of the lanes decides which files are
        // converted.
        if (rate <= 0)
            rate = reader->processingFormat().sampleRate;
        try {
            auto stream = std::make_unique<LaneStream>(std::move(reader), rate, lane);
            // Negative when the mix starts after the lane does: with an offset of 2 s, a start of
            // 2.5 s and 48000 Hz, frame 0 lands on -24000.
            lanes.push_back({std::move(stream), roundHalfAway(rate * (lane.offsetSeconds - mix.start))});
        } catch (const std::exception& error) {
            qCCritical(loudnessLog()).noquote() << "Sample-rate conversion failed:" << error.what();
            return std::nullopt;
        }
    }
    // A mix without lanes ends here, its rate still 0. The negated comparisons here and below also
    // turn away not-a-number.
    if (!(rate > 0))
        return std::nullopt;
    const double frames = std::round((mix.end - mix.start) * rate);
    if (!(frames >= 1))
        return std::nullopt;
    // Capped before the cast, because converting a double beyond the 64-bit range is undefined.
    const auto total = static_cast<std::int64_t>(std::min(frames, 9e18));

    // Only the audio decides how long a measurement takes, never the mix's claimed range: the
    // silence before the first lane is left out in whole 100 ms steps (so 400 ms blocks every
    // 100 ms still meet the same audio), and the rendering stops half a second after the last.
    std::int64_t begin = 0;
    const auto tail = static_cast<std::int64_t>(std::ceil(0.5 * rate));
    // Worked out anew before each chunk, since a lane's end moves forward in time when its file
    // turns out shorter than its stated length.
    const auto audioEnd = [&] {
        std::int64_t end = 0;
        for (const auto& [stream, o] : lanes)
            if (stream->end() > stream->from())
                end = std::max(end, std::min(stream->end() + o, total));
        return end;
    };
    if (span == Span::audio) {
        std::int64_t first = total;
        for (const auto& [stream, o] : lanes)
            if (stream->to() > stream->from())
                first = std::min(first, std::max(stream->from() + o, std::int64_t{0}));
        const auto step = std::max<std::int64_t>(static_cast<std::int64_t>(0.1 * rate), 1);
        // At 48000 Hz the tail is 24000 and the step 4800. Audio starting at frame 100000 gives
        // 76000 / 4800 = 15 whole steps, so rendering begins at 72000.
        begin = std::max<std::int64_t>(first - tail, 0) / step * step;
    }

    std::vector<float> left(chunkFrames), right(chunkFrames), laneLeft(chunkFrames), laneRight(chunkFrames);
    try {
        for (std::int64_t m = begin; m < total && (span == Span::whole || m < audioEnd() + tail); m += chunkFrames) {
            const std::int64_t n = std::min(chunkFrames, total - m);
            std::fill_n(left.begin(), n, 0.0f);
            std::fill_n(right.begin(), n, 0.0f);
            for (auto& [stream, o] : lanes) {
                // Lane frames lo ..< hi land on mix frames lo + o ..< hi + o.
                const std::int64_t lo = std::max({stream->from(), m - o, -o});
                // For the chunk at m = 65536 and a lane at o = 24000, lo is 41536 and hi is
                // 107072, which fills the chunk from index 0. As m grows, lo grows too, which
                // gives read() the ascending frames it needs.
                const std::int64_t hi = std::min({stream->to(), m + n - o, total - o});
                if (hi <= lo)
                    continue;
                stream->read(lo, hi - lo, laneLeft.data(), laneRight.data());
                const auto at = static_cast<std::size_t>(lo + o - m);
                const auto count = static_cast<std::size_t>(hi - lo);
                vec::multiplyAdd(laneLeft.data(), stream->gain(), left.data() + at, left.data() + at, count);
                vec::multiplyAdd(laneRight.data(), stream->gain(), right.data() + at, right.data() + at, count);
            }
            sink(rate, left.data(), right.data(), static_cast<std::size_t>(n));
        }
    } catch (const std::exception& error) {
        qCCritical(loudnessLog()).noquote() << "Cannot read audio for the level match:" << error.what();
        return std::nullopt;
    }
    return rate;
}

std::optional<Rendered> render(const LoudnessMatch::Mix& mix)
{
    Rendered out;
    out.channels.resize(2);
    // The chunk buffers are reused for the next chunk, so the samples are copied out here.
    const auto rate = renderInChunks(mix, [&](double, const float* l, const float* r, std::size_t n) {
        out.channels[0].insert(out.channels[0].end(), l, l + n);
        out.channels[1].insert(out.channels[1].end(), r, r + n);
    });
    if (!rate)
        return std::nullopt;
    out.sampleRate = *rate;
    return out;
}

std::optional<LoudnessMeasurement> measureNow(const LoudnessMatch::Mix& mix)
{
    using Clock = std::chrono::steady_clock;
    std::optional<LoudnessMeter> meter;
    Clock::duration analysing{};
    const auto started = Clock::now();
    const std::optional<double> rate = renderInChunks(
        mix,
        [&](double sampleRate, const float* l, const float* r, std::size_t n) {
            const auto t0 = Clock::now();
            // The rate is first known when a chunk arrives. If no chunk comes, there is no meter
            // and the result stays none.
            if (!meter)
                meter.emplace(sampleRate, 2);
            const float* planes[] = {l, r};
            meter->add(planes, n);
            analysing += Clock::now() - t0;
        },
        Span::audio);
    std::optional<LoudnessMeasurement> result;
    if (rate && meter) {
        const auto t0 = Clock::now();
        result = meter->finish();
        analysing += Clock::now() - t0;
    }
    if (rate) {
        const double analyseSeconds = std::chrono::duration<double>(analysing).count();
        // The sink runs inside the rendering, so its time is taken off the total to leave the time
        // spent reading and mixing.
        const double renderSeconds = std::chrono::duration<double>(Clock::now() - started).count() - analyseSeconds;
        qCInfo(loudnessLog()).noquote() << QString::fromStdString(
            formatC("Measured %ld lane(s): render %.*f s, analyse %.*f s", static_cast<long>(mix.lanes.size()), 2,
                    renderSeconds, 2, analyseSeconds));
    }
    return result;
}

QFuture<std::optional<LoudnessMeasurement>> measure(const LoudnessMatch::Mix& mix)
{
    // The mix is captured by value because the job may run after the caller's reference has gone.
    return runInBackground([mix] { return measureNow(mix); });
}

} // namespace brevant::CueMixRenderer
