// The program on the desktop's PipeWire (its JACK library) quitting while the PipeWire daemon is
// frozen (SIGSTOP): it ends by itself while the daemon stays frozen, its settings and show kept.
#include <QTemporaryDir>

#include <fstream>
#include <iostream>

#include "Audio/Engine/JackEngineTestSupport.h"
#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/FrozenQuit.h"
#include "Models/Show/Show.h"
#include "Models/Show/ShowDocument.h"
#include "Platform/Audio/PipeWire/App/DesktopSessionEnvironment.h"
#include "Platform/Audio/PipeWire/PipeWireTestSupport.h"
#include "Support/PipeWireSession.h"

namespace brevant {
namespace {

using e2e::waitUntil;
namespace fs = std::filesystem;

// The fixture's folder and desktop are built before SetUp runs, and go in reverse order, so the
// desktop is gone before the folder that holds the homes, shows and terminal logs is deleted.
class PipeWireJackQuitFrozen : public ::testing::Test {
protected:
    // Runs before the first fixture is constructed, so the application object exists by the time
    // the desktop member is built.
    static void SetUpTestSuite() { testing::ensureCoreApplication(); }

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running at all.
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
    }

    fs::path path(const std::string& name) const { return fs::path(folder.path().toStdString()) / name; }

    QTemporaryDir folder;
    e2e::Desktop desktop;
};

TEST_F(PipeWireJackQuitFrozen, QuittingEndsWhileTheDaemonStaysFrozenWithSettingsAndShowKept)
{
    ASSERT_TRUE(testing::runsOnPipeWireJack());
    test::PipeWireSession session;
    session.addSink("brevant-desk", "Desk Speakers", 2);
    // The sink is made the default because the settings written below name no output device.
    session.setDefaultSink("brevant-desk");
    const struct {
        const char* name;
        e2e::QuitBy by;
        const char* tag;
    } cases[] = {
        {"Ctrl+Q", e2e::QuitBy::chord, "chord"},
        {"SIGTERM", e2e::QuitBy::signal, "signal"},
    };
    // Both cases share one session, desktop and folder, so the tag keeps their homes, shows and
    // terminal logs apart. A failed ASSERT leaves the whole test, and the second case with it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = c.tag;
        const e2e::Home home(path("home-" + tag));
        // The window's place is a setting the quit itself writes.
        home.writeSettings({{"welcomeShown", true}});
        const fs::path show = path("Gig-" + tag + ".bv");
        const fs::path audio = path("Walk In.wav");
        // 48000 frames at 48000 Hz last one second, the length given to the cue below.
        testing::writeWav(audio, 48000, 2, 48000, testing::distinctSample);
        Show saved;
        saved.name = "Gig";
        saved.tracks = {testing::cueWith({FileUrl::fromPath(audio.string())}, 1.0)};
        // The temporary stream closes at the end of this statement, so the bytes read back next
        // are the complete file.
        std::ofstream(show) << showdocument::write(saved, showdocument::Splitting::never);
        const std::string written = e2e::bytesOfFile(show);

        const QProcessEnvironment env = testing::desktopSessionEnvironment(home.environment(desktop, ""), session);
        e2e::BrevantApp app(env, {QString::fromStdString(show.string())}, path("terminal-" + tag + ".txt"));
        const e2e::Window main = e2e::mainWindowShowingUnchanged(desktop, saved.name);
        ASSERT_FALSE(main.id.isEmpty()) << "the show opens unchanged\n" << app.terminal().toStdString();
        // The client must have joined before the freeze, or the quit would have no live connection
        // to the daemon to close.
        ASSERT_TRUE(waitUntil([&] {
            return testing::clientPorts("Brevant MIDI", "out_", JackPortIsOutput).size() >= 2;
        })) << "the program's output never joined PipeWire\n"
            << app.terminal().toStdString() << session.log();

        const auto took = e2e::quitWhileFrozen(
            app, desktop, main, c.by, [&] { session.freeze(); }, [&] { session.thaw(); });
        ASSERT_TRUE(took) << "the program waited for the frozen daemon at quit\n" << app.terminal().toStdString();
        std::cout << "[          ] " << c.name << ": ended " << *took << " ms after the quit was asked for\n";
        e2e::expectQuitKeptEverything(app, home, show, written);
        // The empty prefix matches every output port of the client. Ports left over from this case
        // could satisfy the next case's wait for two before its own program has joined.
        EXPECT_TRUE(waitUntil([&] { return testing::clientPorts("Brevant MIDI", "", JackPortIsOutput).empty(); }))
            << "the daemon lets the ended program's clients go once it runs again";
    }
}

} // namespace
} // namespace brevant
