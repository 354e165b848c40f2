// The built program on a desktop whose chosen sink is unplugged mid-cue, with a backup sink chosen
// and another program recording the backup's sound, as an operator's desktop has it: the cue is
// heard on the backup at once, from where it was, while the window goes on telling the time.
#include <QProcess>

#include <fstream>
#include <iostream>
#include <string>

#include "Platform/Audio/PipeWire/App/PipeWireDesktopApp.h"

namespace brevant {
namespace {

using e2e::waitUntil;

constexpr double failoverCueSeconds = 60.0;

// The last recorded frame that carries sound.
std::optional<std::size_t> lastSound(const std::vector<float>& recorded)
{
    for (std::size_t i = recorded.size(); i > 0; --i)
        if (recorded[i - 1] != 0.0f)
            return i - 1;
    return std::nullopt;
}

// The process runs: it has neither ended nor died unreaped (a zombie).
bool alive(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] != 'Z';
}

class PipeWireJackFailoverApp : public testing::PipeWireDesktopApp {};

TEST_F(PipeWireJackFailoverApp, AnUnpluggedSinkIsHeardOnTheBackupAtOnceFromWhereTheCueWas)
{
    ASSERT_TRUE(testing::runsOnPipeWireJack());
    test::PipeWireSession session;
    session.addSink("SinkA", "Desk SinkA", 2);
    session.addSink("SinkB", "Desk SinkB", 2);
    auto app = start(session, failoverCueSeconds,
                     {{"outputDeviceUID", "Desk SinkA"}, {"backupOutputDeviceUID", "Desk SinkB"}});
    const e2e::Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();
    ASSERT_TRUE(waitUntil([&] { return testing::connectionsOf("Desk SinkA:playback_FL").size() == 1; }))
        << "the program never played on the chosen sink\n"
        << app->terminal().toStdString();
    // Another program records the backup's sound all along.
    QProcess recorder;
    recordTheBackup(recorder);
    ASSERT_TRUE(recorder.waitForStarted());

    // One clock for both sinks: the chosen one's left channel, the backup's two.
    test::JackCapture capture(testing::pipeWireServer, 3, 40.0);
    capture.listenTo("Desk SinkA:monitor_FL", 0);
    capture.listenTo("Desk SinkB:monitor_FL", 1);
    capture.listenTo("Desk SinkB:monitor_FR", 2);
    ASSERT_NO_FATAL_FAILURE(go());
    ASSERT_TRUE(waitUntil([&] { return playingAt().value_or(-1) > 2.0; })) << app->terminal().toStdString();
    ASSERT_TRUE(testing::firstSound(capture.recorded(0))) << "GO was not heard on the chosen sink";

    session.removeSink("SinkA");
    // The times the window tells from the removal until two seconds of the cue were heard on the
    // backup.
    std::vector<double> told;
    const auto heardOnBackup = [&] {
        if (const auto at = playingAt(); at && (told.empty() || told.back() != *at))
            told.push_back(*at);
        const auto first = testing::firstSound(capture.recorded(1));
        return first && capture.frames() > *first + 2 * cueRate;
    };
    ASSERT_TRUE(waitUntil(heardOnBackup)) << "never heard on the backup\n" << app->terminal().toStdString();
    recorder.kill();
    recorder.waitForFinished();

    // Within half a second of the last frame on the chosen sink, in frames of the one clock.
    const std::size_t lastOnChosen = *lastSound(capture.recorded(0));
    const std::size_t firstOnBackup = *testing::firstSound(capture.recorded(1));
    const double silence = static_cast<double>(static_cast<std::int64_t>(firstOnBackup - lastOnChosen)) / cueRate;
    std::cout << "failover: " << silence << " s of silence\n";
    EXPECT_LT(silence, 0.5) << "the backup stayed silent too long";

    // The cue as written, from where the chosen sink left it: at most its last cycle again.
    const auto fileFrames = static_cast<std::int64_t>(failoverCueSeconds * cueRate);
    const auto before = testing::fileFrameAt(capture.recorded(0), lastOnChosen - 40, 0, fileFrames);
    const auto resumed = testing::fileFrameAt(capture.recorded(1), firstOnBackup, 0, fileFrames);
    ASSERT_TRUE(before && resumed) << "the sinks play something else than the cue";
    const std::int64_t heardThrough = *before + 41;
    const auto cycle = static_cast<std::int64_t>(jack_get_buffer_size(capture.client()));
    std::cout << "heard through file frame " << heardThrough << ", resumed at " << *resumed << "\n";
    EXPECT_GE(*resumed, heardThrough - cycle) << "the backup replays more than a cycle";
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto hearing = testing::hear(capture, 1 + c, firstOnBackup, c, *resumed, cueRate / 2);
        EXPECT_FALSE(hearing.fault) << *hearing.fault;
    }

    // Meanwhile the window told the transport past where the chosen sink went, and goes on.
    ASSERT_FALSE(told.empty()) << "the window told nothing while the backup took over";
    EXPECT_GT(told.back(), static_cast<double>(heardThrough) / cueRate) << "the window's time stood still";
    EXPECT_TRUE(waitUntil([&] { return playingAt().value_or(-1) > told.back(); }))
        << "the window's time stands at " << told.back() << " s";
    EXPECT_TRUE(app->terminal().contains(QStringLiteral("switching to Desk SinkB"))) << app->terminal().toStdString();
    // The recorder's going changed the graph around the program's clients: it lives on.
    EXPECT_TRUE(alive(app->processId())) << "the program died after the failover\n" << app->terminal().toStdString();
}

} // namespace
} // namespace brevant
