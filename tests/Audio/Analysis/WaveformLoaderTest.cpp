/*
 * Checks how audio is reduced to rows of peaks and band triples, and how smaller copies and
 * loudness figures are taken from them. Tests on the WaveformFiles fixture write a small WAV into
 * a temporary folder, run the loader on its path and compare with values worked out from the
 * signal. ShortReader replaces a file where a reader must run dry early. The PeakMips and
 * WaveformLevels tests use hand-made peaks and touch no files.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

#include "Audio/Analysis/TestSignals.h"
#include "Audio/Analysis/WaveformLoader.h"
#include "Platform/Media/AudioFile.h"

namespace brevant {
namespace {

class WaveformFiles : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const testing::Planes& planes, int rate)
    {
        const auto path = std::filesystem::path(dir.path().toStdString()) / name;
        testing::writeWav(path, planes, rate);
        return path;
    }
    QTemporaryDir dir;
};

TEST(WaveformLoader, BucketCountIs250PerSecondClamped)
{
    // The count is seconds × 250, held between 4000 and 300000. Two hours would give 1,800,000 and
    // are cut to the maximum; 100 frames at a rate taken as 1 last 100 s, hence 25000, where 0.5
    // itself would give 50000.
    struct Case {
        std::int64_t frames;
        double rate;
        std::int64_t buckets;
    } cases[] = {
        {480000, 48000, 4000}, // 10 s: the minimum, not 2,500
        {4800000, 48000, 25000}, // 100 s
        {345600000, 48000, 300000}, // two hours: the maximum
        {3, 48000, 4000},           {100, 0.5, 25000}, // a rate below 1 counts as 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(WaveformLoader::bucketCount(c.frames, c.rate), c.buckets) << c.frames;
}

TEST_F(WaveformFiles, PeaksTakeTheLouderChannelAndClampToFullScale)
{
    const int rate = 8000;
    // Two seconds are 16000 frames, so the minimum of 4000 buckets leaves four frames in each.
    // With one channel silent, a peak of 0.5 shows that the louder channel wins; an average would
    // give 0.25.
    std::vector<float> silent(rate * 2, 0.0f), loud(rate * 2, 0.0f);
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = (i / 40) % 2 ? 0.5f : -0.5f; // square wave
    loud[12345] = 1.5f; // a floating-point source may exceed full scale
    const auto path = write("stereo.wav", {silent, loud}, rate);
    // Small chunks: buckets straddle reads.
    const Peaks peaks = WaveformLoader::computePeaks(path, 1000);
    ASSERT_EQ(peaks.size(), 4000u);
    // 12345 × 4000 / 16000 rounds down to 3086, the one bucket that holds the 1.5 sample and
    // therefore reads 1.0 after clamping.
    const auto bucketOf12345 = static_cast<std::size_t>(12345LL * 4000 / 16000);
    for (std::size_t i = 0; i < peaks.size(); ++i)
        ASSERT_FLOAT_EQ(peaks[i], i == bucketOf12345 ? 1.0f : 0.5f) << i;
    // The read size must not show in the result, so the two runs have to agree exactly and not
    // just closely.
    EXPECT_EQ(WaveformLoader::computePeaks(path, 1048576), peaks);
}

TEST_F(WaveformFiles, ThreeFramesRepeatInRuns)
{
    const auto path = write("three.wav", {{0.1f, -0.2f, 0.3f}}, 48000);
    const Peaks peaks = WaveformLoader::computePeaks(path, 1048576);
    ASSERT_EQ(peaks.size(), 4000u);
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const float expected[] = {0.1f, 0.2f, 0.3f};
        // With fewer frames than buckets, buckets 0 to 1333 show the first frame, 1334 to 2666 the
        // second and the rest the third. The -0.2 comes back as 0.2 because peaks are magnitudes.
        ASSERT_FLOAT_EQ(peaks[i], expected[3 * i / 4000]) << i;
    }
}

TEST_F(WaveformFiles, UnreadableFilesGiveNothing)
{
    EXPECT_TRUE(WaveformLoader::computePeaks(write("empty.wav", {{}}, 48000), 1024).empty());
    EXPECT_TRUE(WaveformLoader::computePeaks("/nonexistent/file.wav", 1024).empty());
    EXPECT_TRUE(WaveformLoader::computeBands("/nonexistent/file.wav").empty());
    EXPECT_FALSE(WaveformLoader::readBuffer("/nonexistent/file.wav"));
    const auto text = std::filesystem::path(dir.path().toStdString()) / "text.wav";
    std::ofstream(text) << "not audio at all";
    EXPECT_TRUE(WaveformLoader::computePeaks(text, 1024).empty());
    // Reading zero frames at a time would make no progress through even a good file, so it yields
    // no peaks.
    EXPECT_TRUE(WaveformLoader::computePeaks(write("tone.wav", {testing::sine(440, 0.5, 1, 8000)}, 8000), 0).empty());
}

// A reader that declares more frames than it delivers.
class ShortReader : public AudioFileReader {
public:
    ShortReader(std::int64_t declared, std::int64_t delivers) : declared_(declared), delivers_(delivers) {}
    AudioFormat processingFormat() const override { return {48000, 1}; }
    std::int64_t length() const override { return declared_; }
    std::int64_t framePosition() const override { return position_; }
    void setFramePosition(std::int64_t frame) override { position_ = frame; }
    std::int64_t read(PcmBuffer& buffer, std::int64_t frames) override
    {
        // The smallest of the request, the frames left and the room in the buffer wins. The outer
        // max keeps n at zero when a seek has put position_ beyond delivers_; a negative n would
        // make the fill range below run backwards.
        const std::int64_t n =
            std::max<std::int64_t>(std::min({frames, delivers_ - position_, buffer.frameCapacity()}), 0);
        std::fill(buffer.channel(0), buffer.channel(0) + n, 0.25f);
        position_ += n;
        buffer.setFrameLength(n);
        return n;
    }
    std::int64_t read(float* const*, std::int64_t) override { return 0; }

private:
    std::int64_t declared_, delivers_, position_ = 0;
};

TEST(WaveformLoader, PeakPassReportsWhatDecoded)
{
    // Only half of the declared 100 s decodes. 4800000 frames over 25000 buckets make 192 per
    // bucket, so the 2400000 delivered frames fill buckets 0 to 12499 and bucket 12500 is the
    // first left at zero.
    ShortReader reader(4800000, 2400000);
    const auto pass = WaveformLoader::peakPass(reader, 4800000, 1048576);
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->second, 2400000);
    EXPECT_EQ(pass->first.size(), 25000u); // sized by the declared frames
    EXPECT_FLOAT_EQ(pass->first[12499], 0.25f);
    EXPECT_FLOAT_EQ(pass->first[12500], 0.0f);
    ShortReader again(4800000, 2400000);
    // The frame count passed in sets the size, not the reader's length(): 2400000 frames are 50 s,
    // hence 12500 buckets.
    EXPECT_EQ(WaveformLoader::peakPass(again, 2400000, 1048576)->first.size(), 12500u);
    EXPECT_FALSE(WaveformLoader::peakPass(again, 0, 1048576));
}

TEST_F(WaveformFiles, BandsFollowTheToneAndStayZeroForSilence)
{
    const int rate = 48000;
    struct Case {
        double frequency;
        int strongest; // 0 low, 1 mid, 2 high
    } cases[] = {{100, 0}, {1000, 1}, {9000, 2}};
    for (const auto& c : cases) {
        const auto path =
            write("tone" + std::to_string(int(c.frequency)) + ".wav", {testing::sine(c.frequency, 0.5, 2, rate)}, rate);
        const Bands bands = WaveformLoader::computeBands(path);
        ASSERT_EQ(bands.size(), 4000u);
        // Looking near the start, in the middle and at the very last bucket shows that a steady
        // tone colours the whole strip, edges included.
        for (const BandTriple& t : {bands[100], bands[2000], bands[3999]}) {
            const float values[] = {t.low, t.mid, t.high};
            EXPECT_FLOAT_EQ(values[c.strongest], 1.0f) << c.frequency;
            for (int k = 0; k < 3; ++k) {
                if (k != c.strongest) {
                    EXPECT_LT(values[k], 0.1f) << c.frequency << " band " << k;
                }
            }
        }
    }
    // Silence has no strongest band to scale up to 1. It still gives triples, filled with zeros,
    // which a caller can tell from the empty result of a failed read.
    const Bands silence = WaveformLoader::computeBands(write("silence.wav", {std::vector<float>(48000, 0.0f)}, rate));
    ASSERT_FALSE(silence.empty());
    EXPECT_EQ(silence[17], (BandTriple{0, 0, 0}));
}

TEST_F(WaveformFiles, ShortFileGetsOneZeroPaddedWindowEverywhere)
{
    // The third argument is in seconds, so 1000.0 / 48000 asks for 1000 frames. A single window
    // leaves nothing to interpolate between, hence the equal first and last triples.
    const auto path = write("short.wav", {testing::sine(1000, 0.5, 1000.0 / 48000, 48000)}, 48000);
    const Bands bands = WaveformLoader::computeBands(path);
    ASSERT_EQ(bands.size(), 4000u);
    EXPECT_EQ(bands.front(), bands.back());
    EXPECT_FLOAT_EQ(bands.front().mid, 1.0f);
}

TEST_F(WaveformFiles, BandsInterpolateBetweenWindows)
{
    // Low tone then high tone: the crossing lies between, reached through interpolation.
    auto first = testing::sine(100, 0.5, 10, 48000);
    const auto second = testing::sine(9000, 0.5, 10, 48000);
    first.insert(first.end(), second.begin(), second.end());
    const Bands bands = WaveformLoader::computeBands(write("two.wav", {first, first}, 48000));
    // 20 s at 250 per second give 5000 buckets: 1000 lies at 4 s in the low tone, 4000 at 16 s in
    // the high tone and 2500 on the join at 10 s.
    ASSERT_EQ(bands.size(), 5000u);
    EXPECT_FLOAT_EQ(bands[1000].low, 1.0f);
    EXPECT_FLOAT_EQ(bands[4000].high, 1.0f);
    EXPECT_GT(bands[2500].low, 0.0f);
    EXPECT_LT(bands[2500].low, 1.0f);
}

TEST_F(WaveformFiles, MonoMixAndWholeBuffer)
{
    const std::vector<float> left = {1, 2, 3}, right = {3, 2, 1};
    const float* planes[] = {left.data(), right.data()};
    // Channels are averaged, so (1 + 3) / 2 gives 2. Zero channels still give one zero per frame,
    // which a plain division by the channel count would not.
    EXPECT_EQ(WaveformLoader::monoSamples(planes, 2, 3), (std::vector<float>{2, 2, 2}));
    EXPECT_EQ(WaveformLoader::monoSamples(planes, 1, 3), left);
    EXPECT_EQ(WaveformLoader::monoSamples(planes, 0, 3), (std::vector<float>{0, 0, 0}));
    const auto path = write("buffer.wav", {left, right}, 44100);
    const auto buffer = WaveformLoader::readBuffer(path);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->frameLength(), 3);
    EXPECT_EQ(buffer->format(), (AudioFormat{44100, 2}));
    // Whole-buffer reads keep samples above full scale; the clamp to 1 applies to peaks.
    EXPECT_EQ(buffer->channel(1)[0], 3.0f);
    const auto mono = WaveformLoader::readMono(path);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->samples, (std::vector<float>{2, 2, 2}));
}

TEST_F(WaveformFiles, BackgroundLoadsGiveTheSameResults)
{
    const auto path = write("tone.wav", {testing::sine(440, 0.5, 1, 8000)}, 8000);
    auto peaks = WaveformLoader::loadPeaks(path);
    auto bands = WaveformLoader::loadBands(path, JobPriority::utility);
    EXPECT_EQ(peaks.result(), WaveformLoader::computePeaks(path, 1048576));
    EXPECT_EQ(bands.result(), WaveformLoader::computeBands(path));
}

TEST(PeakMips, HalvesUntil1024)
{
    // Halving goes on while a level has more than 1024 entries, so 1025 gets a further level and
    // 1024 does not. Empty input still yields one level, itself empty.
    struct Case {
        std::size_t count;
        std::vector<std::size_t> levels;
    } cases[] = {{1025, {1025, 512}}, {4096, {4096, 2048, 1024}}, {1024, {1024}}, {0, {0}}};
    for (const auto& c : cases) {
        const auto pyramid = PeakMips::build(Peaks(c.count, 0.5f));
        std::vector<std::size_t> sizes;
        for (const auto& level : pyramid)
            sizes.push_back(level.size());
        EXPECT_EQ(sizes, c.levels) << c.count;
    }
    // Entry 3 pairs with entry 2 and lands at index 1 of the 1025-entry level, then at index 0 of
    // the next. Taking the larger of each pair keeps 0.9 intact.
    Peaks peaks(2050, 0.0f);
    peaks[3] = 0.9f;
    peaks[2049] = 0.7f; // the odd last entry of 1025 does not reach the next level
    const auto pyramid = PeakMips::build(peaks);
    EXPECT_EQ(pyramid[1][1], 0.9f);
    EXPECT_EQ(pyramid[1][1024], 0.7f);
    EXPECT_EQ(pyramid[2].size(), 512u);
    EXPECT_EQ(*std::max_element(pyramid[2].begin(), pyramid[2].end()), 0.9f);

    // Bands are averaged where peaks take the maximum: (1 + 0) / 2 gives 0.5.
    Bands bands(2048, {0, 0, 0});
    bands[0] = {1, 0, 0};
    EXPECT_EQ(PeakMips::buildBands(bands)[1][0], (BandTriple{0.5f, 0, 0}));
}

TEST(PeakMips, LevelChoice)
{
    // The choice is the smallest level with at least as many entries as asked for: 700.2 is more
    // than 625, so 1250 is taken. Requests past 5000 get the full level, and an empty pyramid
    // gives a null pointer.
    const auto pyramid = PeakMips::build(Peaks(5000, 0.1f)); // 5000, 2500, 1250, 625
    EXPECT_EQ(PeakMips::level(pyramid, 0)->size(), 625u);
    EXPECT_EQ(PeakMips::level(pyramid, -3)->size(), 625u);
    EXPECT_EQ(PeakMips::level(pyramid, 700.2)->size(), 1250u);
    EXPECT_EQ(PeakMips::level(pyramid, 1250)->size(), 1250u);
    EXPECT_EQ(PeakMips::level(pyramid, 9000)->size(), 5000u);
    EXPECT_EQ(PeakMips::level(PeakMips::PeakPyramid{}, 10), nullptr);
}

TEST(WaveformLevels, ColumnMaximaAndLoudPeak)
{
    const Peaks few = {0.1f, 0.5f, 0.2f};
    EXPECT_EQ(WaveformLevels::columnMaxima(few, 1024), few);
    EXPECT_EQ(WaveformLevels::columnMaxima(few, 0), few);
    EXPECT_EQ(WaveformLevels::columnMaxima({0.1f, 0.5f, 0.2f, 0.3f}, 2), (Peaks{0.5f, 0.3f}));

    Peaks ramp(2048);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 2048.0f;
    // Columns of two: maxima 1/2048, 3/2048, ...; those above 0.005 sorted; 98th percentile.
    Peaks loud;
    for (std::size_t k = 0; k < 1024; ++k)
        if (ramp[2 * k + 1] > 0.005f)
            loud.push_back(ramp[2 * k + 1]);
    // Column k peaks at (2k + 1) / 2048, which first exceeds 0.005 at k = 5, leaving 1019 values.
    // 0.98 × 1018 is 997.64, so index 998 is used, the value 2007/2048. The ramp rises, so loud is
    // already sorted.
    const auto index = static_cast<std::size_t>(std::llround(0.98 * double(loud.size() - 1)));
    EXPECT_EQ(WaveformLevels::loudPeak(ramp, 0.98), loud[index]);
    // No column passes 0.005 here, yet the result is the quiet peak itself and not zero.
    EXPECT_EQ(WaveformLevels::loudPeak(Peaks(100, 0.004f), 0.98), 0.004f);
    EXPECT_EQ(WaveformLevels::loudPeak({}, 0.98), 0.0f);
}

} // namespace
} // namespace brevant
