// MIDI input and trigger output on a private JACK server (dummy driver, 48 kHz, 256 frames).
#include <QCoreApplication>
#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>
#include <jack/jack.h>

#include "App/AppTestSupport.h"
#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/Support/TimerSource.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Midi/JackMidi.h"
#include "Platform/Midi/MidiDestinations.h"
#include "Support/JackMidiWaits.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::eventually;

// Tasks for the main thread, posted from JACK's threads and run by the test thread.
struct MainQueue {
    void post(std::function<void()> task)
    {
        std::lock_guard guard(mutex);
        tasks.push_back(std::move(task));
    }
    void run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard guard(mutex);
                if (tasks.empty())
                    break;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
        QCoreApplication::processEvents();
    }
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
};

struct JackRig {
    JackRig()
    {
        testing::ensureCoreApplication();
        options.pollInterval = std::chrono::milliseconds(100);
    }
    // The ports connected to `port`, as jack_lsp -c lists them.
    std::vector<std::string> connectionsOf(const std::string& port) const
    {
        std::vector<std::string> result;
        const std::string listing = test::runTool(server.name(), "jack_lsp -c");
        std::istringstream lines(listing);
        std::string line;
        bool inside = false;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.front() != ' ' && line.front() != '\t')
                inside = line == port;
            else if (inside)
                result.push_back(line.substr(line.find_first_not_of(" \t")));
        }
        return result;
    }
    bool connected(const std::string& from, const std::string& to) const
    {
        const auto list = connectionsOf(from);
        return std::find(list.begin(), list.end(), to) != list.end();
    }

    test::JackServer server;
    midi::JackMidi::Options options;
    midi::JackMidi midi{"Brevant MIDI", server.name(), options};
    MainQueue main;
    MidiSetupWatcher watcher{midi, [this](std::function<void()> task) { main.post(std::move(task)); }};
    SettingsStore settings;
};

// A message stamped within [earliest, latest] lands one period after its stamp, at the frame the
// server's own cycle times give that moment; when its cycle had already begun (a starved server
// running a cycle late, a timer firing late) it lands on the first frame of the next cycle run.
// Judged by the times the server reports for the cycles it actually ran, never early.
void expectLandsAsStamped(const test::JackMidiPeer::Event& event, std::int64_t earliest, std::int64_t latest)
{
    // A tenth of a period for the rounding of both clients' clock readings.
    const std::int64_t slack = event.periodNs / 10;
    EXPECT_GE(event.timeNs, earliest + event.periodNs - slack) << "early, at frame " << event.cycleFrame;
    if (event.cycleFrame != 0) {
        EXPECT_LE(event.timeNs, latest + event.periodNs + slack)
            << "late inside its cycle, at frame " << event.cycleFrame;
    }
}

TEST(JackShowControl, PadsAreConnectedToOurInputAndOnlyPressesRunTheirActions)
{
    JackRig r;
    r.settings.setString(MidiController::settingsKey, R"({"go":{"kind":"note","channel":9,"number":36},)"
                                                      R"("stop":{"kind":"note","channel":9,"number":37}})");
    MidiController input(r.settings, r.watcher, [&r](std::function<void()> task) { r.main.post(std::move(task)); });
    std::vector<ShowAction> fired;
    QObject::connect(&input, &MidiController::actionFired, [&](ShowAction action) { fired.push_back(action); });

    test::JackMidiPeer pads(r.server.name(), "pads");
    ASSERT_TRUE(pads.ok());
    ASSERT_TRUE(eventually([&] {
        r.main.run();
        return r.connected(pads.outName(), "Brevant MIDI:Brevant In");
    })) << test::runTool(r.server.name(), "jack_lsp -c");

    // What the pads play goes out in one of their cycles: one the server skipped on a busy machine
    // never arrives, and it is played again (at most three times), saying why.
    const auto press = [&](const std::vector<Bytes>& messages, std::size_t actions) {
        return test::arrivesDespiteSkippedCycles(
            pads,
            [&] {
                for (const auto& message : messages)
                    pads.play(message);
            },
            [&] {
                r.main.run();
                return fired.size() >= actions;
            });
    };
    ASSERT_TRUE(press({{0x99, 36, 100}}, 1));
    // Releases and a controller at 0 run nothing; the next press shows they have all been read.
    ASSERT_TRUE(press({{0x99, 36, 0}, {0x89, 36, 64}, {0xB9, 36, 0}, {0x99, 37, 1}}, 2));
    EXPECT_EQ(fired, (std::vector<ShowAction>{ShowAction::go, ShowAction::stop}));
}

// Which of `expected` each message of `got` is, in order, when `got` is `expected` with some left
// out (what a cycle the server skipped carried never arrives); nullopt when it is not.
std::optional<std::vector<std::size_t>> inOrderWithGaps(const std::vector<test::JackMidiPeer::Event>& got,
                                                        const std::vector<Bytes>& expected)
{
    std::vector<std::size_t> which;
    std::size_t next = 0;
    for (const auto& event : got) {
        while (next < expected.size() && expected[next] != event.bytes)
            ++next;
        if (next == expected.size())
            return std::nullopt;
        which.push_back(next++);
    }
    return which;
}

TEST(JackShowControl, TriggersLandOnOurSourceAndTheSelectedDestinations)
{
    JackRig r;
    // The dump is known and deselected: it listens to our virtual source only.
    r.settings.setStringList("midiTriggersKnownDestinations", {"dump:in"});
    r.settings.setStringList("midiTriggersDestinations", {});
    test::JackMidiPeer dump(r.server.name(), "dump");
    ASSERT_TRUE(dump.ok());
    MidiOutputController output(r.settings, r.watcher, makeEventLoopTimers());
    // The MIDI lists are the monitor's snapshots, and our ports are registered by it: both come
    // soon after, with its setup change.
    ASSERT_TRUE(eventually([&] {
        r.main.run();
        return output.destinations().size() == 1;
    }));
    EXPECT_TRUE(output.selectedDestinationNames().empty()) << "a known, deselected destination is listed only";
    ASSERT_TRUE(eventually(
        [&] { return jack_connect(dump.client(), "Brevant MIDI:Brevant Triggers", dump.inName().c_str()) == 0; }));

    // A device seen for the first time is listed and selected, and gets connected.
    test::JackMidiPeer lights(r.server.name(), "lights");
    ASSERT_TRUE(eventually([&] {
        r.main.run();
        return r.connected("Brevant MIDI:Brevant Triggers Out", lights.inName());
    })) << test::runTool(r.server.name(), "jack_lsp -c");
    EXPECT_EQ(output.selectedDestinationNames(), std::set<std::string>{"lights:in"});

    // A busy machine can make the server skip a peer's cycle, and what it carried never arrives:
    // every message that does arrive is judged by which one it is, and one missing is accepted
    // only where the server reported skipped cycles.
    const auto judge = [](test::JackMidiPeer& peer, const std::vector<Bytes>& expected) {
        const auto got = peer.received();
        const auto which = inOrderWithGaps(got, expected);
        EXPECT_TRUE(which.has_value()) << "messages out of order, or one that was never sent";
        if (got.size() < expected.size()) {
            EXPECT_GT(peer.xruns(), 0) << expected.size() - got.size() << " messages lost with no cycle skipped";
        }
        return which.value_or(std::vector<std::size_t>{});
    };
    const auto waitFor = [&](const std::function<bool()>& arrived) {
        eventually([&] {
            r.main.run();
            return arrived();
        });
    };

    MidiTrigger note;
    note.type = MidiTriggerType::noteOn;
    note.channel = 10;
    note.number = 36;
    note.value = 100;
    note.durationSeconds = 0.5;
    // The note-on is stamped with the moment of the call, its note-off half a second later.
    const std::int64_t before = midi::monotonicNanoseconds();
    ASSERT_TRUE(output.send(note));
    const std::int64_t after = midi::monotonicNanoseconds();
    const Bytes on{0x99, 0x24, 0x64};
    const Bytes off{0x89, 0x24, 0x00};
    waitFor([&] { return dump.received().size() >= 2 && lights.received().size() >= 2; });
    for (auto* peer : {&dump, &lights}) {
        const auto got = peer->received();
        const auto which = judge(*peer, {on, off});
        for (std::size_t i = 0; i < which.size(); ++i) {
            const std::int64_t delay = which[i] == 0 ? 0 : 500'000'000;
            expectLandsAsStamped(got[i], before + delay, after + delay);
        }
    }

    // A panic: 16 All Notes Off, and the pending note-off never follows.
    const std::size_t first = dump.received().size();
    note.durationSeconds = 0.2;
    output.send(note);
    output.sendAllNotesOff();
    MidiTrigger marker;
    marker.channel = 1;
    marker.number = 99;
    marker.value = 1;
    bool markerSent = false;
    const auto timers = makeEventLoopTimers();
    auto later = timers->makeTimer([&] { markerSent = output.send(marker); });
    later->start(0.3, 0, false); // after the cancelled note-off was due
    const Bytes last{0xB0, 99, 1};
    waitFor([&] { return markerSent && !dump.received().empty() && dump.received().back().bytes == last; });
    ASSERT_TRUE(markerSent);
    std::vector<Bytes> panic{on, off, on};
    for (std::uint8_t ch = 0; ch < 16; ++ch)
        panic.push_back(Bytes({static_cast<std::uint8_t>(0xB0 + ch), 123, 0}));
    panic.push_back(last);
    judge(dump, panic);
    EXPECT_GT(dump.received().size(), first) << "nothing of the panic arrived";
}

} // namespace
} // namespace brevant
