// The built program playing a cue of several lanes, each on its own channels of an eight-channel
// sink, when that sink is unplugged mid-cue with a backup sink of eight channels chosen: every lane
// is heard on the backup at once, from where it was, in step with the others, while the window goes
// on telling the time.
// Lanes on channels of their own play through outputs of their own; the restart starts them all
// again, and their new streams count their samples from the start again.
#include <QProcess>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>

#include "Platform/Audio/PipeWire/App/PipeWireDesktopApp.h"

namespace brevant {
namespace {

using e2e::waitUntil;

constexpr double laneCueSeconds = 60.0;
constexpr int laneCount = 4;
constexpr int sinkChannels = 8;

// Lane `lane`'s channel `channel` in its file: no two lanes alike.
int fileChannel(int lane, int channel)
{
    return 2 * lane + channel;
}

// The last recorded frame that carries sound.
std::optional<std::size_t> lastSoundOf(const std::vector<float>& recorded)
{
    for (std::size_t i = recorded.size(); i > 0; --i)
        if (recorded[i - 1] != 0.0f)
            return i - 1;
    return std::nullopt;
}

class PipeWireJackLanesFailoverApp : public testing::PipeWireDesktopApp {
protected:
    // The show of one cue whose lanes play files of distinct samples on channels 1-2, 3-4, ...,
    // and the program started on it with both sinks chosen.
    std::unique_ptr<e2e::BrevantApp> startOnLanes(const test::PipeWireSession& session)
    {
        Show show;
        std::vector<std::optional<FileUrl>> files;
        for (int lane = 0; lane < laneCount; ++lane) {
            const auto audio = path(("Lane " + std::to_string(lane + 1) + ".wav").c_str());
            testing::writeWav(audio, cueRate, 2, static_cast<std::int64_t>(laneCueSeconds * cueRate),
                              [lane](std::int64_t frame, int channel) {
                                  return testing::distinctSample(frame, fileChannel(lane, channel));
                              });
            files.emplace_back(FileUrl::fromPath(audio.string()));
            LaneSlot slot;
            slot.name = "Stem " + std::to_string(lane + 1);
            slot.routing = LaneRouting::channels(RowRoute{2 * lane, true});
            show.laneLayout.push_back(slot);
        }
        Track cue = testing::cueWith(files, laneCueSeconds);
        for (std::size_t lane = 0; lane < cue.lanes.size(); ++lane)
            cue.lanes[lane].id = show.laneLayout[lane].id;
        show.tracks = {cue};
        std::ofstream(path("Gig.bv")) << showdocument::write(show, showdocument::Splitting::never);
        oscPort = e2e::freeUdpPort();
        home.writeSettings({{"welcomeShown", true},
                            {"oscEnabled", true},
                            {"oscPort", oscPort},
                            {"oscFeedbackEnabled", true},
                            {"oscFeedbackHost", "127.0.0.1"},
                            {"oscFeedbackPort", feedback.port()},
                            {"outputDeviceUID", "Desk SinkA"},
                            {"backupOutputDeviceUID", "Desk SinkB"}});
        const QProcessEnvironment env = testing::desktopSessionEnvironment(home.environment(desktop, ""), session);
        return std::make_unique<e2e::BrevantApp>(env, QStringList{QString::fromStdString(path("Gig.bv").string())},
                                                 path("terminal.txt"));
    }
};

TEST_F(PipeWireJackLanesFailoverApp, EveryLaneIsHeardOnTheBackupAtOnceFromWhereTheCueWas)
{
    ASSERT_TRUE(testing::runsOnPipeWireJack());
    test::PipeWireSession session;
    session.addSink("SinkA", "Desk SinkA", sinkChannels);
    session.addSink("SinkB", "Desk SinkB", sinkChannels);
    auto app = startOnLanes(session);
    const e2e::Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();
    // The sinks' ports in the order of their channels, as the program counts them.
    const auto playback = testing::clientPorts("Desk SinkA", "playback_", JackPortIsInput);
    const auto chosen = testing::clientPorts("Desk SinkA", "monitor_", JackPortIsOutput);
    const auto backup = testing::clientPorts("Desk SinkB", "monitor_", JackPortIsOutput);
    ASSERT_EQ(playback.size(), static_cast<std::size_t>(sinkChannels));
    ASSERT_EQ(chosen.size(), static_cast<std::size_t>(sinkChannels));
    ASSERT_EQ(backup.size(), static_cast<std::size_t>(sinkChannels));
    // Every lane's output is linked to its channels of the chosen sink.
    ASSERT_TRUE(waitUntil([&] {
        for (int lane = 0; lane < laneCount; ++lane)
            if (testing::connectionsOf(playback[static_cast<std::size_t>(2 * lane)]).empty())
                return false;
        return true;
    })) << "the program never played on the chosen sink\n"
        << app->terminal().toStdString();
    // Another program records the backup's sound all along.
    QProcess recorder;
    recordTheBackup(recorder);
    ASSERT_TRUE(recorder.waitForStarted());

    // One clock for both sinks: each lane's left channel on the chosen sink and on the backup.
    test::JackCapture capture(testing::pipeWireServer, 2 * laneCount, 40.0);
    for (int lane = 0; lane < laneCount; ++lane) {
        capture.listenTo(chosen[static_cast<std::size_t>(2 * lane)], lane);
        capture.listenTo(backup[static_cast<std::size_t>(2 * lane)], laneCount + lane);
    }
    ASSERT_NO_FATAL_FAILURE(go());
    ASSERT_TRUE(waitUntil([&] { return playingAt().value_or(-1) > 2.0; })) << app->terminal().toStdString();
    for (int lane = 0; lane < laneCount; ++lane)
        ASSERT_TRUE(testing::firstSound(capture.recorded(lane)))
            << "lane " << lane << " was not heard on the chosen sink";

    session.removeSink("SinkA");
    const std::size_t removedAt = capture.frames();
    // The times the window tells from the removal until every lane played two seconds on the
    // backup (or the hang guard gives up: the checks below tell what was missing).
    std::vector<double> told;
    waitUntil(
        [&] {
            if (const auto at = playingAt(); at && (told.empty() || told.back() != *at))
                told.push_back(*at);
            for (int lane = 0; lane < laneCount; ++lane) {
                const auto first = testing::firstSound(capture.recorded(laneCount + lane));
                if (!first || capture.frames() < *first + 2 * cueRate)
                    return false;
            }
            return true;
        },
        20000);
    recorder.kill();
    recorder.waitForFinished();

    const auto fileFrames = static_cast<std::int64_t>(laneCueSeconds * cueRate);
    const auto cycle = static_cast<std::int64_t>(jack_get_buffer_size(capture.client()));
    double heardThroughSeconds = 0;
    // Where each lane's file frame 0 falls in the capture, on each sink: the lanes of one cue play
    // in step on both.
    std::vector<std::int64_t> zeroOnChosen;
    std::vector<std::int64_t> zeroOnBackup;
    for (int lane = 0; lane < laneCount; ++lane) {
        SCOPED_TRACE("lane " + std::to_string(lane + 1));
        const auto lastOnChosen = lastSoundOf(capture.recorded(lane));
        const auto firstOnBackup = testing::firstSound(capture.recorded(laneCount + lane));
        ASSERT_TRUE(lastOnChosen && firstOnBackup) << "never heard on the backup\n" << app->terminal().toStdString();
        // Within half a second of the removal and of the lane's last frame on the chosen sink, in
        // frames of the one clock.
        const auto frames = [](std::size_t from, std::size_t to) {
            return static_cast<double>(static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from)) / cueRate;
        };
        std::cout << "lane " << lane + 1 << ": " << frames(*lastOnChosen, *firstOnBackup) << " s of silence, heard "
                  << frames(removedAt, *firstOnBackup) << " s after the removal was asked for\n";
        EXPECT_LT(frames(*lastOnChosen, *firstOnBackup), 0.5) << "the backup stayed silent too long";
        EXPECT_LT(frames(removedAt, *firstOnBackup), 0.5) << "the backup stayed silent too long";

        // The lane as written, from where the chosen sink left it: at most its last cycle again.
        const auto before =
            testing::fileFrameAt(capture.recorded(lane), *lastOnChosen - 40, fileChannel(lane, 0), fileFrames);
        const auto resumed =
            testing::fileFrameAt(capture.recorded(laneCount + lane), *firstOnBackup, fileChannel(lane, 0), fileFrames);
        ASSERT_TRUE(before && resumed) << "the sinks play something else than the lane's file";
        const std::int64_t heardThrough = *before + 41;
        heardThroughSeconds = std::max(heardThroughSeconds, static_cast<double>(heardThrough) / cueRate);
        std::cout << "  heard through file frame " << heardThrough << ", resumed at " << *resumed << "\n";
        EXPECT_GE(*resumed, heardThrough - cycle) << "the backup replays more than a cycle";
        EXPECT_LE(*resumed, heardThrough + cueRate / 2) << "the backup skips part of the lane";
        const auto hearing =
            testing::hear(capture, laneCount + lane, *firstOnBackup, fileChannel(lane, 0), *resumed, cueRate / 2);
        EXPECT_FALSE(hearing.fault) << *hearing.fault;
        zeroOnChosen.push_back(static_cast<std::int64_t>(*lastOnChosen) - 40 - *before);
        zeroOnBackup.push_back(static_cast<std::int64_t>(*firstOnBackup) - *resumed);
    }
    // Apart by whole cycles when each lane began with its own new stream's first cycle.
    for (const auto* sink : {&zeroOnChosen, &zeroOnBackup}) {
        const auto [earliest, latest] = std::minmax_element(sink->begin(), sink->end());
        std::cout << (sink == &zeroOnChosen ? "on the chosen sink" : "on the backup") << " the lanes play "
                  << *latest - *earliest << " frames apart\n";
        EXPECT_LT(*latest - *earliest, cycle / 2) << "the lanes of the cue out of step";
    }

    // Meanwhile the window told the transport past where the chosen sink went, and goes on.
    ASSERT_FALSE(told.empty()) << "the window told nothing while the backup took over";
    EXPECT_GT(told.back(), heardThroughSeconds) << "the window's time stood still";
    EXPECT_TRUE(waitUntil([&] { return playingAt().value_or(-1) > told.back(); }))
        << "the window's time stands at " << told.back() << " s";
    EXPECT_TRUE(app->terminal().contains(QStringLiteral("switching to Desk SinkB"))) << app->terminal().toStdString();
}

} // namespace
} // namespace brevant
