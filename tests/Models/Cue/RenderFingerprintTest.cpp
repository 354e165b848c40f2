/*
 * Pins the exact text renderFingerprint builds from a kind, an optional bar count, the section
 * count-in switch, a voice and a Track. The text has to change when an input that shapes the audio
 * changes and stay the same otherwise, so click and guide are compared separately. The literals
 * fix field order and decimals, and a last test repeats one of them under a locale with a decimal
 * comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

#include "Models/Cue/RenderFingerprint.h"

using namespace brevant;

namespace {

Section section(const char* name, double start, std::optional<std::int64_t> bars = std::nullopt)
{
    Section s;
    s.name = name;
    s.timeSeconds = start;
    s.countInBars = bars;
    return s;
}

// The shared start of the expected texts, "120.0000|0.5000|4|true|200.0000", comes from this
// track; the 4 belongs to no field set here.
Track cue()
{
    Track track;
    track.bpm = 120;
    track.beatOffsetSeconds = 0.5;
    track.beatgridEnabled = true;
    track.duration = 200;
    return track;
}

const GuideVoice defaultVoice{};
constexpr auto click = GeneratedAudio::Kind::click;
constexpr auto guide = GeneratedAudio::Kind::guide;

// Sets a locale whose decimal separator is a comma for the test's duration, if installed.
class CommaLocale {
public:
    CommaLocale()
    {
        const char* current = std::setlocale(LC_ALL, nullptr);
        // The text behind this pointer may be overwritten by the next setlocale call, so it is
        // copied before the loop.
        saved_ = current ? current : "C";
        // Locale names differ between systems. A name that is not installed returns null and
        // changes nothing, so the first that works is kept.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (std::setlocale(LC_ALL, name)) {
                active_ = true;
                break;
            }
    }
    // The locale belongs to the whole process, so without this the comma would leak into later
    // tests; it also runs when the test leaves early through the skip.
    ~CommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

} // namespace

TEST(RenderFingerprint, WorkedExamples)
{
    Track track = cue();
    EXPECT_EQ(renderFingerprint(click, std::nullopt, false, defaultVoice, track),
              "click|120.0000|0.5000|4|true|200.0000|all|r2");

    Track withSections = cue();
    withSections.sections = {section("Verse", 12.5, 2), section("Chorus", 40)};
    EXPECT_EQ(renderFingerprint(click, std::nullopt, true, defaultVoice, withSections),
              "click|120.0000|0.5000|4|true|200.0000|sections:2@12.5000|r2");

    Track fast = cue();
    fast.clickRate = 2;
    EXPECT_EQ(renderFingerprint(click, 2, false, defaultVoice, fast),
              "click|120.0000|0.5000|4|true|200.0000|2@0.5000|x2.0000|r2");

    Track sung = cue();
    sung.sections = {section("Intro", 0), section("Verse", 12.5)};
    // A guide lists every section by name and start and ends with the voice, where "-" stands for
    // no identifier and the rate has two decimals.
    EXPECT_EQ(renderFingerprint(guide, std::nullopt, false, defaultVoice, sung),
              "guide|120.0000|0.5000|4|true|200.0000|Intro@0.0000,Verse@12.5000|r2|g2|v:-@1.05");
}

TEST(RenderFingerprint, PartsOfClickAndGuide)
{
    const Track plain = cue();
    // With no sections the list is empty but its separators stay, hence the two bars in a row.
    EXPECT_EQ(renderFingerprint(guide, std::nullopt, false, defaultVoice, plain),
              "guide|120.0000|0.5000|4|true|200.0000||r2|g2|v:-@1.05");

    Track counted = cue();
    counted.sections = {section("Verse", 12.5), section("Chorus", 40, 1)};
    // Section count-ins win over a bar count; with no section counting in, nothing follows.
    EXPECT_EQ(renderFingerprint(click, 4, true, defaultVoice, counted),
              "click|120.0000|0.5000|4|true|200.0000|sections:1@40.0000|r2");
    counted.sections[1].countInBars.reset();
    EXPECT_EQ(renderFingerprint(click, 4, true, defaultVoice, counted),
              "click|120.0000|0.5000|4|true|200.0000|sections:|r2");
    // A bar count counts in before the first section in stored order.
    EXPECT_EQ(renderFingerprint(click, 4, false, defaultVoice, counted),
              "click|120.0000|0.5000|4|true|200.0000|4@12.5000|r2");

    Track half = cue();
    half.clickRate = 0.5;
    EXPECT_EQ(renderFingerprint(click, std::nullopt, false, defaultVoice, half),
              "click|120.0000|0.5000|4|true|200.0000|all|x0.5000|r2");

    // Names are not escaped.
    Track odd = cue();
    odd.sections = {section("A|B@C,D", 1)};
    EXPECT_EQ(renderFingerprint(guide, std::nullopt, false, GuideVoice{"voice-7", {}, {}, 1.2}, odd),
              "guide|120.0000|0.5000|4|true|200.0000|A|B@C,D@1.0000|r2|g2|v:voice-7@1.20");
}

TEST(RenderFingerprint, ChangesWithWhatShapesTheRender)
{
    const Track base = [] {
        Track t = cue();
        t.sections = {section("Verse", 10, 2)};
        return t;
    }();
    // Section count-ins are switched on here, so that the bar count stored in a section reaches
    // the click text.
    const auto clickText = [](const Track& t) { return renderFingerprint(click, std::nullopt, true, GuideVoice{}, t); };
    const auto guideText = [](const Track& t) { return renderFingerprint(guide, std::nullopt, true, GuideVoice{}, t); };
    EXPECT_EQ(clickText(base), clickText(base));

    const std::function<void(Track&)> changes[] = {
        [](Track& t) { t.bpm = 121; },
        [](Track& t) { t.beatOffsetSeconds = 0.25; },
        [](Track& t) { t.beatgridEnabled = false; },
        [](Track& t) { t.duration = 201; },
        [](Track& t) { t.sections[0].timeSeconds = 11; },
    };
    for (const auto& change : changes) {
        // Each change starts from a fresh copy, so a change that has no effect cannot hide behind
        // an earlier one.
        Track changed = base;
        change(changed);
        EXPECT_NE(clickText(changed), clickText(base));
        EXPECT_NE(guideText(changed), guideText(base));
    }

    Track renamed = base;
    renamed.sections[0].name = "Chorus";
    // Click texts hold no section names, so renaming leaves the click valid and affects only the
    // guide.
    EXPECT_EQ(clickText(renamed), clickText(base));
    EXPECT_NE(guideText(renamed), guideText(base));

    Track recounted = base;
    recounted.sections[0].countInBars = 4;
    EXPECT_NE(clickText(recounted), clickText(base));
    EXPECT_EQ(guideText(recounted), guideText(base));

    Track faster = base;
    faster.clickRate = 2;
    EXPECT_NE(clickText(faster), clickText(base));
    EXPECT_EQ(guideText(faster), guideText(base));
}

TEST(RenderFingerprint, UsesAPointWhateverTheLocale)
{
    // The locale has to be in force before the fingerprint is built; number formatting that
    // follows it would write 0,1250.
    const CommaLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    Track sung = cue();
    sung.sections = {section("Intro", 0.125)};
    EXPECT_EQ(renderFingerprint(guide, std::nullopt, false, GuideVoice{{}, {}, {}, 1.25}, sung),
              "guide|120.0000|0.5000|4|true|200.0000|Intro@0.1250|r2|g2|v:-@1.25");
}
