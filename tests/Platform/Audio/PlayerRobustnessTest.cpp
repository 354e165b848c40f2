#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include <sys/stat.h>

#include "GraphTestSupport.h"
#include "Platform/Audio/AudioFileHandle.h"
#include "Platform/Audio/LimiterNode.h"
#include "Platform/Audio/MixerNode.h"

namespace brevant {
namespace {

using testing::Fed;
using testing::SimpleGraph;

constexpr double kRate = 48000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A source that plays a fixed list of samples on every channel, then `rest` for ever.
class ListSource : public AudioNode {
public:
    ListSource(std::vector<float> samples, float rest) : samples_(std::move(samples)), rest_(rest) {}
    int inputBusLimit() const noexcept override { return 0; }

protected:
    void render(const RenderCycle& cycle, const NodeInput*, int, float* const* out, int outChannels) noexcept override
    {
        for (int i = 0; i < cycle.frames; ++i) {
            const auto at = static_cast<std::size_t>(cycle.chunkStart + i);
            const float value = at < samples_.size() ? samples_[at] : rest_;
            for (int c = 0; c < outChannels; ++c)
                out[c][i] = value;
        }
    }

private:
    std::vector<float> samples_;
    float rest_;
};

// Records what the floating-point unit makes of a product below the smallest normal float.
class DenormalProbe : public AudioNode {
public:
    int inputBusLimit() const noexcept override { return 0; }
    float seen = -1.0f;

protected:
    void render(const RenderCycle& cycle, const NodeInput*, int, float* const* out, int outChannels) noexcept override
    {
        volatile float tiny = 1e-30f;
        seen = tiny * 1e-10f;
        for (int c = 0; c < outChannels; ++c)
            std::fill_n(out[c], cycle.frames, 0.0f);
    }
};

// Takes its time over every cycle, and tells whether a cycle is being rendered now.
class SlowNode : public AudioNode {
public:
    int inputBusLimit() const noexcept override { return 0; }
    std::atomic<bool> inside{false};
    std::atomic<int> cycles{0};

protected:
    void render(const RenderCycle& cycle, const NodeInput*, int, float* const* out, int outChannels) noexcept override
    {
        inside.store(true);
        cycles.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int c = 0; c < outChannels; ++c)
            std::fill_n(out[c], cycle.frames, 0.0f);
        inside.store(false);
    }
};

// A damaged file (not a number, infinities) must not reach the mix: those samples are silent
// and everything around them plays as it is.
TEST(PlayerRobustness, NonFiniteSamplesPlayAsSilence)
{
    struct Case {
        const char* name;
        double rate;
    };
    for (const Case& c : {Case{"same rate", kRate}, Case{"converted", 44100}}) {
        SimpleGraph graph;
        auto player = graph.addPlayer();
        const auto buffer = testing::makeBuffer(c.rate, 2, 9600, [](std::int64_t i, int channel) {
            if (i == 100)
                return kNaN;
            if (i == 200)
                return channel == 0 ? kInf : -kInf;
            return 0.25f;
        });
        player->scheduleBuffer(buffer, std::nullopt);
        player->play();
        const std::int64_t engineFrames = rescaleSamples(9600, c.rate, kRate);
        testing::pumpFed(*graph.output, engineFrames, 256, {Fed{player.get(), 0, engineFrames}});
        float loudest = 0;
        for (const auto& plane : graph.output->captured)
            for (float s : plane) {
                ASSERT_TRUE(std::isfinite(s)) << c.name;
                loudest = std::max(loudest, std::fabs(s));
            }
        EXPECT_LT(loudest, 0.5f) << c.name;
        if (c.rate == kRate) {
            const auto& left = graph.output->captured[0];
            EXPECT_EQ(left[100], 0.0f);
            EXPECT_EQ(left[200], 0.0f);
            EXPECT_EQ(left[99], 0.25f);
            EXPECT_EQ(left[201], 0.25f);
        }
    }
}

TEST(PlayerRobustness, NonFiniteVolumesAreIgnored)
{
    SimpleGraph graph;
    auto player = graph.addPlayer();
    player->setVolume(0.5f);
    for (float bad : {kNaN, kInf, -kInf})
        player->setVolume(bad);
    EXPECT_EQ(player->volume(), 0.5f);
    graph.engine.mainMixer().setOutputVolume(0.5f);
    for (float bad : {kNaN, kInf, -kInf})
        graph.engine.mainMixer().setOutputVolume(bad);
    EXPECT_EQ(graph.engine.mainMixer().outputVolume(), 0.5f);
}

// A burst the limiter has to hold down (too loud, not a number, infinite) is limited only
// while it passes; afterwards the gain is back at exactly unity and the output is the input.
TEST(PlayerRobustness, LimiterReturnsToUnityAfterABurst)
{
    for (const float bad : {4.0f, kNaN, kInf, -kInf}) {
        auto output = std::make_shared<testing::ManualOutput>(AudioFormat{kRate, 2});
        AudioEngine engine;
        engine.setOutput(output);
        std::vector<float> head(4800, 0.25f);
        for (std::size_t i = 1000; i < 1010; ++i)
            head[i] = bad;
        auto source = std::make_shared<ListSource>(head, 0.25f);
        auto limiter = std::make_shared<LimiterNode>();
        engine.attach(source);
        engine.attach(limiter);
        const AudioFormat stereo{kRate, 2};
        engine.connect(*source, *limiter, 0, stereo);
        engine.connect(*limiter, engine.outputNode(), 0, stereo);
        engine.start();
        for (int i = 0; i < 60; ++i)
            output->pump(256);
        const auto& left = output->captured[0];
        for (float s : left)
            ASSERT_TRUE(std::isfinite(s));
        for (std::size_t i = left.size() - 2048; i < left.size(); ++i)
            ASSERT_EQ(left[i], 0.25f) << bad << ", sample " << i;
        EXPECT_EQ(limiter->gainReductionDb(), 0.0f);
    }
}

// The player's time at its own last render time is the timeline sample that rendering began
// at, exactly, also when the timeline runs at another rate than the engine.
TEST(PlayerRobustness, LastRenderTimeMapsToTheExactPlayerSample)
{
    for (const double rate : {kRate, 44100.0, 96000.0}) {
        SimpleGraph graph;
        auto player = graph.addPlayer();
        player->scheduleBuffer(testing::makeBuffer(rate, 2, 48000, [](std::int64_t, int) { return 0.1f; }),
                               std::nullopt);
        const std::int64_t start = 77;
        graph.output->pump(64);
        // Ready in time, so that the start is not held.
        ASSERT_TRUE(testing::waitPrepared(*player, 4096));
        player->play(AudioTime::atSample(start, kRate));
        for (int cycle = 0; cycle < 300; ++cycle) {
            const int frames = 37 + (cycle * 13) % 200;
            graph.output->pump(frames);
            const auto render = player->lastRenderTime();
            ASSERT_TRUE(render);
            const auto time = player->playerTimeForNodeTime(*render);
            ASSERT_TRUE(time);
            const std::int64_t cycleStart = graph.output->sampleTime() - frames;
            ASSERT_EQ(time->sampleTime, rescaleSamples(cycleStart - start, kRate, rate))
                << "rate " << rate << ", cycle " << cycle;
        }
    }
}

// A file that changes on disk after it was opened gives what it still can, then silence; the
// failure is counted and nothing waits for it.
TEST(PlayerRobustness, AFileChangedOnDiskPlaysSilenceAndIsCounted)
{
    enum class Change { truncated, pipe, folder };
    for (const Change change : {Change::truncated, Change::pipe, Change::folder}) {
        testing::TempFolder folder;
        const auto path =
            testing::writeWav(folder.path() / "lane.wav", 48000, 1, 9600, [](std::int64_t, int) { return 0.5f; });
        const auto file = AudioFileHandle::open(path);
        std::filesystem::remove(path);
        switch (change) {
        case Change::truncated:
            testing::writeWav(path, 48000, 1, 2400, [](std::int64_t, int) { return 0.5f; });
            break;
        case Change::pipe:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Change::folder:
            std::filesystem::create_directory(path);
            break;
        }
        SimpleGraph graph;
        auto player = graph.addPlayer();
        player->scheduleSegment(file, 0, 9600, std::nullopt);
        player->play();
        testing::pumpFed(*graph.output, 9600, 256, {Fed{player.get(), 0, 9600}});
        const auto& out = graph.output->captured[0];
        const std::int64_t kept = change == Change::truncated ? 2400 : 0;
        for (std::int64_t i = 0; i < 9600; ++i)
            ASSERT_EQ(out[static_cast<std::size_t>(i)], i < kept ? 0.5f : 0.0f)
                << static_cast<int>(change) << " sample " << i;
        EXPECT_GE(player->readFailureCount(), 1u) << static_cast<int>(change);
    }
}

// Sample times at the ends of the 64-bit range neither wrap around nor sound.
TEST(PlayerRobustness, FarOffTimesStaySilentWithoutWrapping)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    for (const std::int64_t at : {kMin, kMin + 1, kMax - 1, kMax}) {
        SimpleGraph graph;
        auto player = graph.addPlayer();
        const auto ones = testing::makeBuffer(kRate, 2, 1000, [](std::int64_t, int) { return 1.0f; });
        player->scheduleBuffer(ones, AudioTime::atSample(at, kRate));
        player->scheduleBuffer(ones, std::nullopt);
        player->play(AudioTime::atSample(at, kRate));
        for (int i = 0; i < 8; ++i)
            graph.output->pump(256);
        const auto time = player->playerTimeForNodeTime(*graph.engine.lastRenderTime());
        EXPECT_TRUE(time.has_value());
        for (float s : graph.output->captured[0])
            ASSERT_EQ(s, 0.0f) << "far ahead it has not begun, far back it is long over";
    }
}

// Denormal arithmetic on the render thread is flushed to zero (it can cost a hundred times a
// normal operation); the caller's own mode is left as it was.
TEST(PlayerRobustness, RenderingFlushesDenormalsAndRestoresTheCallersMode)
{
    auto output = std::make_shared<testing::ManualOutput>(AudioFormat{kRate, 2});
    AudioEngine engine;
    engine.setOutput(output);
    auto probe = std::make_shared<DenormalProbe>();
    engine.attach(probe);
    engine.connect(*probe, engine.outputNode(), 0, AudioFormat{kRate, 2});
    engine.start();
    output->pump(64);
    EXPECT_EQ(probe->seen, 0.0f);
    volatile float tiny = 1e-30f;
    EXPECT_GT(tiny * 1e-10f, 0.0f) << "the caller's mode is restored";
}

// A lane moved from one output bus to another is detached from the first engine and attached
// to the second at once: two real-time threads must never render it together.
TEST(PlayerRobustness, DetachReturnsOnlyAfterTheCycleRenderingTheNode)
{
    auto output = std::make_shared<testing::ManualOutput>(AudioFormat{kRate, 2});
    AudioEngine engine;
    engine.setOutput(output);
    auto node = std::make_shared<SlowNode>();
    engine.attach(node);
    engine.connect(*node, engine.outputNode(), 0, AudioFormat{kRate, 2});
    engine.start();
    std::atomic<bool> done{false};
    std::thread device([&] {
        std::vector<float> left(64), right(64);
        float* planes[2] = {left.data(), right.data()};
        while (!done.load())
            output->renderInto(planes, 64);
    });
    while (!node->inside.load())
        std::this_thread::yield();
    engine.detach(*node);
    EXPECT_FALSE(node->inside.load()) << "the cycle that renders it has ended";
    const int after = node->cycles.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(node->cycles.load(), after) << "and no later one renders it";
    done.store(true);
    device.join();
}

// Stops and refills while nothing plays (seeking while paused) never leave the reader without
// room for the new queue: audio of the dropped queues goes back even though nothing renders it.
TEST(PlayerRobustness, RefillsWhileStoppedNeverStarveTheNewQueue)
{
    SimpleGraph graph;
    auto player = graph.addPlayer();
    const auto second = testing::makeBuffer(kRate, 2, 48000, [](std::int64_t, int) { return 0.5f; });
    for (int round = 0; round < 12; ++round) {
        player->stop();
        player->scheduleBuffer(second, std::nullopt);
        graph.output->pump(64);
        ASSERT_TRUE(testing::waitPrepared(*player, 30000)) << "round " << round;
    }
    player->play();
    graph.output->pump(256);
    const auto& left = graph.output->captured[0];
    for (std::size_t i = left.size() - 256; i < left.size(); ++i)
        ASSERT_EQ(left[i], 0.5f) << "sample " << i;
    EXPECT_EQ(player->underrunCount(), 0u);
}

} // namespace
} // namespace brevant
