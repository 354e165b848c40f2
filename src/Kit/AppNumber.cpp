/*
 * Turns numbers into text and back without the user's regional settings. Decimals are first
 * written with the largest allowed count of fraction digits, which does the rounding, and only
 * then lose trailing zeros. The byte text scales its count to a unit and goes through the same two
 * helpers. Reading goes through the fixed locale and gives none for text it doesn't take.
 */
#include "Kit/AppNumber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "Kit/BrevantLocale.h"

namespace brevant {
namespace {

// Fixed notation with `places` digits, correctly rounded (ties to even), "." always.
std::string fixedText(double value, int places)
{
    // The largest double has 309 digits before the point, so 330 plus the fraction leaves room for
    // sign and point, and to_chars can't run out.
    std::string text(330 + static_cast<std::size_t>(places), '\0');
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, places);
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
    return text;
}

// Drops trailing zeros of the fraction down to `keep` digits, and the point when none remain.
void dropTrailingZeros(std::string& text, int keep)
{
    const auto point = text.find('.');
    if (point == std::string::npos)
        return;
    std::size_t end = text.size();
    // With `keep` 1, "2.500" becomes "2.5" and "2.000" becomes "2.0". With 0 the latter stops at
    // "2.", and the bare point goes next.
    while (end > point + 1 + static_cast<std::size_t>(keep) && text[end - 1] == '0')
        --end;
    if (end == point + 1)
        end = point;
    text.resize(end);
}

} // namespace

QString DecimalFormat::format(double value) const
{
    const int maxDigits = std::max(maxFractionDigits, 0);
    std::string text = fixedText(value, maxDigits);
    // The fields can be set directly, so a minimum above the maximum is cut down to it here.
    if (std::isfinite(value))
        dropTrailingZeros(text, std::clamp(minFractionDigits, 0, maxDigits));
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<double> DecimalFormat::parse(const QString& text) const
{
    bool ok = false;
    const double value = brevantLocale().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString IntegerFormat::format(std::int64_t value) const
{
    return QString::number(value);
}

std::optional<std::int64_t> IntegerFormat::parse(const QString& text) const
{
    bool ok = false;
    const qlonglong value = brevantLocale().toLongLong(text, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

AppNumberFormat<DecimalFormat> AppNumber::decimal(int places)
{
    return decimal(places, places);
}

AppNumberFormat<DecimalFormat> AppNumber::decimal(int minPlaces, int maxPlaces)
{
    // The minimum is settled first and the maximum raised to meet it: (3, 1) becomes 3 to 3.
    minPlaces = std::max(minPlaces, 0);
    maxPlaces = std::max(maxPlaces, minPlaces);
    return AppNumberFormat<DecimalFormat>(DecimalFormat{minPlaces, maxPlaces});
}

QString AppNumber::bytes(std::int64_t count)
{
    if (count == 0)
        return QStringLiteral("Zero bytes");
    const char* sign = count < 0 ? "-" : "";
    // The magnitude of INT64_MIN does not fit in int64; unsigned holds it.
    const std::uint64_t magnitude =
        count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    if (magnitude < 1000)
        return QString::fromLatin1(sign) + QString::number(magnitude)
               + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));

    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    constexpr int unitCount = sizeof units / sizeof *units;
    double value = static_cast<double>(magnitude) / 1000;
    int unit = 0;
    // 1,500,000 bytes start as 1500 KB and leave the loop as 1.5 MB.
    while (value >= 1000 && unit + 1 < unitCount) {
        value /= 1000;
        ++unit;
    }
    auto placesOf = [](int u) { return u == 0 ? 0 : u == 1 ? 1 : 2; };
    std::string text = fixedText(value, placesOf(unit));
    // 999.96 MB rounds to 1000.0 MB: show it as 1 GB instead.
    double rounded = 0;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    // 999,999 bytes are 999.999 KB, which rounds to 1000 with no places. The text is made anew
    // from the unrounded value, giving "1.0" and, once trimmed, 1 MB.
    if (rounded >= 1000 && unit + 1 < unitCount) {
        ++unit;
        text = fixedText(value / 1000, placesOf(unit));
    }
    // Acts only behind a point, so 100 KB keeps its zeros while "1.50" GB becomes 1.5.
    dropTrailingZeros(text, 0);
    return QString::fromLatin1(sign) + QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())) + u' '
           + QString::fromLatin1(units[unit]);
}

} // namespace brevant
