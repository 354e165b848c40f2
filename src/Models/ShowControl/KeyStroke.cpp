/*
 * Turns key events and stored text into lower-case key tokens, and tokens into labels, match
 * candidates and a sort order. Text is decoded from UTF-8 into scalars, grouped into
 * user-perceived characters, tested for being mappable, lowered and encoded again. fromEvent tries
 * the key code tables before the typed characters, and normalizedToken likewise tries the named
 * tokens before single characters. The tables feed both paths, so a token produced from an event
 * is also recognised when read back as text.
 */
#include "Models/ShowControl/KeyStroke.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "Models/ShowControl/KeyStrokeCharacters.h"

namespace brevant {
namespace {

// ---- UTF-8 ----------------------------------------------------------------------------------

// Decodes one scalar at `pos` and advances; malformed bytes read as U+FFFD, one byte each.
char32_t nextScalar(std::string_view text, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
    } else {
        ++pos;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text must be caught before its bytes are read.
    if (pos + length > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        // Only the lead byte is consumed, so a good character after a broken lead survives: C3 41
        // reads as U+FFFD and then "A".
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Indexed by sequence length, this is the smallest scalar that needs that many bytes. Longer
    // spellings than needed are refused, as are surrogates and values above U+10FFFF: C0 80 would
    // give 0, which is below 0x80.
    static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < minimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += length;
    return c;
}

std::u32string decode(std::string_view text)
{
    std::u32string scalars;
    for (std::size_t pos = 0; pos < text.size();)
        scalars.push_back(nextScalar(text, pos));
    return scalars;
}

// Writes the shortest UTF-8 form. For example, U+00E9 takes the second branch and becomes C3 A9.
void append(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode(std::u32string_view scalars)
{
    std::string out;
    for (const char32_t c : scalars)
        append(out, c);
    return out;
}

// ---- character properties -------------------------------------------------------------------

bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Splits scalars into user-perceived characters: a base with its combining marks, joined
// emoji sequences, flag pairs and CR LF.
std::vector<std::u32string> clusters(std::u32string_view scalars)
{
    std::vector<std::u32string> out;
    std::size_t i = 0;
    while (i < scalars.size()) {
        std::size_t end = i + 1;
        if (scalars[i] == U'\r' && end < scalars.size() && scalars[end] == U'\n') {
            ++end;
        } else if (isRegionalIndicator(scalars[i]) && end < scalars.size() && isRegionalIndicator(scalars[end])) {
            ++end;
        }
        // Control characters never take marks.
        if (scalars[i] >= 0x20 && !(scalars[i] >= 0x7F && scalars[i] <= 0x9F)) {
            while (end < scalars.size()) {
                if (scalars[end - 1] == 0x200D && scalars[end] >= 0x20) {
                    ++end; // a joiner takes the next scalar into the character
                } else if (keychars::isExtendingScalar(scalars[end])) {
                    ++end;
                } else {
                    break;
                }
            }
        }
        out.emplace_back(scalars.substr(i, end - i));
        i = end;
    }
    return out;
}

// Only the first scalar decides; marks that follow it in the same character have no say. Empty
// input is not mappable.
bool isMappable(std::u32string_view character)
{
    if (character.empty())
        return false;
    const char32_t first = character.front();
    if (isWhiteSpace(first))
        return false;
    if ((first >= 0x0A && first <= 0x0D) || first == 0x85 || first == 0x2028 || first == 0x2029)
        return false;
    if (first >= 0xF700 && first <= 0xF8FF)
        return false;
    if (first < 0x20 || (first >= 0x7F && first <= 0x9F))
        return false;
    return keychars::categoryOf(first) != keychars::Category::other;
}

std::u32string lower(std::u32string_view scalars)
{
    std::u32string out;
    for (const char32_t c : scalars)
        out += keychars::lowerCased(c);
    return out;
}

// Each scalar gives exactly one scalar here, so the result has as many scalars as the input.
std::string upper(std::string_view text)
{
    std::string out;
    for (const char32_t c : decode(text))
        append(out, keychars::upperCased(c));
    return out;
}

// Returns a view into the given text, which must outlive it. The end moves on at each scalar that
// is not white space, so inner spaces stay: two spaces, "a b" and a space give begin 2 and end 5.
// Text of white space alone gives an empty view.
std::string_view trimmedWhiteSpace(std::string_view text)
{
    // Find the byte range of the first and last scalars that are not white space.
    std::size_t begin = std::string_view::npos;
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = nextScalar(text, pos);
        if (!isWhiteSpace(c)) {
            if (begin == std::string_view::npos)
                begin = start;
            end = pos;
        }
    }
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, end - begin);
}

// "f" and a decimal integer that fits 64 bits.
std::optional<std::int64_t> functionKeyNumber(const std::string& token)
{
    if (token.size() < 2 || token[0] != 'f')
        return std::nullopt;
    std::int64_t number = 0;
    const char* begin = token.data() + 1;
    const char* end = token.data() + token.size();
    // from_chars would accept a minus sign, so "f-1" has to be stopped here. The check after it
    // refuses trailing text such as "f1x" and numbers too large for 64 bits.
    if (*begin < '0' || *begin > '9')
        return std::nullopt;
    const auto [stop, error] = std::from_chars(begin, end, number);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return number;
}

// Gives a rank and a text to compare within that rank: digits, letters, other single characters,
// keypad keys, function keys, then the remaining names.
std::pair<int, std::string> sortKey(const std::string& token)
{
    const std::vector<std::string> chars = keytext::characters(token);
    if (chars.size() == 1) {
        const char32_t first = decode(chars.front()).front();
        const keychars::Category category = keychars::categoryOf(first);
        // The colon is the ASCII character right after "9", which is what moves 0 to the end.
        if (category == keychars::Category::number)
            return {0, token == "0" ? std::string(":") : token}; // 0 sorts after 9
        if (category == keychars::Category::letter)
            return {1, token};
        return {2, token};
    }
    if (token.rfind("num", 0) == 0)
        return {3, token};
    if (const auto number = functionKeyNumber(token)) {
        char digits[24];
        // Padding to two digits lets a text comparison follow the numbers: "02" comes before "10",
        // while "2" would come after it. Two digits cover the function keys in the table.
        std::snprintf(digits, sizeof digits, "%02lld", static_cast<long long>(*number));
        return {4, digits}; // F2 before F10
    }
    return {5, token};
}

// Compares texts by Unicode scalar value: UTF-8 byte order is the same order.
bool scalarLess(const std::string& a, const std::string& b)
{
    // char may be signed, and then bytes from 0x80 up would sort before ASCII without the casts.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

} // namespace

namespace keytext {

std::vector<std::string> characters(std::string_view text)
{
    std::vector<std::string> out;
    for (const std::u32string& cluster : clusters(decode(text)))
        out.push_back(encode(cluster));
    return out;
}

std::string lowerCased(std::string_view text)
{
    return encode(lower(decode(text)));
}

} // namespace keytext

// A key added here is also accepted in stored text, because namedTokens is built from this table.
const std::map<std::uint16_t, int>& KeyStroke::functionKeys()
{
    static const std::map<std::uint16_t, int> table{
        {122, 1},  {120, 2},  {99, 3},   {118, 4},  {96, 5},   {97, 6},   {98, 7},  {100, 8}, {101, 9}, {109, 10},
        {103, 11}, {111, 12}, {105, 13}, {107, 14}, {113, 15}, {106, 16}, {64, 17}, {79, 18}, {80, 19}, {90, 20},
    };
    return table;
}

// The names carry no "num" prefix; fromEvent and namedTokens add it, and label and candidates
// strip it. The prefix keeps keypad 5, "num5", apart from "5".
const std::map<std::uint16_t, std::string>& KeyStroke::keypadKeys()
{
    static const std::map<std::uint16_t, std::string> table{
        {82, "0"}, {83, "1"}, {84, "2"},     {85, "3"}, {86, "4"}, {87, "5"}, {88, "6"}, {89, "7"}, {91, "8"},
        {92, "9"}, {65, "."}, {71, "clear"}, {67, "*"}, {69, "+"}, {75, "/"}, {78, "-"}, {81, "="},
    };
    return table;
}

const std::map<std::uint16_t, std::string>& KeyStroke::navigationKeys()
{
    static const std::map<std::uint16_t, std::string> table{
        {115, "home"},
        {119, "end"},
        {116, "pageup"},
        {121, "pagedown"},
    };
    return table;
}

// The keys must match the tokens in navigationKeys. A token missing here would be shown merely in
// upper case, as "PAGEUP".
const std::map<std::string, std::string>& KeyStroke::namedLabels()
{
    static const std::map<std::string, std::string> table{
        {"home", "Home"},
        {"end", "End"},
        {"pageup", "Page Up"},
        {"pagedown", "Page Down"},
    };
    return table;
}

const std::set<std::uint16_t>& KeyStroke::reservedKeyCodes()
{
    // Space, Return, keypad Enter, Escape, Tab, Delete, Forward Delete, Help, the four arrows.
    static const std::set<std::uint16_t> codes{49, 36, 76, 53, 48, 51, 117, 114, 123, 124, 125, 126};
    return codes;
}

const std::set<std::string>& KeyStroke::namedTokens()
{
    // Built once, on first use, from the three key tables.
    static const std::set<std::string> tokens = [] {
        std::set<std::string> set;
        for (const auto& [code, number] : functionKeys())
            set.insert("f" + std::to_string(number));
        for (const auto& [code, name] : keypadKeys())
            set.insert("num" + name);
        for (const auto& [code, token] : navigationKeys())
            set.insert(token);
        return set;
    }();
    return tokens;
}

// Returns nothing for a key that cannot be mapped. The code tables come before the typed
// characters, so function, navigation and keypad keys get their names whatever text the event
// carries.
std::optional<KeyStroke> KeyStroke::fromEvent(const Event& event)
{
    if (event.command || event.control || event.option)
        return std::nullopt;
    if (reservedKeyCodes().contains(event.keyCode))
        return std::nullopt;
    if (const auto it = functionKeys().find(event.keyCode); it != functionKeys().end())
        return KeyStroke("f" + std::to_string(it->second));
    if (const auto it = navigationKeys().find(event.keyCode); it != navigationKeys().end())
        return KeyStroke(it->second);
    if (const auto it = keypadKeys().find(event.keyCode); it != keypadKeys().end())
        return KeyStroke("num" + it->second);
    // A keypad key missing from the table is refused instead of passing as the ordinary key with
    // the same character.
    if (event.numericKeypad)
        return std::nullopt;
    const std::vector<std::u32string> chars = clusters(decode(event.characters));
    // Exactly one user-perceived character is required, so an event with no text or with several
    // characters gives no key.
    if (chars.size() != 1 || !isMappable(chars.front()))
        return std::nullopt;
    return KeyStroke(encode(lower(chars.front())));
}

std::string KeyStroke::label() const
{
    // The length check leaves a bare "num" to the last line, as there would be nothing to show
    // after the prefix.
    if (token_.size() >= 4 && token_.rfind("num", 0) == 0) {
        const std::string rest = token_.substr(3);
        return "Num " + (rest == "clear" ? std::string("Clear") : rest);
    }
    if (const auto it = namedLabels().find(token_); it != namedLabels().end())
        return it->second;
    return upper(token_);
}

// The exact key comes first, then the plain character for a keypad key: "num5" gives "num5" and
// "5". "numclear" gives only itself, since "clear" is not a single character.
std::vector<KeyStroke> KeyStroke::candidates() const
{
    std::vector<KeyStroke> result{*this};
    if (token_.rfind("num", 0) == 0) {
        const std::string rest = token_.substr(3);
        if (keytext::characters(rest).size() == 1 && rest != "clear")
            result.emplace_back(rest);
    }
    return result;
}

bool KeyStroke::isMappableCharacter(std::string_view character)
{
    const std::vector<std::u32string> chars = clusters(decode(character));
    return !chars.empty() && isMappable(chars.front());
}

std::optional<std::string> KeyStroke::normalizedToken(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    const std::string_view trimmed = trimmedWhiteSpace(*text);
    const std::string lowered = keytext::lowerCased(trimmed);
    // Names must be tried first, or "F5" would shrink to "f". Only the whole trimmed text counts
    // as a name: "PageUp" matches, but "Page Up" does not and falls through to its first mappable
    // character, "p".
    if (namedTokens().contains(lowered))
        return lowered;
    for (const std::u32string& character : clusters(decode(trimmed)))
        if (isMappable(character))
            return encode(lower(character));
    return std::nullopt;
}

// The rank decides first, and the texts are compared only within the same rank.
bool operator<(const KeyStroke& a, const KeyStroke& b)
{
    const auto ka = sortKey(a.token_);
    const auto kb = sortKey(b.token_);
    if (ka.first != kb.first)
        return ka.first < kb.first;
    return scalarLess(ka.second, kb.second);
}

// Stored text is normalized on reading, so "Hello" loads as "h"; text without a named key or a
// mappable character throws.
KeyStroke KeyStroke::fromJson(const json::Json& value)
{
    const std::string text = json::decode<std::string>(value);
    if (auto token = normalizedToken(text))
        return KeyStroke(std::move(*token));
    throw json::DecodeError("Not a mappable key: " + text);
}

} // namespace brevant
