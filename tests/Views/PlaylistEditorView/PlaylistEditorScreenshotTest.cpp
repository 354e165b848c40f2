// Pictures of the playlist editor and the notes panel under a private X server, for a person to
// look at.
#include <QDir>
#include <QImage>
#include <QStandardPaths>

#include "Views/NotesPanelView/NotesPanelView.h"
#include "Views/PlaylistEditorView/PlaylistEditorTestSupport.h"
#include "Views/Screenshots.h"
#include "Views/Theme/ThemeStyle.h"
#include "Views/XvfbServer.h"

namespace brevant::testing {
namespace {

// Carries the output folder from the parent test to its child process. The child also takes an
// empty value as a sign that it was not started by the parent.
const char* const outputVariable = "BREVANT_PLAYLIST_SHOT_FOLDER";
// Both sizes are set as fixed sizes in the child and compared with the saved pictures in the
// parent, so they hold as long as one widget pixel is one picture pixel.
const QSize editorSize(900, 420);
const QSize notesSize(420, 600);

// Shows the widget and lets a few rounds of events run before the grab, since layout and first
// painting happen through posted events. The number of rounds is fixed and waits for nothing in
// particular.
QImage grabbed(QWidget& widget)
{
    widget.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return widget.grab().toImage();
}

// Runs in a child process on the private X server.
TEST(PlaylistEditorScreenshotChild, DISABLED_Grab)
{
    const QString folder = qEnvironmentVariable(outputVariable);
    // The DISABLED_ prefix keeps the test out of an ordinary run. This covers a run that asks for
    // disabled tests as well, where no folder has been given.
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only inside PlaylistEditorScreenshots.UnderPrivateXServer";
    // QApplication keeps references to argc and argv, so both have to live as long as the
    // application does.
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // The theme is set before any widget is made, so that the widgets are built with it.
    applyTheme(app);
    {
        // The inner block makes the widgets, the rig and the settings go before the application
        // that they depend on.
        ShowRig rig;
        SettingsStore settings;
        const Uuid cue = rig.addPlaylist({"Walk-in", "Overture", "Interval Music", "Bows", "Play-out"});
        // The show is changed as a copy and handed back whole with setShow(), so the edits reach
        // the state in one step.
        Show show = rig.state().show();
        show.tracks.update(cue, [](Track& t) {
            t.playlist->loudnessMatch = true;
            // The titles are set up to differ, so that one picture shows several kinds of row:
            // with an artist, measured, skipped, with its file missing, and with a name far too
            // long for its column.
            auto& titles = t.playlist->titles;
            titles[0].artist = "House Band";
            // Loudness and both peaks are filled in by hand, so this row can show a gain without a
            // measurement being run.
            titles[1].lufs = -20;
            titles[1].peakDb = -3;
            titles[1].truePeakDb = -2.5;
            titles[2].skip = true;
            titles[3].url = FileUrl::fromPath("/nonexistent/Bows.wav");
            titles[4].name = std::string(120, 'P') + " a very long title name";
        });
        rig.state().setShow(show);
        rig.state().setSelectedTrackID(cue);
        PlaylistEditorView editor(PlaylistEditorView::Parts{rig.state(), rig.engine(), rig.app.store, settings}, cue);
        editor.setFixedSize(editorSize);
        const auto& titles = rig.track(cue).playlist->titles;
        // The plain tap selects one title and the Ctrl tap adds another, so the picture has two
        // selected rows that are not neighbours.
        editor.handleTap(titles[1].id, Qt::NoModifier);
        editor.handleTap(titles[3].id, Qt::ControlModifier);
        // Saving fails when the folder cannot be written, and the child then stops here with a
        // failed test.
        ASSERT_TRUE(grabbed(editor).save(folder + "/playlist-editor.png"));
        editor.close();

        const Uuid song = rig.addCues({"Song"})[0];
        Note note;
        note.name = "Verse";
        note.body = "Watch the singer for the cut-off.\nLights go down on the last chord.";
        note.timeSeconds = 0;
        rig.editTrack(song, [&](Track& t) { t.timelineNotes = {note}; });
        // The notes panel is given no cue of its own, so the song has to be the selected one
        // before the panel is made.
        rig.state().setSelectedTrackID(song);
        NotesPanelView notes(rig.state(), rig.engine());
        notes.setFixedSize(notesSize);
        ASSERT_TRUE(grabbed(notes).save(folder + "/notes-panel.png"));
        notes.close();
    }
}

// The parent has a fixture, while the child is a plain test because it makes its own QApplication,
// of which a process may have just one.
class PlaylistEditorScreenshots : public KitTest {};

TEST_F(PlaylistEditorScreenshots, UnderPrivateXServer)
{
    // A machine without Xvfb skips the test, but a server that is installed and does not start
    // fails it below.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    // Lives until the end of the test, so the display is there for as long as the child runs.
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    const QString folder = screenshots::folder();
    // Old pictures go first. Otherwise a child that saved nothing could pass on those of an
    // earlier run.
    for (const char* file : {"/playlist-editor.png", "/notes-panel.png"})
        QFile::remove(folder + file);

    // The child is picked by its full test name, which has to be changed here too when that test
    // is renamed. An empty result means that it succeeded.
    const QString failure = screenshots::runChild(
        server.display(), QStringLiteral("PlaylistEditorScreenshotChild.DISABLED_Grab"),
        {{QString::fromLatin1(outputVariable), folder}});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    const QImage editor(folder + "/playlist-editor.png");
    ASSERT_FALSE(editor.isNull());
    EXPECT_EQ(editor.size(), editorSize);
    // A picture can have the right size and still show nothing, so the number of different colours
    // serves as a rough sign that something was painted.
    EXPECT_GT(screenshots::distinctColours(editor), 20) << "not blank";
    const QImage notes(folder + "/notes-panel.png");
    ASSERT_FALSE(notes.isNull());
    EXPECT_EQ(notes.size(), notesSize);
    EXPECT_GT(screenshots::distinctColours(notes), 10) << "not blank";
}

} // namespace
} // namespace brevant::testing
