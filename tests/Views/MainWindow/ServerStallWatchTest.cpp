// The window's watch on the audio server's cycles, on an output whose cycle count the test moves
// and a clock the test steps: when a stopped server is told, and how often the watch wakes.
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "Audio/Engine/EngineTestSupport.h"
#include "Views/MainWindow/ServerStallWatch.h"

namespace brevant {
namespace {

using testing::ManualTimers;

// An offline stream that also reports a server's cycle count, which the test moves by hand.
class CountedOutput final : public AudioOutput {
public:
    CountedOutput(AudioFormat format, int sourceChannels) : inner_(format, sourceChannels, 240) {}

    AudioFormat format() const override { return inner_.format(); }
    int sourceChannelCount() const override { return inner_.sourceChannelCount(); }
    void start(RenderSource& source) override { inner_.start(source); }
    void stop() override { inner_.stop(); }
    bool isRunning() const override { return inner_.isRunning(); }
    std::int64_t currentSampleTime() const override { return inner_.currentSampleTime(); }
    void setChannelMap(const std::vector<int>& map) override { inner_.setChannelMap(map); }
    void setConfigurationChangeHandler(std::function<void()> handler) override
    {
        inner_.setConfigurationChangeHandler(std::move(handler));
    }
    std::optional<std::uint64_t> serverCycleCount() const override { return cycles; }

    std::uint64_t cycles = 0;

private:
    OfflineOutput inner_;
};

class CountedDevices final : public OutputDevices {
public:
    std::vector<AudioDevice> outputDevices() const override { return {AudioDevice{1, "counted", "Counted", 2}}; }
    std::optional<AudioDeviceID> deviceIDForUID(const std::string& uid) const override
    {
        return uid == "counted" ? std::optional<AudioDeviceID>(1) : std::nullopt;
    }
    std::optional<AudioDeviceID> defaultOutputDevice() const override { return 1; }
    int channelCount(AudioDeviceID id) const override { return id == 1 ? 2 : 0; }
    std::shared_ptr<AudioOutput> makeOutput(int sourceChannels) override
    {
        auto output = std::make_shared<CountedOutput>(AudioFormat{48000, 2}, sourceChannels);
        outputs.push_back(output);
        return output;
    }
    void bind(AudioOutput&, AudioDeviceID) override {}

    std::vector<std::shared_ptr<CountedOutput>> outputs;
};

struct Rig {
    Rig()
    {
        testing::ensureCoreApplication();
        PlaybackEngine::Options options;
        options.schedulerTiming = CueScheduler::Timing::manual;
        options.clock = [this] { return timers->now(); };
        options.devices = devices;
        engine = std::make_unique<PlaybackEngine>(settings, options);
        watch = std::make_unique<ServerStallWatch>(*engine, timers);
    }

    void play()
    {
        engine->load(testing::cueWith({media.constant("cue.wav", 30)}, 30));
        engine->play();
    }

    // Moves time on in 10 ms steps, the server running a cycle in each while `running`; the
    // seconds from now at which the watch first said stalled, if it did.
    std::optional<double> run(double seconds, bool running)
    {
        std::optional<double> stalledAfter;
        const int steps = static_cast<int>(std::lround(seconds / 0.01));
        for (int step = 1; step <= steps; ++step) {
            if (running)
                ++devices->outputs.back()->cycles;
            timers->advance(0.01);
            if (!stalledAfter && watch->isStalled())
                stalledAfter = step * 0.01;
        }
        return stalledAfter;
    }

    SettingsStore settings;
    testing::Media media;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::shared_ptr<CountedDevices> devices = std::make_shared<CountedDevices>();
    std::unique_ptr<PlaybackEngine> engine;
    std::unique_ptr<ServerStallWatch> watch;
};

TEST(ServerStallWatch, AStoppedServerIsToldAfterHalfASecondWithinItsPacesPollsAndClearedOnceItRuns)
{
    struct Case {
        const char* name;
        bool playing;
        double toldWithin; // seconds after the server stopped
    };
    for (const Case& c : {Case{"at rest", false, 2 * ServerStallWatch::restingPollSeconds},
                          Case{"playing", true, ServerStallWatch::stallSeconds + ServerStallWatch::pollSeconds}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.playing)
            rig.play();
        ASSERT_EQ(rig.engine->isPlaying(), c.playing);
        EXPECT_FALSE(rig.run(5, true)) << "stalled while the server ran";

        const auto told = rig.run(5, false);
        ASSERT_TRUE(told) << "a server that runs no cycle was never told";
        EXPECT_GE(*told, ServerStallWatch::stallSeconds - 1e-9);
        EXPECT_LE(*told, c.toldWithin + 1e-9);
        EXPECT_EQ(rig.engine->notice(), std::optional<std::string>(ServerStallWatch::noticeText.toStdString()));

        rig.run(c.playing ? ServerStallWatch::pollSeconds : ServerStallWatch::restingPollSeconds, true);
        EXPECT_FALSE(rig.watch->isStalled()) << "not cleared within a poll of the cycles' return";
        EXPECT_FALSE(rig.engine->notice());
    }
}

TEST(ServerStallWatch, WakesTheWindowOnceASecondAtRestAndReadsTheCountAtOnceWhenPlayingBegins)
{
    {
        Rig rig;
        const auto before = rig.timers->firings();
        rig.run(10, true);
        EXPECT_LE(rig.timers->firings() - before, 10u) << "wake-ups in 10 s at rest";
        rig.play();
        const auto playing = rig.timers->firings();
        rig.run(10, true);
        EXPECT_GE(rig.timers->firings() - playing, 39u) << "polls in 10 s of playing";
    }
    {
        // The server stopped just after a poll at rest saw it run: a start a little later is told
        // at once, not at the next poll.
        Rig rig;
        rig.run(ServerStallWatch::restingPollSeconds, true);
        rig.run(0.6, false);
        ASSERT_FALSE(rig.watch->isStalled());
        rig.play();
        EXPECT_TRUE(rig.watch->isStalled()) << "a start on a stopped server is not told at once";
    }
}

} // namespace
} // namespace brevant
