// The built program quitting while its JACK server is frozen (SIGSTOP: it answers nothing, as one
// starved of CPU): by the Quit chord and by the end of the session. The program must end by itself
// while the server stays frozen, its settings and its show as a quit leaves them.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include <jack/jack.h>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/FrozenQuit.h"
#include "Platform/Audio/JackCapture.h"
#include "Support/JackServer.h"

namespace brevant::e2e {
namespace {

namespace fs = std::filesystem;

// A saved show of two empty cues, as an older version wrote it.
void writeSavedShow(const fs::path& file)
{
    nlohmann::json tracks = nlohmann::json::array();
    for (const char* name : {"Walk-in", "Overture"})
        tracks.push_back(
            {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()}, {"name", name}});
    std::ofstream(file) << nlohmann::json{{"name", "Frozen"}, {"tracks", tracks}}.dump(2);
}

// The program's clients on the server: its outputs, MIDI and the catalogue's own.
int portsOfTheQuittingProgram(const std::string& server)
{
    jack_client_t* client = test::openTestClient("port-lister", server);
    if (client == nullptr)
        return 0;
    int count = 0;
    const char** ports = jack_get_ports(client, "^[Bb]revant", nullptr, 0);
    for (const char** port = ports; port && *port; ++port)
        ++count;
    jack_free(ports);
    jack_client_close(client);
    return count;
}

class QuitFrozenJackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_end_to_end";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            static QCoreApplication app(argc, argv);
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
    }

    fs::path path(const std::string& name) const { return fs::path(folder.path().toStdString()) / name; }

    QTemporaryDir folder;
    Desktop desktop;
    test::JackServer jack;
};

TEST_F(QuitFrozenJackTest, QuittingEndsWhileTheServerStaysFrozenWithSettingsAndShowKept)
{
    const struct {
        const char* name;
        QuitBy by;
        const char* tag;
    } cases[] = {
        {"Ctrl+Q", QuitBy::chord, "chord"},
        {"SIGTERM", QuitBy::signal, "signal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Home home(path(std::string("home-") + c.tag));
        // The window's place is a setting the quit itself writes.
        home.writeSettings({{"welcomeShown", true}});
        const fs::path show = path(std::string("Frozen-") + c.tag + ".bv");
        writeSavedShow(show);
        const std::string saved = bytesOfFile(show);

        BrevantApp app(home.environment(desktop, jack.name()), {QString::fromStdString(show.string())},
                       path("terminal.txt"));
        const Window main = mainWindowShowingUnchanged(desktop, "Frozen");
        ASSERT_FALSE(main.id.isEmpty()) << "the show opens unchanged\n" << app.terminal().toStdString();
        ASSERT_TRUE(waitUntil([&] { return portsOfTheQuittingProgram(jack.name()) >= 2; }))
            << "the program plays on the JACK server\n"
            << app.terminal().toStdString();

        const auto took = quitWhileFrozen(
            app, desktop, main, c.by, [&] { jack.freeze(); }, [&] { jack.thaw(); });
        ASSERT_TRUE(took) << "the program waited for the frozen server at quit\n" << app.terminal().toStdString();
        std::cout << "[          ] " << c.name << ": ended " << *took << " ms after the quit was asked for\n";
        expectQuitKeptEverything(app, home, show, saved);
        // The server lets the ended program's clients go once it runs again.
        EXPECT_TRUE(waitUntil([&] { return portsOfTheQuittingProgram(jack.name()) == 0; }));
    }
}

} // namespace
} // namespace brevant::e2e
