// What a first-time user meets around the show itself, on the built program on a private desktop
// with no audio server: its icon on the window, in the About window and in the installed icon
// theme; what it says when a show file is damaged or when no mail program or browser is set up;
// where Save As opens; and a maximised window coming back maximised. What it says is read from
// its terminal, where each failure's words also go; pictures of each window are kept.

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"

namespace brevant::e2e {
namespace {

class EndToEndFirstUse : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
        // The desktop's openers as on a computer where none is set up: xdg-utils' own exit
        // status for "no application for this".
        std::filesystem::create_directories(path("bin"));
        for (const char* tool : {"xdg-open", "xdg-email"}) {
            std::ofstream(path("bin") / tool)
                << "#!/bin/sh\necho \"$0 $*\" >> \"" << path("opened.txt").string() << "\"\nexit 3\n";
            std::filesystem::permissions(path("bin") / tool, std::filesystem::perms(0755));
        }
        home.writeSettings({{"welcomeShown", true}, {"collectMediaOnSave", false}});
    }

    std::filesystem::path path(const std::string& name) const
    {
        return std::filesystem::path(folder.path().toStdString()) / name;
    }

    std::unique_ptr<BrevantApp> start(const QStringList& arguments = {})
    {
        // No JACK server by this name and no PipeWire in the home's runtime folder: the silent
        // device. No session bus: no file manager answers.
        QProcessEnvironment env = home.environment(desktop, "brevant-first-use-none");
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("PATH"),
                   QString::fromStdString(path("bin").string()) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        return std::make_unique<BrevantApp>(env, arguments, path("terminal.txt"));
    }

    Window mainWindow() const
    {
        Window found;
        waitUntil([&] {
            for (const auto& window : desktop.windows())
                if (window.geometry.width() > 800) {
                    found = window;
                    return true;
                }
            return false;
        });
        return found;
    }

    // A window of the program other than those listed, once one shows.
    Window newWindow(const std::vector<Window>& before) const
    {
        Window found;
        waitUntil([&] {
            for (const auto& window : desktop.windows()) {
                const bool known =
                    std::any_of(before.begin(), before.end(), [&](const Window& old) { return old.id == window.id; });
                if (!known) {
                    found = window;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // An item of a menu of the main window: the menu's letter, then the item's place (-1 the last).
    void chooseFromMenu(const Window& main, char letter, int steps) const
    {
        for (int attempt = 0; attempt < 6; ++attempt) {
            ASSERT_TRUE(desktop.activate(main));
            const auto before = desktop.windows().size();
            desktop.key(QStringLiteral("alt+") + QLatin1Char(letter));
            if (waitUntil([&] { return desktop.windows().size() > before; }, 15000))
                break;
        }
        desktop.key(QStringLiteral("Up"));
        for (int i = 0; steps >= 0 && i <= steps; ++i)
            desktop.key(QStringLiteral("Down"));
        desktop.key(QStringLiteral("Return"));
    }

    // Waits for the program to print `text` on its terminal.
    bool says(const BrevantApp& app, const QString& text) const
    {
        return waitUntil([&] { return app.terminal().contains(text); }, 60000);
    }

    QString x(const QStringList& arguments) const
    {
        return runTool(QStringLiteral("xprop"), arguments, desktop.environment());
    }

    QTemporaryDir folder;
    Desktop desktop;
    Home home{path("home")};
};

// The icon's green: the GO disc.
int greenPixels(const QImage& picture, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom() && y < picture.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            count += c.green() > 150 && c.red() < 110 && c.blue() < 140 ? 1 : 0;
        }
    return count;
}

TEST_F(EndToEndFirstUse, TheProgramShowsItsIconOnItsWindowInAboutAndInTheInstalledTheme)
{
    auto app = start();
    const Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();

    // The window manager and task bars read the icon from the window's _NET_WM_ICON: one image
    // per size, each its width and height and then its pixels.
    const QString icon = x({QStringLiteral("-id"), main.id, QStringLiteral("-notype"), QStringLiteral("32c"),
                            QStringLiteral("_NET_WM_ICON")});
    const QStringList values = icon.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    std::set<int> sizes;
    for (qsizetype at = 0; at + 1 < values.size();) {
        const int width = values[at].trimmed().toInt();
        const int height = values[at + 1].trimmed().toInt();
        if (width <= 0 || width != height)
            break;
        sizes.insert(width);
        at += 2 + qsizetype(width) * height;
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 22, 24, 32, 48, 64, 96, 128, 256})) << icon.left(200).toStdString();

    // About: the icon heads the window, 96 px across.
    const auto before = desktop.windows();
    chooseFromMenu(main, 'h', -1);
    const Window about = desktop.waitForWindow(QStringLiteral("About Brevant"));
    ASSERT_FALSE(about.id.isEmpty());
    QImage picture;
    EXPECT_TRUE(waitUntil(
        [&] {
            picture = desktop.picture(about);
            return greenPixels(picture, {0, 0, picture.width(), 24 + 96}) > 400;
        },
        30000))
        << "no icon at the head of About";
    keepPicture(picture, QStringLiteral("first-use-about"));

    // What cmake --install puts in the icon theme, and the desktop entry that names it.
    QTemporaryDir prefix;
    QProcess install;
    install.start(QStringLiteral("cmake"),
                  {QStringLiteral("--install"), QStringLiteral(BREVANT_BUILD_DIR), QStringLiteral("--prefix"),
                   prefix.path(), QStringLiteral("--component"), QStringLiteral("desktop")});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    const std::filesystem::path theme = std::filesystem::path(prefix.path().toStdString()) / "share/icons/hicolor";
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        SCOPED_TRACE(size);
        const QImage png(QString::fromStdString(
            (theme / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / "brevant.png").string()));
        EXPECT_EQ(png.size(), QSize(size, size));
        EXPECT_GT(greenPixels(png, png.rect()), size * size / 25);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(theme / "scalable/apps/brevant.svg"));
    std::ifstream entry(std::filesystem::path(prefix.path().toStdString()) / "share/applications/brevant.desktop");
    const std::string text{std::istreambuf_iterator<char>(entry), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("\nIcon=brevant\n"), std::string::npos) << text;
}

TEST_F(EndToEndFirstUse, ADamagedShowIsNamedWithWhereItGoesWrong)
{
    std::filesystem::create_directories(path("Shows"));
    std::ofstream(path("Shows/Broken.bv")) << "{\n  \"name\": \"Gig\",\n  \"tracks\": [k]\n}\n";
    auto app = start({QString::fromStdString(path("Shows/Broken.bv").string())});
    const Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();
    const Window alert = newWindow({main});
    ASSERT_FALSE(alert.id.isEmpty());
    EXPECT_TRUE(says(*app, QStringLiteral("Could not open the show. \u201CBroken.bv\u201D (in ")
                               + QString::fromStdString(path("Shows").string())
                               + QStringLiteral(") is not a Brevant show, or the file is damaged: its text goes "
                                                "wrong at line 3, column 14.")))
        << app->terminal().toStdString();
    EXPECT_FALSE(app->terminal().contains(QStringLiteral("json.exception")));
    keepPicture(desktop.picture(alert), QStringLiteral("first-use-damaged-show"));
}

TEST_F(EndToEndFirstUse, WithNoMailProgramOrBrowserTheOperatorIsToldWhatToDoInstead)
{
    const std::filesystem::path reports = path("home/data/Brevant/CrashReports");
    std::filesystem::create_directories(reports);
    std::ofstream(reports / "Crash 2024-05-06 07-08-09Z 0a1b2c3d.txt") << "Brevant crash report\n";
    auto app = start();
    const Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();

    chooseFromMenu(main, 'h', 3); // Send Crash Report…
    const Window mail = newWindow({main});
    ASSERT_FALSE(mail.id.isEmpty());
    EXPECT_TRUE(says(*app, QStringLiteral("The crash report could not be mailed. No mail program is set up on this "
                                          "computer. Write to support@brevant.example from the mail you use and "
                                          "attach the report \u201CCrash 2024-05-06 07-08-09Z 0a1b2c3d.txt\u201D "
                                          "from the folder ~/data/Brevant/CrashReports.")))
        << app->terminal().toStdString();
    keepPicture(desktop.picture(mail), QStringLiteral("first-use-no-mail-program"));
    ASSERT_TRUE(desktop.activate(mail));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return desktop.windows().size() == 1; }));

    // The welcome's Guided Demo, the leftmost button of its footer.
    chooseFromMenu(main, 'h', 1);
    const Window welcome = desktop.waitForWindow(QStringLiteral("Welcome to Brevant"));
    ASSERT_FALSE(welcome.id.isEmpty());
    desktop.click(welcome, {24 + 30, welcome.geometry.height() - 12 - 12});
    const Window browser = newWindow({main, welcome});
    ASSERT_FALSE(browser.id.isEmpty());
    EXPECT_TRUE(says(*app, QStringLiteral("The web page could not be opened. No web browser could be started on "
                                          "this computer. Open https://brevant.example/downloads in a web browser "
                                          "yourself.")))
        << app->terminal().toStdString();
    keepPicture(desktop.picture(browser), QStringLiteral("first-use-no-browser"));
}

TEST_F(EndToEndFirstUse, SaveAsOpensInTheShowsFolderAndAMaximisedWindowComesBackMaximised)
{
    std::filesystem::create_directories(path("Shows"));
    std::filesystem::create_directories(path("home/Documents"));
    std::ofstream(path("Shows/Gig.bv")) << "{\"name\": \"Gig\"}\n";
    auto saveAs = [this](const BrevantApp& app, const Window& main, const char* name, const char* picture) {
        ASSERT_TRUE(desktop.activate(main));
        desktop.key(QStringLiteral("ctrl+shift+s"));
        const Window panel = newWindow({main});
        ASSERT_FALSE(panel.id.isEmpty()) << app.terminal().toStdString();
        keepPicture(desktop.picture(panel), QString::fromLatin1(picture));
        // The name field has the keyboard, its suggestion selected: typing replaces it.
        desktop.type(QString::fromLatin1(name));
        desktop.key(QStringLiteral("Return"));
        ASSERT_TRUE(waitUntil([&] { return desktop.windows().size() == 1; }));
    };

    {
        auto app = start({QString::fromStdString(path("Shows/Gig.bv").string())});
        const Window main = mainWindow();
        ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();
        saveAs(*app, main, "Encore", "first-use-save-as-show-folder");
        EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(path("Shows/Encore.bv")); }));
        // A new show: the Documents folder.
        desktop.key(QStringLiteral("ctrl+n"));
        saveAs(*app, main, "Fresh", "first-use-save-as-documents");
        EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(path("home/Documents/Fresh.bv")); }));

        // Maximised as a user does it: the window manager's menu of the window (Alt+Space), then
        // its Maximize item.
        ASSERT_TRUE(desktop.activate(main));
        desktop.key(QStringLiteral("alt+space"));
        desktop.key(QStringLiteral("x"));
        ASSERT_TRUE(waitUntil(
            [&] {
                return x({QStringLiteral("-id"), main.id, QStringLiteral("_NET_WM_STATE")}).contains("MAXIMIZED_HORZ");
            },
            30000))
            << x({QStringLiteral("-id"), main.id}).toStdString() << main.geometry.top();
        desktop.key(QStringLiteral("ctrl+q"));
        ASSERT_TRUE(app->waitForExit());
    }

    auto app = start();
    const Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();
    const QString state = x({QStringLiteral("-id"), main.id, QStringLiteral("_NET_WM_STATE")});
    EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"))
                && state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT")))
        << state.toStdString();
    keepPicture(desktop.picture(main), QStringLiteral("first-use-maximised-again"));
}

} // namespace
} // namespace brevant::e2e
