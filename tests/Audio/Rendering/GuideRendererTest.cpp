/*
 * Checks how section names become a spoken guide track: where each clip is placed, which voice
 * speaks it, how the clips are mixed into one mono buffer, and what file results. Most tests pass
 * a fake synthesiser whose clip length follows from the text, so start times can be computed by
 * hand. The last test runs the system synthesiser through ClickRenderer::write and lets ffprobe
 * inspect the file, so it needs a working voice and ffprobe on the machine.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>

#include "Audio/Analysis/TestSignals.h"
#include "Audio/Rendering/ClickRenderer.h"
#include "Audio/Rendering/GuideRenderer.h"

namespace brevant {
namespace {

// A synthesiser that speaks 0.1 s per character of a constant level, and records its calls.
class FakeSpeech : public Speech {
public:
    // Filled by a test before its first voice lookup; left empty, it stands for a system without
    // voices.
    std::vector<SpeechVoice> installedVoices;
    std::vector<std::pair<std::string, std::string>> rendered; // text, voice
    std::vector<SpeechVoice> voices() override { return installedVoices; }
    SpeechAudio render(const std::string& text, const std::string& voice, double) override
    {
        rendered.emplace_back(text, voice);
        // 2205 samples at 22050 Hz are 0.1 s, so "Chorus" with six characters lasts 0.6 s. The
        // constant 0.25 should survive conversion to another rate, so a test can probe anywhere
        // inside a clip.
        return {std::vector<float>(static_cast<std::size_t>(text.size() * 2205), 0.25f), 22050};
    }
    // The future is ready on return, holding no error text, so a caller that waits on it does not
    // block.
    std::future<std::optional<std::string>> speak(const std::string&, const std::string&, double) override
    {
        std::promise<std::optional<std::string>> done;
        done.set_value(std::nullopt);
        return done.get_future();
    }
    void stop() override {}
};

Section section(const std::string& name, double time)
{
    Section s;
    s.name = name;
    s.timeSeconds = time;
    return s;
}

// GuideVoices is invalidated on both sides of each test, so that voices found through one Speech
// object are not carried over to a test that uses another.
class Guide : public ::testing::Test {
protected:
    void SetUp() override { GuideVoices::invalidate(); }
    void TearDown() override { GuideVoices::invalidate(); }
};

TEST_F(Guide, PlacementsLeadTheSectionAndEndBeforeIt)
{
    const std::vector<std::pair<std::string, double>> clips = {{"Short", 0.8}, {"Long", 2.5}, {"Early", 0.3}};
    const auto placed = GuideRenderer::placements({section("Short", 10), section(" Long ", 10), section("Early", 1),
                                                   section("  ", 5), section("", 6), section("Unknown", 4)},
                                                  2.0, clips);
    // A clip starts at the earlier of time − lead and time − length − 0.05, but not before 0.
    // Short: min(8, 9.15) = 8. Long: min(8, 7.45) = 7.45. Early: min(−1, 0.65) is raised to 0.
    // Unknown has no clip length, so the lead alone gives 4 − 2 = 2. Names are trimmed, blank ones
    // are skipped, and the order of the sections is kept.
    const std::vector<GuideRenderer::Placement> expected = {
        {"Short", 8.0}, {"Long", 7.45}, {"Early", 0.0}, {"Unknown", 2.0}};
    ASSERT_EQ(placed.size(), expected.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(placed[i].name, expected[i].name);
        EXPECT_NEAR(placed[i].start, expected[i].start, 1e-9);
    }
}

TEST_F(Guide, EachDistinctNameIsSpokenOnceAndPlacedAtEverySection)
{
    FakeSpeech speech;
    const double rate = 8000;
    const auto samples =
        GuideRenderer::renderNow({section("Chorus", 3), section(" Chorus\n", 6), section("Final Chorus Repeat", 10.5)},
                                 1.0, 10, rate, GuideVoice{}, speech);
    ASSERT_EQ(samples.size(), 80000u);
    // Three sections but two calls: " Chorus\n" trims to "Chorus", so its clip is reused.
    ASSERT_EQ(speech.rendered.size(), 2u);
    // "Chorus" lasts 0.6 s: it starts at min(3 − 0.65, 2) = 2 s and at 5 s.
    EXPECT_EQ(samples[std::size_t(1.99 * rate)], 0.0f);
    // The probes lie 0.1 s after the two starts, clear of any edge effect of the rate conversion.
    EXPECT_FLOAT_EQ(samples[std::size_t(2.1 * rate)], 0.25f);
    EXPECT_FLOAT_EQ(samples[std::size_t(5.1 * rate)], 0.25f);
    // "Final Chorus Repeat" (1.9 s) before a section at 10.5 s starts at 8.55 s and is cut at 10 s.
    EXPECT_EQ(samples[std::size_t(8.5 * rate)], 0.0f);
    EXPECT_FLOAT_EQ(samples[std::size_t(8.6 * rate)], 0.25f);
    // The clip would run until 8.55 + 1.9 = 10.45 s, so the last sample of the 10 s buffer is
    // still speech. The section itself lies beyond the end and is announced all the same.
    EXPECT_FLOAT_EQ(samples.back(), 0.25f);
    EXPECT_TRUE(GuideRenderer::renderNow({section("A", 1)}, 1, 0, rate, GuideVoice{}, speech).empty());
}

TEST_F(Guide, VoiceChoiceFallsBackByLanguageThenToUsEnglish)
{
    FakeSpeech speech;
    // A German voice comes first, so falling back to US English cannot be mistaken for taking the
    // first voice. Two German voices tell a match by name from a match by language.
    speech.installedVoices = {{"de1", "Anna", "de-DE"},
                              {"us1", "Ava", "en-US"},
                              {"fr1", "Thomas", "fr-FR"},
                              {"gb1", "Daniel", "en-GB"},
                              {"de2", "Markus", "de-DE"}};
    const auto id = [](const std::optional<SpeechVoice>& v) { return v ? v->identifier : std::string("none"); };
    // "installed" is the voice that truly matches the stored choice, or "none"; "resolved" is the
    // voice that will speak, after the fallbacks.
    struct Case {
        GuideVoice voice;
        std::string installed;
        std::string resolved;
    } cases[] = {
        {GuideVoice{}, "none", "us1"},
        {GuideVoice{"fr1", std::nullopt, std::nullopt, 1.0}, "fr1", "fr1"},
        // Name and language alone are not a choice: the US English voice speaks.
        {GuideVoice{std::nullopt, "Thomas", "fr-FR", 1.0}, "none", "us1"},
        // An unknown identifier is matched by name (and language when set)...
        {GuideVoice{"gone", "Markus", std::nullopt, 1.0}, "de2", "de2"},
        // ...a name in another language is not that voice: the first of the stored language is.
        {GuideVoice{"gone", "Markus", "fr-FR", 1.0}, "none", "fr1"},
        {GuideVoice{"gone", std::nullopt, "de-DE", 1.0}, "none", "de1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(id(GuideVoices::installed(c.voice, speech)), c.installed);
        EXPECT_EQ(id(GuideVoices::resolve(c.voice, speech)), c.resolved);
    }
    GuideRenderer::speak("Intro", GuideVoice{}, 8000, speech);
    // The default voice must reach the synthesiser as the resolved identifier, not as an empty
    // choice.
    EXPECT_EQ(speech.rendered.back(), (std::pair<std::string, std::string>{"Intro", "us1"}));

    std::vector<std::string> order;
    for (const auto& [language, voices] : GuideVoices::byLanguage(GuideVoices::available(speech)))
        order.push_back(language + ":" + std::to_string(voices.size()));
    // The groups do not follow the language codes, which would put de-DE first.
    EXPECT_EQ(order, (std::vector<std::string>{"en-GB:1", "en-US:1", "fr-FR:1", "de-DE:2"}));

    FakeSpeech silent;
    // The same test now switches to a synthesiser without voices, so what was learned from the
    // first one has to be dropped. With nothing to fall back on, resolve returns no value.
    GuideVoices::invalidate();
    EXPECT_FALSE(GuideVoices::resolve(GuideVoice{}, silent));
}

// The real synthesiser, the real lane writer and ffprobe as the judge of the file.
TEST_F(Guide, RenderedGuideFilesAreMonoAlacCafAtTheRequestedRate)
{
    QTemporaryDir dir;
    const auto speech = Speech::system();
    for (const double rate : {44100.0, 48000.0}) {
        // The second name holds characters that are special in markup, to take such text through
        // the real synthesiser as well.
        auto future = GuideRenderer::render({section("Chorus", 2.0), section("Bridge & <Outro>", 4.0)}, 1.0, 5.0, rate,
                                            GuideVoice{}, speech);
        // Waits for the render to finish. The length is fixed by duration and rate, 220500 samples
        // at 44100 Hz, whatever the voice's speaking speed.
        const std::vector<float> samples = future.result();
        ASSERT_EQ(samples.size(), static_cast<std::size_t>(5 * rate));
        EXPECT_GT(*std::max_element(samples.begin(), samples.end()), 0.01f) << "nothing was spoken";
        const auto target =
            std::filesystem::path(dir.path().toStdString()) / ("Song Guide " + std::to_string(int(rate)) + ".caf");
        ClickRenderer::write(samples, rate, target);
        int status = 0;
        // The file name contains spaces, so the path is quoted for the command line. The output is
        // plain key=value lines, which the searches below rely on.
        const std::string probe = testing::run("ffprobe -v error -show_entries stream=codec_name,channels,sample_rate "
                                               "-show_entries format=format_name -of "
                                               "default=noprint_wrappers=1 "
                                                   + testing::quoted(target),
                                               &status);
        ASSERT_EQ(status, 0) << probe;
        EXPECT_NE(probe.find("codec_name=alac"), std::string::npos) << probe;
        EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
        EXPECT_NE(probe.find("sample_rate=" + std::to_string(int(rate))), std::string::npos) << probe;
        EXPECT_NE(probe.find("format_name=caf"), std::string::npos) << probe;
    }
}

} // namespace
} // namespace brevant
