/*
 * Renders the lane editor with eight lanes to a PNG and checks the picture's colours. The work is
 * split over two processes: the LaneStackScreenshot test starts a private Xvfb server and runs
 * this same program's disabled child test on it, passing the output path in an environment
 * variable. The child builds a cue, waits for its audio analysis, grabs the window, saves the
 * image and looks for each row's tint. The parent then checks the child's result and the saved
 * file.
 */
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "Views/LaneEditor/MultitrackView.h"
#include "Views/Screenshots.h"
#include "Views/Theme/Theme.h"
#include "Views/Theme/ThemeStyle.h"
#include "Views/Waveform/WaveformTestSupport.h"
#include "XvfbServer.h"

namespace brevant {
namespace {

// The parent sets this variable and the child reads it, both through this constant. Without a
// value the child skips, so running disabled tests directly draws nothing.
const char* const childVariable = "BREVANT_LANE_STACK_SHOT";

// Runs on the private server: eight lanes with spectral colour, a marked region over two of them
// and a trimmed lane with fades, at 1280 x 420.
TEST(LaneStackScreenshotChild, DISABLED_EightLanes)
{
    const QString file = qEnvironmentVariable(childVariable);
    if (file.isEmpty())
        GTEST_SKIP() << "runs only inside LaneStackScreenshot";
    // The child makes its own QApplication, which keeps referring to argc and argv. Both are
    // therefore locals that live as long as it does.
    int argc = 1;
    char name[] = "test_lane_editor";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    {
        // The rig, window and view live in an inner scope, so they are gone before the application
        // object is destroyed.
        testing::WaveformRig r;
        r.state().setSpectralColoringEnabled(true);
        std::vector<std::filesystem::path> files;
        for (int i = 0; i < 8; ++i)
            files.push_back(r.sine("stem" + std::to_string(i) + ".wav", 12 + i, 0.1 + 0.1 * i));
        const Uuid id = r.addCue(files, 20);
        // This is a copy. Nothing below reaches the program's state until edit() hands the changed
        // show back.
        Show show = r.state().show();
        const char* const palette[] = {"#FF453A", "#FF9F0A", "#FFD60A", "#32D74B",
                                       "#64D2FF", "#0A84FF", "#BF5AF2", "#FF375F"};
        for (std::size_t i = 0; i < 8 && i < show.laneLayout.size(); ++i)
            show.laneLayout[i].colorHex = palette[i];
        // Only lane 3 gets trims, an offset and fades, so the other rows show plain regions to
        // compare with.
        show.tracks.update(id, [](Track& t) {
            t.beatgridEnabled = true;
            t.bpm = 120;
            t.beatgridBars = 1;
            t.lanes[3].trimStartSeconds = 2;
            t.lanes[3].trimEndSeconds = 3;
            t.lanes[3].offsetSeconds = 1;
            t.lanes[3].fade.fadeInSeconds = 2;
            t.lanes[3].fade.fadeOutSeconds = 3;
        });
        r.rig.edit(show);
        r.showCue(id);
        ASSERT_TRUE(r.analysed(id));
        for (const auto& f : files)
            r.rig.store.ensureBands(f);
        // Bands arrive some time after ensureBands(). Without this wait the picture could be taken
        // before the spectral colours are there.
        ASSERT_TRUE(testing::spinUntil([&] {
            return std::all_of(files.begin(), files.end(),
                               [&](const auto& f) { return r.rig.store.bands(f, 100) != nullptr; });
        }));
        // The view is a child of the window but also a local. Declared second, it is destroyed
        // first and leaves its parent's child list; the other way round the window would delete an
        // object on the stack.
        QWidget window;
        window.resize(1280, 420);
        MultitrackView view({r.state(), r.engine(), *r.playhead, r.rig.store, *r.controller, *r.clock, r.rig.timers},
                            &window);
        view.setGeometry(0, 0, 1280, 420);
        view.setTrackID(id);
        window.show();
        const Track t = r.track(id);
        r.controller->setSelection(WaveformController::Strip::waveform, 6, 10);
        r.controller->setMarkedLaneIDs({t.lanes[1].id, t.lanes[2].id});
        r.rig.timers->advance(0);
        // Lets layout, posted events and paints run before the grab, in up to 20 rounds of at most
        // 25 ms.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 25);

        const QImage shot = window.grab().toImage();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        ASSERT_TRUE(shot.save(file));
        // The grabbed image is measured in device pixels, so this size relies on the scale factor
        // of 1 that the parent sets.
        EXPECT_EQ(shot.size(), QSize(1280, 420));
        EXPECT_GT(screenshots::distinctColours(shot), 40) << "not blank";
        const LaneStackSpec& spec = view.host().spec();
        ASSERT_EQ(spec.rows.size(), 8u);
        for (std::size_t i = 0; i < spec.rows.size(); ++i) {
            // The region's end bars above the waveform: the tint at 85 % (30 % when not audible).
            const int y = static_cast<int>(12 + spec.rowTop(i) + 3);
            const QColor panel = Color::appPanel();
            const QColor& full = spec.rows[i].tint;
            const double a = spec.rows[i].audible ? 0.85 : 0.3;
            // Blends one channel of the tint over the panel colour. For example, 200 over 20 at
            // 0.85 gives 170 + 3 = 173.
            const auto mix = [a](int t, int b) { return static_cast<int>(std::lround(t * a + b * (1 - a))); };
            const QColor tint(mix(full.red(), panel.red()), mix(full.green(), panel.green()),
                              mix(full.blue(), panel.blue()));
            // Under a fade's shade (black at 38 %) the bar is darker.
            const QColor shaded(tint.red() * 62 / 100, tint.green() * 62 / 100, tint.blue() * 62 / 100);
            // The three channel differences are added up and must stay below 30 together, which
            // leaves room for blending and rounding.
            const auto near = [](const QColor& c, const QColor& want) {
                return std::abs(c.red() - want.red()) + std::abs(c.green() - want.green())
                           + std::abs(c.blue() - want.blue())
                       < 30;
            };
            // The search starts at x 168, right of the lane headers, so a tint shown in a header
            // cannot count. One matching pixel in the row is enough.
            bool found = false;
            for (int x = 168; x < 1280 && !found; ++x)
                found = near(shot.pixelColor(x, y), tint) || near(shot.pixelColor(x, y), shaded);
            EXPECT_TRUE(found) << "row " << i << " shows its tint";
        }
    }
}

class LaneStackScreenshot : public ::testing::Test {
protected:
    testing::WidgetApplication app;
};

TEST_F(LaneStackScreenshot, EightLanesAt1280By420)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    // The server has to outlive the child, so it stays a local of the test body.
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    const QString file = screenshots::folder() + QStringLiteral("/lane-stack.png");
    // Returns an empty string on success, otherwise the text to report.
    const QString failure = screenshots::runChild(
        server.display(), QStringLiteral("LaneStackScreenshotChild.DISABLED_EightLanes"),
        {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1")}, {QString::fromLatin1(childVariable), file}});
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // An image that cannot be loaded has size 0 x 0, so a missing file fails here too.
    EXPECT_EQ(QImage(file).size(), QSize(1280, 420));
}

} // namespace
} // namespace brevant
