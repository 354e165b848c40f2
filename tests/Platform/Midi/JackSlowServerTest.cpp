// The program's JACK clients on a server too busy to answer: nothing waits for it, and devices,
// MIDI ports and applications appear once it answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <jack/jack.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/DeviceOutput.h"
#include "Platform/Audio/Devices/JackOutput.h"
#include "Platform/Audio/Devices/JackApplications.h"
#include "Platform/Audio/Devices/JackBackend.h"
#include "Platform/Audio/Devices/ServerCalls.h"
#include "Platform/Midi/JackMidi.h"
#include "Support/DaemonChild.h"
#include "Support/JackMidiPeer.h"
#include "Support/JackPlayingApplication.h"
#include "Support/JackServer.h"

// POSIX leaves this declaration to the program. The quit test copies the list to build its child's
// environment.
extern char** environ;

namespace brevant {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// A fail-safe for a busy machine, not a margin: each wait ends as soon as its condition holds.
constexpr auto answered = 60s;

// A source that renders nothing: the output's state is what is looked at.
class Quiet final : public RenderSource {
public:
    void render(float* const*, int, int, std::int64_t) noexcept override {}
};

// Locals go in reverse order, so a guard declared after the clients thaws the server before their
// destructors run. It also acts when a failed ASSERT returns early. In a test that has thawed the
// server already, it simply calls thaw() once more.
struct Thaw {
    ~Thaw() { server.thaw(); }
    test::JackServer& server;
};

// Our audio output ports on the server (another application's "out" is not one of them).
int ourOutputPorts(jack_client_t* client)
{
    // JACK matches the pattern as a regular expression against the full "client:port" name. A port
    // ending in ":out_1" counts, while "desk:out" does not, having no underscore and number.
    const char** names = jack_get_ports(client, ":out_[0-9]+$", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    int count = 0;
    // JACK returns null when no port matches, and otherwise an array ended by a null entry. The
    // loop condition covers both, so no match gives 0.
    for (const char** name = names; name != nullptr && *name != nullptr; ++name)
        ++count;
    // The array belongs to the caller and came from JACK's allocator, so it goes back through
    // jack_free.
    jack_free(names);
    return count;
}

// The list must hold exactly one entry. One of our own clients showing up beside the player fails
// this just as an empty list does.
bool listsPlayingPlayer(JackApplications& apps)
{
    // One snapshot is taken and all three conditions judge it, so a change between them cannot mix
    // two states of the list.
    const auto listed = apps.list();
    return listed.size() == 1 && listed[0].bundleID == "player" && listed[0].isPlaying;
}

// Whether the server has a client of that name (asked through another client).
bool hasClient(jack_client_t* asking, const char* name)
{
    // JACK answers with an allocated string, or null when no client has that name. Only its
    // presence matters here, so it is freed unread.
    char* uuid = jack_get_uuid_for_client_name(asking, name);
    if (uuid == nullptr)
        return false;
    jack_free(uuid);
    return true;
}

// Our process's sockets: one more once a client of ours has begun opening (its first request to
// the server goes through a new socket).
int ownSockets()
{
    int count = 0;
    // Each entry is a symbolic link, and a socket's reads like "socket:[1234]". The descriptor
    // that the iteration itself holds points to a directory, so it is not counted. The count
    // covers the whole process, so it means something only when compared with an earlier one.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // Another thread may close a descriptor between its listing and the reading of its link.
        // The error code turns that into a skipped entry instead of an exception.
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string().rfind("socket:", 0) == 0)
            ++count;
    }
    return count;
}

// Another client that hears the server register and unregister one client name.
class ClientWatch {
public:
    // Open it while the server answers and before the watched client can appear: registrations
    // made before the activation below are not counted. If the open fails, ok() stays false and
    // both counts stay 0.
    ClientWatch(const std::string& server, std::string watched) : watched_(std::move(watched))
    {
        client_ = jack_client_open("watch", static_cast<jack_options_t>(JackNoStartServer | JackServerName), nullptr,
                                   server.c_str());
        if (client_ == nullptr)
            return;
        // JACK takes callbacks only while a client is inactive, so this comes before
        // jack_activate. The lambda captures nothing because it must convert to a plain function
        // pointer, and the object travels as the last argument instead.
        jack_set_client_registration_callback(
            client_,
            [](const char* name, int registered, void* self) {
                auto& watch = *static_cast<ClientWatch*>(self);
                // JACK reports every client's coming and going, so other names are dropped here. A
                // nonzero flag means registered, zero means unregistered.
                if (watch.watched_ == name)
                    ++(registered ? watch.registered_ : watch.unregistered_);
            },
            this);
        ok_ = jack_activate(client_) == 0;
    }
    // Closing the client ends its callbacks while the name and the counters still exist, since
    // members are destroyed only after this body.
    ~ClientWatch()
    {
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    // The callback holds this object's address and the destructor closes the handle, so a copy
    // would close the same client twice.
    ClientWatch(const ClientWatch&) = delete;
    ClientWatch& operator=(const ClientWatch&) = delete;

    bool ok() const { return ok_; }
    int registered() const { return registered_.load(); }
    int unregistered() const { return unregistered_.load(); }

private:
    const std::string watched_;
    jack_client_t* client_ = nullptr;
    bool ok_ = false;
    // Atomic because JACK raises them on a thread of its own while the test polls them.
    std::atomic<int> registered_{0};
    std::atomic<int> unregistered_{0};
};

// The file is opened anew at each call, so polling sees what the child has written since. A log
// that does not exist yet reads as an empty string.
std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns 0 when no endpoint has the name, which the callers take as "not listed yet".
midi::EndpointRef refNamed(const std::vector<midi::Endpoint>& endpoints, const std::string& name)
{
    for (const auto& endpoint : endpoints)
        if (endpoint.name == name)
            return endpoint.ref;
    return 0;
}

// The server is frozen first, then the device catalogue, the MIDI client and the applications list
// are made against it. Each must be usable but empty. After the thaw each must fill in and tell
// its listener.
TEST(JackSlowServer, NothingWaitsForAFrozenServerAndEverythingAppearsOnceItAnswers)
{
    test::JackServer server;
    // Opened before the freeze, as its own open needs an answering server. It supplies the
    // "desk:in" destination looked for after the thaw.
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
    // An hour, like the catalogue's 3,600,000 ms above, against waits of at most 60 seconds. A
    // success within a wait therefore cannot come from a later poll.
    midiOptions.pollInterval = 1h;
    midiOptions.lookInBackground = true;
    midi::JackMidi midi("Brevant MIDI", server.name(), midiOptions);
    midi.setSetupChangedHandler([&] { ++setups; });
    const auto source = midi.createVirtualSource("Brevant MTC");
    JackApplications apps(
        server.name(), [&] { ++appChanges; }, false);
    // Thawed before the clients go, also when a check fails: their opens in flight must end.
    const Thaw thawAtLatest{server};
    // The reference is valid before any port exists on the server. It is kept to check below that
    // the port made after the thaw belongs to it.
    ASSERT_NE(source, 0u);

    // Asking meanwhile does not wait either: nothing of the server's is there yet.
    const auto outputs = devices.devices(AudioScope::output);
    // The silent device does not come from the server, so it alone can be listed now.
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
    // The listing and the notice are waited for separately, so the test does not rely on one
    // coming before the other.
    EXPECT_TRUE(eventually([&] { return deviceChanges.load() > 0; }, answered)) << "the catalogue told of its devices";
    ASSERT_TRUE(eventually([&] { return midi.isConnected() && setups.load() > 0; }, answered));
    const auto destinations = midi.destinations();
    ASSERT_EQ(destinations.size(), 1u);
    EXPECT_EQ(destinations[0].name, "desk:in");
    EXPECT_EQ(midi.jackPortName(source), "Brevant MIDI:Brevant MTC") << "a port made before the server answered";
    ASSERT_TRUE(eventually([&] { return apps.isConnected() && appChanges.load() > 0; }, answered));

    // Started only once the list is connected, so the list has to pick up an application that
    // arrives later, not just those found at connection.
    test::PlayingApplication player(server.name());
    ASSERT_TRUE(player.ok());
    EXPECT_TRUE(eventually([&] { return listsPlayingPlayer(apps); }, answered))
        << "another application is listed, none of our own clients";
}

// Everything is connected and settled first, then the server freezes and a run of window actions
// is made against it. None may wait, and after the thaw the graph must show the outcome of what
// was asked.
TEST(JackSlowServer, NothingWaitsForAServerThatFreezesOnceConnected)
{
    test::JackServer server;
    test::JackMidiPeer desk(server.name(), "desk");
    ASSERT_TRUE(desk.ok());
    test::PlayingApplication player(server.name());
    ASSERT_TRUE(player.ok());
    midi::JackMidi::Options midiOptions;
    midiOptions.pollInterval = 1h;
    midi::JackMidi midi("Brevant MIDI", server.name(), midiOptions);
    // Checked without a wait: with no background look requested, the constructor must have
    // connected by the time it returns.
    ASSERT_TRUE(midi.isConnected());
    JackApplications apps(
        server.name(), [] {}, false);
    ASSERT_TRUE(eventually([&] { return listsPlayingPlayer(apps); }, answered));
    // Both references are fetched before the freeze because the calls that choose destinations and
    // sources need them while the server is silent.
    midi::EndpointRef deskIn = 0;
    midi::EndpointRef deskOut = 0;
    ASSERT_TRUE(eventually(
        [&] {
            deskIn = refNamed(midi.destinations(), "desk:in");
            deskOut = refNamed(midi.sources(), "desk:out");
            return deskIn != 0 && deskOut != 0;
        },
        answered));
    // The buses' output on the server's device, and the LTC output's stream patched to its one
    // channel only.
    AudioDevices::Options deviceOptions;
    deviceOptions.jackServerName = server.name();
    AudioDevices devices(deviceOptions);
    const auto system = devices.deviceIDForUID("system");
    const auto silent = devices.deviceIDForUID(AudioDevices::silentDeviceUID);
    ASSERT_TRUE(system && silent);
    // Declared before the output: a source must outlive the streams that render it.
    Quiet quiet;
    DeviceOutput buses(devices, 2);
    buses.start(quiet);
    ASSERT_TRUE(eventually([&] { return !buses.isPending(); }, answered));
    ASSERT_EQ(buses.currentDevice(), *system);
    devices::JackOutput ltcOut(server.name(), "system", 1);
    // Entry 0 keeps the first port on system:playback_1 and leaves the second unconnected. The map
    // {1} set during the freeze must turn this round: the second port on system:playback_2, the
    // first let go.
    ltcOut.setChannelMap({0});
    ASSERT_TRUE(ltcOut.connectMappedChannelsOnly());
    const auto ltcPorts = ltcOut.portNames();
    ASSERT_EQ(ltcPorts.size(), 2u);
    jack_port_t* first = jack_port_by_name(desk.client(), ltcPorts[0].c_str());
    jack_port_t* second = jack_port_by_name(desk.client(), ltcPorts[1].c_str());
    ASSERT_TRUE(eventually([&] { return jack_port_connected_to(first, "system:playback_1") != 0; }, answered));
    ASSERT_TRUE(eventually([&] { return jack_port_connected_to(second, "system:playback_2") == 0; }, answered))
        << "an unmapped channel let go";
    // One output let go of while rendering, one while its stream is still opening.
    auto leaving = std::make_unique<DeviceOutput>(devices, 2);
    leaving->start(quiet);
    ASSERT_TRUE(eventually([&] { return !leaving->isPending() && leaving->isRunning(); }, answered));
    // Two ports each for the buses, the LTC output and the output about to leave: 2 + 2 + 2 = 6.
    ASSERT_EQ(ourOutputPorts(desk.client()), 6);
    std::unique_ptr<DeviceOutput> opening;

    server.freeze();
    const Thaw thawAtLatest{server};
    // The calls below fill these through references, and later calls use what earlier ones made:
    // destinations need the output, sources the input, and sending the source. Their order in the
    // list therefore matters. The starting values would fail the checks, so a call that never ran
    // cannot pass unnoticed.
    midi::EndpointRef source = 0;
    midi::PortRef output = 0;
    midi::PortRef input = 0;
    std::vector<midi::Endpoint> destinations;
    std::vector<midi::Endpoint> sources;
    std::vector<AudioProcess> applications;
    AudioFormat pendingFormat;
    std::int64_t pendingTime = -1;
    bool notAnswering = false;
    const std::uint8_t note[] = {0x90, 0x3C, 0x40};
    // What a window does when the operator picks MIDI destinations and sources, or looks at the
    // applications to take timecode from. Ports made and connections asked for while the
    // monitor is inside a call to the frozen server, so the lists are read while it waits too.
    const std::string stuck = test::firstWaitingForTheServer(
        server,
        {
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
            {"choosing the silent device", [&] { buses.setCurrentDevice(*silent); }},
            {"choosing the server's device", [&] { buses.setCurrentDevice(*system); }},
            {"asking how the output stands",
             [&] { pendingFormat = buses.format(), pendingTime = buses.currentSampleTime(); }},
            {"telling that the server does not answer",
             [&] { notAnswering = eventually([&] { return buses.failure().has_value(); }, answered); }},
            {"changing the channel map", [&] { ltcOut.setChannelMap({1}); }},
            {"letting a running output go", [&] { leaving.reset(); }},
            {"making another output", [&] { opening = std::make_unique<DeviceOutput>(devices, 2); }},
            {"letting it go while it opens",
             [&] {
                 opening->start(quiet);
                 // Let go straight after its start, while the frozen server cannot have finished
                 // opening the stream. The port count at the end shows whether this half-open
                 // output was closed too.
                 opening.reset();
             }},
        },
        answered);
    // The helper gives the name of the call that waited, so a failure says which action hung.
    // Empty means none did.
    EXPECT_EQ(stuck, "") << "waited for the frozen server";
    EXPECT_EQ(refNamed(destinations, "desk:in"), deskIn) << "the lists as they stood";
    EXPECT_EQ(refNamed(sources, "desk:out"), deskOut);
    EXPECT_EQ(applications.size(), 1u);
    // The chosen device cannot open while the server is frozen, so this format has to come from
    // the catalogue's entry, not from a running stream.
    EXPECT_EQ(pendingFormat, (AudioFormat{48000, 2})) << "the pending device as listed";
    EXPECT_GE(pendingTime, 0);
    EXPECT_TRUE(notAnswering) << "a pending device that the server does not open is reported";

    // Thawed: what was asked for meanwhile is done.
    jack_port_t* ours = nullptr;
    // The lookup gives null until the port exists. The assignment inside the condition keeps the
    // found port for the connection check that follows.
    ASSERT_TRUE(eventually([&] { return (ours = jack_port_by_name(desk.client(), "Brevant MIDI:Brevant MIDI Out")); },
                           answered));
    EXPECT_TRUE(eventually([&] { return jack_port_connected_to(ours, "desk:in") != 0; }, answered));
    jack_port_t* theirs = jack_port_by_name(desk.client(), "desk:out");
    EXPECT_TRUE(
        eventually([&] { return jack_port_connected_to(theirs, "Brevant MIDI:Brevant MIDI In") != 0; }, answered));
    EXPECT_TRUE(eventually([&] { return jack_port_by_name(desk.client(), "Brevant MIDI:Brevant Triggers") != nullptr; },
                           answered));
    EXPECT_TRUE(eventually([&] { return !buses.isPending(); }, answered));
    // The silent device was chosen first and the server's after it, both during the freeze, so the
    // later choice must win.
    EXPECT_EQ(buses.currentDevice(), *system) << "the last device chosen";
    // The failure reported during the freeze must be gone once the device has opened.
    EXPECT_FALSE(buses.failure());
    EXPECT_TRUE(buses.isRunning());
    EXPECT_TRUE(eventually([&] { return jack_port_connected_to(second, "system:playback_2") != 0; }, answered))
        << "the new map's channel connected";
    EXPECT_TRUE(eventually([&] { return jack_port_connected_to(first, "system:playback_1") == 0; }, answered))
        << "the old one let go";
    // Of the six ports, the leaving output's two go and the output dropped while opening adds
    // none: 6 - 2 = 4.
    EXPECT_TRUE(eventually([&] { return ourOutputPorts(desk.client()) == 4; }, answered))
        << "the outputs let go of are closed, the buses' and the LTC output's stay";
}

// Each owner is held by pointer so that it can be destroyed as a step of its own while the server
// is frozen. The closes they leave behind are then checked on the thawed server.
TEST(JackSlowServer, LettingTheAudioGoWaitsForNoFrozenServer)
{
    test::JackServer server;
    test::JackMidiPeer desk(server.name(), "desk");
    ASSERT_TRUE(desk.ok());
    AudioDevices::Options deviceOptions;
    deviceOptions.jackServerName = server.name();
    auto devices = std::make_unique<AudioDevices>(deviceOptions);
    ASSERT_TRUE(devices->deviceIDForUID("system"));
    Quiet quiet; // outlives the output
    auto buses = std::make_unique<DeviceOutput>(*devices, 2);
    buses->start(quiet);
    ASSERT_TRUE(eventually([&] { return !buses->isPending() && buses->isRunning(); }, answered));
    ASSERT_EQ(ourOutputPorts(desk.client()), 2);
    // Seeing the client here gives its absence at the end a meaning: it was there and has been
    // closed.
    ASSERT_TRUE(hasClient(desk.client(), "brevant-devices")) << "the catalogue's own client";
    auto apps = std::make_unique<JackApplications>(server.name(), nullptr, false);
    ASSERT_TRUE(eventually([&] { return apps->isConnected(); }, answered));
    // A server thread as the process lets its own go at exit, with a close in it that the frozen
    // server does not answer.
    jack_client_t* probe = devices::openJackClient("brevant-probe", server.name());
    ASSERT_NE(probe, nullptr);
    // The posted close can finish after the calls object is gone, so the flag lives in the test,
    // which waits for it after the thaw.
    std::atomic<bool> closed{false};
    std::optional<devices::ServerCalls> calls;
    calls.emplace();

    server.freeze();
    const Thaw thawAtLatest{server};
    calls->post([probe, &closed] {
        devices::closeJackClient(probe, true);
        closed.store(true);
    });
    bool leftWaiting = false;
    std::unique_ptr<AudioDevices> looking;
    AudioDevices::Options lookingOptions = deviceOptions;
    // This catalogue is made after the freeze, when a look made within the constructor would hang
    // it.
    lookingOptions.lookForJackInBackground = true;
    // The order follows the dependencies: the output was built on the catalogue, so it goes before
    // it.
    const std::vector<test::WindowCall> quitting{
        {"making a catalogue that looks for the server",
         [&] { looking = std::make_unique<AudioDevices>(lookingOptions); }},
        {"letting the output go", [&] { buses.reset(); }},
        {"letting the catalogue go", [&] { devices.reset(); }},
        {"letting the looking catalogue go", [&] { looking.reset(); }},
        {"letting the applications list go", [&] { apps.reset(); }},
        {"letting the server thread go",
         [&] {
             // Read right after the reset. Had the reset waited for the posted close, the flag
             // would be set by now and leftWaiting would stay false.
             calls.reset();
             leftWaiting = !closed.load();
         }},
    };
    const std::string stuck = test::firstWaitingForTheServer(server, quitting, answered);
    EXPECT_EQ(stuck, "") << "waited for the frozen server";
    EXPECT_TRUE(leftWaiting) << "the server thread was let go of while its close still waited";

    // Thawed: what was asked for is done, by threads that outlived their owners.
    EXPECT_TRUE(eventually([&] { return closed.load(); }, answered));
    EXPECT_TRUE(eventually([&] { return ourOutputPorts(desk.client()) == 0; }, answered)) << "the output closed";
    EXPECT_TRUE(eventually([&] { return !hasClient(desk.client(), "brevant-devices"); }, answered))
        << "the catalogue's own client closed";
    EXPECT_TRUE(eventually([&] { return !hasClient(desk.client(), "brevant-apps"); }, answered))
        << "the applications list's own client closed";
    // No wait is needed: the flag was set only after the probe's close had returned.
    EXPECT_FALSE(hasClient(desk.client(), "brevant-probe"));
    // The check above could pass before the looking catalogue's pending open had run. Once the
    // outstanding server calls have settled, the name is looked up again to show that none came
    // back.
    EXPECT_TRUE(devices::settleServerCalls(answered)) << "a look of a catalogue gone opens nothing";
    EXPECT_FALSE(hasClient(desk.client(), "brevant-devices"));
}

// The list is destroyed while its open is in flight. The watch then shows from the server's side
// that the client did appear and was closed.
TEST(JackSlowServer, AnApplicationsListLetGoOfWhileItOpensWaitsForNoFrozenServer)
{
    test::JackServer server;
    ClientWatch watch(server.name(), "brevant-apps");
    ASSERT_TRUE(watch.ok());
    std::atomic<int> changes{0};
    std::unique_ptr<JackApplications> apps;
    bool opening = false;

    server.freeze();
    const Thaw thawAtLatest{server};
    // Counted after the watch has opened, so its sockets are part of the base and a higher count
    // points to the list's open.
    const int socketsBefore = ownSockets();
    const std::string stuck = test::firstWaitingForTheServer(
        server,
        {
            {"making a list that opens in the background",
             [&] {
                 apps = std::make_unique<JackApplications>(
                     server.name(), [&] { ++changes; }, false);
             }},
            {"waiting until its open has reached the server",
             [&] { opening = eventually([&] { return ownSockets() > socketsBefore; }, answered); }},
            {"letting it go while it opens", [&] { apps.reset(); }},
        },
        answered);
    EXPECT_EQ(stuck, "") << "waited for the frozen server";
    EXPECT_TRUE(opening) << "the relay never began its open";

    // Thawed: the open in flight ends, and its client is closed once the relay has left it.
    EXPECT_TRUE(devices::settleServerCalls(answered));
    // Both counts must be exactly one: no registration would mean the open never got through, and
    // a missing unregistration would mean a client left behind.
    EXPECT_TRUE(eventually([&] { return watch.registered() == 1 && watch.unregistered() == 1; }, answered))
        << "registered " << watch.registered() << ", unregistered " << watch.unregistered();
    // Read after the calls have settled and the client is gone, so a notice sent during the late
    // open would be in the count.
    EXPECT_EQ(changes.load(), 0) << "nothing is told once the list is let go of";
}

// A separate program is run against the server and told to quit while it is frozen, once after it
// has begun playing and once with the server frozen before its start. It must exit normally before
// the thaw.
TEST(JackSlowServer, TheProgramQuitsWithoutWaitingForAFrozenServer)
{
    test::JackServer server;
    test::JackMidiPeer desk(server.name(), "desk");
    ASSERT_TRUE(desk.ok());
    std::vector<std::string> environment;
    // An inherited entry is left out, since with two of the same name it would be uncertain which
    // one the child reads. libjack takes its default server name from this variable.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::string(*entry).rfind("JACK_DEFAULT_SERVER=", 0) != 0)
            environment.emplace_back(*entry);
    environment.push_back("JACK_DEFAULT_SERVER=" + server.name());
    // The process id in the name keeps test processes running at the same time from sharing a log.
    const std::string log =
        (std::filesystem::temp_directory_path() / ("brevant-quit-" + std::to_string(getpid()) + ".log")).string();
    struct Case {
        const char* name;
        bool frozenFromTheStart; // else once the program plays on the server's device
    };
    for (const auto& c : {Case{"frozen once playing", false}, Case{"frozen from the start", true}}) {
        SCOPED_TRACE(c.name);
        if (c.frozenFromTheStart)
            server.freeze();
        const Thaw thawAtLatest{server};
        const pid_t child =
            test::startDaemon({BREVANT_QUIT_CHILD, c.frozenFromTheStart ? "start" : "play"}, environment, log);
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended. That
        // also reaps the child, so a further call would not report it again. The start check below
        // therefore reads the log first and asks this only while the expected text is missing.
        const auto ended = [&] { return waitpid(child, &status, WNOHANG) == child; };
        const std::string ready = c.frozenFromTheStart ? "started\n" : "playing\n";
        // A start that waits for the frozen server never says it has started.
        const bool started =
            eventually([&] { return fileText(log).find(ready) != std::string::npos || ended(); }, answered);
        // The wait also ends when the child exits early, so the log is read again to tell a real
        // start from an early end.
        if (!started || fileText(log).find(ready) == std::string::npos) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the program did not start:\n" << fileText(log);
            continue;
        }
        if (!c.frozenFromTheStart) {
            EXPECT_EQ(ourOutputPorts(desk.client()), 2);
            // Its MIDI client holds a port connected to another client's when the server freezes.
            EXPECT_TRUE(eventually(
                [&] {
                    jack_port_t* ours = jack_port_by_name(desk.client(), "Brevant MIDI:Brevant MIDI Out");
                    return ours != nullptr && jack_port_connected_to(ours, "desk:in") != 0;
                },
                answered));
            server.freeze();
        }
        // By default SIGUSR1 would kill the process. The status check below accepts only a normal
        // exit with code 0, so the child has to handle the signal and shut down itself.
        kill(child, SIGUSR1);
        // Only an exit while the server stays frozen counts: nothing of the program waited for it.
        const bool quit = eventually(ended, answered);
        // The outcome is already stored in quit, so thawing now cannot turn a late exit into a
        // pass. The server must answer again for the checks that follow.
        server.thaw();
        if (!quit) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        EXPECT_TRUE(quit) << "the program waited for the frozen server at quit:\n" << fileText(log);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << fileText(log);
        // These waits also clear the server for the next case, which runs on the same one.
        EXPECT_TRUE(eventually([&] { return ourOutputPorts(desk.client()) == 0; }, answered))
            << "the server lets the ended program's ports go";
        EXPECT_TRUE(eventually([&] { return !hasClient(desk.client(), "brevant-devices"); }, answered));
        EXPECT_TRUE(eventually([&] { return !hasClient(desk.client(), "Brevant MIDI"); }, answered))
            << "the server lets the ended program's MIDI client go";
        EXPECT_TRUE(eventually([&] { return !hasClient(desk.client(), "brevant-apps"); }, answered))
            << "and its applications list's client";
    }
    std::error_code ignored;
    // The error code keeps a missing log from throwing at the end of the test.
    std::filesystem::remove(log, ignored);
}

// Here the server dies instead of freezing. The list must notice, empty itself, and connect again
// by itself when a server of the same name returns.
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
    // Taken once the list is seen to be down, so notices from the first connection do not count as
    // news of the return.
    const int beforeReturn = changes.load();

    server.start();
    ASSERT_TRUE(eventually([&] { return apps.isConnected(); }, answered)) << "looked for again";
    EXPECT_TRUE(eventually([&] { return changes.load() > beforeReturn; }, answered));
    // A player started on the new server shows that the second connection follows applications,
    // not merely that it reports being connected.
    test::PlayingApplication player(server.name());
    ASSERT_TRUE(player.ok());
    EXPECT_TRUE(eventually([&] { return listsPlayingPlayer(apps); }, answered));
}

} // namespace
} // namespace brevant
