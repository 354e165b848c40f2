/*
 * Renders the lane editor to PNG files on a private X server, in two tests that work as parent and
 * child. LaneRowScreenshot starts Xvfb and runs LaneRowScreenshotChild there, passing the output
 * folder in an environment variable. The child builds a cue with one lane for each state of
 * interest, then takes three pictures in turn: edit mode, the popover and show mode. The parent
 * then reads the first two back from the folder.
 */
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "Views/LaneEditor/MultitrackView.h"
#include "Views/Screenshots.h"
#include "Views/Support/Popover.h"
#include "Views/Theme/ThemeStyle.h"
#include "Views/Waveform/WaveformTestSupport.h"
#include "XvfbServer.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

// Both sides use this name: the parent sets the variable, and the child takes its absence as a
// sign to skip.
const char* const laneRowShotFolder = "BREVANT_LANE_ROW_SHOTS";

// Lets the view settle before it is read or grabbed. Handling one event can post others, such as a
// repaint after a layout, hence the repeated rounds. They take about 20 x 25 = 500 ms at most.
void spin(testing::WaveformRig& r)
{
    r.rig.timers->advance(0);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 25);
}

// Runs on the private server: the editor in edit mode (audio, empty, missing, live click, fade
// flags on the hovered row, selected and marked lanes, a drop border), in show mode with 48-DIP
// rows, and the popover.
TEST(LaneRowScreenshotChild, DISABLED_EditShowAndPopover)
{
    const QString folder = qEnvironmentVariable(laneRowShotFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only inside LaneRowScreenshot";
    // QApplication keeps references to argc and argv, so both must outlive it. The widgets are
    // declared after it, so they are destroyed before it.
    int argc = 1;
    char name[] = "test_lane_editor";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    ASSERT_TRUE(QDir().mkpath(folder));
    testing::WaveformRig r;
    std::vector<std::optional<FileUrl>> urls;
    for (int i = 0; i < 3; ++i)
        urls.push_back(FileUrl::fromPath(r.sine("stem" + std::to_string(i) + ".wav", 14, 0.2 + 0.2 * i).string()));
    urls.push_back(std::nullopt); // empty
    urls.push_back(FileUrl::fromPath((r.media.folder.path() / "Drums.wav").string())); // missing
    urls.push_back(std::nullopt); // live click
    Track t = testing::cueWith(urls, 14);
    t.duration = 20;
    t.beatgridEnabled = true;
    t.bpm = 127.6;
    t.liveClickEnabled = true;
    t.lanes[1].fade.fadeInSeconds = 2;
    t.lanes[1].fade.fadeOutSeconds = 3;
    t.lanes[2].volume = 0.5;
    // The cue is copied into the show below, so its id is kept for finding it again.
    const Uuid id = t.id;
    Show show = r.state().show();
    show.ensureLaneCount(6);
    show.tracks.push_back(t);
    show.normalizeLanes();
    const char* const palette[] = {"#FF453A", "#FF9F0A", "#32D74B", "#64D2FF", "#BF5AF2", "#FFD60A"};
    for (std::size_t i = 0; i < 6 && i < show.laneLayout.size(); ++i)
        show.laneLayout[i].colorHex = palette[i];
    // Together with liveClickEnabled this makes the sixth lane, which has no file, the live click.
    // The index relies on ensureLaneCount(6) above.
    show.laneLayout[5].role = GeneratedAudio::Kind::click;
    r.rig.edit(show);
    r.showCue(id);
    // Only the files that exist: the missing lane's analysis never finishes.
    std::vector<std::filesystem::path> present;
    for (const auto& url : t.audioURLs())
        if (std::filesystem::exists(url.path()))
            present.emplace_back(url.path());
    // Four lanes name a file but Drums.wav was never written, so three remain.
    ASSERT_EQ(present.size(), 3u);
    auto peaks = r.rig.store.ensurePeaks(present);
    ASSERT_TRUE(testing::spinUntil([&] { return peaks.isFinished(); }));
    QWidget window;
    window.resize(1280, 480);
    MultitrackView view(
        {r.state(), r.engine(), *r.playhead, r.rig.store, *r.controller, *r.clock, r.rig.timers, &r.rig.prompter},
        &window);
    view.setGeometry(0, 0, 1280, 480);
    view.setTrackID(id);
    window.show();
    // Read back from the state, so the lane ids used below are those the view works with.
    const Track cue = r.track(id);
    r.state().selection().setSelectedLaneID(cue.lanes[0].id);
    r.controller->setSelection(WaveformController::Strip::waveform, 8, 11);
    r.controller->setMarkedLaneIDs({cue.lanes[2].id});
    // Set directly, as no real drag takes place; this draws the drop border on the empty lane.
    view.dropLaneID = cue.lanes[3].id;
    spin(r);
    // Hover the second row's lower half: its flags show.
    const QPoint hover(168 + 400, static_cast<int>(12 + view.host().spec().rowTop(1) + 50));
    // No real pointer moves on this server, so the event is made by hand. The second row is the
    // lane with fades of 2 and 3 s.
    QMouseEvent move(QEvent::MouseMove, hover, view.mapToGlobal(hover), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(&view, &move);
    spin(r);
    const QImage edit = window.grab().toImage();
    ASSERT_TRUE(edit.save(folder + QStringLiteral("/lane-editor.png")));
    // One pixel for each DIP holds only because the parent sets QT_SCALE_FACTOR to 1.
    EXPECT_EQ(edit.size(), QSize(1280, 480));
    EXPECT_GT(screenshots::distinctColours(edit), 40) << "not blank";

    // The popover of the first lane.
    view.openPopover(cue.lanes[0].id, QPoint(400, 60));
    spin(r);
    // An ASSERT, because the popover is dereferenced from here on.
    ASSERT_NE(view.popover(), nullptr);
    const QImage pop = view.popover()->grab().toImage();
    ASSERT_TRUE(pop.save(folder + QStringLiteral("/lane-popover.png")));
    EXPECT_EQ(pop.size(), view.popover()->size());
    EXPECT_GT(screenshots::distinctColours(pop), 8) << "not blank";
    view.popover()->close();
    spin(r);

    // Show mode: rows of 48 DIPs with route and level.
    view.dropLaneID.reset();
    r.controller->setMarkedLaneIDs({});
    r.state().setMode(AppMode::show);
    spin(r);
    // Each lane takes 48 DIPs and a gap of 1, with 12 above the first row and no gap after the
    // last. Six lanes would give 12 + 6 x 49 - 1 = 305.
    const int showHeight = 12 + static_cast<int>(view.listedLanes().size()) * 49 - 1;
    window.resize(1280, showHeight);
    view.setGeometry(0, 0, 1280, showHeight);
    spin(r);
    // 48 is above the 44 DIPs from which a row shows its detail line, so route and level appear in
    // the picture.
    EXPECT_DOUBLE_EQ(view.host().spec().rowHeight, 48);
    const QImage showShot = window.grab().toImage();
    ASSERT_TRUE(showShot.save(folder + QStringLiteral("/lane-editor-show.png")));
    EXPECT_EQ(showShot.size(), QSize(1280, showHeight));
    EXPECT_GT(screenshots::distinctColours(showShot), 40) << "not blank";
}

// Gives the parent its own Qt application. The child test does not use this fixture, because it
// creates a QApplication itself and a process may hold only one.
class LaneRowScreenshot : public ::testing::Test {
protected:
    testing::WidgetApplication app;
};

TEST_F(LaneRowScreenshot, EditShowAndPopover)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    const QString folder = screenshots::folder();
    // The result is a description of what went wrong, and empty when the child passed. The test is
    // named in full because its DISABLED_ prefix keeps it out of ordinary runs.
    const QString failure = screenshots::runChild(
        server.display(), QStringLiteral("LaneRowScreenshotChild.DISABLED_EditShowAndPopover"),
        {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1")}, {QString::fromLatin1(laneRowShotFolder), folder}});
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // A picture that is missing or unreadable loads as a null image with size 0 x 0, so this also
    // proves that the file was written.
    EXPECT_EQ(QImage(folder + QStringLiteral("/lane-editor.png")).size(), QSize(1280, 480));
    EXPECT_FALSE(QImage(folder + QStringLiteral("/lane-popover.png")).isNull());
}

} // namespace
} // namespace brevant
