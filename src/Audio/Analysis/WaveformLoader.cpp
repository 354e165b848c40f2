/*
 * Turns an audio file into the arrays a waveform is drawn from: one peak per time bucket and one
 * low/mid/high triple per bucket. Files are decoded chunk by chunk, either in peakPass or through
 * streamMono, and a failure is logged and comes back as an empty result instead of an exception.
 * Peaks and bands both size their output with bucketCount, so equal frame counts and rates give
 * arrays that line up index by index. The pyramids then shrink those arrays for coarser zooms, and
 * the level functions derive column maxima and a typical loud peak from the peaks. The load
 * functions run the same computations as background jobs.
 */
#include "Audio/Analysis/WaveformLoader.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "Platform/Core/Logging.h"
#include "Platform/Media/AudioFile.h"
#include "Platform/Media/Fft.h"
#include "Platform/Media/Vector.h"

namespace brevant {

namespace {

// Both the transform length and the step between windows: windows sit side by side without
// overlap, about 23 ms each at 44100 Hz.
constexpr std::size_t fftLength = 1024;
constexpr std::int64_t bandChunkWindows = 1024; // windows decoded per read of the band analysis (4 MiB mono)

QString pathText(const std::filesystem::path& url)
{
    return QString::fromStdString(url.string());
}
QString nameText(const std::filesystem::path& url)
{
    return QString::fromStdString(url.filename().string());
}

void logCannotOpen(const std::filesystem::path& url)
{
    qCCritical(waveformLog()).noquote() << "Cannot open audio file for waveform:" << pathText(url);
}
void logNoFrames(const std::filesystem::path& url)
{
    qCCritical(waveformLog()).noquote() << "Audio file has no readable frames:" << pathText(url);
}
void logReadFailure(const std::filesystem::path& url, const char* reason)
{
    qCCritical(waveformLog()).noquote()
        << QStringLiteral("Failed to read audio for waveform (%1): %2").arg(nameText(url), QString::fromUtf8(reason));
}

// Logs the failure and turns the exception into a null pointer, so callers test the result and
// need no try block of their own for opening.
std::unique_ptr<AudioFileReader> openLogged(const std::filesystem::path& url)
{
    try {
        return AudioFileReader::open(url);
    } catch (const std::exception&) {
        logCannotOpen(url);
        return nullptr;
    }
}

// Start of bucket i of n over f frames; every bucket holds at least one frame.
std::int64_t bucketStart(std::int64_t f, std::int64_t n, std::int64_t i)
{
    // Multiplies before dividing so that the rounding does not add up along the file. With f =
    // 10000 and n = 4000, buckets 0, 1, 2 start at frames 0, 2, 5.
    return f * i / n;
}
std::int64_t bucketEnd(std::int64_t f, std::int64_t n, std::int64_t i)
{
    // The + 1 matters when there are fewer frames than buckets: with f = 1000 and n = 4000,
    // buckets 0 to 3 start at frame 0 and each ends at 1, so they share that frame instead of
    // being empty.
    return std::max(f * (i + 1) / n, bucketStart(f, n, i) + 1);
}

// Band triples of one window of 1024 mono samples.
class BandWindow {
public:
    // The transform and the window are held by reference and must outlive this object. The work
    // area and the power array are its own and are overwritten by each call, so one object must
    // not be shared between threads.
    BandWindow(const RealFft& fft, const std::vector<float>& window, int lowBin, int highBin)
        : fft_(fft), window_(window), work_(fft), power_(fftLength / 2), lowBin_(lowBin), highBin_(highBin)
    {}
    BandTriple operator()(const float* samples)
    {
        vec::multiply(samples, window_.data(), work_.input(), fftLength);
        fft_.forwardPower(work_, power_.data());
        float low = 0, mid = 0, high = 0;
        // Starts at bin 1 to leave out bin 0, the constant offset of the signal, which would
        // otherwise count as bass.
        for (int k = 1; k < static_cast<int>(fftLength / 2); ++k) {
            const float p = power_[static_cast<std::size_t>(k)];
            if (k < lowBin_)
                low += p;
            else if (k < highBin_)
                mid += p;
            else
                high += p;
        }
        // The sums are powers; the roots bring them back to amplitudes before they are compared.
        low = std::sqrt(low);
        mid = std::sqrt(mid);
        high = std::sqrt(high);
        // Dividing by the largest band makes the triple describe balance, not loudness: sums of 9,
        // 16 and 0 become 3, 4, 0 and then 0.75, 1, 0. The 1e-6 floor keeps digital silence at
        // zeros instead of dividing zero by zero.
        const float norm = std::max({low, mid, high, 1e-6f});
        return {low / norm, mid / norm, high / norm};
    }

private:
    const RealFft& fft_;
    const std::vector<float>& window_;
    RealFft::Work work_;
    std::vector<float> power_;
    int lowBin_, highBin_;
};

// Spreads windows [0, count) of `mono` over the processor cores, each worker with its own buffers.
void analyseWindows(const RealFft& fft, const std::vector<float>& window, int lowBin, int highBin, const float* mono,
                    std::size_t count, BandTriple* out)
{
    // A worker is worth starting for a few dozen windows, not for a handful.
    constexpr std::size_t windowsPerWorker = 64;
    // 200 windows on 8 cores give 200 / 64 = 3 workers. The outer max covers small counts and also
    // hardware_concurrency, which may return 0 when the number of cores is unknown.
    const std::size_t workers =
        std::max<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), count / windowsPerWorker), 1);
    // Each worker writes its own contiguous part of `out`, so no lock is needed. With 200 windows
    // and 3 workers the parts are [0, 66), [66, 133) and [133, 200).
    const auto work = [&](std::size_t from, std::size_t to) {
        BandWindow band(fft, window, lowBin, highBin);
        for (std::size_t j = from; j < to; ++j)
            out[j] = band(mono + j * fftLength);
    };
    std::vector<std::jthread> threads;
    for (std::size_t w = 1; w < workers; ++w)
        threads.emplace_back(work, count * w / workers, count * (w + 1) / workers);
    // The calling thread takes the first part itself, so one worker means no thread is started.
    work(0, count / workers);
    for (auto& thread : threads)
        thread.join();
}

} // namespace

namespace WaveformLoader {

// Aims at 250 buckets per second: 2646000 frames at 44100 Hz are 60 s and give 15000. The limits
// take over below 16 s (4000) and above 20 minutes (300000); the lower one also guarantees the n -
// 1 divisor in computeBands is never zero.
std::int64_t bucketCount(std::int64_t frames, double sampleRate)
{
    const double rate = sampleRate < 1 ? 1 : sampleRate;
    const double buckets = std::trunc(static_cast<double>(frames) / rate * 250.0);
    return static_cast<std::int64_t>(std::clamp(buckets, 4000.0, 300000.0));
}

// Spreads the buckets over `frames` and fills them in one forward read; gives the peaks and the
// number of frames really read, which the caller must compare with `frames`. None means bad
// arguments, no buffer or a failed read.
std::optional<std::pair<Peaks, std::int64_t>> peakPass(AudioFileReader& file, std::int64_t frames,
                                                       std::uint32_t chunkFrames, const std::filesystem::path& url)
{
    const AudioFormat format = file.processingFormat();
    if (frames < 1 || format.channelCount < 1 || chunkFrames == 0)
        return std::nullopt;
    std::optional<PcmBuffer> buffer;
    try {
        buffer.emplace(format, static_cast<std::int64_t>(chunkFrames));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::int64_t n = bucketCount(frames, format.sampleRate);
    Peaks peaks(static_cast<std::size_t>(n), 0.0f);
    // p is the number of frames consumed so far, b the first bucket whose end has not been reached
    // yet.
    std::int64_t p = 0;
    std::int64_t b = 0;
    while (true) {
        const std::int64_t wanted = std::min<std::int64_t>(frames - p, chunkFrames);
        std::int64_t got = 0;
        try {
            buffer->setFrameLength(0);
            got = file.read(*buffer, wanted);
        } catch (const std::exception& error) {
            logReadFailure(url, error.what());
            return std::nullopt;
        }
        if (got <= 0)
            break;
        const std::int64_t end = p + got;
        // Visits the buckets that overlap the chunk [p, end). A bucket cut by a chunk border is
        // visited again with the next chunk, and the running maximum joins its parts, so the chunk
        // size does not change the peaks.
        for (std::int64_t i = b; i < n && bucketStart(frames, n, i) < end; ++i) {
            const std::int64_t from = std::max(p, bucketStart(frames, n, i));
            const std::int64_t to = std::min(bucketEnd(frames, n, i), end);
            if (to <= from)
                continue;
            float& peak = peaks[static_cast<std::size_t>(i)];
            for (int c = 0; c < format.channelCount; ++c)
                peak = std::max(
                    peak, vec::maxMagnitude(buffer->channel(c) + (from - p), static_cast<std::size_t>(to - from)));
        }
        // Steps past finished buckets only; one that reaches beyond `end` stays first in line for
        // the next chunk.
        while (b < n && bucketEnd(frames, n, b) <= end)
            ++b;
        p = end;
        // A read shorter than asked is taken as the end of the file.
        if (got < wanted || p >= frames)
            break;
    }
    // Decoded float samples can exceed full scale, so peaks are limited to 1.
    for (float& v : peaks)
        v = std::min(v, 1.0f);
    return std::make_pair(std::move(peaks), p);
}

// Trusts the declared length first and makes a second pass only when the file decodes to a
// different number of frames.
Peaks computePeaks(const std::filesystem::path& url, std::uint32_t chunkFrames)
{
    auto file = openLogged(url);
    if (!file)
        return {};
    const std::int64_t declared = file->length();
    std::optional<std::pair<Peaks, std::int64_t>> pass;
    if (declared >= 1 && chunkFrames != 0)
        pass = peakPass(*file, declared, chunkFrames, url);
    if (!pass) {
        logNoFrames(url);
        return {};
    }
    if (pass->second == declared)
        return std::move(pass->first);
    // Buckets laid out over the declared length would leave a flat tail: with 900000 of 1000000
    // frames decoded, the last tenth stays at 0. The file is opened afresh and read again with the
    // decoded count as its length, so the peaks fill the whole array.
    const std::int64_t decoded = pass->second;
    if (decoded >= 1) {
        file.reset();
        std::unique_ptr<AudioFileReader> again;
        try {
            again = AudioFileReader::open(url);
        } catch (const std::exception&) {}
        if (again) {
            if (auto second = peakPass(*again, decoded, chunkFrames, url)) {
                qCInfo(waveformLog()).noquote()
                    << QStringLiteral("%1 decoded %2 of %3 declared frames; waveform tiled over what decoded")
                           .arg(nameText(url))
                           .arg(decoded)
                           .arg(declared);
                return std::move(second->first);
            }
        }
    }
    qCCritical(waveformLog()).noquote() << "Audio file decodes no frames:" << pathText(url);
    return {};
}

// Averages the channels rather than summing them, so the result stays within the range of the
// inputs: 0.5 and -0.1 give 0.2. Without channels it gives silence of the asked length; a negative
// length counts as 0.
std::vector<float> monoSamples(const float* const* channels, int channelCount, std::int64_t frames)
{
    const auto f = static_cast<std::size_t>(std::max<std::int64_t>(frames, 0));
    if (channelCount < 1)
        return std::vector<float>(f, 0.0f);
    if (channelCount == 1)
        return std::vector<float>(channels[0], channels[0] + f);
    std::vector<float> mono(f, 0.0f);
    const float scale = 1.0f / static_cast<float>(channelCount);
    for (int c = 0; c < channelCount; ++c)
        vec::multiplyAdd(channels[c], scale, mono.data(), mono.data(), f);
    return mono;
}

// Holds the whole file in memory, with its channels kept apart. Lengths above UINT32_MAX frames
// are refused.
std::optional<PcmBuffer> readBuffer(const std::filesystem::path& url)
{
    auto file = openLogged(url);
    if (!file)
        return std::nullopt;
    const std::int64_t length = file->length();
    std::optional<PcmBuffer> buffer;
    if (length > 0 && length <= static_cast<std::int64_t>(UINT32_MAX)) {
        try {
            buffer.emplace(file->processingFormat(), length);
        } catch (const std::exception&) {}
    }
    if (!buffer) {
        logNoFrames(url);
        return std::nullopt;
    }
    try {
        // Readers may hand out less than asked per call; keep going to the end.
        std::vector<float*> planes(static_cast<std::size_t>(buffer->channelCount()));
        std::int64_t done = 0;
        while (done < length) {
            // Each read writes from the start of the pointers it gets, so they are moved on by the
            // frames already stored.
            for (int c = 0; c < buffer->channelCount(); ++c)
                planes[static_cast<std::size_t>(c)] = buffer->channel(c) + done;
            const std::int64_t got = file->read(planes.data(), length - done);
            if (got <= 0)
                break;
            done += got;
        }
        // Cuts the length to what was decoded, which may be less than the file declared.
        buffer->setFrameLength(done);
    } catch (const std::exception& error) {
        logReadFailure(url, error.what());
        return std::nullopt;
    }
    return buffer;
}

namespace {

// Reads the file chunk by chunk as mono, tells `start` the rate and hands each chunk to `sink`;
// gives the rate, or none when the file cannot be opened or a read fails.
template <class Start, class Sink>
std::optional<double> streamMono(const std::filesystem::path& url, Start&& start, Sink&& sink)
{
    // `start` runs before the first chunk, so a sink may rely on what it set. A read can fail
    // after chunks were already handed out; callers must then drop what they gathered, as both
    // callers here do on an empty result.
    auto file = openLogged(url);
    if (!file)
        return std::nullopt;
    const AudioFormat format = file->processingFormat();
    start(format.sampleRate);
    std::optional<PcmBuffer> buffer;
    try {
        buffer.emplace(format, std::int64_t{bandChunkWindows} * static_cast<std::int64_t>(fftLength));
    } catch (const std::exception&) {
        logNoFrames(url);
        return std::nullopt;
    }
    std::vector<const float*> planes(static_cast<std::size_t>(format.channelCount));
    try {
        while (true) {
            const std::int64_t got = file->read(*buffer, buffer->frameCapacity());
            if (got <= 0)
                break;
            for (int c = 0; c < format.channelCount; ++c)
                planes[static_cast<std::size_t>(c)] = buffer->channel(c);
            sink(monoSamples(planes.data(), format.channelCount, got));
        }
    } catch (const std::exception& error) {
        logReadFailure(url, error.what());
        return std::nullopt;
    }
    return format.sampleRate;
}

} // namespace

std::optional<MonoAudio> readMono(const std::filesystem::path& url)
{
    MonoAudio audio;
    const auto rate = streamMono(
        url, [](double) {},
        [&](const std::vector<float>& chunk) {
            audio.samples.insert(audio.samples.end(), chunk.begin(), chunk.end());
        });
    if (!rate)
        return std::nullopt;
    if (audio.samples.empty()) {
        logNoFrames(url);
        return std::nullopt;
    }
    audio.sampleRate = *rate;
    return audio;
}

// Analyses whole windows as the chunks arrive, then stretches the window triples over the bucket
// count by linear interpolation.
Bands computeBands(const std::filesystem::path& url)
{
    const auto fft = RealFft::create(10);
    if (!fft)
        return {};
    std::vector<float> window(fftLength);
    vec::hannWindow(window.data(), fftLength, true);

    int lowBin = 1, highBin = 2;
    std::vector<float> pending; // mono samples not yet part of a whole window
    Bands windows; // one triple per whole window
    std::int64_t decoded = 0;
    const auto start = [&](double sampleRate) {
        const double binWidth = std::max(sampleRate, 1.0) / static_cast<double>(fftLength);
        // At 44100 Hz a bin is about 43.07 Hz wide, so 250 Hz falls in bin 5 and 4000 Hz in bin
        // 92: low is bins 1 to 4, mid 5 to 91, high 92 to 511. The lower limits keep the edges in
        // order at very high rates.
        lowBin = std::max(static_cast<int>(250.0 / binWidth), 1);
        highBin = std::max(static_cast<int>(4000.0 / binWidth), lowBin + 1);
    };
    const auto sink = [&](const std::vector<float>& chunk) {
        decoded += static_cast<std::int64_t>(chunk.size());
        // Chunks need not be multiples of 1024 samples; the remainder waits here and goes in front
        // of the next chunk, so windows run on across chunk borders.
        pending.insert(pending.end(), chunk.begin(), chunk.end());
        const std::size_t whole = pending.size() / fftLength;
        if (whole == 0)
            return;
        const std::size_t before = windows.size();
        windows.resize(before + whole);
        analyseWindows(*fft, window, lowBin, highBin, pending.data(), whole, windows.data() + before);
        // Must come after the analysis, which reads straight from `pending`.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole * fftLength));
    };
    const auto rate = streamMono(url, start, sink);
    if (!rate || decoded == 0)
        return {};
    // In longer files a last part shorter than a window is left out.
    if (windows.empty()) {
        // Shorter than one window: one zero-padded window.
        pending.resize(fftLength, 0.0f);
        windows.resize(1);
        analyseWindows(*fft, window, lowBin, highBin, pending.data(), 1, windows.data());
    }

    // Uses the decoded frames, not the declared ones, as computePeaks does once it has found the
    // two to differ.
    const std::int64_t n = bucketCount(decoded, std::max(*rate, 1.0));
    Bands out(static_cast<std::size_t>(n));
    const std::size_t w = windows.size();
    if (w == 1) {
        std::fill(out.begin(), out.end(), windows[0]);
        return out;
    }
    // Maps the first bucket to the first window and the last to the last. With 2583 windows and
    // 15000 buckets the step is about 0.172, so bucket 100 sits at 17.21 and mixes windows 17 and
    // 18 with t = 0.21.
    const float step = static_cast<float>(w - 1) / static_cast<float>(n - 1);
    for (std::int64_t i = 0; i < n; ++i) {
        const float x = step * static_cast<float>(i);
        // The limit w - 2 keeps j + 1 valid at the last bucket, where x reaches w - 1 and t
        // becomes 1.
        const std::size_t j = std::min(w - 2, static_cast<std::size_t>(x));
        const float t = x - static_cast<float>(j);
        const BandTriple& a = windows[j];
        const BandTriple& b = windows[j + 1];
        out[static_cast<std::size_t>(i)] = {a.low + (b.low - a.low) * t, a.mid + (b.mid - a.mid) * t,
                                            a.high + (b.high - a.high) * t};
    }
    return out;
}

QFuture<Peaks> loadPeaks(const std::filesystem::path& url)
{
    // The path is captured by value because the job may run after the caller's string is gone. The
    // file is read 1048576 frames at a time.
    return runInBackground([url] { return computePeaks(url, 1048576); }, JobPriority::userInitiated);
}

QFuture<Bands> loadBands(const std::filesystem::path& url, JobPriority priority)
{
    return runInBackground([url] { return computeBands(url); }, priority);
}

} // namespace WaveformLoader

namespace PeakMips {

// Level 0 is the input itself, and each further level halves the one before until at most 1024
// entries remain: 15000, 7500, 3750, 1875, 937. Pairs keep their larger value, so a short peak
// stays visible at every zoom.
PeakPyramid build(const Peaks& peaks)
{
    PeakPyramid pyramid{peaks};
    while (pyramid.back().size() > 1024) {
        const Peaks& finer = pyramid.back();
        Peaks next(finer.size() / 2);
        for (std::size_t i = 0; i < next.size(); ++i)
            next[i] = std::max(finer[2 * i], finer[2 * i + 1]);
        // `finer` refers into the pyramid and may dangle once this grows it, so the next level is
        // complete before it is added.
        pyramid.push_back(std::move(next));
    }
    return pyramid;
}

// Same halving as for the peaks, but with means, since the triples are proportions. The largest
// part may then drop below 1: (1, 0, 0) and (0, 1, 0) give (0.5, 0.5, 0).
BandPyramid buildBands(const Bands& bands)
{
    BandPyramid pyramid{bands};
    while (pyramid.back().size() > 1024) {
        const Bands& finer = pyramid.back();
        Bands next(finer.size() / 2);
        for (std::size_t i = 0; i < next.size(); ++i) {
            const BandTriple& a = finer[2 * i];
            const BandTriple& b = finer[2 * i + 1];
            next[i] = {(a.low + b.low) * 0.5f, (a.mid + b.mid) * 0.5f, (a.high + b.high) * 0.5f};
        }
        pyramid.push_back(std::move(next));
    }
    return pyramid;
}

} // namespace PeakMips

namespace WaveformLevels {

// Returns the peaks unchanged when there are no more of them than columns, so the result can be
// shorter than `columns`.
Peaks columnMaxima(const Peaks& peaks, int columns)
{
    const auto count = static_cast<std::int64_t>(peaks.size());
    if (columns < 1 || columns >= count)
        return peaks;
    Peaks out(static_cast<std::size_t>(columns));
    for (int k = 0; k < columns; ++k) {
        // 4000 peaks in 1024 columns are 3.9 per column: column 0 covers [0, 3), column 1 [3, 7).
        // The end is held at least one past the start because max_element on an empty range gives
        // nothing to read.
        const auto start = static_cast<std::int64_t>(static_cast<double>(count) * k / columns);
        const auto end = std::min(
            std::max(static_cast<std::int64_t>(static_cast<double>(count) * (k + 1) / columns), start + 1), count);
        out[static_cast<std::size_t>(k)] = *std::max_element(peaks.begin() + start, peaks.begin() + end);
    }
    return out;
}

// A percentile, given as a fraction, over the column maxima, so that a few stray spikes need not
// set the level. Columns at or below 0.005 are ignored, so long silences do not pull it down.
float loudPeak(const Peaks& peaks, double percentile)
{
    const Peaks maxima = columnMaxima(peaks, 1024);
    Peaks loud;
    for (const float v : maxima)
        if (v > 0.005f)
            loud.push_back(v);
    // When no column is above the threshold, the plain maximum serves instead, or 0 without peaks.
    if (loud.empty())
        return peaks.empty() ? 0.0f : *std::max_element(peaks.begin(), peaks.end());
    std::sort(loud.begin(), loud.end());
    const auto last = static_cast<double>(loud.size() - 1);
    // Nearest rank: with 1000 loud columns and 0.95, 0.95 * 999 = 949.05 picks index 949. The
    // clamp keeps fractions outside 0 to 1 within the array.
    const double index = std::clamp(std::round(percentile * last), 0.0, last);
    return loud[static_cast<std::size_t>(index)];
}

} // namespace WaveformLevels

} // namespace brevant
