// Pictures of the notes panel, the now-playing block and a playlist editor of twelve titles under a
// private X server, for a person to look at.
#include <QApplication>
#include <QStandardPaths>
#include <QtTest/QTest>

#include "App/ShowControl/ShowControlTestSupport.h"
#include "Platform/Core/SettingsStore.h"
#include "Views/KitTestSupport.h"
#include "Views/NotesPanelView/NotesPanelView.h"
#include "Views/PlaylistEditorView/PlaylistEditorView.h"
#include "Views/Screenshots.h"
#include "Views/Theme/ThemeStyle.h"

namespace brevant::testing {
namespace {

// The parent test hands this name to takePictures and the child reads its output folder from it,
// so both sides must use the same constant.
const char* const outputVariable = "BREVANT_NOTES_SHOTS";
// Both sizes serve twice: the child fixes its widgets to them and the parent lists them beside the
// picture names, so a change here keeps the two in step.
const QSize panelSize(420, 600);
const QSize editorSize(900, 500);

bool saved(QWidget& widget, const QString& file)
{
    // A window that isn't exposed before Qt's timeout yields false, which ends the child at its
    // ASSERT_TRUE and leaves the later pictures untaken.
    if (!QTest::qWaitForWindowExposed(&widget))
        return false;
    // Several rounds, since handling one event can post another, such as a layout change that asks
    // for a repaint.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The suffix of the file name picks the image format; save returns false if the file can't be
    // written.
    return widget.grab().toImage().save(file);
}

// Runs in a child process on the private X server.
TEST(NotesAndPlaylistScreenshotChild, DISABLED_Grab)
{
    const QString folder = qEnvironmentVariable(outputVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only inside NotesAndPlaylistScreenshots.UnderPrivateXServer";
    // QApplication keeps references to argc and argv, so these locals are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    {
        ShowRig rig;
        NotesPanelView panel(rig.state(), rig.engine());
        panel.setFixedSize(panelSize);
        panel.show();

        // A cue past its note and both triggers.
        const Uuid song = rig.addCues({"Opening Number"})[0];
        Note note;
        note.name = "Scene change";
        note.body = "Stand by fly 12 and the follow spot on the stair.\nGo on the downbeat after the pause.";
        // The note at 0.1 s and the triggers at 0.15 and 0.2 s all lie behind the playhead once
        // the cue has advanced 0.3 s.
        note.timeSeconds = 0.1;
        MidiTrigger kick;
        kick.name = "Lights";
        kick.type = MidiTriggerType::noteOn;
        kick.number = 60;
        kick.value = 127;
        kick.channel = 1;
        kick.timeSeconds = 0.15;
        OSCTrigger go;
        go.address = "/cue/12/go";
        go.timeSeconds = 0.2;
        rig.editTrack(song, [&](Track& t) {
            t.timelineNotes = {note};
            t.midiTriggers = {kick};
            t.oscTriggers = {go};
        });
        rig.playCue(song);
        rig.rig().advance(0.3);
        ASSERT_TRUE(saved(panel, folder + "/notes-panel.png"));
        rig.engine().stop();

        // Twelve titles: one playing, one picked next, one skipped, one missing, one held.
        std::vector<std::string> names;
        // Names count from 1 and indexes from 0: titles[5] is "Walk-in 6", titles[7] is "Walk-in
        // 8".
        for (int i = 1; i <= 12; ++i)
            names.push_back("Walk-in " + std::to_string(i));
        const Uuid set = rig.addPlaylist(names);
        rig.editTrack(set, [](Track& t) {
            t.notes = "House opens at 19:30; fade out on the stage manager's call.";
            auto& playlist = *t.playlist;
            playlist.loudnessMatch = true;
            for (auto& title : playlist.titles) {
                title.lufs = -20;
                title.peakDb = -6;
                // Raised by 4 dB, this peak comes to -1.8, while the -1.5 set below for titles[9]
                // would come to +2.5.
                title.truePeakDb = -5.8;
                title.artist = "House Band";
            }
            playlist.titles[5].skip = true;
            playlist.titles[7].url = FileUrl::fromPath("/nonexistent/walk-in-8.wav");
            playlist.titles[9].truePeakDb = -1.5; // +4 dB would pass the ceiling: held
        });
        const auto titles = rig.track(set).playlist->titles;
        rig.playCue(set);
        // Plays "Walk-in 3"; the preselection below then marks "Walk-in 5" as next.
        rig.engine().playlistJump(titles[2].id);
        rig.rig().advance(0.2);
        rig.engine().playlistPreselect(titles[4].id);
        ASSERT_TRUE(saved(panel, folder + "/now-playing.png"));

        SettingsStore settings;
        PlaylistEditorView editor(PlaylistEditorView::Parts{rig.state(), rig.engine(), rig.app.store, settings}, set);
        editor.setFixedSize(editorSize);
        editor.show();
        ASSERT_TRUE(saved(editor, folder + "/playlist-editor.png"));
    }
}

class NotesAndPlaylistScreenshots : public KitTest {};

TEST_F(NotesAndPlaylistScreenshots, UnderPrivateXServer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    // The names must match those the child saves under its folder.
    screenshots::takePictures(
        QStringLiteral("NotesAndPlaylistScreenshotChild.DISABLED_Grab"), outputVariable,
        {{"/notes-panel.png", panelSize}, {"/now-playing.png", panelSize}, {"/playlist-editor.png", editorSize}});
}

} // namespace
} // namespace brevant::testing
