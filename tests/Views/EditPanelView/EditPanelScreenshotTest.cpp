// Pictures of the edit panel's forms under a private X server, for a person to look at.
#include <QDir>
#include <QImage>
#include <QStandardPaths>

#include "Views/EditPanelView/EditPanelTestSupport.h"
#include "Views/Theme/ThemeStyle.h"
#include "Views/Screenshots.h"
#include "Views/XvfbServer.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// Carries the output folder from the parent test to the child process. The child also takes its
// absence as the sign that it was started directly.
const char* const outputVariable = "BREVANT_EDITPANEL_OUT";
const QSize wideSize(600, 820);
const QSize narrowSize(420, 820);

// Shows the widget and runs the event loop five times before the picture, because layout and paint
// requests are posted and one round can post more.
QImage grabbed(QWidget& widget)
{
    widget.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return widget.grab().toImage();
}

// Runs in a child process on the private X server.
TEST(EditPanelScreenshotChild, DISABLED_Grab)
{
    const QString folder = qEnvironmentVariable(outputVariable);
    // The DISABLED_ prefix keeps this test out of ordinary runs. Someone who runs disabled tests
    // by hand gets a skip instead of pictures saved to a wrong place.
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only inside EditPanelScreenshots.UnderPrivateXServer";
    // `QApplication` keeps references to `argc` and `argv`, so they are locals that outlive it,
    // and the list ends in a null pointer as it does for `main`.
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    {
        // The inner block destroys the view and then the rig while the application still exists,
        // which widgets need.
        PanelRig rig;
        const Uuid cue = rig.addCues({"Opening Number"})[0];
        // Switches on the crossfade, the pre-roll and its trigger, so that the rows that depend on
        // them appear in the picture.
        rig.editTrack(cue, [](Track& t) {
            t.startSeconds = 1.5;
            t.fade.fadeInSeconds = 2;
            t.crossfadeEnabled = true;
            t.timecodePreRollEnabled = true;
            t.preRollMidiTriggerEnabled = true;
            t.midiTriggers.resize(2);
        });
        const Uuid playlist = rig.addPlaylist({"Walk-in 1", "Walk-in 2", "Walk-in 3"});
        EditPanelView view(EditPanelView::Parts{rig.state(), rig.engine(), rig.app.store, &rig.timecode, {}, {}, {}});
        rig.state().selection().setSelectedTrackID(cue);
        // The fixed size decides the size of the image, so it must match the size the parent test
        // lists for that file.
        view.setFixedSize(wideSize);
        ASSERT_TRUE(grabbed(view).save(folder + "/edit-panel-track.png"));
        view.setFixedSize(narrowSize);
        ASSERT_TRUE(grabbed(view).save(folder + "/edit-panel-track-narrow.png"));
        rig.state().selection().setSelectedTrackID(playlist);
        view.setFixedSize(wideSize);
        ASSERT_TRUE(grabbed(view).save(folder + "/edit-panel-playlist.png"));
        view.close();
    }
}

class EditPanelScreenshots : public KitTest {};

TEST_F(EditPanelScreenshots, UnderPrivateXServer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    // Starts the child test by its full name. The file names and sizes must stay in step with what
    // the child saves, and renaming the child means changing this string too.
    screenshots::takePictures(QStringLiteral("EditPanelScreenshotChild.DISABLED_Grab"), outputVariable,
                              {{"/edit-panel-track.png", wideSize},
                               {"/edit-panel-track-narrow.png", narrowSize},
                               {"/edit-panel-playlist.png", wideSize}});
}

} // namespace
} // namespace brevant::testing
