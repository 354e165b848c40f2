/*
 * Checks two date formats against fixed English texts, with a CommaLocale in place and the
 * process's zone set to UTC. TimeZone changes the TZ variable for the length of its scope and puts
 * the earlier state back on destruction, so tests run later in the same process keep their zone.
 */
#include <gtest/gtest.h>

#include <QTimeZone>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "Support/CommaLocale.h"
#include "Kit/AppDate.h"

using brevant::AppDate;

namespace {

// Runs the test in a fixed time zone.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        // Copied into a string, since the setenv below may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone()
    {
        // An unset TZ is not the same as an empty one, so a variable that was absent is removed
        // again.
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};

} // namespace

TEST(AppDate, EnglishNamesAndA24HourClockInTheLocalZone)
{
    const CommaLocale comma;
    const TimeZone zone("UTC");
    struct Case {
        QDateTime when;
        const char* dateTime;
        const char* longDate;
    };
    const Case cases[] = {
        {QDateTime(QDate(2026, 3, 7), QTime(9, 5), QTimeZone::utc()), "Mar 7, 2026, 09:05", "March 7, 2026"},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59), QTimeZone::utc()), "Dec 31, 2026, 23:59", "December 31, 2026"},
        {QDateTime(QDate(2027, 5, 1), QTime(0, 0), QTimeZone::utc()), "May 1, 2027, 00:00", "May 1, 2027"},
        // Shown in the local zone: UTC+2 at that moment.
        {QDateTime(QDate(2026, 7, 1), QTime(23, 30), QTimeZone(7200)), "Jul 1, 2026, 21:30", "July 1, 2026"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppDate::dateTime.format(c.when), c.dateTime);
        EXPECT_EQ(AppDate::longDate.format(c.when), c.longDate);
    }
}
