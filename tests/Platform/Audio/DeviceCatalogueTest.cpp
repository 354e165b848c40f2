/*
 * Checks the device catalogue and the output bound to one of its devices, using the built-in
 * silent device so that no sound hardware or audio server is needed. The first tests ask the
 * catalogue for lists, ids, rates and refusals. The later ones start a DeviceOutput on the silent
 * device and watch the source it renders. Those renders come from the device's own thread, so the
 * tests poll atomic counters against a deadline rather than expect a render by a given moment.
 * Each source must outlive its use by the output, which is why the output is stopped, or started
 * with another source, before a source goes out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <optional>
#include <thread>

#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/DeviceOutput.h"
#include "Platform/Audio/Devices/StreamParts.h"
#include "DeviceTestParts.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;

// Keeps a JACK server that happens to run on the test machine out of the catalogue. The tests take
// the default output to be the silent device, and the first one counts exactly one output.
AudioDevices::Options withoutJack()
{
    AudioDevices::Options options;
    options.useJack = false;
    return options;
}

TEST(DeviceCatalogue, WithoutAnAudioServerTheSilentDeviceIsTheDefaultOutput)
{
    AudioDevices devices(withoutJack());
    const auto outputs = devices.devices(AudioScope::output);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].uid, "brevant.silent");
    EXPECT_EQ(outputs[0].name, "Built-in Output (silent)");
    EXPECT_EQ(outputs[0].channelCount, 2);
    EXPECT_TRUE(devices.devices(AudioScope::input).empty()) << "the silent device has no inputs";

    EXPECT_EQ(devices.defaultOutputDevice(), outputs[0].id);
    EXPECT_EQ(devices.deviceIDForUID("brevant.silent"), outputs[0].id);
    // The UID that has just been found as an output must not be found as an input, since the
    // device has no input channels.
    EXPECT_FALSE(devices.inputDeviceIDForUID("brevant.silent"));
    EXPECT_FALSE(devices.deviceIDForUID("Brevant.Silent")) << "UIDs match exactly";
    EXPECT_EQ(devices.channelCount(outputs[0].id, AudioScope::output), 2);
    EXPECT_EQ(devices.channelCount(outputs[0].id, AudioScope::input), 0);
    EXPECT_EQ(devices.availableSampleRates(outputs[0].id), AudioDevices::standardSampleRates());
    EXPECT_EQ(devices.nominalSampleRate(outputs[0].id), 48000.0);
}

// Queries on an id that isn't listed answer with zero, empty or nothing, so callers may ask about
// a device that has gone. Only opening a stream on it throws, as there is no neutral stream to
// return.
TEST(DeviceCatalogue, UnknownDevicesGiveNeutralAnswers)
{
    AudioDevices devices(withoutJack());
    const AudioDeviceID missing = 999;
    EXPECT_EQ(devices.channelCount(missing, AudioScope::output), 0);
    EXPECT_TRUE(devices.availableSampleRates(missing).empty());
    EXPECT_FALSE(devices.nominalSampleRate(missing));
    EXPECT_FALSE(devices.setNominalSampleRate(missing, 48000, 0.1));
    EXPECT_FALSE(devices.device(missing, AudioScope::output));
    devices.requestNominalSampleRate(missing, 44100); // no effect, no throw
    EXPECT_THROW(devices.openOutput(missing, 2), MediaError);
}

TEST(DeviceCatalogue, SilentDeviceSwitchesToStandardRatesAndRefusesOthers)
{
    // Declared first: the threads that raise it stop before it goes.
    test::EventCounter changes;
    AudioDevices devices(withoutJack());
    devices.addChangeListener([&] { changes.raise(); });
    const AudioDeviceID silent = *devices.defaultOutputDevice();

    EXPECT_TRUE(devices.setNominalSampleRate(silent, 48000.2, 1.0)) << "within 0.5 Hz counts as there";
    EXPECT_TRUE(devices.setNominalSampleRate(silent, 96000, 1.0));
    EXPECT_EQ(devices.nominalSampleRate(silent), 96000.0);
    EXPECT_TRUE(changes.waitFor(1)) << "a rate change is a device change";

    // A refused rate must leave the device as it was: after 32 kHz is turned down, the rate read
    // below is still the 96 kHz set before.
    EXPECT_FALSE(devices.setNominalSampleRate(silent, 32000, 1.0));
    EXPECT_EQ(devices.sampleRateRefusal(silent, 32000), "Built-in Output (silent) doesn't run at 32 kHz.");
    EXPECT_FALSE(devices.sampleRateRefusal(silent, 44100));
    EXPECT_EQ(devices.nominalSampleRate(silent), 96000.0);

    // The request returns no result, yet the new rate is read straight after it without waiting,
    // so on the silent device it must take effect before the call returns.
    devices.requestNominalSampleRate(silent, 44100);
    EXPECT_EQ(devices.nominalSampleRate(silent), 44100.0);
}

TEST(DeviceCatalogue, RateLabelsUseAPointWhateverTheLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied into a string because a later setlocale call may overwrite the text that the returned
    // pointer refers to.
    const std::string saved = previous ? previous : "C";
    // Where this locale isn't installed, setlocale returns null and changes nothing; the labels
    // are then checked under the current locale, and a decimal comma can't show up.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(devices::sampleRateLabel(48000), "48 kHz");
    EXPECT_EQ(devices::sampleRateLabel(44100), "44.1 kHz");
    EXPECT_EQ(devices::sampleRateLabel(88200), "88.2 kHz");
    EXPECT_EQ(devices::sampleRateLabel(192000), "192 kHz");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(DeviceCatalogue, DeviceOutputFollowsItsDeviceAndReportsARateChange)
{
    // Declared first: the threads that raise it stop before it goes.
    test::EventCounter changes;
    AudioDevices devices(withoutJack());
    const AudioDeviceID silent = *devices.defaultOutputDevice();
    DeviceOutput output(devices, 2);
    EXPECT_EQ(output.currentDevice(), silent);
    EXPECT_EQ(output.format(), (AudioFormat{48000, 2}));

    output.setConfigurationChangeHandler([&] { changes.raise(); });
    test::RampSource source;
    output.start(source);
    ASSERT_TRUE(output.isRunning());

    // The id 4242 isn't listed, so binding to it throws. The output must come through with its old
    // device and its stream still running.
    EXPECT_THROW(output.setCurrentDevice(4242), MediaError);
    EXPECT_EQ(output.currentDevice(), silent) << "a failed bind keeps the device";
    EXPECT_TRUE(output.isRunning());

    ASSERT_TRUE(devices.setNominalSampleRate(silent, 44100, 1.0));
    EXPECT_TRUE(changes.waitFor(1)) << "the running stream sees its device change rate";
    EXPECT_EQ(output.format().sampleRate, 48000) << "until the device is applied again";

    // Binding to the same device again is what picks up the new rate: the format goes from 48000
    // to 44100 here, not when the device changed.
    output.setCurrentDevice(silent);
    EXPECT_EQ(output.format(), (AudioFormat{44100, 2}));
    EXPECT_TRUE(output.isRunning()) << "a running output keeps running on the new binding";
    // The device's own clock drives it: wait for the next render, however late it comes.
    const int before = source.calls();
    // The deadline only bounds a failing run; the loop ends at the first render counted after the
    // new binding.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (source.calls() == before && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_GT(source.calls(), before);
    output.stop();
    EXPECT_FALSE(output.isRunning());
}

// Started again with another source: once start() has returned, only the new one is called, so
// the first may go, and its sample time begins again.
TEST(DeviceCatalogue, DeviceOutputStartedAgainRendersTheNewSourceOnly)
{
    AudioDevices devices(withoutJack());
    DeviceOutput output(devices, 2);
    // The device's own clock drives it: waits for renders, however late they come.
    const auto renders = [](const test::RampSource& source) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (source.calls() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        return source.calls() >= 2;
    };
    test::RampSource second;
    {
        // The inner scope destroys the first source while the output is still running on the
        // second. A late render into the first would touch a dead object.
        test::RampSource first;
        output.start(first);
        EXPECT_TRUE(renders(first));
        output.start(second);
    }
    EXPECT_TRUE(renders(second));
    // The second source was rendered for the first time after the switch, so a sample time carried
    // over from the first would count as a jump.
    EXPECT_EQ(second.discontinuities(), 0) << "from sample 0 on";
    output.stop();
}

// A source that rests from its first render on until it is woken.
class RestingFromTheStart final : public RenderSource {
public:
    void render(float* const*, int, int, std::int64_t) noexcept override { calls_.fetch_add(1); }
    // While not woken it reports a rest with wake count 0, which the stream hands back to
    // waitForWake; once woken it reports none, and rendering goes on.
    std::optional<std::uint64_t> restingSince() const noexcept override
    {
        return woken_.load() ? std::nullopt : std::optional<std::uint64_t>(0);
    }
    void waitForWake(std::uint64_t) const noexcept override
    {
        // Set before blocking, so the test can tell that the device's thread has come to rest.
        waiting_.store(true);
        // Returns at once if woken_ is already true, so a wake that comes just before the wait
        // isn't lost.
        woken_.wait(false);
    }
    void wake() noexcept override
    {
        // The store has to come before the notification: a waiter that still read false would go
        // back to sleep.
        woken_.store(true);
        woken_.notify_all();
    }
    bool waiting() const { return waiting_.load(); }
    int calls() const { return calls_.load(); }

private:
    std::atomic<int> calls_{0};
    mutable std::atomic<bool> waiting_{false};
    std::atomic<bool> woken_{false};
};

// The output carries its sample time on across devices: a source it renders still rests the
// silent device between wake-ups, rather than having silence rendered for it all along.
TEST(DeviceCatalogue, DeviceOutputLetsARestingSourceRest)
{
    AudioDevices devices(withoutJack());
    DeviceOutput output(devices, 2);
    RestingFromTheStart source;
    output.start(source);
    // One deadline serves both loops, so the rest and the wake-up together get 20 seconds.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!source.waiting() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_TRUE(source.waiting()) << "the device never asked the source whether it rests";
    const int rested = source.calls();
    // Also reached when the expectation above fails, since EXPECT doesn't end the test; a thread
    // blocked in waitForWake is let go before stop().
    source.wake();
    while (source.calls() == rested && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_GT(source.calls(), rested) << "woken, it renders again";
    output.stop();
}

} // namespace
} // namespace brevant
