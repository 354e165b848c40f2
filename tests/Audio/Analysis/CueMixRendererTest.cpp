#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <sys/stat.h>

#include "Audio/Analysis/CueMixRenderer.h"
#include "Audio/Analysis/LoudnessAnalyzer.h"
#include "Audio/Analysis/TestSignals.h"

namespace brevant {
namespace {

class CueMix : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const testing::Planes& planes, int rate)
    {
        const auto path = std::filesystem::path(dir.path().toStdString()) / name;
        testing::writeWav(path, planes, rate);
        return path;
    }
    static std::vector<float> ramp(std::size_t n, float scale)
    {
        std::vector<float> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = scale * float(i % 1000) / 1000.0f;
        return v;
    }
    QTemporaryDir dir;
};

TEST_F(CueMix, LanesLandAtTheirOffsetsWithTheirGains)
{
    const int rate = 8000;
    const auto mono = write("mono.wav", {ramp(16000, 0.5f)}, rate);
    std::vector<std::vector<float>> six;
    for (int c = 0; c < 6; ++c)
        six.push_back(std::vector<float>(16000, 0.01f * float(c + 1)));
    const auto surround = write("six.wav", six, rate);
    // The mono lane starts 5 s into its file's placement: mix start 10, offset 5.
    const LoudnessMatch::Mix mix{{{mono, 5.0, 0.0, 1e300, 2.0}, {surround, 10.5, 0.0, 1.0, 1.0}}, 10.0, 13.0};
    const auto rendered = CueMixRenderer::render(mix);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->sampleRate, rate);
    ASSERT_EQ(rendered->channels.size(), 2u);
    ASSERT_EQ(rendered->channels[0].size(), 24000u);
    // Mix frame 0 = file time 5 s of the mono lane, which has only 2 s: the mono lane adds nothing.
    EXPECT_EQ(rendered->channels[0][0], 0.0f);
    // The six-channel lane adds its first two channels from 0.5 s for 1 s.
    EXPECT_FLOAT_EQ(rendered->channels[0][4000], 0.01f);
    EXPECT_FLOAT_EQ(rendered->channels[1][4000], 0.02f);
    EXPECT_EQ(rendered->channels[0][12000], 0.0f);

    // A mono lane at mix start feeds both channels, times its gain, up to its real end.
    const LoudnessMatch::Mix early{{{mono, 0.0, 0.5, 1e300, 2.0}}, 0.0, 3.0};
    const auto r2 = CueMixRenderer::render(early);
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->channels[0][3999], 0.0f); // before playFrom
    EXPECT_FLOAT_EQ(r2->channels[0][4100], 2.0f * 0.5f * 0.1f); // file frame 4100 → 100 in the ramp
    EXPECT_EQ(r2->channels[0], r2->channels[1]);
    EXPECT_FLOAT_EQ(r2->channels[0][15999], 2.0f * 0.5f * 0.999f);
    EXPECT_EQ(r2->channels[0][16000], 0.0f); // the file is shorter than playTo
}

TEST_F(CueMix, OtherRatesAreConvertedToTheFirstLanesRate)
{
    const auto missing = std::filesystem::path(dir.path().toStdString()) / "missing.wav";
    const auto slow = write("a44.wav", {testing::sine(440, 0.3, 2, 44100)}, 44100);
    const auto fast = write("b48.wav", {testing::sine(440, 0.3, 2, 48000)}, 48000);
    const LoudnessMatch::Mix mix{{{slow, 0, 0, 1e300, 1}, {fast, 0, 0, 1e300, 1}}, 0, 2};
    const auto rendered = CueMixRenderer::render(mix);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->sampleRate, 44100);
    ASSERT_EQ(rendered->channels[0].size(), 88200u);
    // Both lanes hold the same tone in phase: the converted one adds to it, doubling it.
    for (std::size_t i : {1000u, 30000u, 60000u})
        EXPECT_NEAR(rendered->channels[0][i], 2 * 0.3 * std::sin(2 * std::numbers::pi * 440 * double(i) / 44100), 0.01)
            << i;
    EXPECT_FALSE(CueMixRenderer::render({{{missing, 0, 0, 1e300, 1}}, 0, 2}));
    EXPECT_FALSE(CueMixRenderer::render({{{slow, 0, 0, 1e300, 1}}, 2, 2}));
}

// A mix is all its lanes or nothing: a lane that is missing, a FIFO or not audio leaves no
// level made of the others.
TEST_F(CueMix, ALaneThatCannotBeReadFailsTheWholeMix)
{
    const auto folder = std::filesystem::path(dir.path().toStdString());
    const auto tone = write("tone.wav", {testing::sine(440, 0.3, 2, 48000)}, 48000);
    const auto fifo = folder / "fifo.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto garbage = folder / "garbage.wav";
    std::ofstream(garbage) << "not audio at all";
    ASSERT_TRUE(CueMixRenderer::measureNow({{{tone, 0, 0, 1e300, 1}}, 0, 2}));
    for (const auto& unreadable : {folder / "missing.wav", fifo, garbage, folder}) {
        for (const bool first : {true, false}) {
            LoudnessMatch::Mix mix{{{tone, 0, 0, 1e300, 1}}, 0, 2};
            mix.lanes.insert(first ? mix.lanes.begin() : mix.lanes.end(), {unreadable, 0, 0, 1e300, 1});
            EXPECT_FALSE(CueMixRenderer::render(mix)) << unreadable << first;
            EXPECT_FALSE(CueMixRenderer::measureNow(mix)) << unreadable << first;
        }
    }
}

TEST_F(CueMix, MeasureEqualsAnalysingTheWholeRender)
{
    const auto a = write("a.wav", {testing::pinkNoise(0.3, 3, 48000, 1), testing::pinkNoise(0.3, 3, 48000, 2)}, 48000);
    const auto b = write("b.wav", {testing::sine(997, 0.2, 2, 48000)}, 48000);
    const LoudnessMatch::Mix mix{{{a, 0, 0, 1e300, 0.7}, {b, 0.5, 0, 1e300, 1.3}}, 0, 3};
    const auto rendered = CueMixRenderer::render(mix);
    ASSERT_TRUE(rendered);
    const auto whole = LoudnessAnalyzer::analyze(rendered->channels, rendered->sampleRate);
    auto future = CueMixRenderer::measure(mix);
    const auto measured = future.result();
    ASSERT_TRUE(whole && measured);
    EXPECT_NEAR(measured->lufs, whole->lufs, 1e-9);
    EXPECT_EQ(measured->peakDb, whole->peakDb);
    // Too short to measure.
    EXPECT_FALSE(CueMixRenderer::measureNow({{{b, 0, 0, 1e300, 1}}, 0, 0.3}));
}

// A measurement lasts as long as the audio it reads, whatever range or offsets the document
// claims, and gives what the same audio measures without the silence around it.
TEST_F(CueMix, MeasuringIsBoundByTheAudioNotByTheClaimedRange)
{
    const auto a = write("a.wav", {testing::pinkNoise(0.3, 2, 48000, 1), testing::pinkNoise(0.3, 2, 48000, 2)}, 48000);
    // The reference keeps a second of silence either side: every 400 ms block that meets the audio.
    const auto reference = CueMixRenderer::measureNow({{{a, 1, 0, 1e300, 1}}, 0, 4});
    ASSERT_TRUE(reference);
    struct Case {
        const char* what;
        LoudnessMatch::Mix mix;
    };
    for (const Case& c : {Case{"a range of a billion seconds", {{{a, 1, 0, 1e300, 1}}, 0, 1e9}},
                          Case{"a lane a million seconds in", {{{a, 1e6, 0, 1e300, 1}}, 0, 1e6 + 5}},
                          Case{"both", {{{a, 1e6, 0, 1e300, 1}}, -1e9, 1e12}}}) {
        const auto measured = CueMixRenderer::measureNow(c.mix);
        ASSERT_TRUE(measured) << c.what;
        EXPECT_NEAR(measured->lufs, reference->lufs, 1e-9) << c.what;
        EXPECT_EQ(measured->peakDb, reference->peakDb) << c.what;
        EXPECT_EQ(measured->truePeakDb, reference->truePeakDb) << c.what;
    }
}

} // namespace
} // namespace brevant
