/*
 * Checks how Qt key presses become the key strokes the application works with. Each case builds a
 * QKeyEvent, passes it through keyStrokeFromEvent() and compares the resulting token, where an
 * empty optional means that the key gives no stroke. A second test checks the readable label of a
 * stroke.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>

#include "Views/KeyStrokeAdapter.h"

namespace brevant {
namespace {

// Key events need the application's keyboard device, which the application owns.
struct KeyStrokeAdapterTest : ::testing::Test {
    // QGuiApplication keeps references to argc and argv, so both must outlive it. Members are
    // built in declaration order and destroyed in reverse, so `app` has to stay last.
    int argc = 1;
    char name[16] = "test_views";
    char* argv[2] = {name, nullptr};
    QGuiApplication app{argc, argv};
};

std::optional<std::string> tokenOf(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    const QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    const auto stroke = keyStrokeFromEvent(event);
    return stroke ? std::optional<std::string>(stroke->token()) : std::nullopt;
}

TEST_F(KeyStrokeAdapterTest, QtKeyPresses)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::optional<std::string> token;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    // Key, modifiers and text all matter. Key_5 with the text "5" gives "5" when plain, "num5"
    // with the keypad modifier and nothing with Ctrl, Meta or Alt. Shift is not part of the token:
    // a shifted A is still "a", while shift-5 arrives as "%" and stays "%". Both keypad decimal
    // characters, period and comma, end up as "num.".
    const Case cases[] = {
        {"letter", Qt::Key_A, none, "a", "a"},
        {"shifted letter", Qt::Key_A, Qt::ShiftModifier, "A", "a"},
        {"shift-5", Qt::Key_Percent, Qt::ShiftModifier, "%", "%"},
        {"digit", Qt::Key_5, none, "5", "5"},
        {"umlaut", Qt::Key_Adiaeresis, none, QString::fromUtf8("ä"), "ä"},
        {"ctrl-5", Qt::Key_5, Qt::ControlModifier, "5", std::nullopt},
        {"meta-5", Qt::Key_5, Qt::MetaModifier, "5", std::nullopt},
        {"alt-5", Qt::Key_5, Qt::AltModifier, "5", std::nullopt},
        {"keypad 5", Qt::Key_5, keypad, "5", "num5"},
        {"keypad decimal", Qt::Key_Period, keypad, ".", "num."},
        {"keypad comma decimal", Qt::Key_Comma, keypad, ",", "num."},
        {"keypad plus", Qt::Key_Plus, keypad, "+", "num+"},
        {"keypad clear", Qt::Key_Clear, keypad, "", "numclear"},
        {"keypad enter", Qt::Key_Enter, keypad, "\r", std::nullopt},
        {"keypad home", Qt::Key_Home, keypad, "", "home"},
        {"keypad other", Qt::Key_ParenLeft, keypad, "(", std::nullopt},
        {"F13", Qt::Key_F13, none, "", "f13"},
        {"F20", Qt::Key_F20, none, "", "f20"},
        {"F21", Qt::Key_F21, none, "", std::nullopt},
        {"page down", Qt::Key_PageDown, none, "", "pagedown"},
        {"space", Qt::Key_Space, none, " ", std::nullopt},
        {"return", Qt::Key_Return, none, "\r", std::nullopt},
        {"escape", Qt::Key_Escape, none, "\x1b", std::nullopt},
        {"tab", Qt::Key_Tab, none, "\t", std::nullopt},
        {"backtab", Qt::Key_Backtab, Qt::ShiftModifier, "", std::nullopt},
        {"backspace", Qt::Key_Backspace, none, "\b", std::nullopt},
        {"delete", Qt::Key_Delete, none, "\x7f", std::nullopt},
        {"insert", Qt::Key_Insert, none, "", std::nullopt},
        {"arrow", Qt::Key_Left, none, "", std::nullopt},
        {"two characters", Qt::Key_unknown, none, "ab", std::nullopt},
        {"no characters", Qt::Key_unknown, none, "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokenOf(c.key, c.modifiers, c.text), c.token) << c.name;
}

TEST_F(KeyStrokeAdapterTest, LabelOfAPressedKey)
{
    // No text is passed, so the label can only come from the key code.
    const QKeyEvent event(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
    const auto stroke = keyStrokeFromEvent(event);
    ASSERT_TRUE(stroke.has_value());
    // Labels are spelled for reading, unlike tokens such as "pagedown".
    EXPECT_EQ(stroke->label(), "Page Up");
}

} // namespace
} // namespace brevant
