// The Audio page on a private JACK server, and a picture of it under a private X server.
#include <QComboBox>
#include <QDir>
#include <QStandardPaths>
#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <jack/jack.h>

#include "Views/KitTestSupport.h"
#include "../Screenshots.h"
#include "../XvfbServer.h"
#include "SettingsTestSupport.h"
#include "Support/JackPlayingApplication.h"
#include "Support/JackServer.h"
#include "Views/Settings/AudioPage.h"
#include "Views/Settings/TimecodePage.h"
#include "Views/Theme/ThemeStyle.h"

namespace brevant {
namespace {

// Runs the settings window against a private JACK server and saves a picture of its Audio page.
// One test picks the server in the device picker and waits for the engine to take it up; another
// freezes the server to show that opening the Timecode page does not wait for it. The picture is
// made by a disabled test in a child process, which the last test starts on its own Xvfb display
// and whose saved file it then checks. Tests skip when jackd or Xvfb is missing.
class SettingsJackTest : public KitTest {};

// The objects are put together by hand, not with SettingsRig, so that the picker and the engine
// work from the same AudioDevices, bound to the private server by name.
TEST_F(SettingsJackTest, TheDevicePickerListsTheServerAndTheEngineAdoptsIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("jackd")).isEmpty())
        GTEST_SKIP() << "jackd is not installed (scripts/install-deps)";
    test::JackServer server;
    AudioDevices::Options deviceOptions;
    deviceOptions.jackServerName = server.name();
    AudioDevices devices(deviceOptions);
    auto catalogue = std::make_shared<SystemAudioDeviceCatalogue>(devices);

    testing::AppTempFolder folder;
    SettingsStore settings(folder.path() / "settings.json");
    testing::ScriptedPrompter prompter;
    AppState::Options stateOptions;
    stateOptions.timers = std::make_shared<testing::ManualTimers>();
    stateOptions.supportDirectory = folder.path() / "support";
    stateOptions.automatedRun = false;
    AppState state(settings, prompter, stateOptions);
    PlaybackEngine::Options engineOptions;
    engineOptions.devices = std::make_shared<SystemOutputDevices>(devices);
    engineOptions.catalogue = catalogue;
    PlaybackEngine engine(settings, engineOptions);

    AppObjects objects;
    objects.appState = &state;
    objects.engine = &engine;
    SettingsServices services;
    services.settings = &settings;
    services.catalogue = catalogue;
    services.supportDirectory = folder.path() / "support";
    services.crashReportsFolder = folder.path() / "crash";
    // An empty list given by a callback keeps this window from looking for running applications
    // itself.
    services.listApps = [] { return std::vector<AudioProcess>{}; };
    QWidget* window = SettingsWindowController::open(QStringLiteral("Audio"), objects, services);
    auto* page = dynamic_cast<AudioPage*>(SettingsWindowController::view()->page(SettingsTab::audio));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->devicePicker()->labels(),
              (QStringList{"System Default", "System (JACK)", "Built-in Output (silent)"}));
    EXPECT_EQ(page->ratePicker()->labels(), (QStringList{"Device Default (48 kHz)", "48 kHz"}))
        << "a JACK device offers the server's rate only";

    const int index = page->devicePicker()->menu()->findText(QStringLiteral("System (JACK)"));
    page->devicePicker()->menu()->setCurrentIndex(index);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex(), so the signal
    // is sent by hand.
    emit page->devicePicker()->menu()->activated(index);
    EXPECT_EQ(settings.stringValue("outputDeviceUID"), std::optional<std::string>("system"));
    // The setting is written at once, but the engine may change device later from the event loop,
    // so its bus is polled.
    EXPECT_TRUE(
        test::processEventsUntil([&] { return engine.mainBus().deviceUID == std::optional<std::string>("system"); }));
    // The window uses the engine, state and settings above, which are locals, so it has to go
    // before they do.
    delete window;
}

// Without LTC the shell watches no applications: the window lists them through a client of its
// own on the default server.
TEST_F(SettingsJackTest, TheWindowsOwnAppListWaitsForNoFrozenServerAndFillsInOnceItAnswers)
{
    using namespace std::chrono_literals;
    if (QStandardPaths::findExecutable(QStringLiteral("jackd")).isEmpty())
        GTEST_SKIP() << "jackd is not installed (scripts/install-deps)";
    test::JackServer server;
    // Puts the variable back however the test ends. Being declared after server and before rig, it
    // acts once the rig is gone and before the server stops.
    struct RestoreServer {
        ~RestoreServer()
        {
            if (had)
                qputenv("JACK_DEFAULT_SERVER", previous);
            else
                qunsetenv("JACK_DEFAULT_SERVER");
        }
        QByteArray previous;
        // qgetenv() gives an empty array both for an unset and for an empty variable; this flag
        // tells them apart, so an unset one is removed again and not left empty.
        bool had;
    } restore{qgetenv("JACK_DEFAULT_SERVER"), qEnvironmentVariableIsSet("JACK_DEFAULT_SERVER")};
    qputenv("JACK_DEFAULT_SERVER", QByteArray::fromStdString(server.name()));
    testing::SettingsRig rig;
    rig.chase->setSource(ChaseController::Source::ltc);
    rig.chase->setLtcInputKind(ChaseController::LtcInputKind::app);
    SettingsServices services = rig.services();
    // With no callback given, the window falls back on its own client, the path under test.
    services.listApps = nullptr;

    // Opening the window on the Timecode page lists the applications: only a return while the
    // server stays frozen counts (the fail-safe thaws it otherwise).
    server.freeze();
    std::promise<void> opened;
    std::atomic<bool> thawedFirst{false};
    // Waits up to 60 seconds for the window to open and thaws the server in either case. If
    // opening hangs, thawedFirst is set before the thaw lets it go on, so the test fails and does
    // not hang.
    std::thread failSafe([&, returned = opened.get_future()] {
        if (returned.wait_for(60s) != std::future_status::ready)
            thawedFirst.store(true);
        server.thaw();
    });
    SettingsWindowController::open(QStringLiteral("Timecode"), rig.objects(), services);
    opened.set_value();
    // After the join the server is sure to be thawed and the flag final, so the player below can
    // connect.
    failSafe.join();
    EXPECT_FALSE(thawedFirst.load()) << "opening the window waited for the frozen server";
    ChaseSettingsGroup* chase = rig.page<TimecodePage>(SettingsTab::timecode).chaseGroup();
    ASSERT_TRUE(chase);
    EXPECT_FALSE(chase->appPicker()->labels().contains(QStringLiteral("player")));

    // The player starts only after the window has listed the applications, so its name can appear
    // only if the list is read again while the window is open.
    test::PlayingApplication player(server.name());
    ASSERT_TRUE(player.ok());
    EXPECT_TRUE(
        test::processEventsUntil([&] { return chase->appPicker()->labels().contains(QStringLiteral("player")); }, 60s))
        << "the list fills in once the server answers: " << chase->appPicker()->labels().join(", ").toStdString();
}

// Runs in a child process on the private X server: the window on the Audio page, saved.
TEST(SettingsScreenshotChild, DISABLED_Grab)
{
    const QString output = qEnvironmentVariable("BREVANT_SETTINGS_SHOT");
    if (output.isEmpty())
        GTEST_SKIP() << "runs only inside SettingsJackTest.ScreenshotUnderPrivateXServer";
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    {
        // A scope of its own, so the rig and its window are gone before app is destroyed.
        testing::SettingsRig rig;
        // Both outputs are chosen before the window opens, so the page is drawn with a main and a
        // backup device.
        rig.engine->setOutputDeviceUID(std::string("desk"));
        rig.engine->setBackupOutputDeviceUID(std::string("spare"));
        QWidget* window = rig.open(QStringLiteral("Audio"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QCoreApplication::processEvents();
        ASSERT_TRUE(window->grab().toImage().save(output));
    }
}

TEST_F(SettingsJackTest, ScreenshotUnderPrivateXServer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    const QString path = screenshots::folder() + QStringLiteral("/settings-window.png");
    // Removes the picture of an earlier run, which would otherwise pass the checks below if the
    // child saved nothing.
    QFile::remove(path);

    // The leak checker stays off in this child, which opens the audio devices.
    const QString failure =
        screenshots::runChild(server.display(), QStringLiteral("SettingsScreenshotChild.DISABLED_Grab"),
                              {{QStringLiteral("BREVANT_SETTINGS_SHOT"), path}}, screenshots::Leaks::ignored);
    // An empty text means the child succeeded; any other text is the reason, printed with the
    // failure.
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(680, 560));
    // A window that was never painted would be one flat colour, so more than 20 distinct colours
    // shows that real content was drawn.
    EXPECT_GT(screenshots::distinctColours(image), 20) << "not blank";
}

} // namespace
} // namespace brevant
