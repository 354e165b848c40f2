// Pictures of the lanes page, the lane form and the guide voice group under a private X server.
#include <QDir>
#include <QImage>
#include <QStandardPaths>

#include "Views/EditPanelView/EditPanelTestSupport.h"
#include "Views/GuideVoiceSettings/GuideVoiceSettings.h"
#include "Views/Theme/ThemeStyle.h"
#include "Views/Screenshots.h"
#include "Views/XvfbServer.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

const char* const lanesOutputVariable = "BREVANT_LANES_OUT";
const QSize panelSize(640, 900);
const QSize groupSize(420, 260);

// Five passes of the event loop let the show, the layouts and whatever events those post in turn
// be handled before the grab; with a single pass the picture could catch a half laid out widget.
QImage grabOf(QWidget& widget)
{
    widget.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return widget.grab().toImage();
}

// The DISABLED_ prefix keeps gtest from running this in a normal run. UnderPrivateXServer passes
// this exact test name on, so renaming one means renaming the other.
TEST(LanesScreenshotChild, DISABLED_Grab)
{
    const QString folder = qEnvironmentVariable(lanesOutputVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only inside LanesScreenshots.UnderPrivateXServer";
    // QApplication keeps references to argc and argv, so both must live as long as app.
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    {
        // The inner block destroys the rig, the views and the voice list before app goes, since no
        // widget may outlive its QApplication.
        PanelRig rig;
        const Uuid cue = rig.addCues({"Opening Number"})[0];
        Show show = rig.state().show();
        show.ensureLaneCount(16);
        show.normalizeLanes();
        show.setLaneSlotName(0, "Drums");
        show.setLaneSlotName(1, "A very long lane name that has to be cut in the middle to fit");
        rig.state().setShow(show);
        rig.editTrack(cue, [](Track& t) {
            t.lanes[0].volume = 0.5;
            t.lanes[0].offsetSeconds = 1.5;
            t.lanes[0].fade.fadeOutSeconds = 2.5;
            t.lanes[2].hidden = true;
            t.lanes[3].muted = true;
        });
        EditPanelView view(EditPanelView::Parts{rig.state(), rig.engine(), rig.app.store, &rig.timecode, {}, {}, {}});
        rig.state().selection().setSelectedTrackID(cue);
        rig.state().selection().setEditPanelSection(EditPanelSection::lanes);
        view.setFixedSize(panelSize);
        ASSERT_TRUE(grabOf(view).save(folder + "/lanes-page.png"));
        // The same view is grabbed again with a lane selected, so the lanes page must be saved
        // before this line.
        rig.state().selection().setSelectedLaneID(rig.state().show().tracks[0].lanes[0].id);
        ASSERT_TRUE(grabOf(view).save(folder + "/lane-form.png"));
        view.close();

        GuideVoiceList voices(Speech::system());
        // Without this wait the group could be drawn before the voices are read.
        voices.waitForRead();
        GuideVoiceSettingsGroup group(rig.state(), rig.engine(), voices);
        group.setFixedSize(groupSize);
        ASSERT_TRUE(grabOf(group).save(folder + "/guide-voice-group.png"));
        group.close();
    }
}

class LanesScreenshots : public KitTest {};

TEST_F(LanesScreenshots, UnderPrivateXServer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    // File names and sizes must match what the child saves; the size constants are shared with its
    // setFixedSize calls.
    screenshots::takePictures(
        QStringLiteral("LanesScreenshotChild.DISABLED_Grab"), lanesOutputVariable,
        {{"/lanes-page.png", panelSize}, {"/lane-form.png", panelSize}, {"/guide-voice-group.png", groupSize}});
}

} // namespace
} // namespace brevant::testing
