// Pictures of the show list and its sheets under a private X server, for a person to look at.
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QStandardPaths>

#include "Views/ShowListView/ShowListSheets.h"
#include "Views/ShowListView/ShowListTestSupport.h"
#include "Views/Theme/ThemeStyle.h"
#include "Views/Screenshots.h"
#include "Views/XvfbServer.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// Links the two processes: the parent test sets this variable to the picture folder and the child
// reads it. Unset or empty means that the child was not started by the parent, and it skips.
const char* const outputVariable = "BREVANT_SHOWLIST_OUT";
const QSize windowSize(1280, 800);

QImage grabbed(QWidget& widget)
{
    // Layout and painting can post further events, so several rounds run before the picture is
    // taken; one round could catch a half-arranged widget.
    widget.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return widget.grab().toImage();
}

// Runs in a child process on the private X server.
TEST(ShowListScreenshotChild, DISABLED_Grab)
{
    // The DISABLED_ prefix keeps GoogleTest from running this in a normal pass, and the check also
    // covers a run that includes disabled tests by hand.
    const QString folder = qEnvironmentVariable(outputVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only inside ShowListScreenshots.UnderPrivateXServer";
    // QApplication keeps a reference to argc and uses argv, so both must outlive it.
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    {
        // The inner block destroys the widgets and the rig while the application object still
        // exists.
        ListRig rig;
        std::vector<std::string> names;
        // Indexes 3, 10, 17 and 24 get no name, so the picture includes unnamed rows; index 4
        // becomes "Song 5".
        for (int i = 0; i < 29; ++i)
            names.push_back(i % 7 == 3 ? std::string() : "Song " + std::to_string(i + 1));
        const auto ids = rig.addCues(names);
        const Uuid playlist = rig.addPlaylist({"Walk-in 1", "Walk-in 2", "Walk-in 3"});
        // The edits go into a copy, and one setShow hands them over together.
        Show show = rig.state().show();
        show.tracks.update(ids[1], [](Track& t) { t.colorHex = "#0A84FF"; });
        show.tracks.update(ids[2], [](Track& t) {
            t.colorHex = "#FF3B30";
            t.timecodePreRollEnabled = true;
        });
        show.tracks.update(ids[4], [](Track& t) { t.skip = true; });
        show.tracks.update(ids[5], [](Track& t) { t.lanes[0].url = FileUrl::fromPath("/nonexistent/Missing.wav"); });
        show.tracks.update(ids[6], [](Track& t) {
            t.loopCue = true;
            t.autoplay = true;
            t.crossfadeEnabled = true;
        });
        show.tracks.update(ids[7], [](Track& t) { t.name = std::string(200, 'W') + " very long name"; });
        // The playlist cue among the first rows, where the picture shows it.
        const Track walkIn = *show.tracks.find(playlist);
        // The playlist cue was added last, at index 29 of 30. It was copied by value above because
        // erasing ends the life of the found element; inserting at 8 makes it the ninth row.
        show.tracks.erase(show.tracks.size() - 1);
        show.tracks.insert(8, walkIn);
        rig.state().setShow(show);
        rig.state().selection().setSelectedTrackID(ids[0]);
        // Row 0 is selected and row 3, an unnamed one, preselected, so both marks appear in one
        // picture.
        rig.state().selection().setPreselectedTrackID(ids[3]);

        QWidget window;
        window.setFixedSize(windowSize);
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        // The window owns the list as its parent. It is declared after the rig and so destroyed
        // before it, while the state and engine given to the list still exist.
        auto* list = new ShowListView(
            ShowListView::Parts{rig.state(), rig.engine(), rig.app.store, *rig.midiIn, *rig.keys, {}}, &window);
        list->setFixedWidth(480);
        row->addWidget(list);
        row->addStretch(1);
        ASSERT_TRUE(grabbed(window).save(folder + "/show-list.png"));

        // No setlist is created here, so a temporary "Main Set" fills the sheet when the show has
        // none.
        list->openRenameSheet(rig.state().show().setlists.empty() ? Setlist{Uuid::random(), "Main Set", {}}
                                                                  : rig.state().show().setlists[0]);
        ASSERT_TRUE(grabbed(*list->sheet()).save(folder + "/show-list-rename-sheet.png"));
        // Closed before the next sheet opens, so that sheet() then means the new one.
        list->sheet()->close();
        list->openAddMultipleSheet();
        ASSERT_TRUE(grabbed(*list->sheet()).save(folder + "/show-list-add-cues-sheet.png"));
        list->sheet()->close();
        window.close();
    }
}

class ShowListScreenshots : public KitTest {};

TEST_F(ShowListScreenshots, UnderPrivateXServer)
{
    // A machine without Xvfb skips the test instead of failing it.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    const QString folder = screenshots::folder();
    // Old pictures go first; otherwise a child that wrote nothing could pass on files from an
    // earlier run.
    for (const char* file : {"/show-list.png", "/show-list-rename-sheet.png", "/show-list-add-cues-sheet.png"})
        QFile::remove(folder + file);

    const QString failure =
        screenshots::runChild(server.display(), QStringLiteral("ShowListScreenshotChild.DISABLED_Grab"),
                              {{QString::fromLatin1(outputVariable), folder}});
    // An empty string from runChild means success; any other text is the reason for the failure.
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    const QImage list(folder + "/show-list.png");
    ASSERT_FALSE(list.isNull());
    EXPECT_EQ(list.size(), windowSize);
    // A blank window would have the right size too, so the number of colours shows that something
    // was drawn. The small sheets need more than 10, the full list more than 50.
    EXPECT_GT(screenshots::distinctColours(list), 50);
    const QImage rename(folder + "/show-list-rename-sheet.png");
    ASSERT_FALSE(rename.isNull());
    EXPECT_EQ(rename.width(), SetlistNameSheet::sheetWidth);
    EXPECT_GT(screenshots::distinctColours(rename), 10);
    const QImage add(folder + "/show-list-add-cues-sheet.png");
    ASSERT_FALSE(add.isNull());
    EXPECT_EQ(add.width(), AddMultipleCuesSheet::sheetWidth);
    EXPECT_GT(screenshots::distinctColours(add), 10);
}

} // namespace
} // namespace brevant::testing
