#pragma once

#include <QString>
#include <optional>

namespace brevant {

// Seconds on a cue's timeline as minutes, seconds and hundredths ("%d:%02d.%02d"): hundredths
// are always rounded down (59.999 shows 0:59.99), minutes are not capped and there is no hour
// field (3725.5 shows 62:05.50). Not-a-number, infinite or negative input, and times too large
// to count in hundredths, show "0:00.00".
QString timeString(double seconds);

// Seconds left as minutes and whole seconds ("%d:%02d"), any started second counting as a whole
// one (0.01 shows 0:01). Negative and not-a-number count as 0; infinite and times too large to
// count show "0:00".
QString countdownString(double seconds);

// Typed time to seconds: "90", "1:30", "1,5" (a decimal comma reads as a point). Surrounding
// spaces and tabs are ignored, line breaks are not. Each piece must be a whole C-locale number;
// one piece is seconds, two pieces separated by ":" are minutes and seconds (empty pieces are
// dropped, so ":45" is 45); anything else gives none. Not-a-number and infinite results are
// returned as they are: the time field rejects them.
std::optional<double> parseTimeValue(const QString& text);

} // namespace brevant
