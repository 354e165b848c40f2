#pragma once

#include <QLocale>

namespace brevant {

// The one locale in which numbers, byte counts and dates are shown and read, whatever the
// user's regional settings: POSIX English ("en_US_POSIX"), "." as the decimal point, English
// month names, and thousands never grouped. Built once; safe to use from any thread.
const QLocale& brevantLocale();

} // namespace brevant
