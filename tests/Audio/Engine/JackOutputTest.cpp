// The output buses on a private JACK server: lane routing onto device channels, the limiter at
// full gain and the failover of a device that goes away mid-cue.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <jack/jack.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "Audio/Engine/EngineTestSupport.h"
#include "Models/Constraint.h"
#include "Platform/Audio/JackCapture.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;

void runFor(std::chrono::milliseconds span) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < span.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
}

template <class Done>
bool runUntil(Done done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A JACK client posing as an output interface that remembers the loudest sample each of its
// playback ports received. Closing it is pulling the interface's cable.
class ListeningStageBox {
public:
    static constexpr int maxChannels = 8;

    ListeningStageBox(const std::string& server, const std::string& name, int channels)
        : client_(test::openTestClient(name, server)) {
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

    void unplug() {
        if (client_ != nullptr) {
            jack_deactivate(client_);
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    float peak(int channel) const { return peaks_[static_cast<std::size_t>(channel)].load(); }
    void resetPeaks() {
        for (auto& p : peaks_) {
            p.store(0.0f);
        }
    }

private:
    static int process(jack_nframes_t frames, void* self) {
        auto* box = static_cast<ListeningStageBox*>(self);
        for (std::size_t c = 0; c < box->ports_.size(); ++c) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(box->ports_[c], frames));
            float best = box->peaks_[c].load(std::memory_order_relaxed);
            for (jack_nframes_t i = 0; i < frames; ++i) {
                best = std::max(best, std::abs(in[i]));
            }
            box->peaks_[c].store(best, std::memory_order_relaxed);
        }
        return 0;
    }

    jack_client_t* client_;
    std::vector<jack_port_t*> ports_;
    std::array<std::atomic<float>, maxChannels> peaks_{};
};

struct JackRig {
    explicit JackRig(int stageBoxChannels)
        : server({.sampleRate = 48000, .period = 256, .playbackPorts = 2, .capturePorts = 0}),
          devices(deviceOptions(server)), stageBox(server.name(), "stage-box", stageBoxChannels) {}

    static AudioDevices::Options deviceOptions(const test::JackServer& server) {
        AudioDevices::Options options;
        options.jackServerName = server.name();
        options.jackRetryMilliseconds = 100;
        return options;
    }

    std::unique_ptr<PlaybackEngine> makeEngine() {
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

TEST(JackOutput, ALaneRoutedToChannelsThreeAndFourSoundsThereOnly) {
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
    runFor(200ms);
    rig.stageBox.resetPeaks();
    runFor(200ms);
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

TEST(JackOutput, TheLimiterHoldsItsCeilingAtFullGain) {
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
    runFor(400ms);
    const float ceiling = engine->mainBus().limiter().ceiling();
    EXPECT_GT(rig.stageBox.peak(0), 0.5f * ceiling);
    EXPECT_LE(rig.stageBox.peak(0), ceiling + 1e-4f);
    EXPECT_LE(rig.stageBox.peak(1), ceiling + 1e-4f);
    engine->stop();
}

TEST(JackOutput, ADeviceLostMidCueMovesPlaybackToTheBackup) {
    testing::ensureCoreApplication();
    JackRig rig(2);
    ASSERT_TRUE(test::eventually([&] { return rig.devices.deviceIDForUID("stage-box").has_value(); }));
    rig.settings.setString("outputDeviceUID", "stage-box");
    rig.settings.setString("backupOutputDeviceUID", "system");
    auto engine = rig.makeEngine();
    engine->load(testing::cueWith({rig.media.constant("cue.wav", 6, 0.3f)}, 6));
    engine->play();
    runFor(200ms);
    rig.stageBox.resetPeaks();
    runFor(300ms);
    ASSERT_TRUE(engine->isPlaying());
    EXPECT_FALSE(engine->playsOnBackup());
    EXPECT_NEAR(rig.stageBox.peak(0), 0.3f, 0.01f);
    const double before = engine->currentTime();

    QElapsedTimer sinceUnplug;
    sinceUnplug.start();
    rig.stageBox.unplug();
    ASSERT_TRUE(runUntil([&] { return engine->mainBus().deviceUID == std::optional<std::string>("system"); }, 3s));
    // The move follows the device notice at once.
    EXPECT_LT(sinceUnplug.elapsed(), 1000);
    EXPECT_EQ(engine->notice(), std::optional<std::string>("Audio output device disconnected — switched to System (JACK)."));
    EXPECT_TRUE(engine->playsOnBackup());
    EXPECT_EQ(engine->effectiveOutputDeviceUID(), std::optional<std::string>("system"));

    // The transport carried on from where it was.
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_TRUE(engine->mainBus().engine().isRunning());
    EXPECT_EQ(engine->mainBus().appliedDeviceID(), rig.devices.deviceIDForUID("system"));
    runFor(100ms);
    const double resumed = engine->currentTime();
    EXPECT_GE(resumed, before);
    EXPECT_LT(resumed, before + 1.0);
    runFor(300ms);
    EXPECT_GT(engine->currentTime(), resumed + 0.15);
    EXPECT_LT(engine->currentTime(), resumed + 0.6);
    engine->stop();
}

} // namespace
} // namespace brevant
