/*
 * Converts between seconds, frame counts and timecode labels at four frame rates, whose figures
 * come from one constant table. Going out, seconds become a frame number, then label fields, then
 * text; coming in, text is split, checked against the field ranges and turned into the label's
 * start time. At 29.97 drop some labels are skipped to keep up with real time, so both directions
 * correct for them.
 */
#include "Audio/Timecode/Common/TimecodeRate.h"

#include <charconv>
#include <cmath>

namespace brevant {

namespace {

struct RateRow {
    std::string_view name;
    double fps;
    std::int64_t nominal;
    std::string_view label;
};

// Subscripted by the rate's index, so the rows must stay in the order of the `Value` enumerators.
constexpr std::array<RateRow, 4> rows{{
    {"fps24", 24.0, 24, "24 fps"},
    {"fps25", 25.0, 25, "25 fps"},
    {"fps2997df", 30000.0 / 1001.0, 30, "29.97 fps drop"},
    {"fps30", 30.0, 30, "30 fps"},
}};

// A decimal integer with an optional sign, trimmed of spaces and tabs; nothing else.
std::optional<std::int64_t> parseField(std::string_view piece)
{
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
        piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
        piece.remove_suffix(1);
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty())
        return std::nullopt;
    // Checked by hand because from_chars takes a minus sign itself: "+-5" would otherwise pass.
    for (const char c : piece)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // Digits too many for 64 bits end here as no value.
    if (error != std::errc() || end != piece.data() + piece.size())
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace

std::string_view TimecodeRate::rawValue() const
{
    return rows[index()].name;
}
std::string_view TimecodeRate::label() const
{
    return rows[index()].label;
}
double TimecodeRate::framesPerSecond() const
{
    return rows[index()].fps;
}
std::int64_t TimecodeRate::nominalFramesPerSecond() const
{
    return rows[index()].nominal;
}

std::optional<TimecodeRate> TimecodeRate::fromRawValue(std::string_view name)
{
    for (const Value value : allCases)
        if (rows[value].name == name)
            return TimecodeRate(value);
    return std::nullopt;
}

std::optional<TimecodeRate> TimecodeRate::fromIndex(int index)
{
    if (index < 0 || index > 3)
        return std::nullopt;
    return TimecodeRate(static_cast<Value>(index));
}

std::int64_t TimecodeRate::frameNumber(double seconds) const
{
    const double x = seconds >= 0 ? seconds : 0; // not-a-number fails the test too
    // The added millionth of a frame keeps a frame's own start time in that frame when rounding
    // leaves it a little low: 0.9999999 counts as frame 1, not 0.
    const double v = std::floor(x * framesPerSecond() + 0.000001);
    // Written as a negated "less than" so that infinity lands here too; converting such a value to
    // an integer would be undefined.
    if (!(v < static_cast<double>(maxFrame)))
        return maxFrame;
    return static_cast<std::int64_t>(v);
}

TimecodeLabel TimecodeRate::components(std::int64_t frame) const
{
    if (value_ == fps2997df) {
        // Ten minutes hold 10 * 1800 - 9 * 2 = 17982 frames, as each minute but the tenth skips
        // two labels. Adding the skipped labels back gives a plain count at 30: frame 1799 stays
        // 1799 (00:00:59;29), frame 1800 becomes 1802 (00:01:00;02), and frame 17982 becomes 18000
        // (00:10:00;00).
        const std::int64_t d = frame / 17982;
        const std::int64_t r = frame - d * 17982;
        const std::int64_t f = frame + 18 * d + (r >= 2 ? 2 * ((r - 2) / 1798) : 0);
        return {(f / 108000) % 24, (f / 1800) % 60, (f / 30) % 60, f % 30};
    }
    const std::int64_t n = nominalFramesPerSecond();
    const std::int64_t t = frame / n;
    // Hours wrap after 23, so a position of 24 hours reads as 00 again.
    return {(t / 3600) % 24, (t / 60) % 60, t % 60, frame - t * n};
}

std::string TimecodeRate::string(double seconds) const
{
    // Every field is below 100, so two digits each.
    const TimecodeLabel l = components(frameNumber(seconds));
    std::string text = "00:00:00:00";
    const auto put = [&](std::size_t at, std::int64_t value) {
        text[at] = static_cast<char>('0' + value / 10);
        text[at + 1] = static_cast<char>('0' + value % 10);
    };
    put(0, l.h);
    put(3, l.m);
    put(6, l.s);
    put(9, l.f);
    if (value_ == fps2997df)
        text[8] = ';';
    return text;
}

double TimecodeRate::seconds(std::int64_t h, std::int64_t m, std::int64_t s, std::int64_t f) const
{
    if (value_ == fps2997df) {
        const std::int64_t total = 60 * h + m;
        // The inverse of the drop-frame step in `components`: 00:01:00;02 gives 1800 + 2 - 2 * (1
        // - 0) = 1800, which is 60.06 seconds at 30000/1001 frames per second.
        const std::int64_t frame = 108000 * h + 1800 * m + 30 * s + f - 2 * (total - total / 10);
        return static_cast<double>(frame) / framesPerSecond();
    }
    const std::int64_t frame = ((60 * h + m) * 60 + s) * nominalFramesPerSecond() + f;
    return static_cast<double>(frame) / framesPerSecond();
}

bool TimecodeRate::isValidLabel(std::int64_t h, std::int64_t m, std::int64_t s, std::int64_t f) const
{
    return h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59 && f >= 0 && f < nominalFramesPerSecond();
}

std::optional<double> TimecodeRate::seconds(std::string_view text) const
{
    // Semicolons count as colons at every rate and in every place.
    std::string normalised(text);
    for (char& c : normalised)
        if (c == ';')
            c = ':';
    std::array<std::int64_t, 4> fields{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = normalised.find(':', start);
        const std::string_view piece =
            std::string_view(normalised).substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // A fifth field is refused before it could be written past the array; fewer than four are
        // refused after the loop.
        if (count == fields.size())
            return std::nullopt;
        const auto value = parseField(piece);
        if (!value)
            return std::nullopt;
        fields[count++] = *value;
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (count != 4)
        return std::nullopt;
    auto [h, m, s, f] = fields;
    if (!isValidLabel(h, m, s, f))
        return std::nullopt;
    if (value_ == fps2997df) {
        // These two labels do not exist at drop frame, so they move to the first one that does:
        // 00:01:00;00 reads as 00:01:00;02.
        if (m % 10 != 0 && s == 0 && f < 2)
            f = 2;
        return seconds(h, m, s, f);
    }
    // The other rates are whole numbers, so only the frames need dividing: 01:00:00:12 at 25 is
    // 3600.48.
    const double n = static_cast<double>(nominalFramesPerSecond());
    return static_cast<double>(h) * 3600 + static_cast<double>(m) * 60 + static_cast<double>(s)
           + static_cast<double>(f) / n;
}

} // namespace brevant
