/*
 * Tests the path from captured audio blocks to dated timecode readings: which channels a bank
 * decodes, how the lock settles on one of them and how readings reach the callback. The lock is
 * tried alone with made-up frame numbers and times, then the whole chain runs on libltc audio
 * through a memory stream. There blocks are queued by capture, decoded by drain and delivered by
 * posted tasks, so the test has to feed, drain and run in that order. The remaining tests cover a
 * full queue and inputs that fail to open or start.
 */
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Timecode/Ltc/LtcChannelBank.h"
#include "Audio/Timecode/Ltc/LtcChaseInput.h"
#include "LtcLibltcAudio.h"
#include "Platform/Audio/AllocationCounter.h"
#include "Platform/Media/AudioFormat.h"

namespace brevant {
namespace {

using R = TimecodeRate;
using Timed = LtcSampleSink::Timed;

TEST(LtcChannelBank, DecodesTheChannelsItIsGiven)
{
    struct Case {
        int channels;
        int channel;
        int maxAuto;
        std::vector<int> decoded;
        const char* description;
    };
    // A channel of -1 means automatic and takes the first channels up to maxAuto, so 24 channels
    // give 0 to 15. A fixed index is clamped to the device: 3 of 2 channels becomes 1, and a
    // device reporting no channels still gets channel 0.
    const Case cases[] = {
        {2, 3, 16, {1}, "channel 2"}, // beyond the device: the last channel
        {2, 1, 16, {1}, "channel 2"},
        {0, 4, 16, {0}, "channel 1"},
        {24, -1, 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, "every channel"},
        {3, -1, 16, {0, 1, 2}, "every channel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.channels << " channels, channel " << c.channel);
        LtcChannelBank bank({c.channels, c.channel, 48000, std::nullopt, c.maxAuto}, nullptr, nullptr,
                            [] { return 0.0; });
        EXPECT_EQ(bank.channels(), c.decoded);
        EXPECT_EQ(bank.description(), c.description);
        // A bank with a single channel is locked from the start; with several, nothing is locked
        // until timecode has been seen.
        EXPECT_EQ(bank.locked(), c.decoded.size() == 1 ? std::optional<int>(c.decoded.front()) : std::nullopt);
    }
    LtcChannelBank wide({40, -1, 48000, std::nullopt, 32}, nullptr, nullptr, [] { return 0.0; });
    EXPECT_EQ(wide.channels().size(), 32u);
    EXPECT_EQ(wide.channels().back(), 31);
}

// Feeds readings (channel, frame number at 25 fps, time) one by one; records what passes.
struct LockRun {
    // Default construction gives the automatic lock; passing a channel number fixes it.
    LtcChannelLock lock;
    std::vector<std::pair<int, std::int64_t>> passed;
    void feed(int channel, std::int64_t frame, double now, R rate = R::fps25)
    {
        // Frame 100 at 25 fps becomes 4.0 s; rounding on the way back recovers the whole frame
        // number despite floating-point error.
        const Timed t{{static_cast<double>(frame) / rate.framesPerSecond(), rate, false}, now};
        for (const auto& p : lock.feed(channel, {t}, now))
            passed.emplace_back(channel, std::llround(p.reading.seconds * rate.framesPerSecond()));
    }
};

TEST(LtcChannelLock, LocksOntoSteadyTimecodeAndHandsOverOnlyAfterASecondOfSilence)
{
    {
        SCOPED_TRACE("a fixed channel passes from its first reading on");
        LockRun run{LtcChannelLock(1), {}};
        run.feed(1, 100, 0);
        run.feed(0, 200, 0);
        EXPECT_EQ(run.passed, (std::vector<std::pair<int, std::int64_t>>{{1, 100}}));
    }
    {
        SCOPED_TRACE("automatic: nothing until three one-frame steps, then the locked channel passes");
        LockRun run;
        // Frames 100 to 103 make three steps. The reading that completes the third step passes
        // itself, but the three before it are not delivered afterwards.
        for (int i = 0; i < 4; ++i)
            run.feed(0, 100 + i, 0.04 * i);
        ASSERT_EQ(run.passed.size(), 1u);
        EXPECT_EQ(run.passed[0], std::make_pair(0, std::int64_t{103}));
        run.feed(0, 300, 0.2); // a jump on the locked channel still passes
        EXPECT_EQ(run.lock.locked(), 0);
        EXPECT_EQ(run.passed.back(), std::make_pair(0, std::int64_t{300}));
    }
    {
        SCOPED_TRACE("a repeat, a skip or a rate change resets the streak");
        // Each sequence ends with fewer than three steps in a row. In the first, the repeated 101
        // clears the one step made so far, and 102 and 103 then make only two.
        const std::vector<std::vector<std::pair<std::int64_t, R>>> sequences{
            {{100, R::fps25}, {101, R::fps25}, {101, R::fps25}, {102, R::fps25}, {103, R::fps25}},
            {{100, R::fps25}, {101, R::fps25}, {102, R::fps25}, {104, R::fps25}, {105, R::fps25}},
            {{100, R::fps25}, {101, R::fps25}, {102, R::fps24}, {103, R::fps25}, {104, R::fps25}},
        };
        for (const auto& sequence : sequences) {
            LockRun run;
            double now = 0;
            for (const auto& [frame, rate] : sequence)
                run.feed(0, frame, now += 0.04, rate);
            EXPECT_TRUE(run.passed.empty());
            EXPECT_EQ(run.lock.locked(), std::nullopt);
        }
    }
    {
        SCOPED_TRACE("two steady channels: the first stays locked while it keeps stepping");
        LockRun run;
        // Both channels complete their third step in the same round, but channel 0 is fed first
        // and wins. The run lasts over two seconds, longer than the silence limit, so a lock that
        // expired despite steady steps would show up here.
        for (int i = 0; i < 60; ++i) {
            run.feed(0, 100 + i, 0.04 * i);
            run.feed(1, 100 + i, 0.04 * i);
        }
        EXPECT_EQ(run.lock.locked(), 0);
        for (const auto& p : run.passed)
            EXPECT_EQ(p.first, 0);
    }
    {
        SCOPED_TRACE("the locked channel falls silent: the other takes over after more than a second");
        LockRun run;
        for (int i = 0; i < 4; ++i)
            run.feed(0, 100 + i, 0.04 * i); // last steady step at 0.12
        for (int i = 0; i < 40; ++i)
            run.feed(1, 500 + i, 0.17 + 0.04 * i);
        // Channel 1 is steady from 0.29 on, but takes over only more than a second after 0.12.
        EXPECT_EQ(run.lock.locked(), 1);
        ASSERT_FALSE(run.passed.empty());
        const auto firstOfOne =
            std::find_if(run.passed.begin(), run.passed.end(), [](auto& p) { return p.first == 1; });
        ASSERT_NE(firstOfOne, run.passed.end());
        // Frame 523 arrives at 0.17 + 23 * 0.04 = 1.09, only 0.97 s after the last step at 0.12.
        // Frame 524 is 1.01 s after it and is the first to pass.
        EXPECT_EQ(firstOfOne->second, 524); // at 1.13 s
    }
}

// Posts to a list the test runs by hand (the main thread).
struct ManualMain {
    std::vector<std::function<void()>> tasks;
    LtcChannelBank::Post post()
    {
        // The returned function keeps a pointer to this object, so the object must outlive
        // whatever posts through it.
        return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
    }
    void run()
    {
        // Taking the list first lets a task post another one without changing the vector being
        // walked; the new task waits for the next run.
        auto now = std::move(tasks);
        // A moved-from vector has an unspecified content, so it is emptied explicitly.
        tasks.clear();
        for (auto& task : now)
            task();
    }
};

TEST(LtcChannelBank, LibltcAudioThroughTheCaptureStreamLocksItsChannelAndDatesEachReading)
{
    constexpr double rate = 48000;
    constexpr int block = 256;
    // Channel 1 carries the timecode after 10 ms of silence; channels 0 and 2 are silent.
    std::vector<float> ltc(480, 0.0f);
    const auto frames = test::libltc25(rate, 1, 50);
    ltc.insert(ltc.end(), frames.begin(), frames.end());
    const std::vector<float> silence(ltc.size(), 0.0f);

    ManualMain main;
    std::vector<Timed> delivered;
    LtcChaseInput input(
        [](const std::optional<std::string>&) -> std::unique_ptr<AudioInput> {
            return std::make_unique<MemoryInput>(AudioFormat{rate, 3});
        },
        main.post(), [] { return 0.0; }, false);
    input.onReading = [&](const TimecodeReading& r, double at) { delivered.push_back({r, at}); };
    ASSERT_EQ(input.start(std::nullopt, -1, std::nullopt), std::nullopt);
    EXPECT_EQ(input.info(), "device=system default rate=48000.0 channels=3 listening=every channel");
    auto* stream = static_cast<MemoryInput*>(input.stream());
    const double start = 100; // capture time of sample 0
    // Only whole blocks are fed, so a remainder shorter than 256 samples at the end is left out.
    for (std::size_t at = 0; at + block <= ltc.size(); at += block) {
        const float* planes[] = {silence.data() + at, ltc.data() + at, silence.data() + at};
        // The time passed is that of the block's end, not its first sample: the first block is
        // stamped 100 + 256 / 48000.
        ASSERT_TRUE(stream->feed(planes, block, start + static_cast<double>(at + block) / rate));
        // Draining after every eighth block makes one drain handle several blocks, so each reading
        // must be dated from its own block and not from the time of the drain.
        if ((at / block) % 8 == 7)
            input.bank()->drain();
    }
    input.bank()->drain();
    main.run();

    EXPECT_EQ(input.bank()->locked(), 1);
    EXPECT_GT(input.bank()->peak(), 0.05f);
    // Fewer than the 50 encoded frames arrive, because the decoder needs a frame to arm and the
    // lock needs three steps before it lets a reading through.
    ASSERT_GT(delivered.size(), 40u);
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        const Timed& t = delivered[i];
        if (i > 0) {
            EXPECT_NEAR(t.reading.seconds - delivered[i - 1].reading.seconds, 0.04, 1e-9);
        }
        // A reading names the end of its frame and is dated at the sample that completes it.
        const double frameEnd = 480 + (t.reading.seconds - 3600) * 25 * 1920;
        // A reading of 3600.08 s ends the second frame, so it belongs at sample 480 + 2 * 1920 =
        // 4320, give or take four samples.
        EXPECT_NEAR((t.arrived - start) * rate, frameEnd, 4.0) << "reading " << i;
    }
    input.stop();
    EXPECT_EQ(input.bank(), nullptr);
}

TEST(LtcChannelBank, CaptureWritesWithoutAllocating)
{
    LtcChannelBank bank({4, -1, 48000, std::nullopt, 16}, nullptr, nullptr, [] { return 0.0; });
    const std::vector<float> block(256, 0.3f);
    // Channel 2 has no data; a null plane must be skipped and is not counted as dropped.
    const float* planes[] = {block.data(), block.data(), nullptr, block.data()};
    testing::AllocationCounter::begin();
    for (int i = 0; i < 300; ++i) // past the 256 marks: dropping allocates nothing either
        bank.capture(planes, 4, 256, i);
    EXPECT_EQ(testing::AllocationCounter::end(), 0u);
    // Nothing drains the bank, so the first 256 calls fill it and the other 44 are dropped on each
    // of the three channels with data, 132 in all.
    EXPECT_EQ(bank.dropped(), 3u * (300 - 256));
}

// Opens normally with two channels and fails only in start, which reaches the error path behind
// the channel check.
class RefusingInput final : public AudioInput {
public:
    AudioFormat format() const override { return {48000, 2}; }
    std::vector<std::string> channelNames() const override { return {"a", "b"}; }
    void start(CaptureSink&) override { throw MediaError("the server said no"); }
    void stop() override {}
    bool isRunning() const override { return false; }
};

TEST(LtcChaseInput, FailuresNameTheirCauseAndLeaveNothingRunning)
{
    struct Case {
        const char* name;
        std::optional<std::string> uid;
        std::function<std::unique_ptr<AudioInput>()> open;
        std::string text;
    };
    // A null input is reported differently depending on the uid: a named device is not connected,
    // while a missing default has no input channels. Exceptions keep their own text after the
    // colon.
    const std::vector<Case> cases{
        {"gone", "card", [] { return nullptr; }, "The LTC input device is not connected."},
        {"no default", std::nullopt, [] { return nullptr; }, "The LTC input device has no input channels."},
        {"refused", "card", []() -> std::unique_ptr<AudioInput> { throw MediaError("busy"); },
         "The LTC input device could not be opened: busy"},
        {"no channels", "card",
         [] {
             return std::make_unique<MemoryInput>(AudioFormat{48000, 0});
         },
         "The LTC input device has no input channels."},
        {"no start", "card", [] { return std::make_unique<RefusingInput>(); },
         "LTC input could not start: the server said no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LtcChaseInput input([&](const std::optional<std::string>&) { return c.open(); }, nullptr, [] { return 0.0; });
        EXPECT_EQ(input.start(c.uid, -1, std::nullopt), c.text);
        // This must hold even where the input had already been opened before the failure.
        EXPECT_EQ(input.bank(), nullptr);
        EXPECT_EQ(input.stream(), nullptr);
    }
}

} // namespace
} // namespace brevant
