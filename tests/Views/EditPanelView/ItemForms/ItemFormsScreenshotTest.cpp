// Pictures of the timeline item forms of the edit panel under a private X server, for a person to
// look at.
#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <functional>

#include "Views/EditPanelView/EditPanelTestSupport.h"
#include "Views/Theme/ThemeStyle.h"
#include "Views/Screenshots.h"
#include "Views/XvfbServer.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/TimelineEdits.h"

namespace brevant::testing {
namespace {

// The pictures are made in two steps. The outer test runs the disabled one in a child process on a
// private X server and hands it the output folder through this environment variable. The child
// builds a cue with one item of each kind, selects them in turn and saves the panel as a PNG under
// a fixed name. The outer test lists the same names and size, so both lists must change together.
const char* const outputVariable = "BREVANT_ITEMFORMS_OUT";
const QSize wideSize(600, 820);

QImage grabbed(QWidget& widget)
{
    // Showing the widget or selecting an item can queue layout and paint events that queue further
    // ones. Several rounds let them settle before the picture is taken.
    widget.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return widget.grab().toImage();
}

// Runs in a child process on the private X server.
TEST(ItemFormScreenshotChild, DISABLED_Grab)
{
    // The variable is empty when the test is started by hand with disabled tests enabled; it then
    // skips instead of writing files to the root folder.
    const QString folder = qEnvironmentVariable(outputVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only inside ItemFormScreenshots.UnderPrivateXServer";
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // locals declared before it.
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    {
        // The inner block ends the view and the rig before the application object, which widgets
        // must not outlive.
        PanelRig rig;
        const Uuid cue = rig.addCues({"Opening Number"})[0];
        rig.editTrack(cue, [](Track& t) {
            t.duration = 180;
            t.beatgridEnabled = false;
        });
        AppState& state = rig.state();
        const Uuid note = *TimelineEdits(state).addNote(cue, 12.5);
        const Uuid midi = *TimelineEdits(state).addMidiTrigger(cue, 20);
        const Uuid osc = *TimelineEdits(state).addOSCTrigger(cue, 30);
        const Uuid loop = *TimelineEdits(state).addLoop(cue, 40, 56);
        const Uuid section = *TimelineEdits(state).addSection(cue, 60, std::nullopt, std::string("Chorus"));
        TimelineEdits(state).noteBinding(cue, note).set(
            Note{note, "Band in", "Wait for the drummer's count.\nLights to blue on the downbeat.", 12.5});
        const auto oscTrigger = TimelineEdits(state).oscTriggerBinding(cue, osc);
        // The binding hands out a copy. Changing it and setting it back keeps the fields not named
        // here, such as the address.
        OSCTrigger sent = oscTrigger.get();
        sent.name = "House lights";
        sent.argumentKind = OSCArgumentKind::float32;
        sent.argumentText = "0.5";
        oscTrigger.set(sent);
        const auto sectionBinding = TimelineEdits(state).sectionBinding(cue, section);
        Section chorus = sectionBinding.get();
        chorus.hotkey = "c";
        chorus.countInBars = 2;
        sectionBinding.set(chorus);
        EditPanelView view(
            EditPanelView::Parts{state, rig.engine(), rig.app.store, &rig.timecode, {}, {}, {}, rig.keys.get()});
        state.selection().setSelectedTrackID(cue);
        view.setFixedSize(wideSize);
        const std::vector<std::pair<std::function<void()>, const char*>> shots{
            {[&] { state.selection().setSelectedNoteID(note); }, "/edit-panel-note.png"},
            {[&] { state.selection().setSelectedMidiTriggerID(midi); }, "/edit-panel-midi-trigger.png"},
            {[&] { state.selection().setSelectedOSCTriggerID(osc); }, "/edit-panel-osc-trigger.png"},
            {[&] { state.selection().setSelectedLoopID(loop); }, "/edit-panel-loop.png"},
            {[&] { state.selection().setSelectedSectionID(section); }, "/edit-panel-section.png"},
        };
        for (const auto& [select, file] : shots) {
            // Selections of different kinds are held apart, so the previous item is dropped first
            // and the picture shows the form of the new one alone.
            state.selection().clearTimelineSelection();
            select();
            // Saving returns false when the file can't be written, which ends the child test at
            // the first missing picture.
            ASSERT_TRUE(grabbed(view).save(folder + file)) << file;
        }
        view.close();
    }
}

class ItemFormScreenshots : public KitTest {};

TEST_F(ItemFormScreenshots, UnderPrivateXServer)
{
    // A machine without the X server skips the test rather than failing it.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    screenshots::takePictures(QStringLiteral("ItemFormScreenshotChild.DISABLED_Grab"), outputVariable,
                              {{"/edit-panel-note.png", wideSize},
                               {"/edit-panel-midi-trigger.png", wideSize},
                               {"/edit-panel-osc-trigger.png", wideSize},
                               {"/edit-panel-loop.png", wideSize},
                               {"/edit-panel-section.png", wideSize}});
}

} // namespace
} // namespace brevant::testing
