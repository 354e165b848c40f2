// The built program playing a cue on a chosen interface while its JACK server is killed and started
// again, twice: each time the cue goes on on the silent device at once, and once the server and the
// interface are back it is heard there again by itself, from where the transport had got to.
// Judged from outside: the frames the interface's capture records, the transport the program tells
// an OSC peer, what it says on its terminal.

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include <jack/jack.h>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/HeardSignal.h"
#include "EndToEnd/OscFeedback.h"
#include "Platform/Audio/JackCapture.h"
#include "Support/JackServer.h"
#include "Support/JackStageBox.h"

namespace brevant::e2e {
namespace {

constexpr double cueSeconds = 60.0;
constexpr double rate = 48000.0;
constexpr const char* interfaceName = "Stage Box";
const QString movedLine = QStringLiteral("Selected output device disappeared — switching to");

class EndToEndJackRestartTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
    }

    std::filesystem::path path(const std::string& name) const
    {
        return std::filesystem::path(folder.path().toStdString()) / name;
    }

    // The program on a show of the signal's one cue, playing on the interface.
    std::unique_ptr<BrevantApp> start(const Signal& signal)
    {
        const nlohmann::json lane{
            {"url", "file://" + signal.file.string()}, {"fileDuration", cueSeconds}, {"channelCount", 2}};
        const nlohmann::json show{
            {"name", "Restart"},
            {"tracks", nlohmann::json::array({{{"name", "Walk In"}, {"duration", cueSeconds}, {"lanes", {lane}}}})}};
        std::ofstream(path("Restart.bv")) << show.dump(2);
        oscPort = freeUdpPort();
        const Home home(path("home"));
        home.writeSettings({{"welcomeShown", true},
                            {"outputDeviceUID", interfaceName},
                            {"oscEnabled", true},
                            {"oscPort", oscPort},
                            {"oscFeedbackEnabled", true},
                            {"oscFeedbackHost", "127.0.0.1"},
                            {"oscFeedbackPort", feedback.port()}});
        return std::make_unique<BrevantApp>(home.environment(desktop, jack.name()),
                                            QStringList{QString::fromStdString(path("Restart.bv").string())},
                                            path("terminal.txt"));
    }

    // The transport's position while it says it plays, else -1.
    double position()
    {
        const auto playing = feedback.latest(QStringLiteral("/brevant/status/playing"));
        const auto time = feedback.latest(QStringLiteral("/brevant/status/time"));
        return playing && playing->number(0) == 1 && time ? time->number(0) : -1;
    }

    // GO, sent again until the transport plays: one sent before the show is open does nothing.
    bool go()
    {
        return waitUntil([&] {
            QProcess::execute(QStringLiteral("oscsend"),
                              {QStringLiteral("127.0.0.1"), QString::number(oscPort), QStringLiteral("/brevant/go")});
            return waitUntil([&] { return position() >= 0; }, 2000);
        });
    }

    // A capture of what the program sends the interface, once it sends it there.
    std::unique_ptr<test::JackCapture> listenToInterface()
    {
        auto capture = std::make_unique<test::JackCapture>(jack.name(), 2, 20.0);
        int c = 0;
        for (const char* device : {"Stage Box:playback_1", "Stage Box:playback_2"}) {
            std::string ours;
            waitUntil([&] {
                const char** peers =
                    jack_port_get_all_connections(capture->client(), jack_port_by_name(capture->client(), device));
                ours = peers != nullptr && peers[0] != nullptr ? peers[0] : "";
                jack_free(peers);
                return !ours.empty();
            });
            if (ours.empty())
                return nullptr;
            capture->listenTo(ours, c++);
        }
        return capture;
    }

    QTemporaryDir folder;
    Desktop desktop;
    // No playback of its own: with the interface gone, the program has only its silent device.
    test::JackServer jack{test::JackServer::Options{48000, 256, 0, 0}};
    OscFeedback feedback;
    int oscPort = 0;
};

TEST_F(EndToEndJackRestartTest, APlayingCueIsHeardAgainOnItsInterfaceAfterEachRestartOfTheServer)
{
    const Signal signal = makeSignal(path("Walk In.wav"), cueSeconds);
    auto box = std::make_unique<test::StageBox>(jack.name(), interfaceName, 2);
    const auto app = start(signal);
    ASSERT_TRUE(go()) << "GO never played\n" << app->terminal().toStdString();

    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        {
            const auto capture = listenToInterface();
            ASSERT_TRUE(capture) << "nothing of the program reaches the interface\n" << app->terminal().toStdString();
            ASSERT_TRUE(waitUntil([&] { return firstSound(capture->recorded(0), 0).has_value(); }))
                << "the cue is not heard on the interface\n"
                << app->terminal().toStdString();
        }

        const double killedAt = position();
        jack.kill();
        box->abandon();
        // At once, and the cue plays on where no one hears it.
        ASSERT_TRUE(waitUntil([&] { return app->terminal().count(movedLine) >= restart; }))
            << app->terminal().toStdString();
        ASSERT_TRUE(waitUntil([&] { return position() > killedAt + 1.0; }))
            << "the transport stopped at " << position() << " s with the server gone\n"
            << app->terminal().toStdString();

        jack.start();
        box = std::make_unique<test::StageBox>(jack.name(), interfaceName, 2);
        const double backAt = position();
        const auto capture = listenToInterface();
        ASSERT_TRUE(capture) << "the program never came back to the interface\n" << app->terminal().toStdString();
        ASSERT_TRUE(waitUntil([&] { return firstSound(capture->recorded(0), 0).has_value(); }))
            << "the cue was never heard again on the interface\n"
            << app->terminal().toStdString();

        // The cue as written, from a place the transport reached once the server was back: from
        // where both channels are heard, as our ports are linked one after the other.
        ASSERT_TRUE(waitUntil([&] { return firstSound(capture->recorded(1), 0).has_value(); }));
        const std::size_t heard = std::max(*firstSound(capture->recorded(0), 0), *firstSound(capture->recorded(1), 0));
        ASSERT_TRUE(capture->waitForMore(static_cast<std::size_t>(rate / 2)));
        Recording recording{capture->recorded(0), capture->recorded(1), {}, capture->xruns()};
        for (const auto& cycle : capture->cyclesBetween(0, capture->frames()))
            recording.cycles.push_back({cycle.frame, cycle.lostBefore});
        const auto offset = offsetInSignal(signal, recording.left, heard);
        ASSERT_TRUE(offset) << "the interface plays something else than the cue";
        EXPECT_GE(static_cast<double>(*offset) / rate, backAt) << "heard from a place the cue had passed";
        const Hearing hearing = hear(signal, *offset, 1.0f, recording, heard);
        EXPECT_FALSE(hearing.fault) << *hearing.fault;
        EXPECT_GT(position(), backAt) << "the transport no longer plays";
    }
    EXPECT_TRUE(app->running()) << app->endReport();
}

} // namespace
} // namespace brevant::e2e
