// The windows whose texts were once cut at their smallest, on the built program on a private
// desktop with no audio server: each is made as small as its window manager lets it, stops at its
// least size, and is kept as a picture.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"

namespace brevant::e2e {
namespace {

class SmallestWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    // Asks for a size far below the least one: the window keeps its least size.
    Window shrunk(const Window& window) const
    {
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("windowsize"), window.id, QStringLiteral("40"), QStringLiteral("40")},
                desktop.environment());
        Window now;
        waitUntil([&] {
            for (const auto& shown : desktop.windows())
                if (shown.id == window.id && shown.geometry.size() != window.geometry.size()) {
                    now = shown;
                    return true;
                }
            return false;
        });
        return now;
    }

    QTemporaryDir folder;
    Desktop desktop;
};

TEST_F(SmallestWindows, TheMendedWindowsStopAtTheirLeastSizes)
{
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
    const Home home(folder.path().toStdString());
    home.writeSettings({{"welcomeShown", true}});
    BrevantApp app(home.environment(desktop, "brevant-smallest-none"), {},
                   std::filesystem::path(folder.path().toStdString()) / "terminal.txt");
    Window main;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& window : desktop.windows())
            if (window.geometry.width() > 800)
                main = window;
        return !main.id.isEmpty();
    })) << app.terminal().toStdString();

    struct Case {
        QString title;
        QString keys; // from the main window
        QSize least;
        const char* picture;
    };
    // Up then Down reaches a menu's first item however it opened; Help is Help's first, Stage
    // Display Settings View's sixth.
    const std::vector<Case> cases{
        {QStringLiteral("Brevant Toolbox"), QStringLiteral("ctrl+shift+t"), {460, 300}, "smallest-toolbox"},
        {QStringLiteral("Brevant Help"), QStringLiteral("alt+h Up Down Return"), {860, 620}, "smallest-help"},
        {QStringLiteral("Stage Display Settings"),
         QStringLiteral("alt+v Up Down Down Down Down Down Down Return"),
         {480, 500},
         "smallest-stage-display-settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        ASSERT_TRUE(desktop.activate(main));
        const QStringList keys = c.keys.split(QLatin1Char(' '));
        const auto before = desktop.windows().size();
        desktop.key(keys.front());
        // A menu's items are keyed once it is up.
        if (keys.size() > 1) {
            ASSERT_TRUE(waitUntil([&] { return desktop.windows().size() > before; }, 30000));
        }
        for (const QString& key : keys.mid(1))
            desktop.key(key);
        const Window window = desktop.waitForWindow(c.title);
        ASSERT_FALSE(window.id.isEmpty());
        const Window small = shrunk(window);
        ASSERT_FALSE(small.id.isEmpty()) << "it kept its size";
        EXPECT_GE(small.geometry.width(), c.least.width());
        EXPECT_GE(small.geometry.height(), c.least.height());
        EXPECT_LT(small.geometry.width(), window.geometry.width() + 1);
        const QImage picture = desktop.picture(small);
        ASSERT_FALSE(picture.isNull());
        EXPECT_GT(coloursIn(picture, picture.rect()), 40) << "blank";
        keepPicture(picture, QString::fromLatin1(c.picture));
        desktop.close(small);
        EXPECT_TRUE(desktop.waitUntilGone(c.title));
    }
    EXPECT_TRUE(app.running()) << app.endReport();
}

} // namespace
} // namespace brevant::e2e
