/*
 * Drives the audio engine without a sound device: a manual output pulls render cycles when the
 * test asks and captures their samples. The playback tests build the same bus chain, connect a
 * player or a counting source, pump cycles, and then compare captured samples, render counts or
 * time stamps. The remaining tests check the rules of the graph, a detach during a running cycle,
 * and engines rendered directly on a clock the test supplies. Nodes are attached before they are
 * connected, and a player gets its buffers and a wait for their preparation before it plays.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "Catching/AudioGraphException.h"
#include "GraphTestSupport.h"
#include "Platform/Audio/GainNode.h"
#include "Platform/Audio/LimiterNode.h"
#include "Platform/Audio/MixerNode.h"

namespace brevant {
namespace {

using testing::ManualOutput;

// At this rate the limiter's default attack of 0.002 s is 96 frames, a delay that several tests
// below count with.
constexpr double kRate = 48000;

// The bus chain of the playback engine: source mixer -> gain -> limiter -> main mixer -> fold
// mixer -> output.
struct BusChain {
    // Sets the output first, attaches the nodes before connecting them, since connecting an
    // unattached node throws, and starts the engine last. A test therefore receives a chain that
    // is already running.
    explicit BusChain(int foldWidth = 2)
    {
        engine.setOutput(output);
        for (const auto& node : std::initializer_list<std::shared_ptr<AudioNode>>{source, gain, limiter, fold})
            engine.attach(node);
        const AudioFormat stereo{kRate, 2};
        engine.connect(*source, *gain, 0, stereo);
        engine.connect(*gain, *limiter, 0, stereo);
        engine.connect(*limiter, engine.mainMixer(), 0, stereo);
        // Only this link has the variable width. With a width of 1 the stereo mix becomes mono
        // here, and the fold mixer spreads it over two channels again.
        engine.connect(engine.mainMixer(), *fold, 0, AudioFormat{kRate, foldWidth});
        engine.connect(*fold, engine.outputNode(), 0, stereo);
        engine.start();
    }

    std::shared_ptr<ManualOutput> output = std::make_shared<ManualOutput>(AudioFormat{kRate, 2});
    AudioEngine engine;
    std::shared_ptr<MixerNode> source = std::make_shared<MixerNode>();
    std::shared_ptr<GainNode> gain = std::make_shared<GainNode>();
    std::shared_ptr<LimiterNode> limiter = std::make_shared<LimiterNode>();
    std::shared_ptr<MixerNode> fold = std::make_shared<MixerNode>();
};

// Queues the same buffer several times back to back on a new player, connects it in the buffer's
// own format, and starts it once enough frames are prepared.
std::shared_ptr<PlayerNode> playLooped(AudioEngine& engine, MixerNode& mixer, int bus,
                                       const std::shared_ptr<const PcmBuffer>& buffer, int times)
{
    auto player = std::make_shared<PlayerNode>();
    engine.attach(player);
    engine.connect(*player, mixer, bus, buffer->format());
    for (int i = 0; i < times; ++i)
        player->scheduleBuffer(buffer, std::nullopt);
    // The wait is capped at 30000 frames: 8 times 4800 are 38400 queued frames, of which 30000 are
    // awaited, while a single buffer of 2000 is awaited whole.
    testing::waitPrepared(*player, std::min<std::int64_t>(buffer->frameLength() * times, 30000));
    player->play();
    return player;
}

TEST(AudioEngine, LimiterHoldsItsCeilingOnASignalRaisedBy15Decibels)
{
    BusChain bus;
    // 15 dB is a factor of 10^(15/20), about 5.62.
    bus.gain->setGlobalGain(15.0f);
    ASSERT_TRUE(bus.limiter->setParameter(LimiterNode::kAttackTime, 0.002f));
    ASSERT_TRUE(bus.limiter->setParameter(LimiterNode::kDecayTime, 0.005f));
    ASSERT_TRUE(bus.limiter->setParameter(LimiterNode::kPreGain, 0.0f));
    // A full-scale sine with sudden bursts: +15 dB puts it near 5.6 times the ceiling.
    const auto tone = testing::makeBuffer(kRate, 2, 4800, [](std::int64_t i, int c) {
        // The first 7 frames of every 1200 are at full scale and the rest at 0.6, so the level
        // jumps four times in each buffer of 4800 frames.
        const float burst = (i % 1200) < 7 ? 1.0f : 0.6f;
        return burst * static_cast<float>(std::sin(2 * M_PI * 997 * static_cast<double>(i) / kRate + c));
    });
    auto player = playLooped(bus.engine, *bus.source, 0, tone, 8);
    // This takes 28800 of the 38400 queued frames and leaves 9600, enough for the 2560 pumped
    // after the bypass.
    testing::pumpFed(*bus.output, 28800, 256, {{player.get(), 0, 38400}});

    float loudest = 0;
    for (const auto& plane : bus.output->captured)
        for (float s : plane)
            loudest = std::max(loudest, std::fabs(s));
    EXPECT_LE(loudest, 1.0f);
    EXPECT_GT(loudest, 0.9f); // limited, not muted
    EXPECT_GT(bus.limiter->gainReductionDb(), 10.0f);
    EXPECT_EQ(bus.limiter->parameter(LimiterNode::kGainReduction), bus.limiter->gainReductionDb());

    // Bypassed, the raised signal goes through as it is.
    bus.limiter->setBypass(true);
    // The limited samples have to go, so that the next peak is taken from the bypassed sound
    // alone.
    bus.output->captured.clear();
    testing::pumpFed(*bus.output, 2560, 256, {{player.get(), -28800, 38400}});
    float bypassed = 0;
    for (float s : bus.output->captured[0])
        bypassed = std::max(bypassed, std::fabs(s));
    // Even outside the bursts the raised sine reaches about 0.6 * 5.62 = 3.37, so this holds
    // wherever the bursts fall.
    EXPECT_GT(bypassed, 3.0f);
}

TEST(AudioEngine, LimiterParametersByNumber)
{
    LimiterNode limiter;
    EXPECT_EQ(limiter.parameter(LimiterNode::kAttackTime), 0.002f);
    EXPECT_TRUE(limiter.setParameter(LimiterNode::kAttackTime, 1.0f));
    EXPECT_EQ(limiter.parameter(LimiterNode::kAttackTime), 0.03f); // clamped
    EXPECT_TRUE(limiter.setParameter(LimiterNode::kPreGain, -3.0f));
    EXPECT_EQ(limiter.parameter(LimiterNode::kPreGain), -3.0f);
    // A value out of range is clamped, but a NaN is refused. So are the gain reduction, which can
    // only be read, and a number that names no parameter.
    EXPECT_FALSE(limiter.setParameter(LimiterNode::kDecayTime, std::nanf("")));
    EXPECT_FALSE(limiter.setParameter(LimiterNode::kGainReduction, 3.0f));
    EXPECT_FALSE(limiter.setParameter(17, 1.0f));
    EXPECT_FALSE(limiter.parameter(17));
    EXPECT_EQ(limiter.parameter(LimiterNode::kGainReduction), 0.0f);
}

TEST(AudioEngine, FoldMixerTakesStereoToMonoAndBack)
{
    // The -3 dB of the mono case come from the volume the test sets on the fold mixer: (0.8 + 0.2)
    // / 2 = 0.5, times 0.7071 gives about 0.354 on both sides.
    struct Case {
        int foldWidth;
        float foldVolume;
        float expectedLeft;
        float expectedRight;
    };
    // Left 0.8, right 0.2: a stereo route keeps them; a mono route averages them, at -3 dB, into
    // both output channels.
    for (const Case& test : {Case{2, 1.0f, 0.8f, 0.2f}, Case{1, 0.70710677f, 0.5f * 0.70710677f, 0.5f * 0.70710677f}}) {
        BusChain bus(test.foldWidth);
        bus.fold->setOutputVolume(test.foldVolume);
        const auto level =
            testing::makeBuffer(kRate, 2, 2000, [](std::int64_t, int c) { return c == 0 ? 0.8f : 0.2f; });
        // Bus 3 is used while buses 0 to 2 stay unconnected, so the input buses of a mixer need
        // not be filled in order.
        auto player = playLooped(bus.engine, *bus.source, 3, level, 1);
        testing::pumpFed(*bus.output, 1024, 128, {{player.get(), 0, 2000}});
        // After the limiter's look-ahead.
        EXPECT_FLOAT_EQ(bus.output->captured[0][1000], test.expectedLeft) << "fold width " << test.foldWidth;
        EXPECT_FLOAT_EQ(bus.output->captured[1][1000], test.expectedRight) << "fold width " << test.foldWidth;
        // Frame 90 lies before the 96 frames of delay and is still silent, while frame 1000 above
        // lies well past them.
        EXPECT_EQ(bus.output->captured[0][90], 0.0f) << "the limiter delays by its attack time";
    }
}

TEST(AudioEngine, MeterTapDeliversPeaksAndBuffersOffTheRenderThread)
{
    BusChain bus;
    // The tap's handler runs on another thread, so the lengths are guarded by this mutex. The
    // atomic count is raised after the length is stored and lets the test poll without taking the
    // lock.
    std::mutex mutex;
    std::vector<std::int64_t> lengths;
    std::atomic<int> delivered{0};
    const auto tap = bus.engine.installTap(bus.engine.mainMixer(), 1024, [&](const PcmBuffer& buffer) {
        std::lock_guard lock(mutex);
        lengths.push_back(buffer.frameLength());
        delivered.fetch_add(1);
    });
    EXPECT_THROW(bus.engine.installTap(bus.engine.mainMixer(), 1024, {}), AudioGraphException);

    // The one loud frame, 3000, falls inside the third block of 1024. It is 0.9 on the left and
    // -0.45 on the right, so the peaks must be kept per channel and by magnitude.
    const auto level = testing::makeBuffer(
        kRate, 2, 8192, [](std::int64_t i, int c) { return (i == 3000 ? 0.9f : 0.1f) * (c == 0 ? 1.0f : -0.5f); });
    auto player = playLooped(bus.engine, *bus.source, 0, level, 1);
    testing::pumpFed(*bus.output, 8192, 256, {{player.get(), 0, 8192}});

    const auto peaks = tap->takePeaks();
    EXPECT_FLOAT_EQ(peaks[0], 0.9f);
    EXPECT_FLOAT_EQ(peaks[1], 0.45f);
    EXPECT_EQ(tap->takePeaks()[0], 0.0f) << "reading resets the peaks";

    // Delivery may trail the pumping, so the test waits for all 8192 / 1024 = 8 blocks. The
    // deadline turns a missing block into a failed check instead of an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (delivered.load() < 8 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(mutex);
    ASSERT_EQ(lengths.size(), 8u);
    for (auto length : lengths)
        EXPECT_EQ(length, 1024);
}

TEST(AudioEngine, GraphMisuseAndQueries)
{
    // The rate differs from the one used elsewhere here, so the formats checked below must come
    // from this output.
    auto output = std::make_shared<ManualOutput>(AudioFormat{44100, 2});
    AudioEngine engine;
    // Without an output the engine has no valid format, and starting it is an error.
    EXPECT_FALSE(engine.outputFormat().isValid());
    EXPECT_THROW(engine.start(), AudioGraphException);
    engine.setOutput(output);
    EXPECT_EQ(engine.outputFormat(), (AudioFormat{44100, 2}));

    auto a = std::make_shared<MixerNode>();
    auto b = std::make_shared<GainNode>();
    auto loose = std::make_shared<MixerNode>();
    engine.attach(a);
    engine.attach(b);
    EXPECT_THROW(engine.connect(*a, *loose, 0), AudioGraphException);
    EXPECT_THROW(engine.connect(*a, *b, 1), AudioGraphException) << "a gain stage has one input";
    // Nine channels are more than a connection accepts.
    EXPECT_THROW(engine.connect(*a, *b, 0, AudioFormat{44100, 9}), AudioGraphException);
    engine.connect(*a, *b, 0);
    EXPECT_EQ(engine.outputFormat(*a), (AudioFormat{44100, 2})) << "the engine picks the format";
    // a already feeds b, so this connection would close a circle.
    EXPECT_THROW(engine.connect(*b, *a, 0), AudioGraphException) << "a loop";
    EXPECT_THROW(engine.connect(engine.outputNode(), *a, 0), AudioGraphException);
    EXPECT_EQ(engine.outputConnectionPoints(*a, 0), (std::vector<AudioEngine::ConnectionPoint>{{b.get(), 0}}));
    EXPECT_TRUE(engine.outputConnectionPoints(*a, 1).empty());

    // A new connection of an input bus replaces the old one.
    auto c = std::make_shared<MixerNode>();
    engine.attach(c);
    engine.connect(*c, *b, 0);
    // The replaced connection is gone from the side of its old source too, not just from the input
    // bus.
    EXPECT_TRUE(engine.outputConnectionPoints(*a, 0).empty());
    engine.detach(*c);
    EXPECT_FALSE(engine.isAttached(*c));
    EXPECT_EQ(c->engine(), nullptr);
    // Detaching c also cut its connection, so nothing feeds b and its input has no format.
    EXPECT_FALSE(engine.inputFormat(*b, 0));

    AudioEngine other;
    // a still belongs to the first engine, and a node can belong to one engine at a time.
    EXPECT_THROW(other.attach(a), AudioGraphException);

    int changes = 0;
    engine.setConfigurationChangeHandler([&] { ++changes; });
    output->raiseConfigurationChange();
    // The count is read straight after the change was raised, so the handler must have run before
    // that call returned.
    EXPECT_EQ(changes, 1);

    engine.start();
    EXPECT_TRUE(engine.isRunning());
    output->pump(64);
    const auto last = engine.lastRenderTime();
    ASSERT_TRUE(last);
    // The render time names the first frame of the cycle: after 64 frames it is still 0.
    EXPECT_EQ(last->sampleTime, 0);
    EXPECT_EQ(last->sampleRate, 44100);
    engine.stop();
    EXPECT_FALSE(engine.isRunning());
}

// A node whose render stays inside the cycle until the test lets it go: a stalled device.
class StallingNode : public AudioNode {
public:
    int inputBusLimit() const noexcept override { return 0; }
    // The two flags form a handshake: the node raises inside to say that a cycle has reached it,
    // and the test raises release to let that cycle go on.
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};

protected:
    void render(const RenderCycle& cycle, const NodeInput*, int, float* const* out, int outChannels) noexcept override
    {
        inside.store(true);
        while (!release.load())
            std::this_thread::yield();
        for (int c = 0; c < outChannels; ++c)
            std::fill_n(out[c], cycle.frames, 0.0f);
        // Cleared only after the planes are written, so a false value after a detach means the
        // node has finished with the cycle's memory.
        inside.store(false);
    }
};

TEST(AudioEngine, DetachWaitsForAStalledCycleWithoutBlockingOtherCalls)
{
    auto output = std::make_shared<ManualOutput>(AudioFormat{kRate, 2});
    AudioEngine engine;
    engine.setOutput(output);
    auto node = std::make_shared<StallingNode>();
    engine.attach(node);
    engine.connect(*node, engine.mainMixer(), 0);
    engine.connect(engine.mainMixer(), engine.outputNode(), 0);
    engine.start();
    std::thread device([&] { output->pump(64); });
    // The detach must meet a cycle that is already in the node. Started earlier, it could finish
    // before the cycle began and there would be nothing to wait for.
    while (!node->inside.load())
        std::this_thread::yield();

    std::atomic<bool> returned{false};
    // A plain bool is enough, because the test reads it only after joining the thread that writes
    // it.
    bool stillRendering = true;
    std::thread control([&] {
        engine.detach(*node);
        // Read the moment detach returns; a true value here would mean that it came back in the
        // middle of the render.
        stillRendering = node->inside.load();
        returned.store(true);
    });
    // The node stops counting as attached before detach returns, which lets the test see from
    // outside that the control thread has got that far.
    while (engine.isAttached(*node))
        std::this_thread::yield();
    // The detach now waits for the stalled cycle; other calls on the engine go through meanwhile.
    auto other = std::make_shared<MixerNode>();
    engine.attach(other);
    engine.connect(*other, engine.mainMixer(), 1);
    EXPECT_EQ(engine.outputConnectionPoints(*other, 0).size(), 1u);
    // This has to be checked before the release, since from then on detach may return at any time.
    EXPECT_FALSE(returned.load()) << "detach returned while the cycle still renders the node";
    // The release lets the cycle finish, which in turn lets detach return, so both threads can be
    // joined. Joining control before this would wait forever.
    node->release.store(true);
    control.join();
    device.join();
    EXPECT_FALSE(stillRendering) << "detach returns only once the cycle has left the node";

    AudioEngine next;
    // Once detach has returned, the node is free to join another engine.
    next.attach(node);
    EXPECT_TRUE(next.isAttached(*node));
    engine.stop();
}

// A source that counts its renders and rests while the test says so.
class CountingSource : public AudioNode {
public:
    int inputBusLimit() const noexcept override { return 0; }
    // The tests pump this node on their own thread, so the count and the flag need no atomics.
    int renders = 0;
    bool resting = true;

protected:
    void render(const RenderCycle& cycle, const NodeInput*, int, float* const* out, int channels) noexcept override
    {
        ++renders;
        for (int c = 0; c < channels; ++c)
            std::fill_n(out[c], cycle.frames, 0.0f);
    }
    // The node's output is silent in either state. This answer alone decides whether it allows the
    // bus to rest.
    bool atRest() const noexcept override { return resting; }
};

TEST(AudioEngine, ABusAtRestRendersNoNodeYetLosesNothingWhenWoken)
{
    BusChain bus;
    std::atomic<std::int64_t> tapped{0};
    const auto tap = bus.engine.installTap(bus.engine.mainMixer(), 256,
                                           [&](const PcmBuffer& buffer) { tapped.fetch_add(buffer.frameLength()); });
    auto counting = std::make_shared<CountingSource>();
    bus.engine.attach(counting);
    bus.engine.connect(*counting, *bus.source, 1);
    auto player = std::make_shared<PlayerNode>();
    bus.engine.attach(player);
    bus.engine.connect(*player, *bus.source, 0, AudioFormat{kRate, 2});
    const auto ones = testing::makeBuffer(kRate, 2, 4000, [](std::int64_t, int) { return 0.5f; });
    player->scheduleBuffer(ones, std::nullopt);
    ASSERT_TRUE(testing::waitPrepared(*player, 4000));

    // Nothing plays: once the limiter's look-ahead has gone by silent, no node renders.
    for (int i = 0; i < 8; ++i)
        bus.output->pump(64);
    // Eight cycles of 64 are 512 frames, well past the 96 of the look-ahead, so from here on the
    // count must stand still.
    const int rendersAtRest = counting->renders;
    for (int i = 0; i < 64; ++i)
        bus.output->pump(64);
    EXPECT_EQ(counting->renders, rendersAtRest);
    // The cycles at rest are the stopped player's too, and the bus's listener hears them.
    ASSERT_TRUE(player->lastRenderTime());
    // The output's sample time already points behind the last cycle, so that cycle began 64 frames
    // earlier.
    EXPECT_EQ(player->lastRenderTime()->sampleTime, bus.output->sampleTime() - 64);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // 8 + 64 = 72 cycles of 64 make 4608 frames, or 18 tap blocks of 256. One block fewer, 4352
    // frames, is accepted.
    while (tapped.load() < 72 * 64 - 256 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(tapped.load(), 72 * 64 - 256);

    // A volume set at rest has glided in full before the start, which lands on its sample.
    bus.fold->setOutputVolume(0.5f);
    // After 4608 frames the start falls on 5608, which is 40 frames into a cycle. The player must
    // therefore begin inside a cycle and not at its edge.
    const std::int64_t start = bus.output->sampleTime() + 1000;
    player->play(AudioTime::atSample(start, kRate));
    for (int i = 0; i < 40; ++i)
        bus.output->pump(64);
    EXPECT_GT(counting->renders, rendersAtRest);
    const std::int64_t delay = 96; // the limiter's look-ahead at its default attack
    // This refers to the vector itself and not to its samples, so it stays usable while later
    // cycles add to it.
    const auto& out = bus.output->captured[0];
    // The samples of 0.5 at half volume give 0.25, and exactly so from the first one, which a
    // volume still gliding would not. The 40 cycles end 1560 frames after the start, within the
    // 4000 queued.
    for (std::int64_t i = start - 200; i < bus.output->sampleTime(); ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], i >= start + delay ? 0.25f : 0.0f) << "sample " << i;

    // A stop rests the player at once, but the limiter's look-ahead still holds sound: it comes
    // out whole before the bus rests again.
    player->stop();
    const std::int64_t stopped = bus.output->sampleTime();
    for (int i = 0; i < 8; ++i)
        bus.output->pump(64);
    for (std::int64_t i = stopped; i < bus.output->sampleTime(); ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], i < stopped + delay ? 0.25f : 0.0f) << "sample " << i;
    // The 512 frames since the stop have emptied the look-ahead, so the next cycle must not render
    // the source.
    const int rendersStopped = counting->renders;
    bus.output->pump(64);
    EXPECT_EQ(counting->renders, rendersStopped);

    // A node that does not rest keeps the whole bus rendering.
    counting->resting = false;
    bus.fold->setOutputVolume(1.0f);
    for (int i = 0; i < 16; ++i)
        bus.output->pump(64);
    // One render for each of the 16 cycles, so none of them was skipped.
    EXPECT_EQ(counting->renders, rendersStopped + 16);
}

// A device that clears its planes is told of a cycle at rest instead of given it zeroed again; the
// cycle is still stamped for the readers of the render ticks.
TEST(AudioEngine, ACycleAtRestIsToldSilentAndLeavesThePlanes)
{
    BusChain bus;
    auto counting = std::make_shared<CountingSource>();
    bus.engine.attach(counting);
    bus.engine.connect(*counting, *bus.source, 0);
    // These cycles let the look-ahead run out, so that the bus is at rest when the planes are
    // handed over.
    for (int i = 0; i < 8; ++i)
        bus.output->pump(64);

    std::array<std::vector<float>, 2> planes;
    std::array<float*, 2> pointers{};
    // Fills the planes with a marker value that this silent chain does not produce, so untouched
    // and zeroed planes can be told apart. The pointers are taken anew because assign may move the
    // storage.
    const auto fill = [&](float value) {
        for (std::size_t c = 0; c < planes.size(); ++c) {
            planes[c].assign(64, value);
            pointers[c] = planes[c].data();
        }
    };
    const auto holdOnly = [&](float value) {
        return std::all_of(planes.begin(), planes.end(), [&](const std::vector<float>& plane) {
            return std::all_of(plane.begin(), plane.end(), [&](float sample) { return sample == value; });
        });
    };

    fill(9.0f);
    const std::int64_t atRest = bus.output->sampleTime();
    // False tells the device that the cycle was silent and that its planes were not written.
    EXPECT_FALSE(bus.output->renderUnlessSilentInto(pointers.data(), 64));
    EXPECT_TRUE(holdOnly(9.0f));
    ASSERT_TRUE(bus.engine.lastRenderTick());
    EXPECT_EQ(bus.engine.lastRenderTick()->sampleTime, atRest);
    // Asked for the planes, the engine zeroes them at rest too.
    bus.output->renderInto(pointers.data(), 64);
    EXPECT_TRUE(holdOnly(0.0f));

    // Woken, the cycle renders, silent or not.
    counting->resting = false;
    // The flag was changed on the node from outside the engine, and wake() ends the rest so that
    // the next cycle renders.
    bus.engine.wake();
    const int renders = counting->renders;
    fill(9.0f);
    EXPECT_TRUE(bus.output->renderUnlessSilentInto(pointers.data(), 64));
    EXPECT_TRUE(holdOnly(0.0f));
    EXPECT_EQ(counting->renders, renders + 1);
    // No second wake() is needed: the source is not at rest, so the cycles go on rendering.
    fill(9.0f);
    EXPECT_TRUE(bus.output->renderUnlessSilentInto(pointers.data(), 64));
    EXPECT_TRUE(holdOnly(0.0f));
}

// A device that read the monotonic clock as its cycle began has the render stamped with that
// reading, never with one from before the engine's start; an engine on a clock of its own keeps it.
TEST(AudioEngine, ARenderIsStampedWithTheTimeItsDeviceReadAsTheCycleBegan)
{
    std::vector<float> left(64), right(64);
    float* planes[] = {left.data(), right.data()};
    BusChain bus;
    ASSERT_TRUE(bus.engine.startedAtHostSeconds());
    const double started = *bus.engine.startedAtHostSeconds();
    // Both values are host seconds: the reading handed to the engine and the stamp expected on the
    // render that follows. A reading 1 s before the start is raised to the start, while one 1000 s
    // after it is kept.
    struct Case {
        double given;
        double stamped;
    };
    for (const Case& c : {Case{started + 1000, started + 1000}, Case{started - 1, started}}) {
        SCOPED_TRACE(::testing::Message() << "given " << c.given - started << " s after the start");
        bus.engine.nextRenderAtHostSeconds(c.given);
        bus.output->renderInto(planes, 64);
        ASSERT_TRUE(bus.engine.lastRenderTick());
        EXPECT_EQ(bus.engine.lastRenderTick()->hostSeconds, c.stamped);
    }
    // Told nothing, the next render reads the clock.
    bus.output->renderInto(planes, 64);
    EXPECT_GE(bus.engine.lastRenderTick()->hostSeconds, started);
    // Staying below the first reading shows that a given time serves one render and is not kept
    // for later ones.
    EXPECT_LT(bus.engine.lastRenderTick()->hostSeconds, started + 1000);

    // This engine's clock stands at 10, so the 99 handed to it must leave no trace in the stamp.
    // It is rendered directly, with no output set and without a start.
    AudioEngine own([] { return 10.0; });
    own.nextRenderAtHostSeconds(99);
    own.render(planes, 2, 64, 0);
    ASSERT_TRUE(own.lastRenderTick());
    EXPECT_EQ(own.lastRenderTick()->hostSeconds, 10.0);
}

TEST(AudioEngine, GainStageGlidesToANewGain)
{
    BusChain bus;
    // Raised by 15 dB, 0.1 stays at 0.56, below the ceiling; the bypass keeps the limiter out of
    // the measured glide altogether.
    bus.limiter->setBypass(true);
    const auto level = testing::makeBuffer(kRate, 2, 4000, [](std::int64_t, int) { return 0.1f; });
    auto player = playLooped(bus.engine, *bus.source, 0, level, 1);
    testing::pumpFed(*bus.output, 512, 128, {{player.get(), 0, 4000}});
    bus.gain->setGlobalGain(15.0f);
    testing::pumpFed(*bus.output, 1024, 128, {{player.get(), 0, 4000}});
    const auto& out = bus.output->captured[0];
    // A rise of 0.1 * 4.62 spread over 240 frames, 5 ms, is about 0.0019 per frame, and 4.7 leaves
    // a little room. An immediate change would step by 0.46. The first 200 frames are passed over
    // because the sound itself sets in there with a step of 0.1.
    for (std::size_t i = 200; i < out.size(); ++i)
        ASSERT_LE(std::fabs(out[i] - out[i - 1]), 0.1f * 4.7f / 240.0f + 1e-5f) << "sample " << i;
    // The last frame comes long after the 240 of the glide, so the gain must have arrived at
    // 5.623.
    EXPECT_NEAR(out.back(), 0.1f * 5.623413f, 1e-5f);
}

// A main thread slowed by a busy machine reads a render's position after later renders began:
// the frame of each of the latest calls is still known, of an older one it is not, and without
// a server's frame none is.
TEST(AudioEngine, TheServerFrameOfEachOfTheLatestRendersIsKnown)
{
    // The engine's clock reads this variable by reference, so the test decides when each render
    // begins.
    double host = 10;
    AudioEngine engine([&] { return host; });
    std::vector<float> left(256), right(256);
    float* planes[] = {left.data(), right.data()};
    const int renders = 40;
    for (int k = 0; k < renders; ++k) {
        host = 10 + k * 0.01;
        engine.nextRenderAtServerFrame(static_cast<std::uint32_t>(1000 + 256 * k));
        engine.render(planes, 2, 256, 256 * k);
    }
    for (int k = 0; k < renders; ++k) {
        SCOPED_TRACE(::testing::Message() << "render " << k);
        // The time is computed by the same expression as when rendering, so it equals the recorded
        // one to the last bit.
        const auto stamp = engine.renderStampOf(10 + k * 0.01);
        // Only the latest recentRenderCount renders keep their stamps, so the first ones of the 40
        // have to be forgotten.
        if (k < renders - static_cast<int>(AudioEngine::recentRenderCount)) {
            EXPECT_FALSE(stamp);
            continue;
        }
        ASSERT_TRUE(stamp);
        EXPECT_EQ(stamp->serverFrame, static_cast<std::uint32_t>(1000 + 256 * k));
        EXPECT_EQ(stamp->sampleTime, 256 * k);
    }
    EXPECT_FALSE(engine.renderStampOf(10.005)) << "no render began then";
    // No server frame was given for this render, and the frame of the render before must not be
    // reused for it.
    host = 20;
    engine.render(planes, 2, 256, 256 * renders);
    EXPECT_FALSE(engine.renderStampOf(20)) << "a render the server did not frame";
    EXPECT_TRUE(engine.renderStampOf(10 + (renders - 1) * 0.01)) << "the one before it still is";
}

} // namespace
} // namespace brevant
