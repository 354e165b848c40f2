// The OSC command table, the switch-release rule, the status values and trigger messages: the
// pure parts of the OSC controller.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

#include "App/ShowControl/OscController.h"

namespace brevant {
namespace {

constexpr std::string_view prefix = "/brevant/";

std::string lowered(std::string s)
{
    // The character goes through unsigned char because tolower is undefined for negative values,
    // which the bytes of UTF-8 text can be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Spaces and tabs only: a line break is not trimmed.
std::string_view trimmed(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Unicode-aware enough for setlist names: ASCII letters fold, other bytes compare as they are.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because this form of std::equal takes the length from `a` alone
    // and would read past a shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The number of a numeric first argument: rounded half away from zero, when it fits 64 bits.
std::optional<std::int64_t> roundedNumber(double v)
{
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The range test below is written as
    // a negated "inside" test so that NaN, which fails both comparisons, is refused as well.
    const double r = std::round(v);
    // 2^63 is exact in double; anything at or above it does not fit.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<std::int64_t>(r);
}

std::optional<std::int64_t> parseTriggerInt(std::string_view text)
{
    text = trimmed(text);
    bool negative = false;
    // The sign is taken off by hand since from_chars accepts no leading plus. Only one is removed,
    // so "+5" gives 5 while "+-5" fails the digit test below.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Read as the magnitude with its sign, so that the most negative value fits.
    std::string signedText = negative ? "-" : "";
    signedText.append(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // Digits alone can still be too many for 64 bits; from_chars then reports an error and the
    // text counts as unreadable instead of wrapping round.
    if (error != std::errc() || end != signedText.data() + signedText.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseTriggerFloat(std::string_view text)
{
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A second sign is refused here because from_chars would read a minus itself and take "+-5" as
    // -5.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    auto format = std::chars_format::general;
    // from_chars reads hex digits but not the 0x in front, so the prefix is cut off: "0x1p4" is
    // read as "1p4" and gives 16. A bare "0x" stays in the general format, where reading stops at
    // the x and the text is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        format = std::chars_format::hex;
        text.remove_prefix(2);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, format);
    // Out of range reads as infinity or zero, as a decimal parse would give it.
    if (end != text.data() + text.size() || (error != std::errc() && error != std::errc::result_out_of_range))
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace

// The addresses for which a zero is a value (off) and not just a button being let go. command()
// lets a zero through only for these, and isSwitchRelease() applies only to them.
bool OSCController::isSwitchAddress(const std::string& address)
{
    return address == "/brevant/chase" || address == "/brevant/click";
}

// None means that the argument is absent or not understood. command() does not treat that as a
// failure: it passes the empty value on inside Chase or Click.
std::optional<bool> OSCController::switchValue(const OSCMessage::Arg* argument)
{
    if (!argument)
        return std::nullopt;
    if (const auto* i = argument->asInt())
        return *i != 0;
    if (const auto* f = argument->asFloat())
        return *f != 0;
    // Relies on an argument that is neither integer nor float being a string. Case is folded
    // first, so "ON" and "True" count too.
    const std::string s = lowered(*argument->asString());
    if (s == "on" || s == "1" || s == "true")
        return true;
    if (s == "off" || s == "0" || s == "false")
        return false;
    return std::nullopt;
}

// Tells a button's release from a wish to switch off: a zero less than switchReleaseSeconds after
// the press is a release, a later one or one without a press is an "off". A string such as "off"
// is never a release.
bool OSCController::isSwitchRelease(const OSCMessage& message, std::optional<double> pressedAt, double now)
{
    if (!isSwitchAddress(message.address) || !pressedAt || message.args.empty())
        return false;
    const auto& first = message.args.front();
    bool zero = false;
    if (const auto* i = first.asInt())
        zero = *i == 0;
    else if (const auto* f = first.asFloat())
        zero = std::isfinite(*f) && *f == 0;
    return zero && now - *pressedAt < switchReleaseSeconds;
}

// Maps a message to a command, or to none if it should do nothing. The first argument is judged
// before the address: a numeric zero is taken as a button release, so /brevant/go 1 and a bare
// /brevant/go act while /brevant/go 0 does not. Infinity and NaN are refused for every address.
std::optional<OSCController::Command> OSCController::command(const OSCMessage& message)
{
    const std::string& address = message.address;
    const OSCMessage::Arg* first = message.args.empty() ? nullptr : &message.args.front();
    std::optional<std::int64_t> number;
    if (first && (first->asInt() || first->asFloat())) {
        const double value = first->asInt() ? 0 : *first->asFloat();
        if (first->asFloat() && !std::isfinite(value))
            return std::nullopt;
        const bool isZero = first->asInt() ? *first->asInt() == 0 : value == 0;
        if (isZero && !isSwitchAddress(address))
            return std::nullopt;
        // Floats are rounded, so 2.6 selects 3. A float too large for 64 bits leaves `number`
        // empty, which refuses the commands that need an index but not the plain actions, which
        // ignore it.
        number = first->asInt() ? std::optional<std::int64_t>(*first->asInt()) : roundedNumber(value);
    }
    if (address.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;

    static const std::array<std::pair<std::string_view, ShowAction>, 8> actions{{
        {"/brevant/go", ShowAction::go},
        {"/brevant/stop", ShowAction::stop},
        {"/brevant/playPause", ShowAction::playPause},
        {"/brevant/next", ShowAction::next},
        {"/brevant/previous", ShowAction::previous},
        {"/brevant/panic", ShowAction::panic},
        {"/brevant/section/next", ShowAction::sectionNext},
        {"/brevant/section/previous", ShowAction::sectionPrevious},
    }};
    // Addresses match whole and with their case; the argument has no further say once the zero
    // test above is passed.
    for (const auto& [name, action] : actions)
        if (address == name)
            return Command{action};
    if (address == "/brevant/track/select")
        return number ? std::optional<Command>(SelectIndex{*number}) : std::nullopt;
    if (address == "/brevant/track/go")
        return number ? std::optional<Command>(GoIndex{*number}) : std::nullopt;
    if (address == "/brevant/section/jump")
        return number ? std::optional<Command>(SectionJump{*number}) : std::nullopt;
    if (address == "/brevant/mode") {
        if (first && first->asString())
            return Command{Mode{*first->asString()}};
        return std::nullopt;
    }
    if (address == "/brevant/chase")
        return Command{Chase{switchValue(first)}};
    if (address == "/brevant/click")
        return Command{Click{switchValue(first)}};
    if (address == "/brevant/setlist/all")
        return Command{SetlistChoice::all()};
    if (address == "/brevant/setlist") {
        // The argument's type decides, not its look: the string "2" is looked up as a name, the
        // integer 2 as a position.
        if (first && first->asString())
            return Command{SetlistChoice::byName(*first->asString())};
        if (number)
            return Command{SetlistChoice::byNumber(*number)};
        return std::nullopt;
    }
    return std::nullopt;
}

// Positions count from 1, so 0 is free to mean "no position": with an empty name when there is no
// track, with the track's name when the track is not in `order`.
OSCController::CueStatus OSCController::cueStatus(const Track* track, const TrackList& order)
{
    if (!track)
        return {0, {}};
    std::int64_t number = 0;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i].id == track->id) {
            number = static_cast<std::int64_t>(i) + 1;
            break;
        }
    return {number, track->displayName()};
}

OSCController::CueStatus OSCController::setlistStatus(const std::vector<Setlist>& setlists,
                                                      const std::optional<Uuid>& activeID)
{
    // An active ID that is not among the setlists falls through to the same answer as no active
    // setlist.
    if (activeID)
        for (std::size_t i = 0; i < setlists.size(); ++i)
            if (setlists[i].id == *activeID)
                return {static_cast<std::int64_t>(i) + 1,
                        setlists[i].name.empty() ? std::string("Untitled Setlist") : setlists[i].name};
    return {0, allCuesName};
}

std::pair<bool, bool> OSCController::clickStatus(const Track* track)
{
    if (!track)
        return {false, false};
    // The last factor is the grid's length in seconds with four beats to a bar: 120 bpm and 8 bars
    // give 0.5 * 4 * 8 = 16. The bpm test stands before it so that zero is never divided by.
    const bool clickable = track->beatgridEnabled && track->bpm > 0 && 60.0 / track->bpm * 4 * track->beatgridBars > 0;
    return {track->liveClickEnabled, clickable};
}

std::pair<double, double> OSCController::timeStatus(double elapsed, double remaining)
{
    // Rounds to tenths, so 12.34 becomes 123.4, then 123, then 12.3. Negative and non-finite times
    // read as 0.
    const auto tenth = [](double v) { return std::isfinite(v) ? std::round(std::max(v, 0.0) * 10) / 10 : 0.0; };
    return {tenth(elapsed), tenth(remaining)};
}

// The two levels of optional differ in meaning: an empty outer one says that no setlist fits the
// choice, an empty inner one that all cues are chosen. The results are built with std::in_place
// because a plain nullopt would make the outer one empty.
std::optional<std::optional<Uuid>> OSCController::setlistID(const SetlistChoice& choice,
                                                            const std::vector<Setlist>& setlists)
{
    using Result = std::optional<std::optional<Uuid>>;
    switch (choice.kind) {
    case SetlistChoice::Kind::number:
        // Numbers count from 1 and are checked as signed values before the cast, so 0 and negative
        // ones cannot turn into huge indexes.
        if (choice.number >= 1 && choice.number <= static_cast<std::int64_t>(setlists.size()))
            return Result(std::in_place, setlists[static_cast<std::size_t>(choice.number - 1)].id);
        return std::nullopt;
    case SetlistChoice::Kind::all:
        return Result(std::in_place, std::nullopt);
    case SetlistChoice::Kind::name: {
        const auto wanted = trimmed(choice.name);
        // Setlists are tried before the name for all cues, so a setlist that bears that very name
        // wins. Among equal names the first in the list wins, and an unnamed one is found by the
        // title it is shown under.
        for (const auto& setlist : setlists) {
            const std::string name = setlist.name.empty() ? std::string("Untitled Setlist") : setlist.name;
            if (equalsIgnoringCase(trimmed(name), wanted))
                return Result(std::in_place, setlist.id);
        }
        if (wanted.empty() || equalsIgnoringCase(wanted, allCuesName))
            return Result(std::in_place, std::nullopt);
        return std::nullopt;
    }
    }
    return std::nullopt;
}

OSCMessage OSCController::triggerMessage(const OSCTrigger& trigger)
{
    OSCMessage message;
    // An address typed without its slash gets one: "go" is sent as "/go".
    message.address = trigger.address.starts_with('/') ? trigger.address : "/" + trigger.address;
    switch (trigger.argumentKind) {
    case OSCArgumentKind::none:
        break;
    case OSCArgumentKind::int32:
        // Text that does not read as a number still sends the message, with 0 as its argument.
        message.args.push_back(OSCMessage::Arg::makeInt(parseTriggerInt(trigger.argumentText).value_or(0)));
        break;
    case OSCArgumentKind::float32:
        message.args.push_back(OSCMessage::Arg::makeFloat(parseTriggerFloat(trigger.argumentText).value_or(0)));
        break;
    case OSCArgumentKind::string:
        message.args.push_back(OSCMessage::Arg::makeString(trigger.argumentText));
        break;
    }
    return message;
}

} // namespace brevant
