/*
 * Checks what a playback engine takes from the settings store when it is built, what its setters
 * write back, and the state it starts in. Stored values are put in place before the engine is
 * constructed, because that is when they are read. Out-of-range values are corrected, and missing
 * ones fall back to defaults without being saved. The last tests cover a new engine's defaults,
 * lane comparison and the notice signal.
 */
#include <cmath>
#include <limits>

#include "Audio/Engine/EngineTestSupport.h"
#include "Platform/Core/Environment.h"

namespace brevant {
namespace {

using testing::EngineRig;

// One row: the value in the store beforehand, the value the engine uses and the value in the store
// afterwards. An empty optional means the key is absent.
struct StoredFade {
    std::optional<double> stored;
    double loaded;
    std::optional<double> written;
};

// The range is 0 to 10 s with a default of 2 s. A stored 25 is used as 10 and the store is
// corrected to 10, while an absent key stays absent.
TEST(PlaybackEngineSettings, StopFadeIsReadClampedAndWrittenBackOnlyWhenStored)
{
    const StoredFade cases[] = {
        {25.0, 10.0, 10.0},
        {-3.0, 0.0, 0.0},
        {4.5, 4.5, 4.5},
        {std::nullopt, 2.0, std::nullopt},
    };
    for (const auto& c : cases) {
        testing::ensureCoreApplication();
        SettingsStore settings;
        if (c.stored)
            settings.setDouble("stopFadeSeconds", *c.stored);
        PlaybackEngine::Options options;
        options.devices = std::make_shared<testing::OfflineDevices>();
        options.schedulerTiming = CueScheduler::Timing::manual;
        PlaybackEngine engine(settings, options);
        EXPECT_DOUBLE_EQ(engine.stopFadeSeconds(), c.loaded);
        EXPECT_EQ(settings.doubleValue("stopFadeSeconds"), c.written);
    }
}

TEST(PlaybackEngineSettings, StopFadeSetterClampsEveryValue)
{
    EngineRig rig;
    // NaN has no place in an ordering, so it cannot be clamped to a bound and falls back to the
    // default of 2; the infinities land on the nearest bound.
    const std::pair<double, double> cases[] = {{std::nan(""), 2.0},
                                               {std::numeric_limits<double>::infinity(), 10.0},
                                               {-std::numeric_limits<double>::infinity(), 0.0},
                                               {11.0, 10.0},
                                               {3.25, 3.25}};
    for (const auto& [value, expected] : cases) {
        rig.engine->setStopFadeSeconds(value);
        EXPECT_DOUBLE_EQ(rig.engine->stopFadeSeconds(), expected);
        // The store receives the corrected value, not the one passed in: 11 is saved as 10.
        EXPECT_EQ(rig.settings.doubleValue("stopFadeSeconds"), expected);
    }
}

TEST(PlaybackEngineSettings, OutputSettingsAreReadAndNeverWrittenInAutomatedRuns)
{
    testing::ensureCoreApplication();
    // Zero and negative rates count as no choice and read back as empty; 96000 is kept. None of
    // them equals the 48000 set later, so a write would show.
    for (const double stored : {0.0, -44100.0, 96000.0}) {
        SettingsStore settings;
        settings.setDouble("outputSampleRate", stored);
        settings.setString("outputDeviceUID", "offline");
        settings.setString("backupOutputDeviceUID", "spare");
        PlaybackEngine::Options options;
        options.devices = std::make_shared<testing::OfflineDevices>();
        PlaybackEngine engine(settings, options);
        EXPECT_EQ(engine.outputSampleRate(), stored > 0 ? std::optional<double>(stored) : std::nullopt);
        EXPECT_EQ(engine.outputDeviceUID(), std::optional<std::string>("offline"));
        EXPECT_EQ(engine.backupOutputDeviceUID(), std::optional<std::string>("spare"));
        // The main device is available, so the backup stays unused although its UID is set.
        EXPECT_EQ(engine.effectiveOutputDeviceUID(), std::optional<std::string>("offline"));

        engine.setOutputDeviceUID(std::nullopt);
        engine.setOutputSampleRate(48000);
        // The test command marks every run as automated: the settings then stay as they were.
        EXPECT_EQ(settings.contains("outputDeviceUID"), isAutomatedRun());
        // The two checks hold in either kind of run: an ordinary one removes the cleared device
        // key and saves 48000, an automated one leaves both entries alone.
        EXPECT_EQ(settings.doubleValue("outputSampleRate") == 48000.0, !isAutomatedRun());
    }
}

TEST(PlaybackEngineSettings, LimiterSettingReachesTheMainBus)
{
    testing::ensureCoreApplication();
    {
        // With nothing stored the limiter is on, and building the engine must not save that
        // default.
        SettingsStore settings;
        PlaybackEngine::Options options;
        options.devices = std::make_shared<testing::OfflineDevices>();
        PlaybackEngine engine(settings, options);
        EXPECT_TRUE(engine.limiterEnabled());
        EXPECT_FALSE(engine.mainBus().limiter().bypass());
        EXPECT_FALSE(settings.contains("limiterEnabled"));
    }
    SettingsStore settings;
    settings.setBool("limiterEnabled", false);
    PlaybackEngine::Options options;
    options.devices = std::make_shared<testing::OfflineDevices>();
    PlaybackEngine engine(settings, options);
    EXPECT_FALSE(engine.limiterEnabled());
    // Bypass is the inverse of the setting, and a bypassed limiter reports no gain reduction.
    EXPECT_TRUE(engine.mainBus().limiter().bypass());
    EXPECT_EQ(engine.mainBus().limiterReductionDb, 0.0f);

    // The setter acts on the running bus at once and also saves the choice, unlike the output
    // settings above, which automated runs leave unsaved.
    engine.setLimiterEnabled(true);
    EXPECT_FALSE(engine.mainBus().limiter().bypass());
    EXPECT_EQ(settings.boolValue("limiterEnabled"), true);
}

TEST(PlaybackEngineState, NewEngineIsIdleWithItsDefaults)
{
    EngineRig rig;
    const auto& engine = *rig.engine;
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_FALSE(engine.isTicking());
    EXPECT_FALSE(engine.hasFile());
    EXPECT_FALSE(engine.currentCueID());
    EXPECT_TRUE(engine.guideOn());
    EXPECT_FALSE(engine.liveClickOn());
    // Channels count from 0, so the default route starts at the device's first channel.
    EXPECT_EQ(engine.mainRoute(), (RowRoute{0, true}));
    const auto& trigger = engine.preRollMidiTrigger();
    EXPECT_EQ(trigger.type, MidiTriggerType::cc);
    EXPECT_EQ(trigger.channel, 1);
    EXPECT_EQ(trigger.number, 60);
    EXPECT_EQ(trigger.value, 127);
    EXPECT_DOUBLE_EQ(trigger.durationSeconds, 0.1);
    EXPECT_EQ(engine.preRollOSCTrigger().address, "/cue/1/go");
    EXPECT_EQ(engine.preRollOSCTrigger().argumentKind, OSCArgumentKind::none);
}

TEST(PlaybackEngineState, LoadedLanesDifferByDestination)
{
    const Uuid id = Uuid::random();
    const auto file = FileUrl::fromPath("/Media/a.wav");
    const PlaybackEngine::LoadedLane onMain{id, file, RowRoute{0, true}};
    // Same id and file as the lane above, with only the route missing, so equality has to take the
    // route into account.
    const PlaybackEngine::LoadedLane unrouted{id, file, std::nullopt};
    EXPECT_NE(onMain, unrouted);
    EXPECT_EQ(onMain, (PlaybackEngine::LoadedLane{id, file, RowRoute{0, true}}));
}

TEST(PlaybackEngineState, NoticesArePublishedOnEveryAssignment)
{
    EngineRig rig;
    int changes = 0;
    QObject::connect(rig.engine.get(), &PlaybackEngine::noticeChanged, [&] { ++changes; });
    rig.engine->setNotice("one");
    // The text is unchanged, yet this must signal again: an operator notice that recurs is
    // announced each time.
    rig.engine->setNotice("one");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(rig.engine->notice(), std::optional<std::string>("one"));
}

} // namespace
} // namespace brevant
