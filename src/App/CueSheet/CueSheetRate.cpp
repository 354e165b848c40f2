/*
 * Turns a time in seconds into a count of whole frames, and that count into a timecode label at
 * the chosen rate. Drop-frame labels skip some numbers to keep up with the clock, but no real
 * frame is lost.
 */
#include "App/CueSheet/CueSheetRate.h"

#include <cmath>
#include <cstdio>

namespace brevant::CueSheet {

double TimecodeRate::framesPerSecond() const
{
    switch (value_) {
    case fps24: return 24.0;
    case fps25: return 25.0;
    case fps2997df: return 30000.0 / 1001.0;
    case fps30: return 30.0;
    }
    return 25.0;
}

QString TimecodeRate::label() const
{
    switch (value_) {
    case fps24: return QStringLiteral("24 fps");
    case fps25: return QStringLiteral("25 fps");
    case fps2997df: return QStringLiteral("29.97 fps drop");
    case fps30: return QStringLiteral("30 fps");
    }
    return QStringLiteral("25 fps");
}

std::int64_t TimecodeRate::frameNumber(double seconds) const
{
    constexpr std::int64_t limit = std::int64_t{1} << 40;
    const double x = seconds >= 0 ? seconds : 0; // not-a-number fails the test too
    // The small addition rescues products that land just under a whole frame: 1.16 * 25 comes out
    // slightly below 29 and would give frame 28.
    const double v = std::floor(x * framesPerSecond() + 0.000001);
    // Also catches infinity, before the conversion could overflow.
    if (!(v < static_cast<double>(limit)))
        return limit;
    return static_cast<std::int64_t>(v);
}

QString TimecodeRate::string(double seconds) const
{
    const std::int64_t frame = frameNumber(seconds);
    std::int64_t h = 0, m = 0, s = 0, f = 0;
    if (value_ == fps2997df) {
        // Ten minutes hold 17982 frames and skip 18 labels, two in every minute but the first.
        // Frame 1800 has r = 1800, so 2 labels are added, and 1802 reads 00:01:00;02.
        const std::int64_t d = frame / 17982;
        const std::int64_t r = frame - d * 17982;
        const std::int64_t labelled = frame + 18 * d + (r >= 2 ? 2 * ((r - 2) / 1798) : 0);
        h = (labelled / 108000) % 24;
        m = (labelled / 1800) % 60;
        s = (labelled / 30) % 60;
        f = labelled % 30;
    } else {
        const std::int64_t n = std::llround(framesPerSecond());
        const std::int64_t t = frame / n;
        f = frame - t * n;
        h = (t / 3600) % 24;
        m = (t / 60) % 60;
        s = t % 60;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%02lld", static_cast<long long>(h),
                  static_cast<long long>(m), static_cast<long long>(s), value_ == fps2997df ? ';' : ':',
                  static_cast<long long>(f));
    return QString::fromLatin1(text);
}

} // namespace brevant::CueSheet
