// A new user's first run inside the real main window, with the shell's own controllers and an
// engine on the offline device: open a show, add audio from the welcome window's file panel and
// by a drop on the show list, pick the dropped cue, press GO and find the audio at the output.
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "Views/FormControls/Chips.h"
#include "Views/MainWindow/ContentView.h"
#include "Views/MainWindow/MainHeader.h"
#include "Views/MainWindow/TickReadouts.h"
#include "Views/Shell/InfoViews.h"
#include "Views/Shell/ShellTestSupport.h"
#include "Views/ShowListView/ShowListModel.h"
#include "Views/ShowListView/ShowListView.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

class NewUserRun : public KitTest {
protected:
    // A sine of 440 Hz at half scale, 16 bits without dither, so every sample is known.
    std::filesystem::path sine(const std::string& name, double seconds = 2)
    {
        const auto path = media.folder.path() / name;
        const std::string command = "sox -D -n -r 48000 -c 2 -b 16 '" + path.string() + "' synth "
                                    + std::to_string(seconds) + " sine 440 vol 0.5 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << "sox is needed (scripts/install-deps)";
        return path;
    }

    // The device, the fill timer and the clock for `seconds`, in cycles of 5 ms, as the audio
    // thread and the timers would run them.
    void advance(ShellRig& rig, double seconds)
    {
        auto& engine = *rig.shell->objects().engine;
        const int steps = static_cast<int>(std::llround(seconds / 0.005));
        for (int i = 0; i < steps; ++i) {
            engine.scheduler().fireTimer();
            waitUntilFed(engine.scheduler(), 48000);
            for (auto& output : rig.devices->outputs)
                output->renderFrames(240);
            clock += 0.005;
            // The 30 Hz tick, on the same clock.
            if (i % 7 == 6)
                engine.tick();
            QCoreApplication::processEvents();
        }
    }

    Media media;
    double clock = 1000;
};

TEST_F(NewUserRun, OpenAddDropPickGoAndHear)
{
    ShellRig rig(true, {}, [this](ShellOptions& options) {
        options.controllers.engine.schedulerTiming = CueScheduler::Timing::manual;
        options.controllers.engine.clock = [this] { return clock; };
    });
    rig.launch();
    rig.activate();
    auto* window = rig.shell->mainWindow();
    auto* list = window->findChild<ShowListView*>();
    auto* header = window->findChild<MainHeader*>();
    ASSERT_TRUE(list && header) << "the show list and the header stand in the main window";
    ASSERT_TRUE(list->isVisible());

    // File → Open Show… answered with a show of one cue.
    rig.prompter.openAnswers.push_back(rig.showFile("First Gig", {"Walk-in"}));
    rig.action("Open Show…")->trigger();
    ASSERT_TRUE(spinUntil([&] { return list->model()->rowCount() == 1; }));
    EXPECT_EQ(rig.state().show().tracks.front().name, "Walk-in");

    // Welcome → "Add Audio Files…": the file panel answers one file; its cue is added.
    rig.audioChoice = {sine("Opener.wav")};
    rig.shell->windows().openWelcome(0);
    auto* welcome = rig.shell->windows().welcome().window()->findChild<WelcomeView*>();
    ASSERT_TRUE(welcome);
    QTest::mouseClick(welcome->addAudioButton(), Qt::LeftButton);
    EXPECT_EQ(rig.audioPanels, 1);
    ASSERT_TRUE(spinUntil([&] { return list->model()->rowCount() == 2; }));
    rig.activate();

    // A file dropped from the file manager under the last row lands at the end.
    auto* viewport = list->listView()->viewport();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(sine("Closer.wav").string()))});
    const QRect last = list->listView()->visualRect(list->model()->index(1));
    const QPoint below(last.center().x(), last.bottom() + 20);
    QDragEnterEvent enter(below, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(below, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(below, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    ASSERT_TRUE(drop.isAccepted());
    ASSERT_TRUE(spinUntil([&] { return list->model()->rowCount() == 3; }));
    EXPECT_EQ(list->model()->row(2).displayName, QStringLiteral("Closer"));
    const Uuid closer = list->model()->row(2).cue().id;
    rig.prompter.expectNothingPending();

    // A click on its name picks it; the engine loads it.
    const QRect row = list->listView()->visualRect(list->model()->index(2));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, row.topLeft() + QPoint(60, row.height() / 2));
    ASSERT_EQ(rig.state().selection().selectedTrackID(), closer);
    auto& engine = *rig.shell->objects().engine;
    ASSERT_TRUE(spinUntil([&] { return engine.loadedCueID() == closer; }));
    advance(rig, 0.05);
    ASSERT_FALSE(rig.devices->outputs.empty());
    auto& output = *rig.devices->outputs.front();
    EXPECT_EQ(peak(output.captured(0)), 0.0f) << "silence before GO";

    // GO, then half a second of the device.
    const QString stoppedTime = header->timecodeField()->readout()->text();
    output.clearCaptured();
    ASSERT_TRUE(header->goButton()->isEnabled());
    QTest::mouseClick(header->goButton(), Qt::LeftButton);
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_EQ(engine.loadedCueID(), closer);
    advance(rig, 0.5);

    // The file's own samples, from its first one on, in both channels: the sine starts at zero
    // and its next sample is the first one heard.
    for (const int channel : {0, 1}) {
        const auto& heard = output.captured(channel);
        const auto first = std::find_if(heard.begin(), heard.end(), [](float s) { return std::fabs(s) > 1e-4f; });
        ASSERT_NE(first, heard.end()) << "channel " << channel << " stayed silent";
        const auto start = std::distance(heard.begin(), first) - 1;
        EXPECT_LE(start, 2 * 240) << "sound within two cycles of GO";
        const auto frames = static_cast<std::int64_t>(heard.size()) - start;
        ASSERT_GT(frames, 48000 * 4 / 10) << "the cue plays on";
        // The gain on the way is the cue's; the shape is the file's, sample for sample.
        const double gain =
            heard[static_cast<std::size_t>(start + 27)] / std::sin(2 * std::numbers::pi * 440 * 27 / 48000.0);
        EXPECT_GT(gain, 0.2) << "audible";
        double worst = 0;
        for (std::int64_t k = 0; k < frames; ++k) {
            const double expected = gain * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(k) / 48000.0);
            worst = std::max(worst, std::fabs(heard[static_cast<std::size_t>(start + k)] - expected));
        }
        EXPECT_LT(worst, 0.01) << "channel " << channel << ": the file's samples in order, without gaps";
    }
    EXPECT_NEAR(engine.currentTime(), static_cast<double>(output.capturedFrames()) / 48000.0, 0.06);
    // The header's timecode runs and its meter moves.
    EXPECT_NE(header->timecodeField()->readout()->text(), stoppedTime);
    EXPECT_GT(header->meter()->bars()[0].fill, 0.0);

    // Stop fades it out: the output falls silent and stays so.
    QTest::mouseClick(header->transport()->button(2), Qt::LeftButton);
    advance(rig, engine.stopFadeSeconds() + 0.5);
    EXPECT_FALSE(engine.isPlaying());
    const auto& after = output.captured(0);
    EXPECT_EQ(peak(std::vector<float>(after.end() - 4800, after.end())), 0.0f) << "silent after the fade";
}

} // namespace
} // namespace brevant::testing
