#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include "Views/QtPrompter.h"

namespace brevant {
namespace {

// An application object for this test only, unless one exists.
std::unique_ptr<QApplication> applicationForTest()
{
    if (QApplication::instance() != nullptr)
        return nullptr;
    static int argc = 1;
    static char name[] = "test_views";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

// Acts on the modal dialog as soon as it is up.
void whenModal(std::function<void(QWidget*)> act)
{
    QTimer::singleShot(0, [act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            whenModal(act);
            return;
        }
        act(modal);
    });
}

QPushButton* buttonLabelled(QWidget* dialog, const QString& label)
{
    for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == label)
            return button;
    }
    return nullptr;
}

TEST(QtPrompter, AlertsAnswerWithTheButtonPosition)
{
    auto app = applicationForTest();
    QtPrompter prompter;
    QStringList seen;
    whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen << box->text() << box->informativeText();
        EXPECT_EQ(box->defaultButton(), buttonLabelled(box, "Save"));
        buttonLabelled(box, "Don't Save")->click();
    });
    const int answer = prompter.alert({"Save Show?", "Before opening", {"Save", "Don't Save", "Cancel"}});
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(seen, (QStringList{"Save Show?", "Before opening"}));

    // A destructive button keeps its position in the answer and is marked, never the default.
    whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        QPushButton* replace = buttonLabelled(box, "Replace");
        ASSERT_NE(replace, nullptr);
        EXPECT_EQ(box->buttonRole(replace), QMessageBox::DestructiveRole);
        EXPECT_EQ(box->defaultButton(), buttonLabelled(box, "Swap"));
        replace->click();
    });
    EXPECT_EQ(prompter.alertWithDestructiveButton({"Replace or Swap Audio?", "", {"Swap", "Cancel", "Replace"}}, 2), 2);
}

TEST(QtPrompter, EscapeAndTheCloseButtonAnswerWithCancelNeverWithTheDestructiveButton)
{
    auto app = applicationForTest();
    QtPrompter prompter;
    // Escape and the window's close button answer with Cancel: the last button after the first,
    // a destructive one aside. Where the only other is the destructive one, neither answers: the
    // box stays until a button is clicked.
    struct Case {
        std::vector<std::string> buttons;
        int destructive;
        bool byKey;
        std::optional<int> answer; // none: left open
    };
    const std::vector<Case> cases{
        {{"Save", "Don't Save", "Cancel"}, -1, true, 2},
        {{"Save", "Don't Save", "Cancel"}, -1, false, 2},
        {{"Delete Lane", "Cancel"}, -1, true, 1},
        {{"Swap", "Cancel", "Replace"}, 2, true, 1},
        {{"OK"}, -1, true, 0},
        {{"Restore", "Discard"}, 1, true, std::nullopt},
        {{"Restore", "Discard"}, 1, false, std::nullopt},
    };
    for (const auto& c : cases) {
        bool leftOpen = false;
        whenModal([&](QWidget* modal) {
            if (c.byKey) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(modal, &press);
            } else {
                modal->close();
            }
            // Escape and close act at once: a box still open at the next turn of its loop is left
            // open, and is answered with its first button, so that the case ends.
            QTimer::singleShot(0, modal, [&, modal] {
                if (!modal->isVisible())
                    return;
                leftOpen = true;
                buttonLabelled(modal, QString::fromStdString(c.buttons.front()))->click();
            });
        });
        const int answer = prompter.alertWithDestructiveButton({"Save Show?", "", c.buttons}, c.destructive);
        const std::string what = c.buttons.front() + ", " + (c.byKey ? "Escape" : "closed");
        EXPECT_EQ(leftOpen, !c.answer.has_value()) << what;
        if (c.answer) {
            EXPECT_EQ(answer, *c.answer) << what;
        }
    }
}

TEST(QtPrompter, TheSecretQuestionMasksItsField)
{
    auto app = applicationForTest();
    QtPrompter prompter;
    whenModal([](QWidget* modal) {
        auto* field = modal->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(field->placeholderText(), "PIN");
        field->setText("1234");
        buttonLabelled(modal, "Unlock")->click();
    });
    const auto answer = prompter.askSecret({"Unlock Show", "Enter the PIN", "PIN", {"Unlock", "Cancel"}});
    EXPECT_EQ(answer.button, 0);
    EXPECT_EQ(answer.text, "1234");
}

TEST(QtPrompter, TheSavePanelCarriesItsCheckboxAndItsFilter)
{
    auto app = applicationForTest();
    QtPrompter prompter;
    Prompter::SavePanel panel;
    panel.suggestedName = "Gala";
    panel.defaultSuffix = "bv";
    panel.filterName = "Shows";
    panel.nameFilters = {"*.bv"};
    panel.checkbox = Prompter::Checkbox{"Copy media into a project folder", "Creates a folder", true};
    whenModal([](QWidget* modal) {
        auto* checkbox = modal->findChild<QCheckBox*>();
        ASSERT_NE(checkbox, nullptr);
        EXPECT_EQ(checkbox->text(), "Copy media into a project folder");
        EXPECT_TRUE(checkbox->isChecked());
        checkbox->setChecked(false);
        EXPECT_EQ(qobject_cast<QFileDialog*>(modal)->nameFilters(), QStringList{"Shows (*.bv)"});
        qobject_cast<QFileDialog*>(modal)->reject();
    });
    EXPECT_EQ(prompter.chooseSaveLocation(panel), std::nullopt);
}

} // namespace
} // namespace brevant
