// The chase on the real playback engine (offline device) and a real application state.
#include <algorithm>
#include <cmath>
#include <utility>

#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "App/Playback/SelectionLoader.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Audio/Timecode/Chase/ChaseWiring.h"
#include "Audio/Timecode/Ltc/LtcChaseInput.h"
#include "Audio/Timecode/Ltc/LtcEncoder.h"
#include "Audio/Timecode/Ltc/LtcSignal.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using R = TimecodeRate;

TEST(ChaseOnTheEngine, ParksStartsFollowsSeeksAndStopsOnSilence)
{
    testing::AppRig app;
    auto& state = app.start();
    testing::Media media;
    auto cue = testing::cueWith({media.constant("a.wav", 20)}, 20);
    cue.duration = 20;
    cue.timecodeStartSeconds = 100;
    Show show = state.show();
    show.tracks = {cue};
    state.setShow(show);

    auto& rig = app.engine;
    auto& engine = *rig.engine;
    SelectionLoader loader(state, engine);
    EngineChasePlayback playback(engine, [&rig] { return rig.clockSeconds; });
    AppStateChaseSelection selection(state);
    SettingsStore settings;
    settings.setBool("chaseEnabled", true);
    ChaseController chase(settings);
    chase.start(playback, selection, {}, false);
    ASSERT_TRUE(engine.isChasing());

    double master = 102;
    const auto read = [&](bool locate = false) { chase.deliver({master, R::fps25, locate}, rig.clockSeconds); };
    // Master and engine run on together, 40 ms a reading.
    const auto run = [&](int readings, double offset = 0) {
        for (int i = 0; i < readings; ++i) {
            rig.advance(0.04);
            master += 0.04;
            chase.deliver({master + offset, R::fps25, false}, rig.clockSeconds);
            chase.checkSignal();
        }
    };

    read();
    EXPECT_EQ(state.selection().selectedTrackID(), cue.id);
    EXPECT_EQ(engine.currentCueID(), cue.id);
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_NEAR(engine.displayTime(rig.clockSeconds), 2.0, 1e-6);
    EXPECT_FALSE(engine.chase().parkPosition());

    run(1);
    EXPECT_TRUE(engine.isPlaying());
    run(20);
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_NEAR(engine.displayTime(rig.clockSeconds), master - 100, 0.08);

    // Three readings 0.2 s ahead: one seek.
    run(2, 0.2);
    EXPECT_NEAR(engine.displayTime(rig.clockSeconds), master - 100, 0.08);
    run(1, 0.2);
    EXPECT_NEAR(engine.displayTime(rig.clockSeconds), master + 0.2 - 100, 0.02);
    master += 0.2;

    // A locate parks at once.
    master = 110;
    read(true);
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_NEAR(engine.displayTime(rig.clockSeconds), 10, 1e-6);

    run(1);
    EXPECT_TRUE(engine.isPlaying());
    // Silence: freewheel, then stop after a second.
    for (int i = 0; i < 9; ++i) {
        rig.advance(0.1);
        chase.checkSignal();
    }
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_EQ(chase.status().kind, ChaseStatus::Kind::freewheel);
    rig.advance(0.105); // past the second, whatever the clock's rounding
    chase.checkSignal();
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_EQ(chase.status().kind, ChaseStatus::Kind::noSignal);
}

// LTC and noise on the chosen channel of an input device, through the capture stream, the
// decoder and the chase: noise is never a reading, so it neither parks nor moves the cue,
// whether it cuts into running timecode or follows timecode that stopped on a frame edge.
TEST(ChaseOnTheEngine, NoiseOnTheLtcChannelNeitherParksNorMovesTheCue)
{
    testing::AppRig app;
    auto& state = app.start();
    testing::Media media;
    auto cue = testing::cueWith({media.constant("a.wav", 20)}, 20);
    cue.duration = 20;
    cue.timecodeStartSeconds = 100;
    Show show = state.show();
    show.tracks = {cue};
    state.setShow(show);
    auto& rig = app.engine;
    auto& engine = *rig.engine;
    SelectionLoader loader(state, engine);
    EngineChasePlayback playback(engine, [&rig] { return rig.clockSeconds; });
    AppStateChaseSelection selection(state);
    SettingsStore settings;
    ChaseController chase(settings);
    chase.setSource(ChaseController::Source::ltc);
    chase.setLtcChannel(1);
    chase.setEnabled(true);

    std::vector<std::function<void()>> posted;
    LtcChaseInput input(
        [](const std::optional<std::string>&) {
            return std::make_unique<MemoryInput>(AudioFormat{48000, 2});
        },
        [&](std::function<void()> task) { posted.push_back(std::move(task)); }, [&rig] { return rig.clockSeconds; },
        false);
    const auto inputs = connectChaseInputs(chase, nullptr, &input, nullptr);
    std::vector<double> readings;
    input.onReading = [&](const TimecodeReading& reading, double arrival) {
        readings.push_back(reading.seconds);
        chase.deliver(reading, arrival);
    };
    chase.start(playback, selection, inputs, false);
    auto* stream = static_cast<MemoryInput*>(input.stream());
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(input.bank()->locked(), 1);

    // Plays samples into the second channel 5 ms at a time, as the device would, draining and
    // watching as the application does.
    int steps = 0;
    const auto play = [&](const std::vector<float>& samples) {
        const std::vector<float> silence(240, 0.0f);
        for (std::size_t at = 0; at < samples.size(); at += 240) {
            rig.advance(0.005);
            const float* planes[] = {silence.data(), samples.data() + at};
            ASSERT_TRUE(stream->feed(planes, static_cast<int>(std::min<std::size_t>(240, samples.size() - at)),
                                     rig.clockSeconds));
            input.bank()->drain();
            for (auto& task : std::exchange(posted, {}))
                task();
            if (++steps % 20 == 0)
                chase.checkSignal();
        }
    };
    const auto ltc = [](double from, double seconds) {
        LtcEncoder encoder(48000, R::fps25);
        encoder.locate(from);
        std::vector<float> samples(static_cast<std::size_t>(seconds * 48000));
        encoder.fill(samples.data(), static_cast<std::int64_t>(samples.size()), 0.125f);
        return samples;
    };

    // Timecode runs; half a second of full-scale noise cuts into it. The last frame lacks the
    // edge that would close it.
    auto running = ltc(102, 3);
    const auto burst = test::Noise(test::Noise::Kind::uniform, 48000).take(24000);
    std::copy(burst.begin(), burst.end(), running.begin() + 48000);
    running.pop_back();
    play(running);
    ASSERT_FALSE(readings.empty());
    int jumps = 0;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        if (std::fabs(readings[i] - readings[i - 1] - 0.04) < 1e-6)
            continue;
        // Across the noise: from the last frame before it to the second or third after it.
        ++jumps;
        EXPECT_NEAR(readings[i - 1], 103.0, 1e-6);
        EXPECT_GE(readings[i], 103.56);
        EXPECT_LE(readings[i], 103.64 + 1e-6);
    }
    EXPECT_EQ(jumps, 1);
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_NEAR(engine.displayTime(rig.clockSeconds), 5.0, 0.08);

    // Then silence: the chase freewheels, then stops. Whatever noise comes later
    // leaves the cue where it stopped.
    play(std::vector<float>(48000 * 2, 0.0f));
    ASSERT_FALSE(engine.isPlaying());
    ASSERT_EQ(chase.status().kind, ChaseStatus::Kind::noSignal);
    const double stoppedAt = engine.displayTime(rig.clockSeconds);
    const std::size_t before = readings.size();
    for (const auto kind : test::Noise::allKinds) {
        SCOPED_TRACE(test::Noise::name(kind));
        play(test::Noise(kind, 48000).take(48000));
        EXPECT_EQ(readings.size(), before);
        EXPECT_FALSE(engine.isPlaying());
        EXPECT_DOUBLE_EQ(engine.displayTime(rig.clockSeconds), stoppedAt);
        EXPECT_EQ(state.selection().selectedTrackID(), cue.id);
        EXPECT_EQ(chase.status().kind, ChaseStatus::Kind::noSignal);
    }

    // Timecode after the noise is followed again.
    play(ltc(110, 1));
    EXPECT_GT(readings.size(), before + 20);
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_NEAR(engine.displayTime(rig.clockSeconds), 11.0, 0.08);
}

TEST(SelectionLoader, LoadsTheSelectedCueAndStopsWhenNoneIsSelected)
{
    testing::AppRig app;
    auto& state = app.start();
    testing::Media media;
    auto cue = testing::cueWith({media.constant("a.wav", 5)}, 5);
    cue.duration = 5;
    auto other = testing::cueWith({media.constant("b.wav", 5)}, 5);
    other.duration = 5;
    Show show = state.show();
    show.tracks = {cue, other};
    state.setShow(show);
    auto& engine = *app.engine.engine;
    SelectionLoader loader(state, engine);

    state.selection().setSelectedTrackID(cue.id);
    EXPECT_EQ(engine.currentCueID(), cue.id);
    app.engine.play();
    app.engine.advance(0.1);
    ASSERT_TRUE(engine.isPlaying());

    // A refused cue change publishes the kept cue again: loading it afresh would stop it.
    state.selection().setCueChangeRefused([] { return true; });
    state.selection().setSelectedTrackID(other.id);
    ASSERT_EQ(state.selection().selectedTrackID(), cue.id);
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_EQ(engine.currentCueID(), cue.id);
    state.selection().setCueChangeRefused({});

    state.selection().setSelectedTrackID(std::nullopt);
    EXPECT_FALSE(engine.isPlaying());
}

} // namespace
} // namespace brevant
