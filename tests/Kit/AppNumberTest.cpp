/*
 * Pins how numbers become text and text becomes numbers, independent of the process locale. Fixed
 * tables of inputs and expected results run while a comma-decimal locale is held, so code that
 * leaned on the C locale would print or read the wrong separator. Formatting and parsing go
 * through the same format objects, byte counts through a separate function. The last test fixes
 * the set of accepted audio extensions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Support/CommaLocale.h"
#include "Kit/AppNumber.h"
#include "Kit/AudioExtensions.h"
#include "Kit/BrevantLocale.h"

using brevant::AppNumber;

TEST(AppNumber, DecimalFormatsUseAPointAndNoGrouping)
{
    const CommaLocale comma;
    // Without the installed locale the table would pass even for locale-dependent code, so the
    // test stops here.
    ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 missing: run scripts/install-deps";
    struct Case {
        int minPlaces;
        int maxPlaces;
        double value;
        const char* text;
    };
    // Exact ties go to the even digit: 2.25 gives 2.2 and 0.125 gives 0.12. 2.35 gives 2.4 because
    // its nearest double lies just above the tie. Optional zeros are dropped down to the minimum
    // places, so 2.96 with 0...1 rounds to 3.0 and prints 3.
    const Case cases[] = {
        {1, 1, 2.25, "2.2"},   {1, 1, 2.35, "2.4"},   {1, 1, 1234.5, "1234.5"},
        {1, 1, -0.25, "-0.2"}, {1, 1, 3, "3.0"},      {1, 1, 1234567.0, "1234567.0"},
        {2, 2, 120, "120.00"}, {2, 2, 0.125, "0.12"}, {0, 1, 3.0, "3"},
        {0, 1, 3.25, "3.2"},   {0, 1, 3.26, "3.3"},   {0, 1, 2.96, "3"},
        {0, 0, 2.5, "2"},      {1, 3, 1.5, "1.5"},    {1, 3, 1.0, "1.0"},
    };
    for (const Case& c : cases) {
        const auto format =
            c.minPlaces == c.maxPlaces ? AppNumber::decimal(c.minPlaces) : AppNumber::decimal(c.minPlaces, c.maxPlaces);
        EXPECT_EQ(format.format(c.value), c.text) << c.value << " with " << c.minPlaces << "..." << c.maxPlaces;
    }
    EXPECT_EQ(AppNumber::integer.format(12000), "12000");
    EXPECT_EQ(AppNumber::integer.format(-5), "-5");
    // This value has no positive counterpart in 64 bits, so negating before printing would
    // overflow.
    EXPECT_EQ(AppNumber::integer.format(INT64_MIN), "-9223372036854775808");
}

TEST(AppNumber, ParsingReadsACommaAsThePointAndRejectsNonFiniteValues)
{
    const CommaLocale comma;
    const auto decimal = AppNumber::decimal(1);
    struct Case {
        QString text;
        std::optional<double> value;
    };
    // A comma counts as a point, so "1,234.5" holds two points and fails. "1e400" exceeds the
    // range of double.
    const Case cases[] = {
        {"3,75", 3.75},
        {"3.75", 3.75},
        {"-2", -2},
        {"1234.5", 1234.5},
        {"1,234.5", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decimal.parse(c.text), c.value) << c.text.toStdString();
        EXPECT_EQ(decimal.parseStrategy().parse(c.text), c.value) << c.text.toStdString();
    }
    EXPECT_EQ(AppNumber::integer.parse("42"), 42);
    EXPECT_EQ(AppNumber::integer.parse("-7"), -7);
    EXPECT_EQ(AppNumber::integer.parse("12.000"), std::nullopt) << "no grouping";
    EXPECT_EQ(AppNumber::integer.parse("x"), std::nullopt);
}

TEST(AppNumber, AskingForAnotherLocaleChangesNothing)
{
    const CommaLocale comma;
    const auto format = AppNumber::decimal(0, 2);
    const auto german = format.locale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german, format);
    EXPECT_EQ(german.format(1234.5), "1234.5");
    EXPECT_EQ(german.parse("2.5"), 2.5);
    EXPECT_EQ(german.parse("2,5"), 2.5);
    EXPECT_EQ(brevant::brevantLocale().toString(1234567.25, 'f', 2), "1234567.25");
    // Shows that equality looks at the places, which gives the comparison with the German format
    // its meaning.
    EXPECT_NE(AppNumber::decimal(1), AppNumber::decimal(2));
}

TEST(AppNumber, ByteCountsUseDecimalUnits)
{
    const CommaLocale comma;
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // Units step by 1000, with no decimals for KB, up to one for MB and two from GB. Rounding can
    // promote the unit: 999999 rounds to 1000 KB and prints as 1 MB.
    const Case cases[] = {
        {0, "Zero bytes"},      {1, "1 byte"},           {999, "999 bytes"},      {1000, "1 KB"},
        {1499, "1 KB"},         {1501, "2 KB"},          {999499, "999 KB"},      {999999, "1 MB"},
        {1234567, "1.2 MB"},    {524288000, "524.3 MB"}, {1234567890, "1.23 GB"}, {999999999999, "1 TB"},
        {INT64_MAX, "9.22 EB"}, {-1500, "-2 KB"},        {INT64_MIN, "-9.22 EB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppNumber::bytes(c.bytes), c.text) << c.bytes;
}

TEST(AudioExtensions, ExactlyTheTenAcceptedExtensions)
{
    const QSet<QString> expected{"wav", "mp3", "aiff", "aif", "m4a", "caf", "flac", "aac", "mp4", "alac"};
    EXPECT_EQ(brevant::audioExtensions(), expected);
    // Lookup is case-sensitive: "WAV" misses although "wav" is in the set.
    for (const char* other : {"WAV", "ogg", "opus", "wma", "bv", "", "aifc"})
        EXPECT_FALSE(brevant::audioExtensions().contains(other)) << other;
}
