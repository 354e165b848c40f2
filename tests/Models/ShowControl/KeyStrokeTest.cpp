/*
 * Checks how key events, stored text and JSON become lower-case key tokens, and what is then
 * derived from a token. Events go through fromEvent, which refuses some modifiers and reserved
 * codes before it looks at the key. Free text goes through normalizedToken, which is lenient,
 * while fromJson throws when nothing usable is left. Labels, fallback candidates and the sort
 * order are computed from the token alone.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Models/ShowControl/KeyStroke.h"

namespace brevant {
namespace {

using Event = KeyStroke::Event;

// Flattens a refused event and an accepted one into a single optional, so that tables can compare
// tokens directly.
std::optional<std::string> tokenOf(const Event& event)
{
    const auto stroke = KeyStroke::fromEvent(event);
    return stroke ? std::optional<std::string>(stroke->token()) : std::nullopt;
}

Event characterKey(std::string characters, std::uint16_t code = Event::noKeyCode)
{
    Event event;
    event.keyCode = code;
    event.characters = std::move(characters);
    return event;
}

TEST(KeyStrokeTest, EventsWithModifiersOrReservedKeysGiveNone)
{
    // The same key without a modifier would give a token, so the refusal must come from the flag
    // set on each copy.
    Event command = characterKey("5", 23);
    command.command = true;
    Event control = characterKey("5", 23);
    control.control = true;
    Event option = characterKey("5", 23);
    option.option = true;
    for (const Event& e : {command, control, option})
        EXPECT_EQ(tokenOf(e), std::nullopt);
    // The text x is mappable by itself, which shows that these codes are refused before the
    // characters are considered.
    for (const std::uint16_t code : {49, 36, 76, 53, 48, 51, 117, 114, 123, 124, 125, 126})
        EXPECT_EQ(tokenOf(characterKey("x", code)), std::nullopt) << code;
}

TEST(KeyStrokeTest, EventsGiveTokens)
{
    struct Case {
        Event event;
        std::optional<std::string> token;
    };
    // The keypad flag without a code from the keypad table gives no token. Falling back to the
    // character would make the key look like the 5 of the main row.
    Event keypadWithoutTableCode = characterKey("5");
    keypadWithoutTableCode.numericKeypad = true;
    const Case cases[] = {
        {characterKey("%", 23), "%"}, // Shift-5 on a US keyboard
        {characterKey("A", 0), "a"},
        {characterKey("Ä"), "ä"},
        {characterKey("", 87), "num5"},
        {characterKey("", 71), "numclear"},
        {characterKey("", 105), "f13"},
        {characterKey("", 121), "pagedown"},
        {characterKey("ab"), std::nullopt},
        {characterKey(""), std::nullopt},
        {characterKey(" "), std::nullopt},
        {characterKey("\x7f"), std::nullopt},
        {characterKey("\xef\x9c\x80"), std::nullopt}, // U+F700, a special-key code
        {characterKey("e\xcc\x81"), "e\xcc\x81"}, // e with a combining accent is one character
        {keypadWithoutTableCode, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokenOf(c.event), c.token) << c.event.characters << " code " << c.event.keyCode;
}

TEST(KeyStrokeTest, Labels)
{
    // Single characters are upper-cased, beyond ASCII too, and a keypad token gets a space after
    // Num.
    const std::pair<const char*, const char*> cases[] = {
        {"a", "A"},        {"f12", "F12"},
        {"num5", "Num 5"}, {"numclear", "Num Clear"},
        {"num.", "Num ."}, {"pagedown", "Page Down"},
        {"home", "Home"},  {",", ","},
        {"ä", "Ä"},
    };
    for (const auto& [token, label] : cases)
        EXPECT_EQ(KeyStroke(token).label(), label) << token;
}

TEST(KeyStrokeTest, Candidates)
{
    // A keypad key is tried under its own token first and then as the plain character, so a
    // mapping for 5 also answers num5. Numclear has no plain counterpart, and the fallback does
    // not run the other way.
    EXPECT_EQ(KeyStroke("num5").candidates(), (std::vector{KeyStroke("num5"), KeyStroke("5")}));
    EXPECT_EQ(KeyStroke("num.").candidates(), (std::vector{KeyStroke("num."), KeyStroke(".")}));
    EXPECT_EQ(KeyStroke("numclear").candidates(), (std::vector{KeyStroke("numclear")}));
    EXPECT_EQ(KeyStroke("a").candidates(), (std::vector{KeyStroke("a")}));
    EXPECT_EQ(KeyStroke("5").candidates(), (std::vector{KeyStroke("5")}));
}

TEST(KeyStrokeTest, SortOrder)
{
    std::vector<KeyStroke> strokes;
    for (const char* t : {"f10", "b", "0", "num1", "f2", "home", "1", ","})
        strokes.emplace_back(t);
    std::sort(strokes.begin(), strokes.end());
    std::vector<std::string> tokens;
    for (const KeyStroke& s : strokes)
        tokens.push_back(s.token());
    // The digit 0 sorts after the others, as on the keyboard row. Then come letters, other
    // characters, keypad keys, function keys and the named key. Function keys compare by number,
    // so f2 precedes f10, which plain text order would reverse.
    EXPECT_EQ(tokens, (std::vector<std::string>{"1", "0", "b", ",", "num1", "f2", "f10", "home"}));
}

TEST(KeyStrokeTest, Normalization)
{
    // Text is trimmed and lower-cased, then matched as a whole against the known names. If that
    // fails, the first mappable character is taken: f21 is no function key and becomes f, and Page
    // Up with its space becomes p. Leading control characters are passed over, so the byte 1
    // followed by x gives x.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\x01\x02", std::nullopt},
        {" F5 ", "f5"},
        {"PageUp", "pageup"},
        {"NumClear", "numclear"},
        {"Page Up", "p"},
        {"ab", "a"},
        {"\tQ\n", "q"},
        {"\x01x", "x"},
        {"f21", "f"},
        {"\xc2\xa0"
         "7",
         "7"}, // a no-break space is trimmed
    };
    for (const auto& [text, token] : cases) {
        // The view points into the table's string, which outlives the call.
        const auto view = text ? std::optional<std::string_view>(*text) : std::nullopt;
        EXPECT_EQ(KeyStroke::normalizedToken(view), token) << text.value_or("<none>");
    }
}

TEST(KeyStrokeTest, MappableCharacters)
{
    for (const char* c : {"a", "Z", "5", ",", "€", "ß", "+", "ä"})
        EXPECT_TRUE(KeyStroke::isMappableCharacter(c)) << c;
    // Beyond blanks and control characters, this refuses a combining accent with no base letter, a
    // zero-width space and a private-use code point.
    for (const char* c : {" ", "\n", "\r\n", "\x7f", "\xcc\x81", "\xe2\x80\x8b", "\xc2\x85", "\xee\x80\x80", ""})
        EXPECT_FALSE(KeyStroke::isMappableCharacter(c)) << c;
}

TEST(KeyStrokeTest, TablesHoldEveryNamedToken)
{
    // Adding or removing a key in a table means changing its count here.
    EXPECT_EQ(KeyStroke::namedTokens().size(), 41u);
    EXPECT_EQ(KeyStroke::functionKeys().size(), 20u);
    EXPECT_EQ(KeyStroke::keypadKeys().size(), 17u);
    EXPECT_FALSE(KeyStroke::keypadKeys().contains(76)); // keypad Enter is reserved
}

TEST(KeyStrokeTest, Json)
{
    EXPECT_EQ(KeyStroke::fromJson("F5").token(), "f5");
    EXPECT_EQ(KeyStroke("num+").toJson(), "num+");
    try {
        KeyStroke::fromJson(" ");
        FAIL() << "a space is no key";
    } catch (const json::DecodeError& error) {
        // The message ends with the refused text itself, here a space, hence the two spaces after
        // the colon.
        EXPECT_STREQ(error.what(), "Not a mappable key:  ");
    }
    // The number 5 is refused, although the string with the same digit is a valid token.
    EXPECT_THROW(KeyStroke::fromJson(5), json::DecodeError);
}

} // namespace
} // namespace brevant
