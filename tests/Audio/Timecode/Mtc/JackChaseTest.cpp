// The chase inputs on a private JACK server.
#include <mutex>

#include <gtest/gtest.h>

#include "Audio/Timecode/Mtc/MtcChaseInput.h"
#include "Platform/Midi/JackMidi.h"
#include "Platform/Midi/MidiDestinations.h"
#include "Support/JackMidiWaits.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

using test::eventually;

// Collects tasks that other threads hand over and runs them on whichever thread calls drain, here
// the test's own. A posted task does nothing until then.
struct MainQueue {
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
    void post(std::function<void()> task)
    {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    void drain()
    {
        std::vector<std::function<void()>> now;
        {
            // The lock covers only the swap. Running the tasks after it is released lets one of
            // them post again without deadlocking on the mutex; the new task waits for the next
            // drain.
            std::lock_guard lock(mutex);
            now.swap(tasks);
        }
        for (auto& task : now)
            task();
    }
};

TEST(JackChase, MtcFromAnotherClientGivesLocatesAndRunningReadings)
{
    test::JackServer server;
    midi::JackMidi::Options options;
    options.pollInterval = std::chrono::milliseconds(100);
    midi::JackMidi midi("Brevant MIDI", server.name(), options);
    MainQueue main;
    MidiSetupWatcher watcher(midi, [&](std::function<void()> task) { main.post(std::move(task)); });
    test::JackMidiPeer desk(server.name(), "desk");
    ASSERT_TRUE(desk.ok());

    MtcChaseInput input(
        watcher, [&](std::function<void()> task) { main.post(std::move(task)); }, [] { return 7.0; });
    std::vector<TimecodeReading> readings;
    input.onReading = [&](const TimecodeReading& r, double) { readings.push_back(r); };
    // The watcher's work goes through the main queue, so every wait has to drain it while polling.
    ASSERT_TRUE(eventually([&] {
        main.drain();
        return !MtcChaseInput::sourceNames(midi).empty();
    }));
    input.start(desk.outName());
    ASSERT_TRUE(eventually([&] {
        main.drain();
        return !input.connected().empty();
    }));
    // Connections are made by the MIDI monitor, soon after they are asked for.
    jack_port_t* deskOut = jack_port_by_name(desk.client(), desk.outName().c_str());
    ASSERT_TRUE(eventually([&] { return jack_port_connected(deskOut) != 0; }));

    // The rate code sits above the five hour bits: code 1 gives 0x20, so hour 1 is sent as 0x21
    // and hour 31 as 0x3F.
    const std::uint8_t rate25 = 1 << 5;
    desk.play({0xF0, 0x7F, 0x7F, 0x01, 0x01, static_cast<std::uint8_t>(rate25 | 31), 0, 0, 0, 0xF7}); // 31 h: none
    desk.play({0xF0, 0x7F, 0x7F, 0x01, 0x01, static_cast<std::uint8_t>(rate25 | 1), 0, 0, 0, 0xF7});
    // Quarter frames of 01:00:00:02 at 25 fps.
    for (const std::uint8_t q : {0x02, 0x10, 0x20, 0x30, 0x40, 0x50, 0x61, 0x72})
        desk.play({0xF1, q});
    ASSERT_TRUE(eventually([&] {
        main.drain();
        return readings.size() >= 2;
    }));
    EXPECT_TRUE(readings[0].isLocate);
    EXPECT_DOUBLE_EQ(readings[0].seconds, 3600);
    EXPECT_FALSE(readings[1].isLocate);
    // The label is 3600.08 s, and the decoder adds the two frames a cycle takes to arrive, giving
    // 3600.16 s, inside the tolerance.
    EXPECT_NEAR(readings[1].seconds, 3600, 0.2);
    // Hour 31 would read as 111600 s, beyond the 86400 s of a day, so this catches a reading made
    // from the first message.
    for (const auto& r : readings)
        EXPECT_LT(r.seconds, 24 * 3600);
}

} // namespace
} // namespace brevant
