#pragma once

#include <QString>
#include <string>

#include "Platform/Core/NumberText.h"

// Small text helpers of the cue sheet; every number is written with "." whatever the locale.
namespace brevant::CueSheet::text {

inline QString q(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// "%.1f s"
inline QString seconds(double value)
{
    return QString::fromStdString(formatC("%.1f s", value));
}

// "%g"
inline QString general(double value)
{
    return QString::fromStdString(formatC("%g", value));
}

inline QString integer(long long value)
{
    return QString::number(value);
}

// "n word" or "n words" (singular for exactly 1).
inline QString counted(long long n, const QString& word)
{
    return QString::number(n) + u' ' + word + (n == 1 ? QString() : QStringLiteral("s"));
}

inline const QString dot = QStringLiteral(" \u00B7 ");
inline const QString enDashRange = QStringLiteral(" \u2013 ");

} // namespace brevant::CueSheet::text
