/*
 * Turns linear gains into decibel text and typed decibel text back into gains, with 20 dB per
 * factor of ten.
 */
#include "Models/Cue/TrackLevel.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Models/Common/Constraint.h"
#include "Models/Common/FixedText.h"
#include "Models/Common/TextTrim.h"

namespace brevant::TrackLevel {

std::string dbLabel(double gain)
{
    // Written as a negated comparison so that NaN also takes this branch and never reaches the
    // logarithm.
    if (!(gain > 0.0001))
        return "-\u221E";
    // A gain of 0.999 rounds to -0.0 here; adding 0.0 below makes it plain zero, without a minus
    // sign.
    const double db = std::round(20.0 * std::log10(gain) * 10.0) / 10.0;
    return fixedText(db + 0.0, 1) + " dB";
}

std::optional<double> amplitude(std::string_view text)
{
    const std::string_view trimmed = trimmedWhiteSpace(text, false);
    if (trimmed == "-\u221E")
        return 0.0;
    std::string number(trimmed);
    std::transform(number.begin(), number.end(), number.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c == ',' ? '.' : c;
    });
    if (number == "-inf")
        return 0.0;
    // from_chars takes no leading plus sign; the C notation allows one.
    std::string_view digits = number;
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-' && digits[1] != '+')
        digits.remove_prefix(1);
    double db = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), db);
    // from_chars also reads "inf" and "nan", so finiteness is tested separately; leftover
    // characters reject the text.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || !std::isfinite(db))
        return std::nullopt;
    return std::min(std::pow(10.0, db / 20.0), Constraint::maxTrackAmplitude);
}

} // namespace brevant::TrackLevel
