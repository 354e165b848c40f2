// The playback engine across output restarts: rate switches that hold the transport, and the
// failover of a lost device, on offline outputs and a device catalogue the test changes.
#include "Audio/Engine/EngineTestSupport.h"
#include "AudioDeviceTestSupport.h"

#include <functional>

namespace brevant {
namespace {

using test::FakeAudioDevices;

// Offline streams on whatever devices the fake catalogue lists.
class FakeCatalogueOutputs final : public OutputDevices {
public:
    explicit FakeCatalogueOutputs(std::shared_ptr<FakeAudioDevices> catalogue) : catalogue_(std::move(catalogue)) {}

    std::vector<AudioDevice> outputDevices() const override { return catalogue_->devices(AudioScope::output); }
    std::optional<AudioDeviceID> deviceIDForUID(const std::string& uid) const override
    {
        return catalogue_->deviceIDForUID(uid);
    }
    std::optional<AudioDeviceID> defaultOutputDevice() const override { return catalogue_->defaultOutputDevice(); }
    int channelCount(AudioDeviceID id) const override { return catalogue_->channelCount(id, AudioScope::output); }
    std::shared_ptr<AudioOutput> makeOutput(int sourceChannels) override
    {
        // The stream stays at 48 kHz whatever rate the catalogue reports, so the frame counts in
        // the tests hold after a switch to 44100 too.
        auto output = std::make_shared<OfflineOutput>(AudioFormat{48000, 2}, sourceChannels, 240);
        // Kept in the order of creation, so front() is the first stream made and back() the
        // newest. The shared ownership lets a test read captured audio even if the engine has let
        // go of the stream.
        outputs.push_back(output);
        return output;
    }
    void bind(AudioOutput&, AudioDeviceID id) override
    {
        // Zero channels covers a removed device as well as one without outputs, so binding to a
        // lost device throws.
        if (catalogue_->channelCount(id, AudioScope::output) == 0) {
            throw MediaError("no such device");
        }
    }

    std::vector<std::shared_ptr<OfflineOutput>> outputs;

private:
    std::shared_ptr<FakeAudioDevices> catalogue_;
};

// An engine on two fake devices, with the desk chosen and the spare as backup. The clock and the
// scheduler's timer move when the test moves them, so positions don't depend on how fast the
// machine is.
struct SwitchRig {
    SwitchRig() : catalogue(std::make_shared<FakeAudioDevices>())
    {
        testing::ensureCoreApplication();
        catalogue->add({1, "desk", "Desk Interface", 2});
        catalogue->add({2, "spare", "Spare Interface", 2});
        // The spare is the system default as well, so its id alone doesn't show why playback went
        // there. The tests look at the bus's uid and the notice instead.
        catalogue->setDefault(2);
        devices = std::make_shared<FakeCatalogueOutputs>(catalogue);
        settings.setString("outputDeviceUID", "desk");
        settings.setString("backupOutputDeviceUID", "spare");
        PlaybackEngine::Options options;
        options.schedulerTiming = CueScheduler::Timing::manual;
        // The clock reads clockSeconds through this, so the rig must stay where it was built.
        options.clock = [this] { return clockSeconds; };
        options.devices = devices;
        options.catalogue = catalogue;
        engine = std::make_unique<PlaybackEngine>(settings, options);
    }

    // Plays for the given time in steps of 5 ms: 0.5 gives 100 steps. The division is rounded,
    // since a quotient just below a whole number would otherwise lose a step.
    void advance(double seconds)
    {
        for (int i = 0; i < static_cast<int>(std::llround(seconds / 0.005)); ++i) {
            // The timer comes first, then the wait until the scheduler is fed, and rendering after
            // that; rendering earlier could find frames missing and capture silence.
            engine->scheduler().fireTimer();
            testing::waitUntilFed(engine->scheduler(), 48000);
            for (auto& output : devices->outputs) {
                output->renderFrames(240);
            }
            // 240 frames at 48 kHz last 5 ms, so the clock and the audio keep pace.
            clockSeconds += 0.005;
            // The engine ticks every seventh step, or 35 ms. The count runs on between calls, so a
            // short advance may pass without a tick.
            if (++steps % 7 == 0) {
                engine->tick();
            }
        }
    }

    // Reads the first stream made and needs at least one rendered frame. The tests use it after a
    // failover too, so the main bus has to go on through that same stream.
    float lastSample() { return devices->outputs.front()->captured(0).back(); }

    SettingsStore settings;
    std::shared_ptr<FakeAudioDevices> catalogue;
    std::shared_ptr<FakeCatalogueOutputs> devices;
    double clockSeconds = 1000.0;
    int steps = 0;
    testing::Media media;
    // Declared last and so destroyed first, while the settings, the devices, the media folder and
    // the clock's value still exist.
    std::unique_ptr<PlaybackEngine> engine;
};

TEST(OutputDeviceEngine, ARateSwitchHoldsThePositionAndResumesOrHonoursAPause)
{
    for (const bool pauseMeanwhile : {false, true}) {
        SwitchRig rig;
        rig.engine->load(testing::cueWith({rig.media.constant("a.wav", 4, 0.3f)}, 4));
        rig.engine->play();
        rig.advance(0.5);
        ASSERT_TRUE(rig.engine->isPlaying());
        const double before = rig.engine->currentTime();

        rig.engine->setOutputSampleRate(44100);
        // The switch's result comes through the main queue, which hasn't been pumped since the
        // call, so the restart cannot have finished before this check.
        ASSERT_TRUE(rig.engine->pendingOutputRestart().has_value()) << "the restart waits for the device";
        EXPECT_NEAR(rig.engine->currentTime(), before, 0.02);
        if (pauseMeanwhile) {
            rig.engine->pause();
        }
        ASSERT_TRUE(test::processEventsUntil([&] { return !rig.engine->pendingOutputRestart(); }));
        // The desk took the rate, and the missing notice below shows that no failure was reported.
        EXPECT_EQ(rig.catalogue->rateOf(1), std::optional<double>(44100));
        EXPECT_FALSE(rig.engine->notice());
        EXPECT_TRUE(rig.engine->mainBus().engine().isRunning());

        rig.advance(0.3);
        if (pauseMeanwhile) {
            EXPECT_FALSE(rig.engine->isPlaying()) << "a pause during the switch is kept";
            EXPECT_EQ(rig.lastSample(), 0.0f);
        } else {
            EXPECT_TRUE(rig.engine->isPlaying());
            EXPECT_NEAR(rig.lastSample(), 0.3f, 0.01f);
            // After 0.3 s of playing the position should be near before + 0.3. The two bounds
            // allow 0.15 s either way, enough to rule out a restart from the top or a skip.
            EXPECT_GT(rig.engine->currentTime(), before + 0.15);
            EXPECT_LT(rig.engine->currentTime(), before + 0.45);
        }
    }
}

TEST(OutputDeviceEngine, ALostDeviceFailsOverMidCueAndComesBackOnlyWhenStopped)
{
    SwitchRig rig;
    rig.engine->load(testing::cueWith({rig.media.constant("a.wav", 4, 0.3f)}, 4));
    rig.engine->play();
    rig.advance(0.5);
    const double before = rig.engine->currentTime();
    EXPECT_FALSE(rig.engine->playsOnBackup());

    rig.catalogue->remove("desk");
    rig.catalogue->announceChange();
    // The notice reaches the engine through the main thread's queue, so the failover happens
    // during this wait and not in announceChange.
    ASSERT_TRUE(test::processEventsUntil([&] { return rig.engine->mainBus().deviceUID == "spare"; }));
    EXPECT_EQ(rig.engine->notice(),
              std::optional<std::string>("Audio output device disconnected — switched to Spare Interface."));
    EXPECT_TRUE(rig.engine->playsOnBackup());
    EXPECT_TRUE(rig.engine->isPlaying());
    rig.advance(0.3);
    EXPECT_NEAR(rig.lastSample(), 0.3f, 0.01f);
    EXPECT_GT(rig.engine->currentTime(), before + 0.15);
    EXPECT_LT(rig.engine->currentTime(), before + 0.45);

    // The desk comes back mid-cue: playback stays on the spare until it stops.
    rig.catalogue->add({1, "desk", "Desk Interface", 2});
    rig.catalogue->announceChange();
    // No change is expected, so there is no condition to wait for; pumping for 50 ms gives an
    // unwanted switch the chance to happen.
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(rig.engine->mainBus().deviceUID, std::optional<std::string>("spare"));
    rig.engine->stop();
    // No new notice is raised after the stop. The engine itself has to see that the desk is back
    // and move to it.
    ASSERT_TRUE(test::processEventsUntil([&] { return rig.engine->mainBus().deviceUID == "desk"; }));
    EXPECT_EQ(rig.engine->notice(), std::optional<std::string>("Audio output back on Desk Interface."));
    EXPECT_FALSE(rig.engine->playsOnBackup());
}

// Until the players render again, a restart must not read their old sample count on the new
// queue: the position would jump ahead for a tick and report audio as played that never was.
TEST(OutputDeviceEngine, AfterARestartThePositionNeverRunsAheadOfWhatPlayed)
{
    struct Case {
        const char* restart;
        std::function<void(SwitchRig&)> begin;
        std::function<bool(SwitchRig&)> done;
    };
    const std::vector<Case> cases{
        {"rate switch", [](SwitchRig& rig) { rig.engine->setOutputSampleRate(44100); },
         [](SwitchRig& rig) { return !rig.engine->pendingOutputRestart(); }},
        {"failover",
         [](SwitchRig& rig) {
             rig.catalogue->remove("desk");
             rig.catalogue->announceChange();
         },
         [](SwitchRig& rig) { return rig.engine->mainBus().deviceUID == "spare"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.restart);
        SwitchRig rig;
        rig.engine->load(testing::cueWith({rig.media.constant("a.wav", 4, 0.3f)}, 4));
        rig.engine->play();
        rig.advance(0.5);
        auto& scheduler = rig.engine->scheduler();
        // Discards the spans of the first half second, so those read below date from the restart
        // on.
        scheduler.takePlayedSpans();
        const double before = scheduler.position();
        // The position has to be well above zero, or a fall back to the top could not be told from
        // holding still.
        ASSERT_GT(before, 0.4);

        c.begin(rig);
        ASSERT_TRUE(test::processEventsUntil([&] { return c.done(rig); }));
        ASSERT_TRUE(rig.engine->isPlaying());
        double reached = before;
        // Step 0 looks at the position before anything was rendered after the restart, which is
        // when a stale sample count would show.
        for (int step = 0; step < 6; ++step) {
            const double position = scheduler.position();
            // Compared with the previous reading and not with the start: each step plays 5 ms, so
            // a move of more than 30 ms is a jump.
            EXPECT_NEAR(position, reached, 0.03) << "step " << step;
            for (const auto& span : scheduler.takePlayedSpans()) {
                EXPECT_GE(span.lower, before - 0.03) << "step " << step;
                // By step n, n times 5 ms have been rendered. At step 3 a span may thus end at
                // before + 0.015, plus 30 ms of tolerance.
                EXPECT_LE(span.upper, before + 0.005 * step + 0.03) << "step " << step << ": audio not yet played";
            }
            reached = position;
            rig.advance(0.005);
        }
        // A position that stood still would pass every check in the loop, so it must have moved by
        // the end.
        EXPECT_GT(scheduler.position(), before);
    }
}

// Each frame of the file names itself: a level that rises by a step per frame.
constexpr double rampBase = 0.05;
// Over the 192000 frames of a four-second file the level rises by 0.384 to about 0.434, below full
// scale. The base above zero keeps the first frame apart from silence.
constexpr double rampStep = 2e-6;

// Turns a sample back into its frame number: 0.098 is 0.048 above the base, which makes frame
// 24000, half a second in. Rounding absorbs the small error of the float. Exact zero is silence
// and has no frame.
std::optional<std::int64_t> rampFrame(float sample)
{
    if (sample == 0.0f) {
        return std::nullopt;
    }
    return std::llround((static_cast<double>(sample) - rampBase) / rampStep);
}

// The bus's look-ahead still holds the last audio of the stream that stopped: were it to sound
// when the stream starts again, the device would play a few frames of the old place in the cue
// before the transport's own, a click of audio from ahead of where the cue goes on.
TEST(OutputDeviceEngine, AfterARestartTheDeviceHearsOnlyTheCueFromWhereItGoesOn)
{
    const std::vector<std::pair<const char*, std::function<void(SwitchRig&)>>> restarts{
        {"failover",
         [](SwitchRig& rig) {
             rig.catalogue->remove("desk");
             rig.catalogue->announceChange();
             // A failed ASSERT in a lambda leaves the lambda alone, so the test itself would still
             // run on to its next check.
             ASSERT_TRUE(test::processEventsUntil([&] { return rig.engine->mainBus().deviceUID == "spare"; }));
         }},
        {"chosen device", [](SwitchRig& rig) { rig.engine->setOutputDeviceUID(std::string("spare")); }},
    };
    for (const auto& [name, restart] : restarts) {
        SCOPED_TRACE(name);
        SwitchRig rig;
        const auto path = rig.media.folder.path() / "ramp.wav";
        testing::writeWav(path, 48000, 2, 4 * 48000, [](std::int64_t frame, int) {
            return static_cast<float>(rampBase + rampStep * static_cast<double>(frame));
        });
        rig.engine->load(testing::cueWith({FileUrl::fromPath(path.string())}, 4));
        rig.engine->play();
        rig.advance(0.5);
        const auto& output = *rig.devices->outputs.front();
        // The capture goes on across the restart, so its length now marks where the audio after
        // the restart begins.
        const std::size_t before = output.captured(0).size();
        const auto reached = rampFrame(output.captured(0).back());
        ASSERT_TRUE(reached);

        restart(rig);
        ASSERT_TRUE(rig.engine->isPlaying());
        rig.advance(0.3);
        const auto& after = output.captured(0);
        // Of the 14400 frames rendered in 0.3 s at least 9600 have to be there.
        ASSERT_GT(after.size(), before + 9600);

        // From the first sound on, the cue frame by frame from no later than where it was.
        std::size_t at = before;
        while (at < after.size() && after[at] == 0.0f) {
            ++at;
        }
        // At most 480 frames, or 10 ms, of silence may lie between the old audio and the new.
        ASSERT_LT(at, before + 480) << "the cue did not go on";
        const auto resumed = rampFrame(after[at]);
        // One past the last frame heard is the exact continuation. Going back by up to 480 frames
        // is allowed, skipping forward is not.
        EXPECT_LE(*resumed, *reached + 1) << "the restart skipped ahead";
        EXPECT_GE(*resumed, *reached - 480) << "the restart went back";
        std::size_t whole = at;
        // The sample at index whole has to be the resumed frame plus the distance from at. Silence
        // yields no frame and so never equals a number, which makes a gap end the run just as a
        // wrong frame does.
        while (whole < after.size() && rampFrame(after[whole]) == *resumed + static_cast<std::int64_t>(whole - at)) {
            ++whole;
        }
        // The message is built on failure alone. There whole is below the size, so reading
        // after[whole] stays in range.
        EXPECT_EQ(whole, after.size()) << "after " << whole - at << " frames from " << *resumed << " came "
                                       << rampFrame(after[whole]).value_or(-1);
    }
}

// A lost device in the middle of the cue's silent pre-roll: the pre-roll the scheduler played
// runs out on the clock from where it began, and the cue then starts from its top on the spare.
TEST(OutputDeviceEngine, APreRollALostDeviceBrokeRunsOutAndThenTheCueStartsFromItsTop)
{
    SwitchRig rig;
    const auto path = rig.media.folder.path() / "ramp.wav";
    testing::writeWav(path, 48000, 2, 4 * 48000, [](std::int64_t frame, int) {
        return static_cast<float>(rampBase + rampStep * static_cast<double>(frame));
    });
    auto track = testing::cueWith({FileUrl::fromPath(path.string())}, 4);
    track.timecodePreRollEnabled = true;
    track.timecodePreRollSeconds = 1;
    rig.engine->load(track);
    rig.engine->play();
    ASSERT_TRUE(rig.engine->preRollIsScheduled());
    // 0.4 s into the one-second pre-roll, which leaves 0.6 s to run out on the spare.
    rig.advance(0.4);

    rig.catalogue->remove("desk");
    rig.catalogue->announceChange();
    ASSERT_TRUE(test::processEventsUntil([&] { return rig.engine->mainBus().deviceUID == "spare"; }));
    ASSERT_TRUE(rig.engine->inPreRoll());
    EXPECT_FALSE(rig.engine->preRollIsScheduled()) << "the scheduler's lead-in went with the device";
    const auto& spare = *rig.devices->outputs.back();
    // The capture already holds the silence from before the loss, so the search for the first
    // sound starts here.
    const std::size_t before = spare.captured(0).size();
    // This reaches 0.9 s, still inside the pre-roll. The next advance reaches 1.2 s, past its end,
    // whereas a pre-roll begun afresh at the loss would last until 1.4 s.
    rig.advance(0.5);
    EXPECT_TRUE(rig.engine->inPreRoll()) << "the pre-roll ends a second after it began, not afresh";
    rig.advance(0.3);
    EXPECT_FALSE(rig.engine->inPreRoll());
    const auto& heard = spare.captured(0);
    std::size_t at = before;
    while (at < heard.size() && heard[at] == 0.0f) {
        ++at;
    }
    ASSERT_LT(at, heard.size()) << "the cue never started";
    const auto first = rampFrame(heard[at]);
    ASSERT_TRUE(first);
    // Frame 0 is the top of the file, and one frame of tolerance is allowed.
    EXPECT_LE(*first, 1) << "the cue started from " << *first << ", not its top";
}

TEST(OutputDeviceEngine, ABackupThatIsTheChosenDeviceIsNeverPlayedAsTheBackup)
{
    SwitchRig rig;
    rig.engine->setBackupOutputDeviceUID("desk");
    EXPECT_EQ(rig.engine->effectiveOutputDeviceUID(), std::optional<std::string>("desk"));
    EXPECT_FALSE(rig.engine->playsOnBackup());
    // Without a chosen device the backup is not consulted.
    rig.engine->setOutputDeviceUID(std::nullopt);
    rig.engine->setBackupOutputDeviceUID("spare");
    // Empty means the system default. That happens to be the spare here, but playing on it as the
    // default does not count as playing on the backup.
    EXPECT_EQ(rig.engine->effectiveOutputDeviceUID(), std::nullopt);
    EXPECT_FALSE(rig.engine->playsOnBackup());
}

TEST(OutputDeviceEngine, FollowingARoutingSwapReloadsTheCueWhereItWas)
{
    struct Case {
        bool inShow;
        bool playing;
    };
    for (const Case c : {Case{false, true}, Case{true, false}, Case{true, true}}) {
        SwitchRig rig;
        const auto track = testing::cueWith({rig.media.constant("a.wav", 4, 0.3f)}, 4);
        rig.engine->load(track);
        rig.engine->play();
        rig.advance(0.3);
        Show show;
        show.tracks = c.inShow ? TrackList{track} : TrackList{};
        // 1.5 is far from the 0.3 s played so far, so the position checked below can have come
        // from this argument alone.
        rig.engine->followRouting(show, {1.5, c.playing, false, {}});
        // The arguments ask for playing, yet a cue that is missing from the show has to stop all
        // the same.
        if (!c.inShow) {
            EXPECT_FALSE(rig.engine->isPlaying()) << "a deleted cue stops in place";
            continue;
        }
        EXPECT_TRUE(rig.engine->hasFile());
        EXPECT_NEAR(rig.engine->currentTime(), 1.5, 0.01);
        EXPECT_EQ(rig.engine->isPlaying(), c.playing);
        rig.advance(0.3);
        EXPECT_NEAR(rig.lastSample(), c.playing ? 0.3f : 0.0f, 0.01f);
        if (c.playing) {
            // 0.3 s after 1.5 the position should be near 1.8; half of that time is left as
            // tolerance.
            EXPECT_GT(rig.engine->currentTime(), 1.65);
        }
    }
}

TEST(OutputDeviceEngine, LegacyChannelOffsetsAreReadPerDeviceAndNeverNegative)
{
    SettingsStore settings;
    // The key ends in the device's uid, or in this fixed word when no device is chosen.
    settings.setInt64("outputChannelOffset.__systemDefault__", 4);
    settings.setInt64("outputChannelOffset.desk", -3);
    EXPECT_EQ(PlaybackEngine::legacyChannelOffset(settings, std::nullopt), 4);
    // The stored -3 is raised to 0, the same value a device without an entry gets in the next
    // check.
    EXPECT_EQ(PlaybackEngine::legacyChannelOffset(settings, "desk"), 0);
    EXPECT_EQ(PlaybackEngine::legacyChannelOffset(settings, "spare"), 0);
}

} // namespace
} // namespace brevant
