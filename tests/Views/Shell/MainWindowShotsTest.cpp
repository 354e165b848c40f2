// Pictures of the running application's main window with a show, under a private X server: the
// whole window, the show list in it, a hovered row, the cue popover and the welcome window, for a
// person to look at.
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QStandardPaths>

#include "Views/MainWindow/MainHeader.h"
#include "Views/Screenshots.h"
#include "Views/Shell/ShellTestSupport.h"
#include "Views/ShowListView/ShowListModel.h"
#include "Views/ShowListView/ShowListSheets.h"
#include "Views/ShowListView/ShowListView.h"
#include "Views/XvfbServer.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// Names the variable that carries the output folder from the parent test to the child process.
// Both sides read it from here.
const char* const shotsVariable = "BREVANT_MAIN_WINDOW_SHOW_SHOTS";
// Checked twice: in the child once the window is up, and in the parent against the saved picture.
const QSize windowSize(1280, 800);

// Each round handles events for up to 25 milliseconds and ends sooner when none are waiting, so
// `rounds` limits the work and does not promise a fixed delay.
void settle(int rounds = 20)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 25);
}

// Runs on the private server.
TEST(MainWindowShowShotsChild, DISABLED_Grab)
{
    const QString folder = qEnvironmentVariable(shotsVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only inside MainWindowShowShots";
    // QApplication keeps references to argc and argv, so they are local variables that live longer
    // than `app`. This is a plain TEST because it makes its own application.
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    {
        // The inner block destroys the shell and its widgets before `app`, since widgets must not
        // outlive the application object.
        ShellRig rig;
        rig.launch();
        Media media;
        const auto audio = media.constant("stem.wav", 95);
        const auto titleAudio = media.constant("title.wav", 10);
        Show show;
        show.name = "Spring Tour";
        show.ensureLaneCount(1);
        // Thirty cues: selected, preselected, coloured, a playlist, a missing file and a skipped one among
        // the rows on screen.
        const char* names[] = {"Walk-in Music", "Opener", "Storm Warning", "Ballad for Anna",
                               "Drum Solo",     "Encore", "Outro",         "House Music"};
        // Cues are addressed by id from here on, because inserting the playlist shifts the
        // positions after it.
        std::vector<Uuid> ids;
        // 29 cues here and the playlist below make the 30 rows that are checked later. The first
        // eight take their names from the list; the ninth is "Song 9".
        for (int i = 0; i < 29; ++i) {
            Track cue = cueWith({audio}, 95);
            cue.name = i < 8 ? names[i] : "Song " + std::to_string(i + 1);
            cue.duration = 95;
            ids.push_back(cue.id);
            show.tracks.push_back(cue);
        }
        Track walkIn = cueWith({std::nullopt}, 0);
        walkIn.name = "Walk-in Playlist";
        walkIn.playlist = Playlist{};
        walkIn.playlist->repeats = true;
        for (const char* title : {"Walk-in 1", "Walk-in 2", "Walk-in 3"}) {
            PlaylistTitle entry;
            entry.name = title;
            entry.url = titleAudio;
            entry.fileDuration = 10;
            walkIn.playlist->titles.push_back(entry);
        }
        // Position 7 puts the playlist after "Outro" and before "House Music", within the rows
        // near the top.
        show.tracks.insert(7, walkIn);
        show.tracks.update(ids[1], [](Track& t) { t.colorHex = "#0A84FF"; });
        show.tracks.update(ids[2], [](Track& t) { t.colorHex = "#FF3B30"; });
        show.tracks.update(ids[4], [](Track& t) { t.skip = true; });
        show.tracks.update(ids[5], [](Track& t) {
            t.loopCue = true;
            t.autoplay = true;
        });
        // Only the file is changed, to a path that does not exist, so the lane stays in place and
        // the cue shows as one whose audio cannot be found.
        show.tracks.update(ids[6], [](Track& t) { t.lanes[0].url = FileUrl::fromPath("/nonexistent/Missing.wav"); });
        show.setlists.push_back(Setlist{Uuid::random(), "Main Set", {ids[1], ids[2], ids[3]}});
        show.normalizeLanes();
        rig.state().setShow(show);
        rig.state().selection().setSelectedTrackID(ids[1]);
        rig.state().selection().setPreselectedTrackID(ids[3]);

        auto* window = rig.shell->mainWindow();
        window->resize(windowSize);
        window->show();
        rig.activate();
        settle(40);
        // A window refuses to go below its minimum size, so this catches a layout that has grown
        // too large for the picture.
        ASSERT_EQ(window->size(), windowSize);
        auto* list = window->findChild<ShowListView*>();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->model()->rowCount(), 30);

        ASSERT_TRUE(window->grab().toImage().save(folder + "/main-window-show.png"));
        ASSERT_TRUE(list->grab().toImage().save(folder + "/main-window-show-list.png"));

        // The pointer over the fourth row.
        auto* viewport = list->listView()->viewport();
        const QRect hovered = list->listView()->visualRect(list->model()->index(3));
        // The real pointer is moved as well as the event being sent, so that the position Qt reads
        // from the server agrees with the hover.
        QCursor::setPos(viewport->mapToGlobal(hovered.center()));
        QTest::mouseMove(viewport, hovered.center());
        settle();
        ASSERT_TRUE(list->grab().toImage().save(folder + "/main-window-hovered-row.png"));
        // Takes the hover off the fourth row before the popover is pictured.
        QTest::mouseMove(viewport, QPoint(5, viewport->height() - 5));

        // The popover at the third row's bottom edge, photographed where it stands on the screen.
        list->openPopover(2);
        settle();
        auto* popover = list->popover();
        ASSERT_TRUE(popover && popover->isVisible());
        ASSERT_TRUE(popover->grab().toImage().save(folder + "/cue-colour-popover.png"));
        // Both rectangles are in screen coordinates: frameGeometry() already is for a top-level
        // popover, and the list's corner is converted. Their union covers the popover even where
        // it reaches beyond the list.
        const QRect area = popover->frameGeometry().united(QRect(list->mapToGlobal(QPoint(0, 0)), list->size()));
        // Grabs from the screen, because grabbing the list widget would leave out the popover,
        // which is a window of its own.
        const QImage inPlace =
            window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        ASSERT_TRUE(inPlace.save(folder + "/cue-colour-popover-in-place.png"));
        popover->close();
        settle(5);

        // The welcome window over it, at its first chapter and at "Control & Sync".
        rig.shell->windows().openWelcome(0);
        settle();
        auto* welcome = rig.shell->windows().welcome().window();
        ASSERT_TRUE(welcome->grab().toImage().save(folder + "/welcome.png"));
        rig.shell->windows().openWelcome(3);
        settle();
        // The window is fetched again instead of using `welcome`, since another chapter is opened
        // in a new window.
        ASSERT_TRUE(rig.shell->windows().welcome().window()->grab().toImage().save(folder + "/welcome-control.png"));
    }
}

class MainWindowShowShots : public KitTest {};

TEST_F(MainWindowShowShots, UnderPrivateXServer)
{
    // Without the server program the test is skipped; if it is there but does not start, the check
    // below fails.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    const QString folder = screenshots::folder();
    const QStringList files = {
        "main-window-show.png",   "main-window-show-list.png",       "main-window-hovered-row.png",
        "cue-colour-popover.png", "cue-colour-popover-in-place.png", "welcome.png",
        "welcome-control.png"};
    // Removed beforehand so that only pictures from this run can satisfy the checks.
    for (const auto& file : files)
        QFile::remove(folder + u'/' + file);
    // Names the disabled test above in full, so both have to be renamed together.
    const QString failure =
        screenshots::runChild(server.display(), QStringLiteral("MainWindowShowShotsChild.DISABLED_Grab"),
                              {{QString::fromLatin1(shotsVariable), folder}});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    for (const auto& file : files) {
        const QImage image(folder + u'/' + file);
        ASSERT_FALSE(image.isNull()) << file.toStdString();
        // More than ten colours rules out a plain, unpainted surface. It does not judge the
        // picture itself, which is for a person to do.
        EXPECT_GT(screenshots::distinctColours(image), 10) << file.toStdString();
    }
    EXPECT_EQ(QImage(folder + "/main-window-show.png").size(), windowSize);
}

} // namespace
} // namespace brevant::testing
