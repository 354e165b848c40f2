// The output buses on a private JACK server: lane routing onto device channels, the limiter at
// full gain and the failover of a device that goes away mid-cue.
#include <jack/jack.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "Audio/Engine/JackEngineTestSupport.h"
#include "Models/Common/Constraint.h"
#include "Platform/Audio/JackCapture.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;

using testing::runUntil;

// A JACK client posing as an output interface that remembers the loudest sample each of its
// playback ports received. Closing it is pulling the interface's cable.
class ListeningStageBox {
public:
    static constexpr int maxChannels = 8;

    ListeningStageBox(const std::string& server, const std::string& name, int channels)
        : client_(test::openTestClient(name, server))
    {
        for (int c = 0; c < channels; ++c) {
            ports_.push_back(jack_port_register(client_, ("playback_" + std::to_string(c + 1)).c_str(),
                                                JACK_DEFAULT_AUDIO_TYPE,
                                                JackPortIsInput | JackPortIsPhysical | JackPortIsTerminal, 0));
        }
        jack_set_process_callback(client_, &ListeningStageBox::process, this);
        jack_activate(client_);
    }
    ~ListeningStageBox() { unplug(); }
    ListeningStageBox(const ListeningStageBox&) = delete;
    ListeningStageBox& operator=(const ListeningStageBox&) = delete;

    void unplug()
    {
        if (client_ != nullptr) {
            jack_deactivate(client_);
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    float peak(int channel) const { return peaks_[static_cast<std::size_t>(channel)].load(); }
    // Frames the box has taken in so far.
    std::int64_t frames() const { return frames_.load(); }
    // The server's frame time of the first cycle in which any port carried sound (-1: none yet).
    std::int64_t soundedFrom() const { return soundedFrom_.load(); }
    // Runs the event loop until the box has taken in `count` more frames.
    bool runFor(std::int64_t count) const
    {
        const std::int64_t target = frames() + count;
        return runUntil([&] { return frames() >= target; });
    }
    void resetPeaks()
    {
        for (auto& p : peaks_) {
            p.store(0.0f);
        }
    }

private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* box = static_cast<ListeningStageBox*>(self);
        bool sounded = false;
        for (std::size_t c = 0; c < box->ports_.size(); ++c) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(box->ports_[c], frames));
            float best = box->peaks_[c].load(std::memory_order_relaxed);
            for (jack_nframes_t i = 0; i < frames; ++i) {
                best = std::max(best, std::abs(in[i]));
                sounded = sounded || in[i] != 0.0f;
            }
            box->peaks_[c].store(best, std::memory_order_relaxed);
        }
        if (sounded) {
            if (box->soundedFrom_.load() < 0) {
                box->soundedFrom_.store(static_cast<std::int64_t>(jack_last_frame_time(box->client_)));
            }
        }
        box->frames_.fetch_add(frames);
        return 0;
    }

    jack_client_t* client_;
    std::vector<jack_port_t*> ports_;
    std::array<std::atomic<float>, maxChannels> peaks_{};
    std::atomic<std::int64_t> frames_{0};
    std::atomic<std::int64_t> soundedFrom_{-1};
};

struct JackRig {
    explicit JackRig(int stageBoxChannels)
        : server({.sampleRate = 48000, .period = 256, .playbackPorts = 2, .capturePorts = 0}),
          devices(deviceOptions(server)), stageBox(server.name(), "stage-box", stageBoxChannels)
    {}

    static AudioDevices::Options deviceOptions(const test::JackServer& server)
    {
        AudioDevices::Options options;
        options.jackServerName = server.name();
        options.jackRetryMilliseconds = 100;
        return options;
    }

    std::unique_ptr<PlaybackEngine> makeEngine()
    {
        PlaybackEngine::Options options;
        options.devices = std::make_shared<SystemOutputDevices>(devices);
        return std::make_unique<PlaybackEngine>(settings, options);
    }

    test::JackServer server;
    AudioDevices devices;
    ListeningStageBox stageBox;
    SettingsStore settings;
    testing::Media media;
};

TEST(JackEngineOutput, ALaneRoutedToChannelsThreeAndFourSoundsThereOnly)
{
    testing::ensureCoreApplication();
    JackRig rig(8);
    ASSERT_TRUE(test::eventually([&] { return rig.devices.deviceIDForUID("stage-box").has_value(); }));
    rig.settings.setString("outputDeviceUID", "stage-box");
    auto engine = rig.makeEngine();
    RoutingTable table;
    table.showRouting.lanes = {LaneRouting::channels({2, true})};
    table.showRouting.mainRoute = {0, true};
    table.showRouting.mainRouted = true;
    engine->setRouting(table);
    engine->load(testing::cueWith({rig.media.constant("lane.wav", 2, 0.3f)}, 2));
    ASSERT_TRUE(engine->hasFile());
    engine->play();
    ASSERT_TRUE(runUntil([&] { return rig.stageBox.peak(2) > 0.0f; })) << "the lane never sounded";
    ASSERT_TRUE(rig.stageBox.runFor(2400));
    rig.stageBox.resetPeaks();
    ASSERT_TRUE(rig.stageBox.runFor(9600));
    ASSERT_TRUE(engine->isPlaying());
    for (int channel = 0; channel < 8; ++channel) {
        const float expected = channel == 2 || channel == 3 ? 0.3f : 0.0f;
        EXPECT_NEAR(rig.stageBox.peak(channel), expected, 0.01f) << "port " << channel + 1;
    }
    engine->stop();

    // JACK runs at the server's one rate: another rate is refused with a notice.
    const auto name = rig.devices.device(*rig.devices.deviceIDForUID("stage-box"), AudioScope::output)->name;
    engine->setOutputSampleRate(44100);
    EXPECT_EQ(engine->notice(), std::optional<std::string>(name + " doesn't run at 44.1 kHz — using 48 kHz."));
    EXPECT_EQ(engine->outputSampleRate(), std::optional<double>(44100));
}

TEST(JackEngineOutput, TheLimiterHoldsItsCeilingAtFullGain)
{
    testing::ensureCoreApplication();
    JackRig rig(2);
    ASSERT_TRUE(test::eventually([&] { return rig.devices.deviceIDForUID("stage-box").has_value(); }));
    rig.settings.setString("outputDeviceUID", "stage-box");
    auto engine = rig.makeEngine();
    auto track = testing::cueWith({rig.media.constant("loud.wav", 2, 1.0f)}, 2);
    // A full-scale file at the highest cue level: +15 dB over full scale into the limiter.
    track.volume = Constraint::maxTrackAmplitude;
    engine->load(track);
    engine->play();
    ASSERT_TRUE(runUntil([&] { return rig.stageBox.peak(0) > 0.0f; })) << "the cue never sounded";
    ASSERT_TRUE(rig.stageBox.runFor(19200));
    const float ceiling = engine->mainBus().limiter().ceiling();
    EXPECT_GT(rig.stageBox.peak(0), 0.5f * ceiling);
    EXPECT_LE(rig.stageBox.peak(0), ceiling + 1e-4f);
    EXPECT_LE(rig.stageBox.peak(1), ceiling + 1e-4f);
    engine->stop();
}

TEST(JackEngineOutput, ADeviceLostMidCueMovesPlaybackToTheBackup)
{
    testing::ensureCoreApplication();
    JackRig rig(2);
    ASSERT_TRUE(test::eventually([&] { return rig.devices.deviceIDForUID("stage-box").has_value(); }));
    rig.settings.setString("outputDeviceUID", "stage-box");
    rig.settings.setString("backupOutputDeviceUID", "system");
    auto engine = rig.makeEngine();
    engine->load(testing::cueWith({rig.media.constant("cue.wav", 20, 0.3f)}, 20));
    engine->play();
    ASSERT_TRUE(runUntil([&] { return rig.stageBox.peak(0) > 0.0f; })) << "the cue never sounded";
    ASSERT_TRUE(rig.stageBox.runFor(2400));
    rig.stageBox.resetPeaks();
    ASSERT_TRUE(rig.stageBox.runFor(14400));
    ASSERT_TRUE(engine->isPlaying());
    EXPECT_FALSE(engine->playsOnBackup());
    EXPECT_NEAR(rig.stageBox.peak(0), 0.3f, 0.01f);
    test::JackCapture capture(rig.server.name(), 1, 20.0);
    const double before = engine->currentTime();

    rig.stageBox.unplug();
    ASSERT_TRUE(runUntil([&] { return engine->mainBus().deviceUID == std::optional<std::string>("system"); }));
    // The move follows the device's notice mid-cue: it never waits for the cue to end.
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_LT(engine->currentTime(), 15.0);
    EXPECT_EQ(engine->notice(),
              std::optional<std::string>("Audio output device disconnected — switched to System (JACK)."));
    EXPECT_TRUE(engine->playsOnBackup());
    EXPECT_EQ(engine->effectiveOutputDeviceUID(), std::optional<std::string>("system"));
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_TRUE(engine->mainBus().engine().isRunning());
    EXPECT_EQ(engine->mainBus().appliedDeviceID(), rig.devices.deviceIDForUID("system"));

    // The new stream's ports are the only outputs now: hear where the cue went on.
    const auto ports = testing::outputPorts(rig.server.name());
    ASSERT_FALSE(ports.empty());
    capture.listenTo(ports[0], 0);
    ASSERT_TRUE(runUntil([&] { return testing::lastLevel(capture) != 0.0f; })) << "the cue never sounded on the backup";

    // The transport carried on from where it was, and never ran ahead of the server's clock
    // since the cue first sounded.
    const auto heldBack = [&] {
        return engine->currentTime()
               <= static_cast<double>(capture.serverTime() - rig.stageBox.soundedFrom()) / 48000 + 0.05;
    };
    ASSERT_TRUE(runUntil([&] { return engine->currentTime() != before; }));
    const double resumed = engine->currentTime();
    EXPECT_GE(resumed, before);
    EXPECT_TRUE(heldBack()) << resumed;
    ASSERT_TRUE(testing::runForFrames(capture, 14400));
    ASSERT_TRUE(runUntil([&] { return engine->currentTime() > resumed; }));
    EXPECT_TRUE(heldBack()) << engine->currentTime();
    EXPECT_NEAR(testing::lastLevel(capture), 0.3f, 0.01f);
    engine->stop();
}

TEST(JackEngineOutput, AServerKilledMidCueTellsTheOperatorWherePlaybackWent)
{
    testing::ensureCoreApplication();
    struct Case {
        std::optional<std::string> backup;
        std::string notice;
    };
    const std::string silentName = AudioDevices::silentDeviceName;
    for (const Case& test :
         {Case{AudioDevices::silentDeviceUID, "Audio output device disconnected — switched to " + silentName + "."},
          Case{std::nullopt, "Audio output device disconnected — switched to the system default."}}) {
        SCOPED_TRACE(test.notice);
        // No client of ours but the engine's: a client of a killed server must never be closed.
        test::JackServer server({.sampleRate = 48000, .period = 256, .playbackPorts = 2, .capturePorts = 0});
        AudioDevices devices(JackRig::deviceOptions(server));
        ASSERT_TRUE(test::eventually([&] { return devices.deviceIDForUID("system").has_value(); }));
        SettingsStore settings;
        settings.setString("outputDeviceUID", "system");
        if (test.backup) {
            settings.setString("backupOutputDeviceUID", *test.backup);
        }
        PlaybackEngine::Options options;
        options.devices = std::make_shared<SystemOutputDevices>(devices);
        auto engine = std::make_unique<PlaybackEngine>(settings, options);
        testing::Media media;
        engine->load(testing::cueWith({media.constant("cue.wav", 20, 0.3f)}, 20));
        engine->play();
        const auto output = engine->mainBus().engine().output();
        ASSERT_TRUE(runUntil([&] { return output->currentSampleTime() > 9600 && engine->currentTime() > 0; }));

        // The server dies without a word: the stream's restart and the device list's change
        // race, and the operator is told whichever comes first.
        server.kill();
        ASSERT_TRUE(runUntil([&] { return engine->notice().has_value(); })) << "no notice";
        EXPECT_EQ(engine->notice(), std::optional<std::string>(test.notice));
        EXPECT_TRUE(runUntil([&] { return engine->mainBus().engine().isRunning(); }));
        EXPECT_EQ(engine->effectiveOutputDeviceUID(), test.backup);
        engine->stop();
    }
}

} // namespace
} // namespace brevant
