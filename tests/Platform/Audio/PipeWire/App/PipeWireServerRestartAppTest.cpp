// The built program on a desktop whose sound server dies mid-cue and is started again: the header
// says at once that nothing is heard, the cue plays on on the silent device, and once the server
// and its sink are back the cue is heard there again by itself, carrying on where it was.
#include "Platform/Audio/PipeWire/App/PipeWireDesktopApp.h"
#include "Support/ThreadStates.h"

namespace brevant {
namespace {

using e2e::waitUntil;

constexpr double restartCueSeconds = 60.0;
constexpr const char* restartSinkNode = "brevant-desk";
constexpr const char* restartSinkName = "Desk Speakers";

class PipeWireJackServerRestartApp : public testing::PipeWireDesktopApp {};

TEST_F(PipeWireJackServerRestartApp, AKilledServerShowsSilentPlaysOnAndIsHeardAgainWhereTheCueIsOnceItIsBack)
{
    ASSERT_TRUE(testing::runsOnPipeWireJack());
    test::PipeWireSession session;
    session.addSink(restartSinkNode, restartSinkName, 2);
    auto app = start(session, restartCueSeconds);
    const e2e::Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return !testing::clientPorts(restartSinkName, "playback_", JackPortIsInput).empty(); }));
    ASSERT_TRUE(waitUntil([&] {
        return testing::connectionsOf(std::string(restartSinkName) + ":playback_FL").size() == 1;
    })) << "the program never played on the sink\n"
        << app->terminal().toStdString();

    ASSERT_NO_FATAL_FAILURE(go());
    const auto position = [&] { return playingAt().value_or(-1); };
    ASSERT_TRUE(waitUntil([&] { return position() > 0.5; })) << "GO never played\n" << app->terminal().toStdString();
    EXPECT_LT(badgePixels(desktop.picture(main)), badgeArea) << "SILENT while the sink plays";

    session.killServer();
    const double killedAt = position();
    // At once, while the cue plays on: the badge, and the notice of where playback went.
    QImage picture;
    EXPECT_TRUE(waitUntil([&] {
        picture = desktop.picture(main);
        return badgePixels(picture) >= badgeArea;
    })) << "no SILENT badge once the server died";
    e2e::keepPicture(picture, QStringLiteral("server-killed-main"));
    EXPECT_TRUE(waitUntil([&] {
        return app->terminal().contains(QStringLiteral("switching to Built-in Output (silent)"));
    })) << app->terminal().toStdString()
        << "the program's threads:\n"
        << test::describeThreads(app->processId());
    // The transport's clock runs on the silent device.
    EXPECT_TRUE(waitUntil([&] { return position() > killedAt + 1.0; }))
        << "the clock froze at " << killedAt << " s with the server gone; the program's threads:\n"
        << test::describeThreads(app->processId());

    session.startServer();
    session.addSink(restartSinkNode, restartSinkName, 2);
    const auto monitors = testing::clientPorts(restartSinkName, "monitor_", JackPortIsOutput);
    ASSERT_EQ(monitors.size(), 2u);
    test::JackCapture capture(testing::pipeWireServer, 2, 40.0);
    capture.listenTo(monitors[0], 0);
    capture.listenTo(monitors[1], 1);
    const double backAt = position();
    ASSERT_TRUE(waitUntil([&] { return testing::firstSound(capture.recorded(0)).has_value(); }))
        << "the cue was never heard again once the server was back\n"
        << app->terminal().toStdString();

    // The cue as written, from a place the transport reached after the server came back.
    const std::size_t heard = *testing::firstSound(capture.recorded(0));
    ASSERT_TRUE(capture.waitForMore(cueRate / 2));
    const auto resumed =
        testing::fileFrameAt(capture.recorded(0), heard, 0, static_cast<std::int64_t>(restartCueSeconds * cueRate));
    ASSERT_TRUE(resumed) << "the sink plays something else than the cue";
    EXPECT_GE(static_cast<double>(*resumed) / cueRate, backAt) << "heard from a place the cue had passed";
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto hearing = testing::hear(capture, c, heard, c, *resumed, cueRate / 4);
        EXPECT_FALSE(hearing.fault) << *hearing.fault;
    }
    EXPECT_TRUE(waitUntil([&] { return badgePixels(desktop.picture(main)) < badgeArea; }))
        << "SILENT while the sink plays again";
    EXPECT_TRUE(app->running());
}

} // namespace
} // namespace brevant
