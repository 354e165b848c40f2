/*
 * Pins the conversions between seconds and clock text. The two display functions round in opposite
 * directions, time down to hundredths and countdowns up to whole seconds, and turn unusable input
 * into zero text. Parsing instead reports unreadable text as an empty optional. The tables run
 * under a comma-decimal locale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Support/CommaLocale.h"
#include "Kit/TimeText.h"

using brevant::countdownString;
using brevant::parseTimeValue;
using brevant::timeString;

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::nan("");
} // namespace

TEST(TimeText, TimeStringRoundsHundredthsDown)
{
    const CommaLocale comma;
    struct Case {
        double seconds;
        const char* text;
    };
    // Truncation works on the binary value: 0.29 * 100 is just under 29, so it shows .28. Minutes
    // do not roll over into hours. 1e15 s is 1e17 hundredths and fits 64 bits; 1e17 s would need
    // 1e19 and falls back to zero.
    const Case cases[] = {
        {notANumber, "0:00.00"},
        {inf, "0:00.00"},
        {-inf, "0:00.00"},
        {-0.001, "0:00.00"},
        {-0.0, "0:00.00"},
        {0, "0:00.00"},
        {0.009, "0:00.00"},
        {0.01, "0:00.01"},
        {0.29, "0:00.28"},
        {1.15, "0:01.14"},
        {59.999, "0:59.99"},
        {60, "1:00.00"},
        {61.25, "1:01.25"},
        {3599.99, "59:59.99"},
        {3725.5, "62:05.50"},
        {6000, "100:00.00"},
        {1e17, "0:00.00"}, // too many hundredths to count
        {1e15, "16666666666666:40.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timeString(c.seconds), c.text) << c.seconds;
}

TEST(TimeText, CountdownRoundsStartedSecondsUp)
{
    const CommaLocale comma;
    struct Case {
        double seconds;
        const char* text;
    };
    // Rounding up comes before the split into minutes, so 59.2 becomes 60 and shows 1:00. For
    // finite input, 0:00 thus means no time is left.
    const Case cases[] = {
        {-3, "0:00"},   {notANumber, "0:00"}, {0, "0:00"},    {0.0001, "0:01"}, {0.01, "0:01"},
        {59.2, "1:00"}, {60, "1:00"},         {60.5, "1:01"}, {3600, "60:00"},  {inf, "0:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(countdownString(c.seconds), c.text) << c.seconds;
}

TEST(TimeText, ParseTimeValueReadsSecondsOrMinutesAndSeconds)
{
    const CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 missing: run scripts/install-deps";
    struct Case {
        QString text;
        std::optional<double> seconds;
    };
    // Empty fields between colons are dropped, then one field is seconds and two are minutes and
    // seconds. The sign belongs to its own field: "-1:30" is -60 + 30 = -30. Seconds may pass 59,
    // so "1:75" is 135. Newlines are not trimmed, and spaces around an inner colon are refused.
    const Case cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {" 1:30 ", 90},
        {"\t1:30\u00a0\u2003", 90}, // tabs and other space separators are trimmed
        {"90", 90},
        {"1.5", 1.5},
        {"1,5", 1.5},
        {"2:03,25", 123.25},
        {":", std::nullopt},
        {"::", std::nullopt},
        {":45", 45},
        {"5:", 5},
        {"1::30", 90},
        {"1:2:3", std::nullopt},
        {"abc", std::nullopt},
        {"1:x", std::nullopt},
        {"90\n", std::nullopt},
        {"\n90", std::nullopt},
        {"1 : 30", std::nullopt},
        {"-5", -5},
        {"-1:30", -30},
        {"1:-30", 30},
        {"+2", 2},
        {"1:75", 135},
        {"1e2", 100},
        {"0x10", 16},
        {"1.2.3", std::nullopt},
        {"١٢", std::nullopt}, // digits of another script
        {QString::fromLatin1("12\0", 3), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseTimeValue(c.text), c.seconds) << '"' << c.text.toStdString() << '"';

    // Unlike AppNumber, this parser lets infinity and NaN through, so a caller needing a finite
    // time must check. NaN does not equal itself and could not sit in the table.
    EXPECT_TRUE(std::isinf(*parseTimeValue("INF")));
    EXPECT_TRUE(std::isnan(*parseTimeValue("nan")));
}
