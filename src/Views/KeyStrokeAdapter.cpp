/*
 * Turns a Qt key press into the key-code event that KeyStroke works on. keyStrokeEvent copies the
 * modifiers and the typed text, then looks the key up in two static maps, the keypad's before the
 * named keys'; keyStrokeFromEvent hands the result to KeyStroke::fromEvent. Both maps are built on
 * first use, partly from KeyStroke's own tables, and only read afterwards.
 */
#include "Views/KeyStrokeAdapter.h"

#include <QKeyEvent>

#include <unordered_map>

namespace brevant {
namespace {

// Table codes of the keys that Qt names.
const std::unordered_map<int, std::uint16_t>& namedKeyCodes()
{
    static const std::unordered_map<int, std::uint16_t> codes = [] {
        std::unordered_map<int, std::uint16_t> map{
            {Qt::Key_Home, 115},   {Qt::Key_End, 119},    {Qt::Key_PageUp, 116},   {Qt::Key_PageDown, 121},
            {Qt::Key_Space, 49},   {Qt::Key_Return, 36},  {Qt::Key_Enter, 76},     {Qt::Key_Escape, 53},
            {Qt::Key_Tab, 48},     {Qt::Key_Backtab, 48}, {Qt::Key_Backspace, 51}, {Qt::Key_Delete, 117},
            {Qt::Key_Insert, 114}, {Qt::Key_Help, 114},   {Qt::Key_Left, 123},     {Qt::Key_Right, 124},
            {Qt::Key_Down, 125},   {Qt::Key_Up, 126},
        };
        // The table pairs a code with a function key's number, and Qt numbers these keys in
        // sequence: number 5 gives Key_F1 + 4, which is Key_F5.
        for (const auto& [code, number] : KeyStroke::functionKeys())
            map.emplace(Qt::Key_F1 + number - 1, code);
        return map;
    }();
    return codes;
}

// Table codes of the numeric keypad's keys.
const std::unordered_map<int, std::uint16_t>& keypadKeyCodes()
{
    static const std::unordered_map<int, std::uint16_t> codes = [] {
        std::unordered_map<int, std::uint16_t> map;
        for (const auto& [code, name] : KeyStroke::keypadKeys()) {
            // Names longer than one character, such as "clear", become '\0' and fail the digit
            // test; those keys are added by name below.
            const char c = name.size() == 1 ? name.front() : '\0';
            if (c >= '0' && c <= '9')
                map.emplace(Qt::Key_0 + (c - '0'), code);
        }
        const auto codeOf = [](const std::string& name) {
            for (const auto& [code, keypadName] : KeyStroke::keypadKeys())
                if (keypadName == name)
                    return code;
            return KeyStroke::Event::noKeyCode;
        };
        map.emplace(Qt::Key_Period, codeOf("."));
        map.emplace(Qt::Key_Comma, codeOf(".")); // the decimal key of keypads that print a comma
        map.emplace(Qt::Key_Asterisk, codeOf("*"));
        map.emplace(Qt::Key_Plus, codeOf("+"));
        map.emplace(Qt::Key_Slash, codeOf("/"));
        map.emplace(Qt::Key_Minus, codeOf("-"));
        map.emplace(Qt::Key_Equal, codeOf("="));
        map.emplace(Qt::Key_Clear, codeOf("clear"));
        return map;
    }();
    return codes;
}

} // namespace

KeyStroke::Event keyStrokeEvent(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    KeyStroke::Event result;
    // The names cross over: Qt's Control becomes command and Qt's Meta becomes control.
    result.command = modifiers.testFlag(Qt::ControlModifier);
    result.control = modifiers.testFlag(Qt::MetaModifier);
    result.option = modifiers.testFlag(Qt::AltModifier);
    result.numericKeypad = modifiers.testFlag(Qt::KeypadModifier);
    result.characters = event.text().toStdString();

    const int key = event.key();
    // The keypad map goes first so that a keypad digit gets its own code. Keypad keys it lacks,
    // such as Enter, fall through to the named keys, where Key_Enter gives 76.
    if (result.numericKeypad) {
        if (const auto it = keypadKeyCodes().find(key); it != keypadKeyCodes().end()) {
            result.keyCode = it->second;
            return result;
        }
    }
    if (const auto it = namedKeyCodes().find(key); it != namedKeyCodes().end())
        result.keyCode = it->second;
    return result;
}

std::optional<KeyStroke> keyStrokeFromEvent(const QKeyEvent& event)
{
    return KeyStroke::fromEvent(keyStrokeEvent(event));
}

} // namespace brevant
