// The program's JACK clients on a server too busy to answer: nothing waits for it, and devices,
// MIDI ports and applications appear once it answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include <jack/jack.h>

#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/JackApplications.h"
#include "Platform/Midi/JackMidi.h"
#include "Support/JackMidiPeer.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// A fail-safe for a busy machine, not a margin: each wait ends as soon as its condition holds.
constexpr auto answered = 60s;

// Another application playing: one audio output connected to the server's playback. Opened past
// our own opener, which would count it as one of ours.
class Player {
public:
    explicit Player(const std::string& server)
    {
        client_ = jack_client_open("player", static_cast<jack_options_t>(JackNoStartServer | JackServerName), nullptr,
                                   server.c_str());
        if (client_ == nullptr)
            return;
        jack_port_t* out = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        ok_ = out != nullptr && jack_activate(client_) == 0
              && jack_connect(client_, jack_port_name(out), "system:playback_1") == 0;
    }
    ~Player()
    {
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool ok() const { return ok_; }

private:
    jack_client_t* client_ = nullptr;
    bool ok_ = false;
};

struct Thaw {
    ~Thaw() { server.thaw(); }
    test::JackServer& server;
};

bool listsPlayingPlayer(JackApplications& apps)
{
    const auto listed = apps.list();
    return listed.size() == 1 && listed[0].bundleID == "player" && listed[0].isPlaying;
}

midi::EndpointRef refNamed(const std::vector<midi::Endpoint>& endpoints, const std::string& name)
{
    for (const auto& endpoint : endpoints)
        if (endpoint.name == name)
            return endpoint.ref;
    return 0;
}

using Operation = std::pair<const char*, std::function<void()>>;

// Runs the operations one after another on a thread of their own, as the window's thread would,
// and thaws the server only once they have all returned (or, when one waits for the server, at
// the fail-safe). Empty when every one returned while the server stayed frozen, else the name
// of the one that did not.
std::string firstWaitingForTheServer(test::JackServer& server, const std::vector<Operation>& operations)
{
    std::atomic<std::size_t> next{0};
    std::promise<void> finished;
    auto returned = finished.get_future();
    std::thread window([&] {
        for (; next.load() < operations.size(); ++next)
            operations[next.load()].second();
        finished.set_value();
    });
    const bool allReturned = returned.wait_for(answered) == std::future_status::ready;
    const std::size_t stuck = next.load();
    server.thaw();
    window.join();
    return allReturned ? std::string() : operations[stuck].first;
}

TEST(JackSlowServer, NothingWaitsForAFrozenServerAndEverythingAppearsOnceItAnswers)
{
    test::JackServer server;
    test::JackMidiPeer desk(server.name(), "desk");
    ASSERT_TRUE(desk.ok());
    std::atomic<int> deviceChanges{0};
    std::atomic<int> setups{0};
    std::atomic<int> appChanges{0};
    server.freeze();

    // An open made at once would hang each constructor for as long as the server stays frozen. No
    // second look comes within the test: what appears below comes from the first, in flight.
    AudioDevices::Options deviceOptions;
    deviceOptions.jackServerName = server.name();
    deviceOptions.jackRetryMilliseconds = 3'600'000;
    deviceOptions.lookForJackInBackground = true;
    AudioDevices devices(deviceOptions);
    devices.addChangeListener([&] { ++deviceChanges; });

    midi::JackMidi::Options midiOptions;
    midiOptions.pollInterval = 1h;
    midiOptions.lookInBackground = true;
    midi::JackMidi midi("Brevant MIDI", server.name(), midiOptions);
    midi.setSetupChangedHandler([&] { ++setups; });
    const auto source = midi.createVirtualSource("Brevant MTC");
    JackApplications apps(
        server.name(), [&] { ++appChanges; }, false);
    // Thawed before the clients go, also when a check fails: their opens in flight must end.
    const Thaw thawAtLatest{server};
    ASSERT_NE(source, 0u);

    // Asking meanwhile does not wait either: nothing of the server's is there yet.
    const auto outputs = devices.devices(AudioScope::output);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].uid, AudioDevices::silentDeviceUID);
    EXPECT_TRUE(midi.destinations().empty());
    EXPECT_FALSE(midi.isConnected());
    const std::uint8_t clock[] = {0xF8};
    EXPECT_FALSE(midi.publish(source, clock, 0)) << "no port yet: the message is dropped";
    EXPECT_FALSE(apps.isConnected());
    EXPECT_TRUE(apps.list().empty());

    server.thaw();
    ASSERT_TRUE(eventually([&] { return devices.deviceIDForUID("system").has_value(); }, answered));
    EXPECT_TRUE(eventually([&] { return deviceChanges.load() > 0; }, answered)) << "the catalogue told of its devices";
    ASSERT_TRUE(eventually([&] { return midi.isConnected() && setups.load() > 0; }, answered));
    const auto destinations = midi.destinations();
    ASSERT_EQ(destinations.size(), 1u);
    EXPECT_EQ(destinations[0].name, "desk:in");
    EXPECT_EQ(midi.jackPortName(source), "Brevant MIDI:Brevant MTC") << "a port made before the server answered";
    ASSERT_TRUE(eventually([&] { return apps.isConnected() && appChanges.load() > 0; }, answered));

    Player player(server.name());
    ASSERT_TRUE(player.ok());
    EXPECT_TRUE(eventually([&] { return listsPlayingPlayer(apps); }, answered))
        << "another application is listed, none of our own clients";
}

TEST(JackSlowServer, NothingWaitsForAServerThatFreezesOnceConnected)
{
    test::JackServer server;
    test::JackMidiPeer desk(server.name(), "desk");
    ASSERT_TRUE(desk.ok());
    Player player(server.name());
    ASSERT_TRUE(player.ok());
    midi::JackMidi::Options midiOptions;
    midiOptions.pollInterval = 1h;
    midi::JackMidi midi("Brevant MIDI", server.name(), midiOptions);
    ASSERT_TRUE(midi.isConnected());
    JackApplications apps(
        server.name(), [] {}, false);
    ASSERT_TRUE(eventually([&] { return listsPlayingPlayer(apps); }, answered));
    midi::EndpointRef deskIn = 0;
    midi::EndpointRef deskOut = 0;
    ASSERT_TRUE(eventually(
        [&] {
            deskIn = refNamed(midi.destinations(), "desk:in");
            deskOut = refNamed(midi.sources(), "desk:out");
            return deskIn != 0 && deskOut != 0;
        },
        answered));

    server.freeze();
    const Thaw thawAtLatest{server};
    midi::EndpointRef source = 0;
    midi::PortRef output = 0;
    midi::PortRef input = 0;
    std::vector<midi::Endpoint> destinations;
    std::vector<midi::Endpoint> sources;
    std::vector<AudioProcess> applications;
    const std::uint8_t note[] = {0x90, 0x3C, 0x40};
    // What a window does when the operator picks MIDI destinations and sources, or looks at the
    // applications to take timecode from. Ports made and connections asked for while the
    // monitor is inside a call to the frozen server, so the lists are read while it waits too.
    const std::string stuck = firstWaitingForTheServer(
        server, {
                    {"making a virtual source", [&] { source = midi.createVirtualSource("Brevant Triggers"); }},
                    {"making an output port", [&] { output = midi.createOutputPort("Brevant MIDI Out"); }},
                    {"making an input port", [&] { input = midi.createInputPort("Brevant MIDI In", {}); }},
                    {"choosing destinations", [&] { midi.setDestinations(output, {deskIn}); }},
                    {"choosing sources", [&] { midi.setSources(input, {deskOut}); }},
                    {"listing destinations", [&] { destinations = midi.destinations(); }},
                    {"listing sources", [&] { sources = midi.sources(); }},
                    {"naming our port", [&] { (void)midi.jackPortName(output); }},
                    {"sending", [&] { (void)midi.publish(source, note, midi::monotonicNanoseconds()); }},
                    {"listing applications", [&] { applications = apps.list(); }},
                });
    EXPECT_EQ(stuck, "") << "waited for the frozen server";
    EXPECT_EQ(refNamed(destinations, "desk:in"), deskIn) << "the lists as they stood";
    EXPECT_EQ(refNamed(sources, "desk:out"), deskOut);
    EXPECT_EQ(applications.size(), 1u);

    // Thawed: what was asked for meanwhile is done.
    jack_port_t* ours = nullptr;
    ASSERT_TRUE(eventually([&] { return (ours = jack_port_by_name(desk.client(), "Brevant MIDI:Brevant MIDI Out")); },
                           answered));
    EXPECT_TRUE(eventually([&] { return jack_port_connected_to(ours, "desk:in") != 0; }, answered));
    jack_port_t* theirs = jack_port_by_name(desk.client(), "desk:out");
    EXPECT_TRUE(
        eventually([&] { return jack_port_connected_to(theirs, "Brevant MIDI:Brevant MIDI In") != 0; }, answered));
    EXPECT_TRUE(eventually([&] { return jack_port_by_name(desk.client(), "Brevant MIDI:Brevant Triggers") != nullptr; },
                           answered));
}

TEST(JackSlowServer, ApplicationsOpenedInTheBackgroundFollowTheServerAway)
{
    test::JackServer server;
    std::atomic<int> changes{0};
    JackApplications apps(
        server.name(), [&] { ++changes; }, false);
    ASSERT_TRUE(eventually([&] { return apps.isConnected(); }, answered));

    server.kill();
    ASSERT_TRUE(eventually([&] { return !apps.isConnected(); }, answered));
    EXPECT_TRUE(apps.list().empty());
    const int beforeReturn = changes.load();

    server.start();
    ASSERT_TRUE(eventually([&] { return apps.isConnected(); }, answered)) << "looked for again";
    EXPECT_TRUE(eventually([&] { return changes.load() > beforeReturn; }, answered));
    Player player(server.name());
    ASSERT_TRUE(player.ok());
    EXPECT_TRUE(eventually([&] { return listsPlayingPlayer(apps); }, answered));
}

} // namespace
} // namespace brevant
