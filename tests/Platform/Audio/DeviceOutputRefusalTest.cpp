#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/DeviceBackend.h"
#include "Platform/Audio/Devices/DeviceOutput.h"
#include "Platform/Media/AudioFormat.h"
#include "DeviceTestParts.h"
#include "Support/Eventually.h"

namespace brevant {
namespace {

using test::eventually;

constexpr const char* stageBoxUID = "stage-box";
constexpr const char* stageBoxRefusal = "The stage box turned the stream away.";

// How the stand-in server answers, shared with the test: the catalogue's server thread may keep
// the backend and its streams a while after the test has finished.
struct Script {
    int refusals = 0; // opens turned away before one is let through
    bool leavesWhenRefusing = false; // the device is gone once it has turned an open away
    std::atomic<int> opens{0};
    std::atomic<bool> listed{true};
    std::atomic<int> played{0}; // cycles rendered by streams on the device
};

// A stream on the stage box: renders one cycle into its source as it starts, on the caller's
// thread, so that the test sees the source reach the device.
class StageBoxStream final : public AudioOutput {
public:
    StageBoxStream(std::shared_ptr<Script> script, int sourceChannels)
        : script_(std::move(script)), sourceChannels_(sourceChannels)
    {}

    AudioFormat format() const override { return {48000, 2}; }
    int sourceChannelCount() const override { return sourceChannels_; }
    void start(RenderSource& source) override
    {
        constexpr int frames = 64;
        std::vector<float> storage(static_cast<std::size_t>(sourceChannels_) * frames);
        std::vector<float*> planes;
        for (int c = 0; c < sourceChannels_; ++c)
            planes.push_back(storage.data() + static_cast<std::size_t>(c) * frames);
        source.render(planes.data(), sourceChannels_, frames, 0);
        script_->played.fetch_add(1);
        running_.store(true);
    }
    void stop() override { running_.store(false); }
    bool isRunning() const override { return running_.load(); }
    std::int64_t currentSampleTime() const override { return 0; }
    void setChannelMap(const std::vector<int>&) override {}
    void setConfigurationChangeHandler(std::function<void()>) override {}

private:
    const std::shared_ptr<Script> script_;
    const int sourceChannels_;
    std::atomic<bool> running_{false};
};

// One two-channel device whose server turns away the opens the script says.
class StageBoxBackend final : public devices::DeviceBackend {
public:
    explicit StageBoxBackend(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    std::vector<devices::BackendDevice> list() override
    {
        if (!script_->listed.load())
            return {};
        return {{stageBoxUID, "Stage Box", 2, 0, 48000, {48000}}};
    }
    std::optional<std::string> defaultOutputUID() override { return std::nullopt; }
    std::optional<std::string> requestSampleRate(const std::string&, double) override { return std::nullopt; }
    std::unique_ptr<AudioOutput> openOutput(const std::string&, int sourceChannels) override
    {
        if (script_->opens.fetch_add(1) < script_->refusals) {
            if (script_->leavesWhenRefusing)
                script_->listed.store(false);
            throw MediaError(stageBoxRefusal);
        }
        return std::make_unique<StageBoxStream>(script_, sourceChannels);
    }

private:
    const std::shared_ptr<Script> script_;
};

struct RefusalCase {
    const char* name;
    int refusals;
    bool leavesWhenRefusing;
    int opens; // asked of the server in all
    bool playsOnTheDevice;
};

// A bus that moves to a device whose server turns its first open away (as PipeWire's JACK library
// does when it meets the close of another of our clients) must end up playing there: a bus left
// on the silent device is not asked again while it plays. A device that keeps refusing, or that
// left, still puts the bus on the silent device with the reason, after a bounded number of opens.
TEST(DeviceOutputRefusal, AnOpenTurnedAwayOnceIsAskedAgainWhileTheDeviceIsListed)
{
    const RefusalCase cases[] = {
        {"turned away once", 1, false, 2, true},
        {"turned away every time", 1000, false, 2, false},
        {"turned away as the device leaves", 1, true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto script = std::make_shared<Script>();
        script->refusals = c.refusals;
        script->leavesWhenRefusing = c.leavesWhenRefusing;
        AudioDevices::Options options;
        options.useJack = false;
        options.ownBackend = [script] { return std::make_unique<StageBoxBackend>(script); };
        AudioDevices devices(options);
        const auto stageBox = devices.deviceIDForUID(stageBoxUID);
        const auto silent = devices.deviceIDForUID(AudioDevices::silentDeviceUID);
        ASSERT_TRUE(stageBox && silent);

        DeviceOutput output(devices, 2);
        ASSERT_EQ(output.currentDevice(), *silent);
        test::RampSource source;
        output.start(source);
        output.setCurrentDevice(*stageBox);
        ASSERT_TRUE(eventually([&] { return !output.isPending(); }));

        EXPECT_EQ(script->opens.load(), c.opens);
        if (c.playsOnTheDevice) {
            EXPECT_EQ(output.currentDevice(), *stageBox);
            EXPECT_FALSE(output.failure()) << *output.failure();
            EXPECT_TRUE(output.isAudible());
            EXPECT_EQ(script->played.load(), 1) << "the source reaches the device";
        } else {
            EXPECT_EQ(output.currentDevice(), *silent);
            EXPECT_EQ(output.failure(), std::string(stageBoxRefusal));
            EXPECT_FALSE(output.isAudible());
            EXPECT_EQ(script->played.load(), 0);
            const int calls = source.calls();
            EXPECT_TRUE(eventually([&] { return source.calls() > calls; })) << "the source plays on";
        }
        output.stop();
    }
}

} // namespace
} // namespace brevant
