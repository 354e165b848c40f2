// The built program as a desktop user starts it, with no JACK server and nothing on its command
// line about sound: on the desktop's PipeWire it starts itself again on PipeWire's JACK library and
// plays on the desktop's sink; with no sound server at all it shows that nothing is audible.
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "Audio/Engine/JackEngineTestSupport.h"
#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/OscFeedback.h"
#include "Models/Show/Show.h"
#include "Models/Show/ShowDocument.h"
#include "Platform/Audio/PipeWire/PipeWireTestSupport.h"
#include "Support/PipeWireSession.h"

namespace brevant {
namespace {

using e2e::waitUntil;

constexpr int rate = 48000;
constexpr double cueSeconds = 3.0;

class PipeWireJackApp : public ::testing::Test {
protected:
    // The desktop's helpers run before any test body.
    static void SetUpTestSuite() { testing::ensureCoreApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
    }

    std::filesystem::path path(const char* name) const
    {
        return std::filesystem::path(folder.path().toStdString()) / name;
    }

    // A show of one cue of distinct samples, the program's settings, and the program started on
    // it: as from the desktop's menu, with neither pw-jack nor a library path.
    std::unique_ptr<e2e::BrevantApp> start(const test::PipeWireSession* session)
    {
        const auto audio = path("Walk In.wav");
        testing::writeWav(audio, rate, 2, static_cast<std::int64_t>(cueSeconds * rate), testing::distinctSample);
        Show show;
        show.tracks = {testing::cueWith({FileUrl::fromPath(audio.string())}, cueSeconds)};
        std::ofstream(path("Gig.bv")) << showdocument::write(show, showdocument::Splitting::never);
        oscPort = e2e::freeUdpPort();
        home.writeSettings({{"welcomeShown", true}, {"oscEnabled", true}, {"oscPort", oscPort}});

        QProcessEnvironment env = home.environment(desktop, "");
        for (const char* name :
             {"JACK_DEFAULT_SERVER", "LD_LIBRARY_PATH", "PIPEWIRE_REMOTE", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(name));
        if (session != nullptr) {
            env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), QString::fromStdString(session->runtimeFolder()));
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QString::fromStdString(session->environment().at("DBUS_SESSION_BUS_ADDRESS")));
        } else {
            // The home's own runtime folder: no desktop session's daemon answers there.
            env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), env.value(QStringLiteral("XDG_RUNTIME_DIR")));
        }
        return std::make_unique<e2e::BrevantApp>(env, QStringList{QString::fromStdString(path("Gig.bv").string())},
                                                 path("terminal.txt"));
    }

    // The main window, once it shows.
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

    // Pixels of the badge's red in the window's header.
    static int badgePixels(const QImage& picture)
    {
        const QRgb red = qRgb(255, 69, 58);
        int count = 0;
        for (int y = 0; y < std::min(picture.height(), 160); ++y)
            for (int x = 0; x < picture.width(); ++x)
                count += (picture.pixel(x, y) & 0xffffffu) == (red & 0xffffffu) ? 1 : 0;
        return count;
    }

    QTemporaryDir folder;
    e2e::Desktop desktop;
    e2e::Home home{path("home")};
    int oscPort = 0;
};

// A file of /proc/PID/, whole.
std::string processFile(qint64 pid, const char* name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The badge is a rounded 24 px high box a few letters wide: hundreds of its pixels.
constexpr int badgeArea = 300;

TEST_F(PipeWireJackApp, WithoutAJackServerTheProgramPlaysOnTheDesktopsDefaultSinkAndShowsNoSilentBadge)
{
    ASSERT_TRUE(testing::runsOnPipeWireJack());
    test::PipeWireSession session;
    session.addSink("brevant-desk", "Desk Speakers", 2);
    session.addSink("brevant-stage", "Stage Interface", 8);
    // The desktop plays on the interface, the second sink made.
    session.setDefaultSink("brevant-stage");
    auto app = start(&session);
    const e2e::Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();

    // Its JACK client is in PipeWire's graph: it runs on PipeWire's JACK library, which jackd2's
    // cannot reach, and is connected to the desktop's default sink. The MIDI client, there first,
    // holds the output's ports.
    std::vector<std::string> ports;
    ASSERT_TRUE(waitUntil([&] {
        ports = testing::clientPorts("Brevant MIDI", "out_", JackPortIsOutput);
        return ports.size() >= 2 && !testing::connectionsOf(ports[0]).empty();
    })) << "the program's output never joined PipeWire\n"
        << app->terminal().toStdString() << session.log();
    // Started again on that library, the process keeps its own name for ps, top and system monitors.
    EXPECT_EQ(processFile(app->processId(), "comm"), "brevant\n");
    EXPECT_NE(processFile(app->processId(), "environ").find("pipewire-0.3/jack"), std::string::npos);
    EXPECT_EQ(testing::connectionsOf(ports[0]), std::vector<std::string>{"Stage Interface:playback_1"});
    EXPECT_EQ(testing::connectionsOf(ports[1]), std::vector<std::string>{"Stage Interface:playback_2"});

    const auto monitors = testing::clientPorts("Stage Interface", "monitor_", JackPortIsOutput);
    ASSERT_EQ(monitors.size(), 8u);
    test::JackCapture capture(testing::pipeWireServer, 2, 30.0);
    capture.listenTo(monitors[0], 0);
    capture.listenTo(monitors[1], 1);

    // GO from an OSC peer: the cue from its first frame, as written.
    ASSERT_EQ(QProcess::execute(QStringLiteral("oscsend"),
                                {QStringLiteral("127.0.0.1"), QString::number(oscPort), QStringLiteral("/brevant/go")}),
              0);
    ASSERT_TRUE(waitUntil([&] { return testing::firstSound(capture.recorded(0)).has_value(); }))
        << "GO was never heard\n"
        << app->terminal().toStdString();
    const std::size_t heard = *testing::firstSound(capture.recorded(0));
    ASSERT_TRUE(capture.waitForMore(rate));
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(testing::fileFrameAt(capture.recorded(c), heard, c, rate), std::optional<std::int64_t>(0));
        const auto hearing = testing::hear(capture, c, heard, c, 0, rate / 2);
        EXPECT_FALSE(hearing.fault) << *hearing.fault;
        EXPECT_LT(hearing.silentFrames, rate / 4);
    }

    const QImage picture = desktop.picture(main);
    e2e::keepPicture(picture, QStringLiteral("pipewire-main"));
    EXPECT_LT(badgePixels(picture), badgeArea) << "a SILENT badge while the desktop's sink plays";
}

TEST_F(PipeWireJackApp, WithNoSoundServerAtAllTheHeaderSaysNothingIsAudible)
{
    auto app = start(nullptr);
    const e2e::Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();
    QImage picture;
    EXPECT_TRUE(waitUntil(
        [&] {
            picture = desktop.picture(main);
            return badgePixels(picture) >= badgeArea;
        },
        30000))
        << "no SILENT badge in the header";
    e2e::keepPicture(picture, QStringLiteral("silent-main"));
}

} // namespace
} // namespace brevant
