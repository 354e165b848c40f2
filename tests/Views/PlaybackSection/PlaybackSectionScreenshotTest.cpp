// The playback section on a private X server: a playing cue with every strip, and the empty state.
#include <QDir>
#include <QImage>
#include <QStandardPaths>

#include "App/AppTestSupport.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Views/KitTestSupport.h"
#include "Views/PlaybackSection/PlaybackSectionView.h"
#include "Views/Support/RowFit.h"
#include "Views/Theme/Theme.h"
#include "Views/Screenshots.h"
#include "Views/XvfbServer.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

// Links the two tests: the parent sets this variable for its child process, and the child skips
// itself when it is unset.
const char* const childVariable = "BREVANT_PLAYBACK_SECTION_SHOT";

// Runs up to 20 rounds of at most 25 ms each. Several rounds are needed because handling one
// event, such as a layout, can post others, such as a repaint.
void settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 25);
}

// Runs on the private server: writes both pictures into the folder the variable names.
TEST(PlaybackSectionScreenshotChild, DISABLED_Shots)
{
    const QString folder = qEnvironmentVariable(childVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only inside PlaybackSectionScreenshot";
    // QApplication keeps a reference to argc and uses argv for its whole life, so these locals are
    // declared before it and outlive it. The name is an array because argv holds pointers to
    // writable characters.
    int argc = 1;
    char name[] = "test_playback_section";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    applyTheme(application);
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // Whatever this block creates is destroyed at its end, so the widgets are gone before the
        // QApplication they depend on.
        testing::AppRig app;
        app.start();
        testing::Media media;
        const FileUrl audio = media.constant("cue.wav", 30);
        Show show;
        show.showSectionStrip = true;
        show.ensureLaneCount(1);
        Track cue = testing::cueWith({audio}, 30);
        cue.name = "Opening Overture";
        cue.duration = 30;
        show.tracks.push_back(cue);
        show.normalizeLanes();
        app.edit(show);
        WaveformController waveform;
        RowFit fit(78, 8);
        PlaybackSectionView pane(*app.state, *app.engine.engine, waveform, fit, app.timers);
        pane.resize(1280, 380);
        pane.show();
        settle();
        // No cue is selected yet, so this grab catches the empty state. It has to come before the
        // selection below.
        const QImage empty = pane.grab().toImage();
        ASSERT_TRUE(empty.save(folder + QStringLiteral("/playback-section-empty.png")));
        EXPECT_EQ(empty.size(), QSize(1280, 380));

        app.state->selection().setSelectedTrackID(show.tracks[0].id);
        app.engine.play();
        // Moves playback on before the grab, and settle() then lets the strips draw the new
        // position.
        app.engine.advance(1.5);
        settle();
        ASSERT_TRUE(app.engine.engine->isPlaying());
        const QImage shot = pane.grab().toImage();
        ASSERT_TRUE(shot.save(folder + QStringLiteral("/playback-section.png")));
        EXPECT_EQ(shot.size(), QSize(1280, 380));
        // A blank or barely painted pane would have few colours, so this catches a picture that
        // has the right size but no content.
        EXPECT_GT(screenshots::distinctColours(shot), 12);
        EXPECT_EQ(QColor(shot.pixel(2, 2)).rgb(), Color::appBar().rgb()) << "the title band";
        EXPECT_EQ(QColor(empty.pixel(2, 2)).rgb(), Color::appBar().rgb());
        app.engine.engine->stop();
    }
}

class PlaybackSectionScreenshot : public KitTest {};

// The parent starts a private X server and runs the child test on it by its full name, which has
// to match the TEST above. The DISABLED_ prefix keeps GoogleTest from running the child in an
// ordinary pass.
TEST_F(PlaybackSectionScreenshot, PlayingAndEmpty)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    // The server has to stay alive until the child is done, so it lives to the end of the test.
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    const QString failure =
        screenshots::runChild(server.display(), QStringLiteral("PlaybackSectionScreenshotChild.DISABLED_Shots"),
                              {{QString::fromLatin1(childVariable), screenshots::folder()}});
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // An image that cannot be loaded has size 0 by 0, so a picture the child did not write fails
    // here too.
    EXPECT_EQ(QImage(screenshots::folder() + QStringLiteral("/playback-section.png")).size(), QSize(1280, 380));
    EXPECT_EQ(QImage(screenshots::folder() + QStringLiteral("/playback-section-empty.png")).size(), QSize(1280, 380));
}

} // namespace
} // namespace brevant
