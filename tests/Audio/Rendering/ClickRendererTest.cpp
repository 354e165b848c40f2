/*
 * Exercises the click track from beat grid to audio file. laneBeats turns a tempo grid into timed
 * beats, render turns those beats into mono float samples, and write stores the samples as a CAF
 * file that AudioFileReader opens again. Beat times and sample values are compared with figures
 * worked out by hand, mostly at 120 bpm, where a beat lasts 0.5 s and a four-beat bar 2 s. The
 * file tests share a fixture that gives each test its own temporary folder, so a folder listing
 * shows exactly what a write left behind.
 */
#include "Audio/Rendering/ClickRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "Platform/Media/AudioFile.h"

namespace brevant {
namespace {

using ClickRenderer::Beat;

// The anchor is the time of a downbeat, from which bars are counted in both directions. With the
// defaults it lies at 0 s and a bar has four beats.
BeatGrid grid(double bpm, double anchor = 0, std::int64_t beatsPerBar = 4)
{
    BeatGrid g;
    g.bpm = bpm;
    g.anchorSeconds = anchor;
    g.beatsPerBar = beatsPerBar;
    return g;
}

std::vector<double> times(const std::vector<Beat>& beats)
{
    std::vector<double> out;
    for (const auto& beat : beats) {
        out.push_back(beat.time);
    }
    return out;
}

// The tolerance of 1e-9 s absorbs rounding in the beat arithmetic. The size check must come first,
// because the loop indexes both vectors by the expected count.
void expectTimes(const std::vector<Beat>& beats, const std::vector<double>& expected)
{
    const auto actual = times(beats);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "click " << i;
    }
}

TEST(ClickRendererBeats, WholeCueCountsDownbeatsFromTheAnchor)
{
    // The grid runs backwards from its anchor: the click at 0.0 is beat -1 of the bar before, so
    // it is no downbeat. Beat 0 at 0.5 s and beat 4 at 2.5 s are. The end of the span is
    // exclusive, so no click falls at 3.0.
    const auto beats = ClickRenderer::laneBeats(grid(120, 0.5), 3, 1, std::nullopt);
    expectTimes(beats, {0.0, 0.5, 1.0, 1.5, 2.0, 2.5});
    // A fatal assertion inside expectTimes returns from that helper alone, so the size is asserted
    // again here before elements are read by index.
    ASSERT_EQ(beats.size(), 6u);
    EXPECT_EQ(beats[0], (Beat{0.0, false, false}));
    EXPECT_TRUE(beats[1].isDownbeat);
    EXPECT_FALSE(beats[2].isDownbeat);
    EXPECT_TRUE(beats[5].isDownbeat);
}

TEST(ClickRendererBeats, RatesAndBarLengths)
{
    // Rate 2 halves the spacing to 0.25 s. Clicks between two beats, here at 0.25 and 0.75, are
    // subdivisions.
    const auto twice = ClickRenderer::laneBeats(grid(120), 1, 2, std::nullopt);
    expectTimes(twice, {0, 0.25, 0.5, 0.75});
    EXPECT_FALSE(twice[0].isSubdivision);
    EXPECT_TRUE(twice[1].isSubdivision);
    EXPECT_TRUE(twice[3].isSubdivision);

    // Rate 0.5 clicks on every second beat, 1 s apart. A four-beat bar then holds two clicks,
    // which makes every other one a downbeat.
    const auto half = ClickRenderer::laneBeats(grid(120), 4, 0.5, std::nullopt);
    expectTimes(half, {0, 1, 2, 3});
    for (std::size_t i = 0; i < half.size(); ++i) {
        EXPECT_FALSE(half[i].isSubdivision);
        EXPECT_EQ(half[i].isDownbeat, i % 2 == 0);
    }

    // A rate of 0 falls back to one click per beat instead of giving no clicks or dividing by
    // zero.
    EXPECT_EQ(ClickRenderer::laneBeats(grid(120), 1, 0, std::nullopt),
              ClickRenderer::laneBeats(grid(120), 1, 1, std::nullopt));
    // Zero beats per bar behaves like a bar of one beat: each click is a downbeat.
    for (const auto& beat : ClickRenderer::laneBeats(grid(120, 0, 0), 2, 1, std::nullopt)) {
        EXPECT_TRUE(beat.isDownbeat);
    }
    EXPECT_TRUE(ClickRenderer::laneBeats(grid(120), 0, 1, std::nullopt).empty());
    EXPECT_TRUE(ClickRenderer::laneBeats(grid(0), 10, 1, std::nullopt).empty());
}

TEST(ClickRendererBeats, AbsurdTempoIsBounded)
{
    // 1e9 bpm over 600 s would be 1e10 beats, so the count has to be capped or the vector would
    // exhaust memory.
    const auto beats = ClickRenderer::laneBeats(grid(1e9), 600, 1, std::nullopt);
    EXPECT_LE(beats.size(), 1'000'000u);
    // An anchor of 1e300 gives beat numbers far beyond the range of a 64-bit integer; the result
    // is expected to be empty.
    EXPECT_TRUE(ClickRenderer::laneBeats(grid(120, 1e300), 10, 1, std::nullopt).empty());
}

TEST(ClickRendererBeats, CountInsOnly)
{
    using CountIns = std::vector<Track::SectionCountIn>;
    // Two bars before 10 s last 2 × 4 × 0.5 = 4 s, so the clicks run from 6.0 up to, but not
    // including, the section start. The downbeats open the two bars at 6.0 and 8.0.
    const auto two = ClickRenderer::laneBeats(grid(120), 60, 1, CountIns{{10.0, 2}});
    expectTimes(two, {6.0, 6.5, 7.0, 7.5, 8.0, 8.5, 9.0, 9.5});
    EXPECT_TRUE(two[0].isDownbeat);
    EXPECT_TRUE(two[4].isDownbeat);
    EXPECT_FALSE(two[1].isDownbeat);

    // This count-in would begin at 1 − 4 = −3 s. Clicks before 0 are dropped and the rest keep
    // their places.
    expectTimes(ClickRenderer::laneBeats(grid(120), 60, 1, CountIns{{1.0, 2}}), {0.0, 0.5});
    // Nothing fits before a section at 0 s, and an unset or zero bar count asks for no clicks.
    EXPECT_TRUE(ClickRenderer::laneBeats(grid(120), 60, 1, CountIns{{0.0, 2}, {5, std::nullopt}, {5, 0}}).empty());
    // The section at 4 s lies past the 3 s span, yet the part of its count-in from 2 s to 3 s is
    // still heard.
    expectTimes(ClickRenderer::laneBeats(grid(120), 3, 1, CountIns{{4.0, 1}}), {2.0, 2.5});
    // The count-ins cover 8 to 10 s and 7 to 9 s. The shared clicks at 8.0 and 8.5 appear once,
    // and the result is in time order although the sections are not.
    expectTimes(ClickRenderer::laneBeats(grid(120), 60, 1, CountIns{{10.0, 1}, {9.0, 1}}),
                {7.0, 7.5, 8.0, 8.5, 9.0, 9.5});
}

// Samples of one click, worked out apart from the renderer (sine at the click's pitch, 1 ms linear
// attack, decay exp(-t / 6 ms)); float rounding in the renderer stays far below the tolerance.
constexpr float tolerance = 2e-6f;

TEST(ClickRendererSynthesis, ClickShapesPitchesAndLevels)
{
    constexpr double rate = 48000;
    // The beats lie 0.1 s apart, or 4800 samples, well beyond the 1440 samples of a click, so no
    // click overlaps the next.
    const std::vector<Beat> beats{{0.0, true, false}, {0.1, false, false}, {0.2, false, true}, {0.3, true, true}};
    const auto out = ClickRenderer::render(beats, 0.4, rate);
    ASSERT_EQ(out.size(), 19200u);
    // Offsets within a click: 0 to 47 lie in the 48-sample attack, 48 is the first at full
    // envelope, and 1439 is the last sample of the 30 ms.
    const std::vector<std::int64_t> at{0, 1, 24, 47, 48, 100, 500, 1439};
    struct Expect {
        std::int64_t start;
        const char* kind;
        std::vector<float> samples; // at the offsets above
    };
    const std::vector<float> downbeat{0.0f,          0.003318574f,  -0.220434809f, -0.574057484f,
                                      -0.591367971f, -0.428382752f, 0.106818185f,  -0.00471636913f};
    // The subdivision values are 5/9 of the beat values at each offset: same pitch, lower level.
    // The downbeat has a pitch of its own.
    const std::vector<Expect> cases{
        {0, "downbeat", downbeat},
        {4800,
         "beat",
         {0.0f, 0.00160624837f, -0.174784318f, 0.361012944f, 0.344663804f, -0.317991725f, -0.079291939f,
          -0.00133856881f}},
        {9600,
         "subdivision",
         {0.0f, 0.000892360205f, -0.097102399f, 0.200562746f, 0.191479891f, -0.176662069f, -0.0440510772f,
          -0.00074364934f}},
        {14400, "downbeat marked as a subdivision sounds as a downbeat", downbeat},
    };
    for (const auto& c : cases) {
        for (std::size_t k = 0; k < at.size(); ++k) {
            EXPECT_NEAR(out[static_cast<std::size_t>(c.start + at[k])], c.samples[k], tolerance)
                << c.kind << " sample " << at[k];
        }
        EXPECT_EQ(out[static_cast<std::size_t>(c.start + 1440)], 0.0f) << c.kind << ": a click lasts 30 ms";
    }
}

TEST(ClickRendererSynthesis, ClicksAreCutAtTheEdgesAndAddUp)
{
    // At 1000 Hz the attack is one sample long; a beat click's samples 1, 10 and 29:
    constexpr float second = 0.344663804f;
    constexpr float eleventh = 0.0808341178f;
    constexpr float last30 = 0.00351852811f;
    constexpr double rate = 1000;
    // The click starts at sample −10, so output sample 0 holds the click's sample 10 and output
    // sample 19 its last, 29.
    const auto tail = ClickRenderer::render(std::vector<Beat>{{-0.01, false, false}}, 0.1, rate);
    ASSERT_EQ(tail.size(), 100u);
    EXPECT_NEAR(tail[0], eleventh, tolerance) << "a click begun before the span keeps its place";
    EXPECT_NEAR(tail[19], last30, tolerance);
    EXPECT_EQ(tail[20], 0.0f);

    // The click starts at sample 98 of 100, so only its first two samples fit. The first is zero
    // because the sine starts at phase 0.
    const auto cut = ClickRenderer::render(std::vector<Beat>{{0.098, false, false}}, 0.1, rate);
    EXPECT_EQ(cut[98], 0.0f);
    EXPECT_NEAR(cut[99], second, tolerance) << "cut at the span's end";

    const auto twice = ClickRenderer::render(std::vector<Beat>{{0.0, false, false}, {0.0, false, false}}, 0.05, rate);
    EXPECT_NEAR(twice[1], 2 * second, tolerance) << "clicks at one time add up";

    EXPECT_TRUE(ClickRenderer::render(std::vector<Beat>{{0, true, false}}, 0, rate).empty());
    EXPECT_TRUE(ClickRenderer::render(std::vector<Beat>{{0, true, false}}, 1, -5).empty());
    EXPECT_TRUE(ClickRenderer::render(std::vector<Beat>{{0, true, false}}, std::nan(""), rate).empty());
    // A beat far outside the span is ignored without its time being turned into a usable index;
    // the output keeps its 10 samples of silence.
    EXPECT_EQ(ClickRenderer::render(std::vector<Beat>{{1e300, true, false}}, 0.01, rate), std::vector<float>(10, 0.0f));
}

class ClickRendererFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep test processes that run side by side out of each other's
        // folders. Removing the folder first clears anything left under the same name.
        folder_ = std::filesystem::temp_directory_path()
                  / ("click-renderer-" + std::to_string(::getpid()) + "-"
                     + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Directory iteration has no set order, so comparing the result with a list is reliable only
    // while at most one entry is expected.
    std::vector<std::string> namesInFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::filesystem::path folder_;
};

TEST_F(ClickRendererFiles, WriteReplacesTheTargetWithLosslessMonoAudio)
{
    const auto target = folder_ / "Song Click 0A1B2C3D.caf";
    {
        // The temporary stream is closed at the end of the statement, so the old content is on
        // disk before write replaces it.
        std::ofstream(target) << "old";
    }
    const auto samples = ClickRenderer::render(std::vector<Beat>{{0.0, true, false}, {0.5, false, false}}, 1, 48000);
    ClickRenderer::write(samples, 48000, target);
    EXPECT_EQ(namesInFolder(), std::vector<std::string>{"Song Click 0A1B2C3D.caf"});

    const auto reader = AudioFileReader::open(target);
    EXPECT_EQ(reader->processingFormat(), (AudioFormat{48000, 1}));
    ASSERT_EQ(reader->length(), 48000);
    PcmBuffer buffer(reader->processingFormat(), 48000);
    ASSERT_EQ(reader->read(buffer, 48000), 48000);
    // The limit below is 2^-22, two steps of 24-bit audio (2^-23 each), which leaves room for
    // rounding but not for lossy coding.
    double maxError = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        maxError = std::max(maxError, std::fabs(double(buffer.channel(0)[i]) - samples[i]));
    }
    EXPECT_LT(maxError, 1.0 / (1 << 22)) << "24-bit lossless";
}

TEST_F(ClickRendererFiles, FailuresLeaveTheTargetAndNoPartialFile)
{
    const auto target = folder_ / "Keep.caf";
    {
        std::ofstream(target) << "old";
    }
    EXPECT_THROW(ClickRenderer::write(std::vector<float>(10, 0.0f), 0, target), MediaError);
    // The callback leaves a half-written file and then throws. The exception must reach the
    // caller, with the partial file removed and the target untouched.
    EXPECT_THROW(ClickRenderer::writeReplacing(target,
                                               [](const std::filesystem::path& partial) {
                                                   std::ofstream(partial) << "half";
                                                   throw MediaError("disk full");
                                               }),
                 MediaError);
    const auto intoMissingFolder = folder_ / "missing" / "x.caf";
    EXPECT_THROW(ClickRenderer::write(std::vector<float>(10, 0.0f), 48000, intoMissingFolder), std::exception);
    // Checked after all three failures: one entry means that no partial file stayed and that the
    // missing folder was not created.
    EXPECT_EQ(namesInFolder(), std::vector<std::string>{"Keep.caf"});
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
}

TEST_F(ClickRendererFiles, EmptyRenderStillWritesAFile)
{
    const auto target = folder_ / "Empty.caf";
    // No samples is valid input, unlike a rate of 0: the file must exist and open with length 0.
    ClickRenderer::write({}, 44100, target);
    EXPECT_EQ(AudioFileReader::open(target)->length(), 0);
}

} // namespace
} // namespace brevant
