// The built program on a private JACK server that misbehaves or is shared: a server that stops
// running its cycles, a server killed and started again, a second instance on the same server.
// Judged from outside: what the program says on its terminal, the port names and connections a
// JACK client sees, the settings it writes.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <jack/jack.h>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/HeardSignal.h"
#include "EndToEnd/OscFeedback.h"
#include "Platform/Audio/JackCapture.h"
#include "Support/JackServer.h"

namespace brevant::e2e {
namespace {

// What the program logs when the server stops running its cycles and when they return.
const QString stalledLine = QStringLiteral("The audio server has run no cycle for");
const QString runningAgainLine = QStringLiteral("The audio server runs its cycles again");

// Pixels of the SILENT badge's red in the header band, above the waveform and its playhead of the
// same red: a badge shows some hundreds.
int badgeRedIn(const QImage& picture)
{
    const QRgb red = qRgb(255, 69, 58);
    int count = 0;
    for (int y = 0; y < std::min(72, picture.height()); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += picture.pixel(x, y) == red ? 1 : 0;
    return count;
}

// The ports of the server whose full names match `pattern`, of one type and direction.
std::vector<std::string> portsOf(jack_client_t* client, const char* pattern, const char* type, unsigned long flags)
{
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, pattern, type, flags);
    for (const char** port = ports; port && *port; ++port)
        names.emplace_back(*port);
    jack_free(ports);
    return names;
}

std::vector<std::string> connectionsOf(jack_client_t* client, const std::string& port)
{
    std::vector<std::string> names;
    const char** peers = jack_port_get_all_connections(client, jack_port_by_name(client, port.c_str()));
    for (const char** peer = peers; peer && *peer; ++peer)
        names.emplace_back(*peer);
    jack_free(peers);
    return names;
}

std::string clientOf(const std::string& port)
{
    return port.substr(0, port.find(':'));
}

std::string joined(const std::vector<std::string>& names)
{
    std::string all;
    for (const auto& name : names)
        all += " \"" + name + "\"";
    return all;
}

class EndToEndJackServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
    }

    std::filesystem::path path(const std::string& name) const
    {
        return std::filesystem::path(folder.path().toStdString()) / name;
    }

    // The program in a home of its own below the test's folder, past its welcome.
    std::unique_ptr<BrevantApp> start(const std::string& user, nlohmann::json settings = nlohmann::json::object())
    {
        const Home home(path(user));
        settings["welcomeShown"] = true;
        home.writeSettings(settings);
        return std::make_unique<BrevantApp>(home.environment(desktop, jack.name()), QStringList{},
                                            path(user + "-terminal.txt"));
    }

    // The audio output ports the program has on the server, once there are two.
    std::vector<std::string> outputPorts() const
    {
        std::vector<std::string> names;
        waitUntil([&] {
            jack_client_t* client = test::openTestClient("port-lister", jack.name());
            names = portsOf(client, "^[Bb]revant", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
            jack_client_close(client);
            return names.size() >= 2;
        });
        return names;
    }

    QTemporaryDir folder;
    Desktop desktop;
    test::JackServer jack;
};

// The main window: the program's first window wider than a dialog.
Window mainWindowOn(const Desktop& desktop)
{
    Window found;
    waitUntil([&] {
        const auto windows = desktop.windows();
        const auto wide = std::find_if(windows.begin(), windows.end(),
                                       [](const Window& window) { return window.geometry.width() > 800; });
        if (wide != windows.end())
            found = *wide;
        return wide != windows.end();
    });
    return found;
}

TEST_F(EndToEndJackServerTest, AServerThatStopsRunningIsShownUntilItRunsAgain)
{
    const Signal signal = makeSignal(path("Long Tone.wav"), 30.0);
    OscFeedback feedback;
    const auto playing = [&] {
        const auto message = feedback.latest(QStringLiteral("/brevant/status/playing"));
        return message ? message->arguments.join(QLatin1Char(' ')) : QString();
    };
    const auto trackCount = [&] {
        const auto message = feedback.latest(QStringLiteral("/brevant/status/trackCount"));
        return message ? message->arguments.join(QLatin1Char(' ')) : QString();
    };
    const auto app = start("operator", {{"oscEnabled", true},
                                        {"oscPort", freeUdpPort()},
                                        {"oscFeedbackEnabled", true},
                                        {"oscFeedbackHost", "127.0.0.1"},
                                        {"oscFeedbackPort", feedback.port()}});
    const Window main = mainWindowOn(desktop);
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();
    ASSERT_GE(outputPorts().size(), 2u) << "the program plays to the JACK server";

    // A cue of the file (Add Track(s)..., the path typed into the dialog), then GO.
    desktop.activate(main);
    desktop.key(QStringLiteral("ctrl+i"));
    const auto dialogShown = [&] { return desktop.windows().size() > 1; };
    ASSERT_TRUE(waitUntil(dialogShown)) << "no file dialog";
    desktop.key(QStringLiteral("ctrl+a"));
    desktop.type(QString::fromStdString(signal.file.string()));
    // The first Return may only close the name field's completion list.
    for (int attempt = 0; attempt < 3 && dialogShown(); ++attempt) {
        desktop.key(QStringLiteral("Return"));
        waitUntil([&] { return !dialogShown(); }, 10000);
    }
    ASSERT_TRUE(waitUntil([&] { return trackCount() == QStringLiteral("1"); })) << "the cue was not made";
    desktop.activate(main);
    desktop.key(QStringLiteral("space"));
    ASSERT_TRUE(waitUntil([&] { return playing().startsWith(QStringLiteral("1")); })) << "GO did not play";

    // Frozen mid-cue: the program says so while the server stands, and takes it back once it runs.
    ASSERT_FALSE(app->terminal().contains(stalledLine)) << app->terminal().toStdString();
    const int redBefore = badgeRedIn(desktop.picture(main));
    EXPECT_LT(redBefore, 100) << "a badge shows while the server runs";
    jack.freeze();
    QImage frozen;
    const bool told = waitUntil(
        [&] {
            frozen = desktop.picture(main);
            return app->terminal().contains(stalledLine) && badgeRedIn(frozen) >= 300;
        },
        60000);
    keepPicture(frozen, QStringLiteral("server-frozen"));
    jack.thaw();
    ASSERT_TRUE(told) << "not shown: " << badgeRedIn(frozen) << " pixels of the badge\n"
                      << app->terminal().toStdString();
    QImage thawed;
    EXPECT_TRUE(waitUntil(
        [&] {
            thawed = desktop.picture(main);
            return app->terminal().contains(runningAgainLine) && badgeRedIn(thawed) < 100;
        },
        60000))
        << "still shown once the server runs again: " << badgeRedIn(thawed) << " pixels of the badge\n"
        << app->terminal().toStdString();
    keepPicture(thawed, QStringLiteral("server-thawed"));
    EXPECT_TRUE(app->running()) << app->endReport();
}

TEST_F(EndToEndJackServerTest, OutputPortsKeepTheirNamesWhenTheServerIsStartedAgain)
{
    const auto app = start("operator");
    ASSERT_FALSE(mainWindowOn(desktop).id.isEmpty()) << app->terminal().toStdString();
    const auto first = outputPorts();
    ASSERT_EQ(first.size(), 2u) << joined(first);
    // Where the MIDI client runs, it holds the output's ports: the server wakes one thread of ours.
    EXPECT_EQ(clientOf(first[0]), "Brevant MIDI") << joined(first);
    // Twice: which of the program's clients finds the server first is a race each time.
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        jack.kill();
        jack.start();
        const auto again = outputPorts();
        EXPECT_EQ(again, first) << "after the restart:" << joined(again);
    }
    EXPECT_TRUE(app->running()) << app->endReport();
}

TEST_F(EndToEndJackServerTest, TwoInstancesOnOneServerAreNotWiredIntoEachOther)
{
    const auto main = start("main");
    const auto backup = start("backup");
    jack_client_t* observer = test::openTestClient("observer", jack.name());
    // Both MIDI clients up with their command inputs.
    std::vector<std::string> commandInputs;
    ASSERT_TRUE(waitUntil([&] {
        commandInputs = portsOf(observer, "^Brevant MIDI.*:Brevant In$", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        return commandInputs.size() == 2;
    })) << main->terminal().toStdString()
        << backup->terminal().toStdString();

    // A device plugged in after both: each instance takes it as a destination seen for the first
    // time and listens to it, having looked at the other's ports before.
    jack_client_t* device = test::openTestClient("stage-box", jack.name());
    jack_port_register(device, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_port_register(device, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    ASSERT_EQ(jack_activate(device), 0);
    const auto instancesOn = [&](const std::string& port) {
        std::set<std::string> clients;
        for (const auto& peer : connectionsOf(observer, port))
            clients.insert(clientOf(peer));
        return clients.size();
    };
    EXPECT_TRUE(waitUntil([&] { return instancesOn("stage-box:in") == 2 && instancesOn("stage-box:out") == 2; }))
        << "in:" << joined(connectionsOf(observer, "stage-box:in"))
        << " out:" << joined(connectionsOf(observer, "stage-box:out"));

    // No port of one instance is connected to the other's.
    const auto ofPrograms = portsOf(observer, "^([Bb]revant|Brevant MIDI)", JACK_DEFAULT_MIDI_TYPE, 0);
    ASSERT_FALSE(ofPrograms.empty());
    for (const auto& port : ofPrograms)
        for (const auto& peer : connectionsOf(observer, port)) {
            // Within one instance, its audio client's ordering port feeds its MIDI client's.
            const bool ordering = port.ends_with(":timecode sync") && peer.ends_with(":timecode sync");
            if (peer.rfind("stage-box:", 0) != 0 && !ordering)
                ADD_FAILURE() << port << " is connected to " << peer;
        }

    // The other's ports are offered (known) but never chosen by themselves; the ordering ports
    // are never offered at all.
    for (const char* user : {"main", "backup"}) {
        SCOPED_TRACE(user);
        // Each of the two lists is saved when its own part learns of the device: the file may
        // hold one before the other.
        const auto listsTheDevice = [&] {
            const auto settings = Home(path(user)).settings();
            for (const char* key : {"timecodeKnownDestinations", "midiTriggersKnownDestinations",
                                    "timecodeDestinations", "midiTriggersDestinations"}) {
                const auto names = settings.value(key, std::vector<std::string>{});
                if (std::count(names.begin(), names.end(), "stage-box:in") == 0)
                    return false;
            }
            return true;
        };
        waitUntil(listsTheDevice);
        const auto settings = Home(path(user)).settings();
        for (const char* key : {"timecodeKnownDestinations", "midiTriggersKnownDestinations"}) {
            const auto known = settings.value(key, std::vector<std::string>{});
            EXPECT_TRUE(std::count(known.begin(), known.end(), "stage-box:in")) << key << ":" << joined(known);
            EXPECT_TRUE(std::any_of(known.begin(), known.end(),
                                    [](const std::string& name) { return name.find("Brevant In") != name.npos; }))
                << key << ":" << joined(known);
            EXPECT_FALSE(std::any_of(known.begin(), known.end(),
                                     [](const std::string& name) { return name.find("timecode sync") != name.npos; }))
                << key << ":" << joined(known);
        }
        for (const char* key : {"timecodeDestinations", "midiTriggersDestinations"}) {
            const auto chosen = settings.value(key, std::vector<std::string>{});
            EXPECT_EQ(chosen, std::vector<std::string>{"stage-box:in"}) << key << ":" << joined(chosen);
        }
    }
    jack_client_close(device);
    jack_client_close(observer);
    EXPECT_TRUE(main->running()) << main->endReport();
    EXPECT_TRUE(backup->running()) << backup->endReport();
}

} // namespace
} // namespace brevant::e2e
