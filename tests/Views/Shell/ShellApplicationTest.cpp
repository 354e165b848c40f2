/*
 * Checks how the application shell starts, takes files handed to it, opens its side windows and
 * quits. Apart from the About size test, every test builds a ShellRig, puts files, settings or
 * answers in place while they can still affect the next step, and then reads back the state, the
 * windows and the prompter's records. Answers have to be queued in rig.prompter before the action
 * that asks. Results that may arrive through the event loop are awaited with spinUntil instead of
 * being checked at once.
 */
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <fstream>

#include "App/Build/BuildInfo.h"

#include "Views/Shell/InfoViews.h"
#include "Views/Shell/MainWindowState.h"
#include "Views/Shell/ShellTestSupport.h"
#include "App/AppState/ShowLock.h"

namespace brevant::testing {
namespace {

class ShellApplicationTest : public KitTest {};

TEST_F(ShellApplicationTest, LaunchRunsItsStepsInOrderOnce)
{
    ShellRig rig;
    EXPECT_TRUE(rig.shell->launchLog().empty()) << "nothing before the main window shows";
    rig.launch();
    // The whole vector is compared, so a step that is missing, repeated or moved fails the test.
    const std::vector<std::string> expected = {"closeInterceptor", "settings", "recovery", "pendingFiles", "lastShow",
                                               "welcome",          "updates",  "services", "pruneCache"};
    EXPECT_EQ(rig.shell->launchLog(), expected);
    EXPECT_EQ(rig.shell->mainWindowState().window(), rig.shell->mainWindow());
    // Un-minimising shows the window again; the launch does not run twice.
    rig.shell->mainWindow()->showMinimized();
    rig.shell->mainWindow()->showNormal();
    // Events are run first so that a second launch started by showing the window would already be
    // in the log when it is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.shell->launchLog(), expected);
}

TEST_F(ShellApplicationTest, UnreadableSettingsAreToldOnceWithWhereTheyWereKept)
{
    ShellRig rig;
    const auto file = rig.folder.path() / "config" / "settings.json";
    std::filesystem::create_directories(file.parent_path());
    // The text breaks off after the colon, so the file exists but cannot be parsed as JSON.
    std::ofstream(file) << "{\"oscHost\": ";
    rig.settings.attachFile(file);
    // The answer is queued after the file is attached and before launch(), because the warning is
    // raised during the launch.
    rig.prompter.alertAnswers.push_back(0);
    rig.launch();
    ASSERT_EQ(rig.prompter.alerts.size(), 1u);
    const auto& told = rig.prompter.alerts.front();
    // Just the beginning is compared, which leaves the rest of the kept file's name open.
    EXPECT_TRUE(told.title.starts_with("Your settings could not be read. They were kept as \u201Csettings-unreadable-"))
        << told.title;
    EXPECT_NE(told.title.find("Brevant starts with its default settings."), std::string::npos) << told.title;
    EXPECT_TRUE(told.message.starts_with("The settings file could not be read: the document is not valid JSON"))
        << told.message;
    EXPECT_EQ(told.style, Prompter::Style::warning);
    rig.prompter.expectNothingPending();
}

TEST_F(ShellApplicationTest, AFileHandedOverAtStartOpensAndSuppressesTheWelcome)
{
    ShellRig writer;
    // A separate rig writes the shows, because the rig under test needs their paths in its
    // constructor.
    const auto a = writer.showFile("A", {"One"}), b = writer.showFile("B", {"Two", "Three"});
    // The run is not automated, so the welcome could appear. In an automated run its absence would
    // prove nothing.
    ShellRig rig(false, {a, b});
    rig.launch();
    // Of two files handed over, the last one ends up as the open show and at the head of the
    // recent list.
    EXPECT_EQ(rig.state().currentFileURL(), b);
    ASSERT_FALSE(rig.state().recentShowURLs().empty());
    EXPECT_EQ(rig.state().recentShowURLs().front(), b);
    EXPECT_FALSE(rig.shell->windows().welcome().isVisible());
    // A suppressed welcome does not count as shown: the setting is absent, not false.
    EXPECT_EQ(rig.settings.boolValue("welcomeShown"), std::nullopt);
}

TEST_F(ShellApplicationTest, FirstLaunchShowsTheWelcomeOnce)
{
    ShellRig rig(false);
    rig.launch();
    EXPECT_TRUE(rig.shell->windows().welcome().isVisible());
    EXPECT_EQ(rig.shell->windows().welcome().window()->windowTitle(), QStringLiteral("Welcome to Brevant"));
    EXPECT_EQ(rig.settings.boolValue("welcomeShown"), true);

    // The first argument marks an automated run, which skips the welcome on its first launch too.
    ShellRig automated(true);
    automated.launch();
    EXPECT_FALSE(automated.shell->windows().welcome().isVisible());
}

TEST_F(ShellApplicationTest, ClosingTheMainWindowRunsTheQuitFlow)
{
    ShellRig rig(false);
    // Another window first in the application's list must not take the interceptor.
    rig.shell->windows().openAbout();
    rig.launch();
    rig.shell->windows().welcome().close();
    // The edit makes the show dirty, which is what the quit flow asks about.
    rig.state().addEmptyCue(std::nullopt, "Edited");

    rig.prompter.alertAnswers.push_back(2); // Cancel
    rig.shell->mainWindow()->close();
    ASSERT_TRUE(spinUntil([&] { return !rig.prompter.alerts.empty(); }));
    EXPECT_EQ(rig.prompter.alerts.back().title, "Save Show?");
    EXPECT_TRUE(rig.shell->mainWindow()->isVisible()) << "cancelled: the window stays";
    EXPECT_FALSE(rig.shell->isShutDown());

    // Closing another window is not quitting.
    rig.shell->windows().about().close();
    // A quit wrongly started by closing the About window gets the chance to run before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(rig.shell->isShutDown());

    rig.prompter.alertAnswers.push_back(1); // Don't Save
    rig.shell->mainWindow()->close();
    ASSERT_TRUE(spinUntil([&] { return rig.shell->isShutDown(); }));
    rig.prompter.expectNothingPending();
}

TEST_F(ShellApplicationTest, ForwardedFilesWaitForAnOpenQuestionAndRespectTheLock)
{
    ShellRig writer;
    const auto a = writer.showFile("A", {"One"});
    ShellRig rig;
    rig.launch();

    rig.state().lock().lockShow();
    // While the show is locked the file is refused at once, with a beep and no question, and is
    // not kept for later opening by this call's reply.
    EXPECT_EQ(rig.shell->handOver({a}), SingleInstance::Reply::locked);
    EXPECT_EQ(rig.prompter.beeps, 1);
    EXPECT_EQ(rig.state().currentFileURL(), std::nullopt);

    rig.state().lock().unlockShow(ShowLock::UnlockPin::none());
    // The reply says that the file was accepted. The load itself may still be outstanding, hence
    // the wait below.
    EXPECT_EQ(rig.shell->handOver({a}), SingleInstance::Reply::opened);
    ASSERT_TRUE(spinUntil([&] { return rig.state().currentFileURL() == a; }));
}

TEST_F(ShellApplicationTest, AFileArrivingDuringAQuestionOpensAfterIt)
{
    ShellRig writer;
    const auto a = writer.showFile("A", {"One"});
    ShellRig rig(false); // an automated run would quit without asking
    rig.launch();
    rig.shell->windows().welcome().close();
    rig.state().addEmptyCue(std::nullopt, "Edited");
    // Starts as true so that the test also fails if the hook never runs.
    bool loadedInside = true;
    rig.hooks.duringAlert = [&] {
        EXPECT_EQ(rig.shell->handOver({a}), SingleInstance::Reply::opened);
        QCoreApplication::processEvents(); // the dialog's own event loop
        QCoreApplication::processEvents();
        loadedInside = rig.state().currentFileURL().has_value();
        // The file is still queued although events ran inside the question, so the open question
        // is what holds it back.
        EXPECT_EQ(rig.shell->delegate().pendingOpenURLs().size(), 1u);
    };
    rig.prompter.alertAnswers.push_back(2); // Cancel quitting
    EXPECT_FALSE(rig.shell->requestQuit());
    EXPECT_FALSE(loadedInside) << "a show loaded inside the quit question could be saved or quit by mistake";
    EXPECT_TRUE(rig.state().isDirty()) << "the quit flow still sees its own show";
    // Once the question is gone the file opens, asking about the unsaved show first.
    rig.prompter.alertAnswers.push_back(1); // Don't Save
    ASSERT_TRUE(spinUntil([&] { return rig.state().currentFileURL() == a; }));
    rig.prompter.expectNothingPending();
}

TEST_F(ShellApplicationTest, WindowsOpenOnceAndAHiddenOneIsReplaced)
{
    ShellRig rig;
    rig.launch();
    auto& windows = rig.shell->windows();
    windows.openChangelog();
    QWidget* first = windows.changelog().window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("What's New in Brevant"));
    EXPECT_EQ(first->size(), QSize(520, 640));
    windows.openChangelog();
    EXPECT_EQ(windows.changelog().window(), first) << "visible: brought forward, not rebuilt";

    // A QPointer turns null when its widget is destroyed, so the deletion can be observed without
    // touching a dangling pointer.
    QPointer<QWidget> old(first);
    windows.changelog().close();
    windows.openChangelog();
    EXPECT_NE(windows.changelog().window(), first);
    // The old window may be deleted later through the event loop, so its end is awaited.
    ASSERT_TRUE(spinUntil([&] { return old.isNull(); })) << "the hidden window is deleted";

    windows.openAbout();
    QWidget* about = windows.about().window();
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Brevant"));
    windows.openAbout();
    EXPECT_EQ(windows.about().window(), about);
}

TEST_F(ShellApplicationTest, AboutIsCappedToTheScreen)
{
    struct Case {
        QSize fitting;
        std::optional<int> screen;
        QSize expected;
    };
    // The width stays at 440 and the height is capped. On a screen 700 high, 900 is cut to 620,
    // which leaves 80, while 500 fits and stays. Without a known screen, 1000 is cut to 820.
    for (const auto& c : std::vector<Case>{{{440, 900}, 700, {440, 620}},
                                           {{440, 500}, 700, {440, 500}},
                                           {{440, 1000}, std::nullopt, {440, 820}},
                                           {{440, 700}, 1440, {440, 700}}}) {
        EXPECT_EQ(aboutContentSize(c.fitting, c.screen), c.expected);
    }
    EXPECT_EQ(AboutView::versionText().left(8), QStringLiteral("Version "));
    BuildInfo info = BuildInfo::compiled();
    info.version.clear();
    info.channel = "beta";
    // The changed build info must be in place before the text is read and the view is built. The
    // empty version gives "dev build" and the beta channel shows in the name.
    ScopedBuildInfo scoped(info);
    EXPECT_EQ(AboutView::versionText(), QStringLiteral("Version dev build"));
    AboutView view;
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("appName"))->text(), QStringLiteral("Brevant Beta"));
}

} // namespace
} // namespace brevant::testing
