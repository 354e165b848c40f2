/*
 * Writes seconds as clock text and reads typed time back, whatever the process locale. Both
 * writers check that the value fits a 64-bit count, round it to whole units and split those with
 * integer arithmetic, so a field can't show 60 seconds. The reader trims, unifies the decimal sign
 * and splits at colons; a piece that isn't wholly a number makes the result none.
 */
#include "Kit/TimeText.h"

#include <QStringList>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace brevant {
namespace {

// Doubles at or above this do not fit a signed 64-bit count.
constexpr double countLimit = 9223372036854775808.0;

bool isTrimmedSpace(QChar c)
{
    // Separator_Space takes in the no-break space and other Unicode blanks. Line breaks fall in
    // other categories and stay, so readNumber refuses them.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSpace(text[begin]))
        ++begin;
    while (end > begin && isTrimmedSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// The whole piece as strtod reads it in the C locale, nothing before or after.
std::optional<double> readNumber(const QString& piece)
{
    const QByteArray bytes = piece.toUtf8();
    if (bytes.isEmpty() || bytes.contains('\0'))
        return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(bytes.front());
    // strtod skips leading white space by itself, which would let "1: 30" through.
    if (first == ' ' || (first >= '\t' && first <= '\r'))
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale());
    // Leftover characters refuse the piece: "12x" stops at the x.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

} // namespace

QString timeString(double seconds)
{
    if (std::isnan(seconds) || seconds < 0 || !(seconds * 100 < countLimit))
        return QStringLiteral("0:00.00");
    // 62.5 seconds are 6250 hundredths: 1 minute, 62 % 60 = 2 seconds and 50 left, so 1:02.50.
    const auto hundredths = static_cast<std::int64_t>(std::floor(seconds * 100));
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(hundredths / 6000),
                  static_cast<long long>((hundredths / 100) % 60), static_cast<long long>(hundredths % 100));
    return QString::fromLatin1(text);
}

QString countdownString(double seconds)
{
    if (std::isnan(seconds) || seconds < 0)
        seconds = 0;
    // Rounding up comes before the split, so 59.2 becomes 60 and shows 1:00.
    const double whole = std::ceil(seconds);
    if (!(whole < countLimit))
        return QStringLiteral("0:00");
    const auto count = static_cast<std::int64_t>(whole);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(count / 60),
                  static_cast<long long>(count % 60));
    return QString::fromLatin1(text);
}

std::optional<double> parseTimeValue(const QString& text)
{
    QString cleaned = trimmedSpaces(text);
    cleaned.replace(u',', u'.');
    if (cleaned.isEmpty())
        return std::nullopt;
    // "1::30" also gives two pieces, and ":" alone gives none and is refused at the end.
    const QStringList pieces = cleaned.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() == 1)
        return readNumber(pieces[0]);
    if (pieces.size() == 2) {
        const auto minutes = readNumber(pieces[0]);
        const auto secs = readNumber(pieces[1]);
        if (!minutes || !secs)
            return std::nullopt;
        // Neither piece is capped at 60: "1:90" gives 150.
        return *minutes * 60 + *secs;
    }
    return std::nullopt;
}

} // namespace brevant
