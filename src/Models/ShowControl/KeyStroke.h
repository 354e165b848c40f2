#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Models/Common/Json.h"

namespace brevant {

// One bindable key of the computer keyboard, held as a token: a lower-cased character
// ("a", "5", ","), a function key ("f1"-"f20"), a keypad key ("num0"-"num9", "num.", "num*",
// "num+", "num/", "num-", "num=", "numclear") or a navigation key ("home", "end", "pageup",
// "pagedown").
class KeyStroke {
public:
    // A key-down event as the key tables see it. Key codes are the virtual key codes of the
    // tables below; a key that has no code there carries `noKeyCode`.
    struct Event {
        static constexpr std::uint16_t noKeyCode = 0xFFFF;
        bool command = false;
        bool control = false;
        bool option = false;
        bool numericKeypad = false;
        std::uint16_t keyCode = noKeyCode;
        std::string characters; // UTF-8, ignoring modifiers other than Shift
    };

    explicit KeyStroke(std::string token) : token_(std::move(token)) {}

    // The stroke of a key-down event, or none when the key cannot be bound.
    static std::optional<KeyStroke> fromEvent(const Event& event);

    const std::string& token() const { return token_; }
    // The text shown for the key: "A", "F5", "Num 5", "Num Clear", "Page Up".
    std::string label() const;
    // The strokes a press of this key answers to, in order of preference.
    std::vector<KeyStroke> candidates() const;

    // The token of stored or typed key text, or none.
    static std::optional<std::string> normalizedToken(std::optional<std::string_view> text);
    // Whether one character (UTF-8) can be a one-character token.
    static bool isMappableCharacter(std::string_view character);

    // Key tables (virtual key codes), built once.
    static const std::map<std::uint16_t, int>& functionKeys();
    static const std::map<std::uint16_t, std::string>& keypadKeys();
    static const std::map<std::uint16_t, std::string>& navigationKeys();
    static const std::map<std::string, std::string>& namedLabels();
    static const std::set<std::uint16_t>& reservedKeyCodes();
    static const std::set<std::string>& namedTokens();

    bool operator==(const KeyStroke&) const = default;
    // By group (digits 1-9 then 0, letters, other characters, keypad, function keys, others),
    // then by text.
    friend bool operator<(const KeyStroke& a, const KeyStroke& b);

    // Read through normalization; text that is no key fails.
    static KeyStroke fromJson(const json::Json& value);
    json::Json toJson() const { return token_; }

private:
    std::string token_;
};

// Unicode helpers shared with the key-event adapter.
namespace keytext {
// The characters (grapheme clusters) of UTF-8 text.
std::vector<std::string> characters(std::string_view text);
// UTF-8 text lower-cased scalar by scalar.
std::string lowerCased(std::string_view text);
} // namespace keytext

} // namespace brevant

template <>
struct std::hash<brevant::KeyStroke> {
    std::size_t operator()(const brevant::KeyStroke& stroke) const noexcept
    {
        return std::hash<std::string>{}(stroke.token());
    }
};
