// The program's JACK clients on a server too busy to answer: nothing waits for it, and devices,
// MIDI ports and applications appear once it answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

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
        ok_ = out != nullptr && jack_activate(client_) == 0 &&
              jack_connect(client_, jack_port_name(out), "system:playback_1") == 0;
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
    JackApplications apps(server.name(), [&] { ++appChanges; }, false);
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

TEST(JackSlowServer, ApplicationsOpenedInTheBackgroundFollowTheServerAway)
{
    test::JackServer server;
    std::atomic<int> changes{0};
    JackApplications apps(server.name(), [&] { ++changes; }, false);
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
