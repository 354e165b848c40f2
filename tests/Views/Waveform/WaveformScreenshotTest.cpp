/*
 * Takes a picture of the time ruler and waveform display and checks its size, its colours and the
 * shading of played audio. The work is split in two: the outer test starts a private X server and
 * passes its display, a test name and a file path to a child run. The disabled test is the one
 * meant for that run; it draws the scene, saves the picture and samples its pixels. The two halves
 * share just the environment variable and the picture file.
 */
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include "Views/Theme/ThemeStyle.h"
#include "Views/Waveform/WaveformTestSupport.h"
#include "Views/Screenshots.h"
#include "XvfbServer.h"

namespace brevant {
namespace {

const char* const childVariable = "BREVANT_WAVEFORM_SHOT";

// Runs on the private server: writes the picture named by the variable and checks it.
TEST(WaveformScreenshotChild, DISABLED_RulerAndDisplay)
{
    const QString file = qEnvironmentVariable(childVariable);
    // An unset variable also reads as empty, so running disabled tests by hand ends here, before a
    // QApplication is created.
    if (file.isEmpty())
        GTEST_SKIP() << "runs only inside WaveformScreenshot";
    // QApplication keeps references to argc and argv, so these locals are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "test_waveform";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    {
        // The inner block ends the rig, and with it the widgets, while the application object
        // still exists.
        testing::WaveformRig r;
        r.state().setSpectralColoringEnabled(true);
        const auto audio = r.sine("tone.wav", 30);
        const Uuid id = r.addCue({audio}, 30);
        Show show = r.state().show();
        show.tracks.update(id, [](Track& t) {
            t.startSeconds = 2;
            t.endSeconds = 27;
            t.beatgridEnabled = true;
            t.bpm = 120;
            t.beatgridBars = 0.25;
        });
        r.rig.edit(show);
        // 20 pixels of ruler plus 134 of display make 154; the loop strip between them in the
        // rig's own layout is hidden.
        r.stack.resize(1280, 154);
        r.ruler->setGeometry(0, 0, 1280, 20);
        r.strip->hide();
        r.display->setBottomMargin(true);
        r.display->setGeometry(0, 20, 1280, 134);
        r.showCue(id);
        ASSERT_TRUE(r.analysed(id));
        const Track t = r.track(id);
        r.rig.store.ensureBands(audio);
        ASSERT_TRUE(testing::spinUntil([&] { return r.rig.store.overviewBands(t, {}, 1280) != nullptr; }));
        r.rig.timers->advance(0);
        r.engine().load(t);
        // 12 lies between the two times sampled below, 8 and 14, and the selection from 16 to 21
        // stays right of both.
        r.engine().seekByHand(12);
        r.controller->setSelection(WaveformController::Strip::waveform, 16, 21);
        r.display->update();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 25);

        const QImage shot = r.stack.grab().toImage();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        ASSERT_TRUE(shot.save(file));
        EXPECT_EQ(shot.size(), QSize(1280, 154));
        EXPECT_GT(screenshots::distinctColours(shot), 20) << "not blank";
        // On the middle line the outline is drawn everywhere: played (8 s) is darker than unplayed (14 s).
        const int y = 20 + 12 + (134 - 12 - 12) / 2;
        // The 30 s cue fills the width: 8 s gives 341 and 14 s gives 597, both rounded down.
        const auto xOf = [](double time) { return static_cast<int>(time / 30 * 1280); };
        const QColor played = shot.pixelColor(xOf(8) + 2, y);
        const QColor ahead = shot.pixelColor(xOf(14) + 2, y);
        EXPECT_LT(played.lightness(), ahead.lightness());
    }
}

class WaveformScreenshot : public ::testing::Test {
protected:
    testing::WidgetApplication app;
};

TEST_F(WaveformScreenshot, RulerAndDisplayAt1280By154)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    // Must outlive the child run, since its destructor stops the server. An empty display means
    // all three start attempts failed.
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    const QString file = screenshots::folder() + QStringLiteral("/waveform-display.png");
    const QString failure = screenshots::runChild(
        server.display(), QStringLiteral("WaveformScreenshotChild.DISABLED_RulerAndDisplay"),
        {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1")}, {QString::fromLatin1(childVariable), file}});
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // A missing or unreadable file loads as a null image of size 0 x 0 and fails here.
    EXPECT_EQ(QImage(file).size(), QSize(1280, 154));
}

} // namespace
} // namespace brevant
