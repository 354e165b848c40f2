/*
 * Checks the two directions between a linear gain and decibel text: the label shown for a gain and
 * the gain read from typed text. Both must give the same result whatever locale the process has
 * set.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "Models/Common/Constraint.h"
#include "Models/Cue/TrackLevel.h"

using namespace brevant;

TEST(TrackLevel, Labels)
{
    struct Case {
        double gain;
        const char* label;
    };
    // 0.99999 is slightly below 0 dB and must round to "0.0 dB" without a minus sign. Zero,
    // negative and NaN gains share the label for silence.
    for (const Case c : {Case{1.0, "0.0 dB"}, Case{0.5, "-6.0 dB"}, Case{0.0001, "-\u221E"}, Case{0, "-\u221E"},
                         Case{-1, "-\u221E"}, Case{std::nan(""), "-\u221E"}, Case{0.99999, "0.0 dB"},
                         Case{2.0, "6.0 dB"}, Case{Constraint::maxTrackAmplitude, "15.0 dB"}})
        EXPECT_EQ(TrackLevel::dbLabel(c.gain), c.label) << c.gain;
}

TEST(TrackLevel, ParsesTypedDecibels)
{
    struct Case {
        const char* text;
        std::optional<double> gain;
    };
    // Values that are too loud are limited, but a number too large for a double is rejected.
    // Spaces and tabs around the text are dropped; a line break is not.
    const Case cases[] = {
        {"-6", std::pow(10.0, -0.3)},
        {"-3,5", std::pow(10.0, -3.5 / 20)},
        {"  -INF\t", 0.0},
        {"-\u221E", 0.0},
        {" -\u221E ", 0.0},
        {"20", Constraint::maxTrackAmplitude},
        {"+3", std::pow(10.0, 3.0 / 20)},
        {"1e1", std::pow(10.0, 0.5)},
        {"0", 1.0},
        {"abc", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"-6 dB", std::nullopt},
        {"", std::nullopt},
        {"\n-6", std::nullopt},
        {"1e999", std::nullopt},
        {"0x10", std::nullopt},
        {"--6", std::nullopt},
        {"1.2.3", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto gain = TrackLevel::amplitude(c.text);
        // Stops before the expected gain is dereferenced when just one side has a value.
        ASSERT_EQ(gain.has_value(), c.gain.has_value()) << c.text;
        if (gain) {
            EXPECT_NEAR(*gain, *c.gain, 1e-12) << c.text;
        }
    }
    EXPECT_NEAR(*TrackLevel::amplitude("-6"), 0.501, 0.001);
}

TEST(TrackLevel, IgnoresTheProcessLocale)
{
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const std::string label = TrackLevel::dbLabel(0.5);
    const auto parsed = TrackLevel::amplitude("-6.5");
    // The locale is restored before the checks, so a failing ASSERT cannot leave it changed for
    // other tests.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(label, "-6.0 dB");
    ASSERT_TRUE(parsed);
    EXPECT_NEAR(*parsed, std::pow(10.0, -6.5 / 20), 1e-12);
}
