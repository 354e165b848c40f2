#include "Audio/Engine/EngineTestSupport.h"
#include "Models/Common/Constraint.h"

namespace brevant {
namespace {

using testing::EngineRig;
using testing::Media;

void route(PlaybackEngine& engine, std::vector<LaneRouting> lanes, RowRoute main = {0, true}, bool mainRouted = true)
{
    RoutingTable table;
    table.showRouting.lanes = std::move(lanes);
    table.showRouting.mainRoute = main;
    table.showRouting.mainRouted = mainRouted;
    engine.setRouting(table);
}

TEST(LaneRouting, LanesShareTheBusOfTheirRouteAndLeaveTheMainMixAlone)
{
    Media media;
    EngineRig rig(6);
    route(*rig.engine, {LaneRouting::channels({2, true}), LaneRouting::channels({2, true}), LaneRouting::mainMix(),
                        LaneRouting::mainMix()});
    const auto a = media.constant("a.wav", 2, 0.1f);
    const auto b = media.constant("b.wav", 2, 0.2f);
    const auto c = media.constant("c.wav", 2, 0.4f);
    // The fourth lane has no audio: it is left unconnected whatever its row says.
    rig.engine->load(testing::cueWith({a, b, c, std::nullopt}, 2));
    ASSERT_EQ(rig.engine->extraBuses().size(), 1u);
    const auto& extra = *rig.engine->extraBuses().begin()->second;
    const auto nodes = rig.engine->scheduler().laneNodes();
    const auto first = rig.engine->laneInput(nodes[0]);
    const auto second = rig.engine->laneInput(nodes[1]);
    const auto third = rig.engine->laneInput(nodes[2]);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->bus, &extra);
    EXPECT_EQ(first->input, 0);
    EXPECT_EQ(second->bus, &extra);
    EXPECT_EQ(second->input, 1);
    EXPECT_EQ(third->bus, &rig.engine->mainBus());
    EXPECT_EQ(third->input, 0);
    EXPECT_FALSE(rig.engine->laneInput(nodes[3]));

    rig.play();
    rig.advance(0.3);
    // Channels 3-4 of the device carry the two lanes of the extra bus; 1-2 the main mix.
    OfflineOutput& extraOutput = *rig.devices->outputs.back();
    EXPECT_NEAR(extraOutput.captured(2).back(), 0.3f, 0.01f);
    EXPECT_NEAR(extraOutput.captured(3).back(), 0.3f, 0.01f);
    EXPECT_EQ(extraOutput.captured(0).back(), 0.0f);
    EXPECT_NEAR(rig.mainOutput().captured(0).back(), 0.4f, 0.01f);
    EXPECT_EQ(rig.mainOutput().captured(2).back(), 0.0f);

    // A cue that no longer uses the route retires its bus.
    rig.engine->stop();
    rig.engine->load(testing::cueWith({std::nullopt, std::nullopt, c}, 2));
    EXPECT_TRUE(rig.engine->extraBuses().empty());
}

TEST(LaneRouting, MainMixOffSilencesMainLanesButNotTheMainChannels)
{
    Media media;
    EngineRig rig;
    route(*rig.engine, {LaneRouting::mainMix(), LaneRouting::channels({0, true})}, {0, true}, false);
    const auto a = media.constant("a.wav", 2, 0.1f);
    const auto b = media.constant("b.wav", 2, 0.2f);
    rig.engine->load(testing::cueWith({a, b, a}, 2));
    const auto nodes = rig.engine->scheduler().laneNodes();
    EXPECT_FALSE(rig.engine->laneInput(nodes[0]));
    ASSERT_TRUE(rig.engine->laneInput(nodes[1]));
    EXPECT_EQ(rig.engine->laneInput(nodes[1])->bus, &rig.engine->mainBus());
    EXPECT_FALSE(rig.engine->laneInput(nodes[2])) << "lanes past the rows follow the main mix";
    EXPECT_TRUE(rig.engine->extraBuses().empty());
}

struct PlacementCase {
    int deviceChannels;
    RowRoute route;
    std::vector<int> sounding; // device channels that carry the bus
    bool notice;
};

// The bus on its own: the engine fits a show's routing to the device before it gets here, so a
// placement beyond the device reaches the bus only for a device without identity.
TEST(OutputBus, PlacementFallsBackWithOneNoticePerDeviceAndChannel)
{
    testing::ensureCoreApplication();
    const PlacementCase cases[] = {
        {8, {6, true}, {6, 7}, false}, {7, {6, true}, {0, 1}, true}, {1, {0, true}, {0}, true},
        {2, {2, false}, {0}, true},    {4, {3, false}, {3}, false},  {4, {-1, false}, {0}, true},
    };
    for (const auto& c : cases) {
        testing::OfflineDevices devices(c.deviceChannels);
        OutputEngine bus(c.route, std::nullopt, devices);
        std::vector<std::string> notices;
        bus.onNotice = [&](const std::string& text) { notices.push_back(text); };
        ASSERT_TRUE(bus.applyDevice());
        ASSERT_TRUE(bus.applyDevice());
        EXPECT_EQ(notices.size(), c.notice ? 1u : 0u) << c.deviceChannels << " " << c.route.channel;
        EXPECT_EQ(bus.foldMixer().outputVolume(), c.route.stereo ? 1.0f : 0.70710677f);

        auto player = std::make_shared<PlayerNode>();
        bus.attach(player);
        bus.connectSource(*player, AudioFormat{48000, 2}, 0);
        player->setVolume(static_cast<float>(1 / Constraint::maxTrackAmplitude));
        player->scheduleBuffer(testing::makeBuffer(48000, 2, 4800, [](std::int64_t, int) { return 0.5f; }),
                               std::nullopt);
        bus.start();
        player->play();
        testing::waitPrepared(*player, 4800);
        auto& output = *devices.outputs.front();
        output.renderFrames(2400);
        for (int channel = 0; channel < c.deviceChannels; ++channel) {
            const bool sounds = std::find(c.sounding.begin(), c.sounding.end(), channel) != c.sounding.end();
            // A mono placement folds the two channels into one at -3 dB.
            const float expected = !sounds ? 0.0f : (c.route.stereo ? 0.5f : 0.5f * 0.70710677f);
            EXPECT_NEAR(output.captured(channel).back(), expected, 0.01f)
                << c.deviceChannels << " channels, channel " << channel;
        }
    }
}

// A stream whose server can go away under it, over an offline one.
class EndingOutput final : public AudioOutput {
public:
    AudioFormat format() const override { return inner_.format(); }
    void start(RenderSource& source) override
    {
        if (ended)
            throw MediaError("The JACK server has stopped.");
        inner_.start(source);
    }
    void stop() override { inner_.stop(); }
    bool isRunning() const override { return inner_.isRunning() && !ended; }
    std::int64_t currentSampleTime() const override { return inner_.currentSampleTime(); }
    void setChannelMap(const std::vector<int>& map) override { inner_.setChannelMap(map); }
    void setConfigurationChangeHandler(std::function<void()> handler) override
    {
        inner_.setConfigurationChangeHandler(std::move(handler));
    }
    bool hasEnded() const override { return ended; }

    bool ended = false;

private:
    OfflineOutput inner_{AudioFormat{48000, 2}, 2};
};

// "Stage Box" (1), while present, and the silent output (2).
class VanishingDevices final : public OutputDevices {
public:
    std::vector<AudioDevice> outputDevices() const override
    {
        std::vector<AudioDevice> all{AudioDevice{2, AudioDevices::silentDeviceUID, AudioDevices::silentDeviceName, 2}};
        if (present)
            all.push_back(AudioDevice{1, "Stage Box", "Stage Box", 2});
        return all;
    }
    std::optional<AudioDeviceID> deviceIDForUID(const std::string& uid) const override
    {
        if (uid == AudioDevices::silentDeviceUID)
            return 2;
        return uid == "Stage Box" && present ? std::optional<AudioDeviceID>(1) : std::nullopt;
    }
    std::optional<AudioDeviceID> defaultOutputDevice() const override { return deviceIDForUID("Stage Box"); }
    int channelCount(AudioDeviceID) const override { return 2; }
    std::shared_ptr<AudioOutput> makeOutput(int) override
    {
        output = std::make_shared<EndingOutput>();
        return output;
    }
    void bind(AudioOutput&, AudioDeviceID id) override
    {
        bound.push_back(id);
        if (id == 2 && output)
            output->ended = false; // the silent output's stream runs
    }

    bool present = true;
    std::shared_ptr<EndingOutput> output;
    std::vector<AudioDeviceID> bound;
};

// A device gone while its stream still runs (a cable pulled, the stream not told yet) keeps the
// routing it has; gone with its server, whose death ended the stream, the bus plays on on the
// silent output instead of keeping a stream that can never start again.
TEST(OutputBus, ADeviceGoneWithItsServerLeavesTheBusOnTheSilentOutput)
{
    testing::ensureCoreApplication();
    VanishingDevices devices;
    OutputEngine bus({0, true}, std::string("Stage Box"), devices);
    ASSERT_TRUE(bus.applyDevice());
    ASSERT_EQ(devices.bound, (std::vector<AudioDeviceID>{1}));
    devices.present = false;
    EXPECT_FALSE(bus.applyDevice()) << "the stream still runs: the routing is kept";
    EXPECT_EQ(devices.bound, (std::vector<AudioDeviceID>{1}));
    devices.output->ended = true;
    EXPECT_TRUE(bus.applyDevice());
    EXPECT_EQ(devices.bound, (std::vector<AudioDeviceID>{1, 2}));
    EXPECT_EQ(bus.appliedDeviceID(), std::optional<AudioDeviceID>(2));
}

// The server ends between the restart's apply and its start (the catalogue already lost the
// device, the stream learns of it a moment later): the bus starts on the silent output instead of
// leaving the transport with a bus that cannot run.
TEST(OutputBus, AStreamEndedAfterTheApplyStartsTheBusOnTheSilentOutput)
{
    testing::ensureCoreApplication();
    VanishingDevices devices;
    OutputEngine bus({0, true}, std::string("Stage Box"), devices);
    ASSERT_TRUE(bus.applyDevice());
    devices.output->ended = true;
    bus.start();
    EXPECT_EQ(devices.bound, (std::vector<AudioDeviceID>{1, 2}));
    EXPECT_EQ(bus.appliedDeviceID(), std::optional<AudioDeviceID>(2));
    EXPECT_TRUE(bus.engine().isRunning());
}

TEST(OutputBus, EngineFitsTheMainRouteToTheDevice)
{
    Media media;
    EngineRig rig(1);
    rig.engine->load(testing::cueWith({media.constant("a.wav", 1, 0.5f)}, 1));
    EXPECT_EQ(rig.engine->mainRoute(), (RowRoute{0, false}));
    EXPECT_FALSE(rig.engine->notice());
    rig.play();
    rig.advance(0.2);
    EXPECT_NEAR(rig.mainOutput().captured(0).back(), 0.5f * 0.70710677f, 0.01f);
}

TEST(OutputBus, MetersFollowPeaksAndTheLimiterSwitch)
{
    Media media;
    EngineRig rig;
    rig.engine->load(testing::cueWith({media.constant("a.wav", 2, 1.0f)}, 2));
    rig.play();
    rig.advance(0.05, false);
    auto& bus = rig.engine->mainBus();
    bus.updateMeters();
    EXPECT_NEAR(bus.meterLevelL, 0.7f, 0.01f);
    rig.advance(0.05, false);
    bus.updateMeters();
    EXPECT_NEAR(bus.meterLevelL, 0.91f, 0.01f);
    EXPECT_NEAR(bus.meterLevelR, 0.91f, 0.01f);
    rig.engine->setLimiterEnabled(false);
    EXPECT_EQ(bus.limiterReductionDb, 0.0f);
    bus.updateMeters();
    EXPECT_EQ(bus.limiterReductionDb, 0.0f);
}

} // namespace
} // namespace brevant
