// The main window on a private X server, with a cue playing, photographed at 1× and 2×.
#include <QDir>
#include <QImage>
#include <QStandardPaths>

#include "Views/MainWindow/MainHeader.h"
#include "Views/MainWindow/MainPanels.h"
#include "Views/MainWindow/MainSplit.h"
#include "Views/MainWindow/MainWindowRig.h"
#include "Views/Screenshots.h"
#include "Views/XvfbServer.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

// Carries the output path from the parent test to the child process; a non-empty value is also
// what lets the child run instead of skip.
const char* const childVariable = "BREVANT_MAIN_WINDOW_SHOT";

// Runs on the private server: writes the picture named by the variable and checks it.
TEST(MainWindowScreenshotChild, DISABLED_PlayingShow)
{
    const QString file = qEnvironmentVariable(childVariable);
    if (file.isEmpty())
        GTEST_SKIP() << "runs only inside MainWindowScreenshot";
    // QApplication keeps references to argc and argv for its whole life, so both are locals
    // declared before it; the name is a writable array because argv takes char*.
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    // Follows from the QT_SCALE_FACTOR the parent sets. At 2 the picture expected below is 2560 ×
    // 1600 device pixels.
    const double scale = app.devicePixelRatio();
    {
        // Built after the application and so destroyed before it, as a widget must not outlive its
        // QApplication.
        testing::MainWindowRig r(testing::MainWindowRig::Timeline::real);
        const auto ids = r.addCues({"Opening Overture", "Storm"});
        r.state().selection().setSelectedTrackID(ids[0]);
        r.timecode.setShowLargeTimecode(true);
        r.window.show();
        r.window.resize(1280, 800);
        // Up to 40 passes of at most 25 ms, about a second, for the X server to show and resize
        // the window.
        for (int i = 0; i < 40; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 25);
        r.rig().play();
        r.rig().advance(1.5);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 25);
        ASSERT_TRUE(r.engine().isPlaying());
        // Window sizes are in logical pixels, so this holds at both scales; only the picture
        // grows.
        ASSERT_EQ(r.window.size(), QSize(1280, 800));

        const QImage shot = r.window.grab().toImage();
        // QImage::save does not create folders, so the path has to exist first.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        ASSERT_TRUE(shot.save(file));
        EXPECT_EQ(shot.size(), QSize(qRound(1280 * scale), qRound(800 * scale)));
        // The header band is 52 high, above a divider.
        EXPECT_EQ(r.content->header()->height(), 52);
        // Between the header's bottom and the split lies either the 24-high strip or the 1-high
        // divider. With the header at y 0, the split starts at 76 or at 53.
        EXPECT_EQ(r.content->header()->mapTo(&r.window, QPoint(0, 0)).y() + 52,
                  r.content->split()->mapTo(&r.window, QPoint(0, 0)).y()
                      - (r.content->helplineStrip()->isVisible() ? 24 : 1));
        // Not blank: more than a handful of colours.
        EXPECT_GT(screenshots::distinctColours(shot), 20);
        // No smaller than 900 × 600.
        r.window.resize(500, 400);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 25);
        EXPECT_GE(r.window.width(), 900);
        EXPECT_GE(r.window.height(), 600);
        r.engine().stop();
    }
}

class MainWindowScreenshot : public KitTest {};

// Qt reads the scale factor when the application starts, so each scale needs a process of its own.
// The child is started by its full test name and reports back through the failure text and the
// saved file.
TEST_F(MainWindowScreenshot, FullHdAndDoubleScale)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    struct Shot {
        const char* scale;
        const char* file;
    };
    for (const Shot shot : {Shot{"1", "main-window.png"}, Shot{"2", "main-window@2x.png"}}) {
        SCOPED_TRACE(shot.file);
        const QString failure =
            screenshots::runChild(server.display(), QStringLiteral("MainWindowScreenshotChild.DISABLED_PlayingShow"),
                                  {{QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(shot.scale)},
                                   {QString::fromLatin1(childVariable),
                                    screenshots::folder() + QLatin1Char('/') + QString::fromLatin1(shot.file)}});
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        // Read back from disk: a missing or unreadable file gives a null image, whose size fails
        // the check below.
        const QImage image(screenshots::folder() + QLatin1Char('/') + QString::fromLatin1(shot.file));
        const int factor = QByteArray(shot.scale).toInt();
        EXPECT_EQ(image.size(), QSize(1280 * factor, 800 * factor));
    }
}

} // namespace
} // namespace brevant
