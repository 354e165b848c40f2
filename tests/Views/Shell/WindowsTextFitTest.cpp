// The About window and every Settings page of the assembled application, offscreen and on a
// private X server (whose fonts and resolution are a desktop's, not the offscreen platform's): no
// text cut short, no notice squeezed to a few lines.
#include <QPushButton>

#include "Views/Screenshots.h"
#include "Views/Settings/ControlRows.h"
#include "Views/Settings/KeysPage.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/Shell/InfoViews.h"
#include "Views/Shell/ShellTestSupport.h"
#include "Views/TextFit.h"

namespace brevant::testing {
namespace {

class WindowsTextFit : public KitTest {};

// What the walk finds, window by window; empty when every text is whole.
QString walkTheWindows()
{
    QStringList found;
    ShellRig rig;
    rig.launch();

    rig.shell->windows().openAbout();
    QWidget* about = rig.shell->windows().about().window();
    if (!about || !about->findChild<AboutView*>())
        return QStringLiteral("no About window");
    QCoreApplication::processEvents();
    for (const QString& text : textfit::unfitTexts(about))
        found << QStringLiteral("About: ") + text;
    about->close();

    rig.action("Settings…")->trigger();
    QCoreApplication::processEvents();
    SettingsView* settings = SettingsWindowController::view();
    QWidget* window = SettingsWindowController::window();
    if (!settings || !window)
        return QStringLiteral("no Settings window");
    for (const SettingsTab tab : SettingsTab::allCases()) {
        settings->select(tab);
        QCoreApplication::processEvents();
        for (const QString& text : textfit::unfitTexts(window))
            found << tab.title() + QStringLiteral(": ") + text;
    }
    // The learn button at its longest.
    settings->select(SettingsTab::keys);
    auto* keys = dynamic_cast<KeysPage*>(settings->page(SettingsTab::keys));
    if (!keys)
        return QStringLiteral("no Keys page");
    keys->learnControl(ShowAction::go)->learnButton()->click();
    QCoreApplication::processEvents();
    for (const QString& text : textfit::unfitTexts(window))
        found << QStringLiteral("Keys, learning: ") + text;
    keys->learnControl(ShowAction::go)->learnButton()->click();
    window->close();
    return found.join(QLatin1Char('\n'));
}

TEST_F(WindowsTextFit, AboutAndSettingsShowTheirTextsWholeOffscreen)
{
    EXPECT_EQ(walkTheWindows().toStdString(), "");
}

// Run by the test below on its private X server.
TEST_F(WindowsTextFit, DISABLED_OnTheDesktopsPlatform)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_EQ(walkTheWindows().toStdString(), "");
}

TEST_F(WindowsTextFit, AboutAndSettingsShowTheirTextsWholeOnAnXServer)
{
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    const QString failure =
        screenshots::runChild(server.display(), QStringLiteral("WindowsTextFit.DISABLED_OnTheDesktopsPlatform"), {});
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
}

} // namespace
} // namespace brevant::testing
