#pragma once

#include <QDateTime>
#include <QString>

namespace brevant {

// A date layout in the fixed locale (English month names, hours 00-23, no AM/PM), shown in the
// current time zone.
struct DateFormat {
    const char16_t* pattern;
    QString format(const QDateTime& when) const;
};

// The date formats of the windows and the printed cue sheet.
struct AppDate {
    // Year, abbreviated month, day, two-digit hour and minute: "Mar 7, 2026, 09:05".
    static constexpr DateFormat dateTime{u"MMM d, yyyy, HH:mm"};
    // Year, full month, day: "March 7, 2026".
    static constexpr DateFormat longDate{u"MMMM d, yyyy"};
};

} // namespace brevant
