// The program on the desktop's PipeWire (its JACK library) quitting while the PipeWire daemon is
// frozen (SIGSTOP): it ends by itself while the daemon stays frozen, its settings and show kept.
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Audio/Engine/JackEngineTestSupport.h"
#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "Models/Show/Show.h"
#include "Models/Show/ShowDocument.h"
#include "Platform/Audio/PipeWire/PipeWireTestSupport.h"
#include "Support/PipeWireSession.h"

namespace brevant {
namespace {

using e2e::waitUntil;
namespace fs = std::filesystem;

std::string savedBytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ThawDaemon {
    ~ThawDaemon() { session.thaw(); }
    test::PipeWireSession& session;
};

class PipeWireJackQuitFrozen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::ensureCoreApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
    }

    fs::path path(const std::string& name) const { return fs::path(folder.path().toStdString()) / name; }

    e2e::Window mainWindow() const
    {
        e2e::Window found;
        waitUntil([&] {
            for (const auto& window : desktop.windows())
                if (window.geometry.width() > 800) {
                    found = window;
                    return true;
                }
            return false;
        });
        return found;
    }

    QTemporaryDir folder;
    e2e::Desktop desktop;
};

TEST_F(PipeWireJackQuitFrozen, QuittingEndsWhileTheDaemonStaysFrozenWithSettingsAndShowKept)
{
    ASSERT_TRUE(testing::runsOnPipeWireJack());
    test::PipeWireSession session;
    session.addSink("brevant-desk", "Desk Speakers", 2);
    session.setDefaultSink("brevant-desk");
    const struct {
        const char* name;
        bool bySignal; // else the Quit chord
    } cases[] = {
        {"Ctrl+Q", false},
        {"SIGTERM", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = c.bySignal ? "signal" : "chord";
        const e2e::Home home(path("home-" + tag));
        // The window's place is a setting the quit itself writes.
        home.writeSettings({{"welcomeShown", true}});
        const fs::path show = path("Gig-" + tag + ".bv");
        const fs::path audio = path("Walk In.wav");
        testing::writeWav(audio, 48000, 2, 48000, testing::distinctSample);
        Show saved;
        saved.tracks = {testing::cueWith({FileUrl::fromPath(audio.string())}, 1.0)};
        std::ofstream(show) << showdocument::write(saved, showdocument::Splitting::never);
        const std::string written = savedBytesOf(show);

        QProcessEnvironment env = home.environment(desktop, "");
        for (const char* name : {"JACK_DEFAULT_SERVER", "LD_LIBRARY_PATH", "PIPEWIRE_REMOTE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), QString::fromStdString(session.runtimeFolder()));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QString::fromStdString(session.environment().at("DBUS_SESSION_BUS_ADDRESS")));
        e2e::BrevantApp app(env, {QString::fromStdString(show.string())}, path("terminal-" + tag + ".txt"));
        const e2e::Window main = mainWindow();
        ASSERT_FALSE(main.id.isEmpty()) << app.terminal().toStdString();
        ASSERT_TRUE(waitUntil([&] {
            return testing::clientPorts("Brevant MIDI", "out_", JackPortIsOutput).size() >= 2;
        })) << "the program's output never joined PipeWire\n"
            << app.terminal().toStdString() << session.log();
        ASSERT_FALSE(main.title.contains(QLatin1Char('*'))) << "the show opens unchanged";

        session.freeze();
        const ThawDaemon thawAtLatest{session};
        QElapsedTimer ended;
        ended.start();
        if (c.bySignal) {
            ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), SIGTERM), 0);
        } else {
            desktop.activate(main);
            desktop.key(QStringLiteral("ctrl+q"));
        }
        // Only an end while the daemon stays frozen counts.
        const bool quit = app.waitForExit();
        const auto took = ended.elapsed();
        session.thaw();
        ASSERT_TRUE(quit) << "the program waited for the frozen daemon at quit\n" << app.terminal().toStdString();
        std::cout << "[          ] " << c.name << ": ended " << took << " ms after the quit was asked for\n";
        EXPECT_EQ(app.exitCode(), 0) << app.terminal().toStdString();
        const auto settings = home.settings();
        EXPECT_TRUE(settings.contains("mainWindowGeometry")) << "the window's place is kept: " << settings.dump();
        EXPECT_EQ(savedBytesOf(show), written) << "the saved show is left as it was";
        EXPECT_FALSE(fs::exists(home.root() / "data" / "Brevant" / "Recovery" / "autosave.bv"))
            << "a clean show leaves no recovery copy";
        EXPECT_TRUE(waitUntil([&] { return testing::clientPorts("Brevant MIDI", "", JackPortIsOutput).empty(); }))
            << "the daemon lets the ended program's clients go once it runs again";
    }
}

} // namespace
} // namespace brevant
