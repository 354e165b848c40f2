#include <gtest/gtest.h>

#include <memory>

#include "Platform/Midi/LoopbackMidi.h"
#include "Platform/Midi/MidiDestinations.h"

namespace brevant {
namespace {

TEST(MidiDestinations, ListsOthersOnlyAndResolvesNames)
{
    midi::LoopbackMidi midi;
    const auto a = midi.addDestination("Desk");
    midi.addDestination("Brevant MTC");
    midi.addDestination("Port 3", "Brevant Triggers"); // an own short name under another display name
    midi.addDestination("");
    const auto b = midi.addDestination("Desk");
    const auto c = midi.addDestination("Lights");
    const auto all = MidiDestinations::all(midi);
    EXPECT_EQ(all, (std::vector<MidiDestination>{{a, "Desk"}, {b, "Desk"}, {c, "Lights"}}));
    EXPECT_EQ(MidiDestinations::endpoints(all, {"Desk", "Gone"}), (std::vector<midi::EndpointRef>{a, b}));
    EXPECT_EQ(MidiDestinations::ownSourceNames(),
              (std::set<std::string>{"Brevant MTC", "Brevant Triggers", "Brevant Clock"}));

    std::set<std::string> known{"Lights", "Old"};
    EXPECT_EQ(MidiDestinations::newNames(all, known), std::set<std::string>{"Desk"});
    EXPECT_EQ(known, (std::set<std::string>{"Desk", "Lights", "Old"}));
    EXPECT_TRUE(MidiDestinations::newNames(all, known).empty());
}

TEST(MidiSetupWatcher, RunsObserversInOrderOnTheMainThreadPoster)
{
    midi::LoopbackMidi midi;
    std::vector<std::function<void()>> posted;
    MidiSetupWatcher watcher(midi, [&](std::function<void()> task) { posted.push_back(std::move(task)); });
    std::vector<int> calls;
    watcher.addObserver([&] { calls.push_back(1); });
    watcher.addObserver([&] {
        calls.push_back(2);
        if (calls.size() == 2)
            watcher.addObserver([&] { calls.push_back(3); });
    });
    midi.addDestination("Desk");
    EXPECT_TRUE(calls.empty()); // nothing runs on the service's thread
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    midi.removeEndpoint(1);
    posted[1]();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2, 3}));
}

// A task still queued when its watcher goes (a client closing in a teardown) runs later on the
// main thread: it must neither touch the watcher nor call the observers it had.
TEST(MidiSetupWatcher, ATaskQueuedBeforeTheWatcherWentDoesNothing)
{
    midi::LoopbackMidi midi;
    std::vector<std::function<void()>> posted;
    int calls = 0;
    {
        auto watcher = std::make_unique<MidiSetupWatcher>(
            midi, [&](std::function<void()> task) { posted.push_back(std::move(task)); });
        watcher->addObserver([&] { ++calls; });
        midi.addDestination("Desk");
    }
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace brevant
