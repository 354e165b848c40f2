// The key monitor's Qt adapter under the offscreen platform: text fields keep their keys, keys the
// handler consumes never fire a menu shortcut, others still do.
#include <QAction>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "App/ShowControl/ShowControlTestSupport.h"
#include "Views/KitTestSupport.h"
#include "Views/ShowControl/ShowKeyFilter.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

// Each test gets a show in show mode with cue A selected, the filter installed on the application,
// and a window with two text-editing widgets and one plain widget, which has the focus at first.
class ShowKeyFilterTest : public KitTest {
protected:
    void SetUp() override
    {
        rig = std::make_unique<testing::ShowRig>();
        ids = rig->addCues({"A", "B"});
        rig->state().setMode(AppMode::show);
        rig->state().selection().setSelectedTrackID(ids[0]);
        filter = std::make_unique<ShowKeyFilter>(rig->state(), rig->engine(), rig->waveform, *rig->keys);
        // The filter reads the rig's hand-stepped clock, so the time between key presses is what
        // the test advances, not how fast it runs.
        filter->clock = [this] { return rig->rig().clockSeconds; };
        // Installed on the application object, the filter sees a key event before the widget it is
        // meant for.
        QApplication::instance()->installEventFilter(filter.get());

        window = std::make_unique<QWidget>();
        auto* stack = new QVBoxLayout(window.get());
        field = new QLineEdit(window.get());
        spin = new QSpinBox(window.get());
        plain = new QWidget(window.get());
        plain->setFocusPolicy(Qt::StrongFocus);
        stack->addWidget(field);
        stack->addWidget(spin);
        stack->addWidget(plain);
        // Ctrl+Space and Ctrl+Return are also keys the handler consumes, so their counters must
        // stay at 0; Ctrl+Q is not and must get through.
        menuAction("Ctrl+Space", goFired);
        menuAction("Ctrl+Q", quitFired);
        menuAction("Ctrl+Return", returnFired);
        window->resize(300, 200);
        window->show();
        QApplication::setActiveWindow(window.get());
        plain->setFocus(Qt::OtherFocusReason);
    }
    // The filter leaves the application before anything is destroyed, and goes before the rig
    // because it was built on the rig's state, engine and keys.
    void TearDown() override
    {
        QApplication::instance()->removeEventFilter(filter.get());
        window.reset();
        filter.reset();
        rig.reset();
    }
    // The application-wide context lets the shortcut fire whichever widget has the focus. The
    // counter is captured by reference, so it has to be a member that outlives the window owning
    // the action.
    void menuAction(const char* shortcut, int& fired)
    {
        auto* action = new QAction(window.get());
        action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        action->setShortcutContext(Qt::ApplicationShortcut);
        QObject::connect(action, &QAction::triggered, [&fired] { ++fired; });
        window->addAction(action);
    }

    std::unique_ptr<testing::ShowRig> rig;
    std::vector<Uuid> ids;
    std::unique_ptr<ShowKeyFilter> filter;
    std::unique_ptr<QWidget> window;
    QLineEdit* field = nullptr;
    QSpinBox* spin = nullptr;
    QWidget* plain = nullptr;
    int goFired = 0, quitFired = 0, returnFired = 0;
};

// The text goes from "ab" to "ab " with Space, and two Backspaces leave "a".
TEST_F(ShowKeyFilterTest, AFocusedTextFieldGetsSpaceAndBackspace)
{
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(field, "ab");
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_EQ(field->text(), "ab ");
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "a");
    EXPECT_FALSE(rig->engine().isPlaying()) << "Space typed, no GO";

    spin->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(ShowKeyFilter::textHasFocus()) << "a spin box's editor is a text field";
    plain->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(ShowKeyFilter::textHasFocus());
}

TEST_F(ShowKeyFilterTest, KeysTheHandlerConsumesNeverFireAMenuItem)
{
    QTest::keyClick(plain, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(goFired, 0);
    EXPECT_TRUE(rig->engine().isPlaying()) << "Ctrl-Space runs GO as Space does";
    rig->rig().advance(0.1);

    // Cue A is playing by now, so Down preselects B and leaves the selection alone; Return then
    // has a playing cue to fade.
    QTest::keyClick(plain, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(rig->state().selection().preselectedTrackID(), ids[1]);
    QTest::keyClick(plain, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(returnFired, 0);
    EXPECT_TRUE(rig->engine().isEscFading()) << "Ctrl-Return fades the playing cue out to advance";

    QTest::keyClick(plain, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitFired, 1) << "other Ctrl keys reach the menus";
}

// Ctrl arrives as command, Alt as option and Meta as control.
TEST_F(ShowKeyFilterTest, TheAdapterSpeaksTheHandlersKeys)
{
    // With Ctrl held, C carries the control character 3 as its text, yet the key code must still
    // be that of C.
    const QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QString(QChar(3)));
    const auto press = ShowKeyFilter::keyPress(copy);
    EXPECT_TRUE(press.key.command);
    EXPECT_EQ(press.key.keyCode, ShowCommands::cKey);
    const QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const auto shifted = ShowKeyFilter::keyPress(up);
    EXPECT_TRUE(shifted.shift);
    EXPECT_TRUE(shifted.key.option);
    EXPECT_TRUE(shifted.key.control);
    EXPECT_EQ(shifted.key.keyCode, ShowCommands::upKey);
}

} // namespace
} // namespace brevant
