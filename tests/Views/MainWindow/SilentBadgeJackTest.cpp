// The header's SILENT badge on a private JACK server whose streams open late: the badge follows
// the stream once it is open, without the window waiting for it.
#include <QApplication>
#include <QStandardPaths>
#include <chrono>

#include "Audio/Engine/Output/OutputDevices.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/ServerCalls.h"
#include "Platform/Core/SettingsStore.h"
#include "Support/HeldServerThread.h"
#include "Support/JackServer.h"
#include "Support/JackStageBox.h"
#include "Views/KitTestSupport.h"
#include "Views/MainWindow/TickReadouts.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;

using test::HeldServerThread;

// Lets the server's thread finish what it was asked, then delivers what it posted to this thread:
// no wait on the clock, only on the work itself.
bool settleAndDeliver()
{
    const bool settled = devices::settleServerCalls(60s); // fail-safe only
    QCoreApplication::sendPostedEvents();
    return settled;
}

class SilentBadgeJack : public KitTest {};

TEST_F(SilentBadgeJack, TheBadgeGoesOnceAStreamThatOpensLateIsHeard)
{
    if (QStandardPaths::findExecutable(QStringLiteral("jackd")).isEmpty())
        GTEST_SKIP() << "jackd is not installed (scripts/install-deps)";
    test::JackServer server({.sampleRate = 48000, .period = 256, .playbackPorts = 2, .capturePorts = 0});
    AudioDevices::Options deviceOptions;
    deviceOptions.jackServerName = server.name();
    AudioDevices devices(deviceOptions);
    test::StageBox stageBox(server.name(), "stage-box", 2);
    ASSERT_TRUE(devices.deviceIDForUID("system"));
    SettingsStore settings;
    PlaybackEngine::Options options;
    options.devices = std::make_shared<SystemOutputDevices>(devices);

    HeldServerThread held;
    PlaybackEngine engine(settings, options);
    const auto output = engine.mainBus().output();
    ASSERT_TRUE(output);
    SilentOutputBadge badge(engine);
    ASSERT_FALSE(output->isAudible()) << "the stream opened while the server's thread was held";
    EXPECT_TRUE(badge.isSilent());

    held.release();
    ASSERT_TRUE(settleAndDeliver());
    ASSERT_TRUE(output->isAudible());
    EXPECT_FALSE(badge.isSilent()) << "at start: the stream opened late and the badge never heard of it";

    // Another device, asked for while the server's thread is held again.
    HeldServerThread heldAgain;
    engine.setOutputDeviceUID("stage-box");
    for (int pass = 0; pass < 100 && engine.mainBus().deviceUID != std::optional<std::string>("stage-box"); ++pass)
        QCoreApplication::sendPostedEvents();
    ASSERT_EQ(engine.mainBus().deviceUID, std::optional<std::string>("stage-box"));
    EXPECT_FALSE(output->isAudible()) << "pending on the new device";
    EXPECT_TRUE(badge.isSilent());

    heldAgain.release();
    ASSERT_TRUE(settleAndDeliver());
    ASSERT_TRUE(output->isAudible());
    EXPECT_FALSE(badge.isSilent()) << "after a switch: the new stream opened late and the badge never heard of it";
}

} // namespace
} // namespace brevant
