// The program itself, started as a desktop user starts it (no pw-jack, no setup): on a desktop
// whose sound server is PipeWire it plays on the default sink; with no sound server at all it
// plays on the silent device, and the header says so.
#include <QImage>
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <set>

#include "Audio/Engine/JackEngineTestSupport.h"
#include "Platform/Audio/PipeWire/PipeWireTestSupport.h"
#include "Platform/Audio/GraphTestSupport.h"
#include "Support/PipeWireSession.h"
#include "XvfbServer.h"

namespace brevant {
namespace {

using testing::runUntil;

// The red of the header's "SILENT" badge.
constexpr QRgb badgeRed = 0xffff453a;

struct Program {
    Program(const QProcessEnvironment& env)
    {
        EXPECT_TRUE(std::filesystem::exists(BREVANT_APP_BINARY)) << "the program is not built: scripts/build release";
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(BREVANT_APP_BINARY), {});
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
    }
    QProcess process;
};

// A user's environment: own home and folders, a display, no JACK server of that name, and the
// library search path as a desktop session has it (none).
QProcessEnvironment userEnvironment(const std::filesystem::path& home, const QString& display,
                                    const std::map<std::string, std::string>& session)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"BREVANT_SNAPSHOT_DIR", "BREVANT_OPEN_SHOW", "LD_LIBRARY_PATH", "PIPEWIRE_REMOTE",
                             "PIPEWIRE_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(name);
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("JACK_DEFAULT_SERVER", QStringLiteral("brevant-none-%1").arg(getpid()));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.insert(name, QString::fromStdString((home / name).string()));
    env.insert("HOME", QString::fromStdString(home.string()));
    const auto runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    for (const auto& [name, value] : session)
        if ((name != "HOME" && name.rfind("XDG_", 0) != 0) || name == "XDG_RUNTIME_DIR")
            env.insert(QString::fromStdString(name), QString::fromStdString(value));
    // Seen the welcome already: the main window is the only one.
    const auto settings = home / "XDG_CONFIG_HOME" / "Brevant" / "settings.json";
    std::filesystem::create_directories(settings.parent_path());
    std::ofstream(settings) << R"({"welcomeShown": true})";
    return env;
}

// A picture of the whole screen, through ffmpeg's X11 grabber.
QImage screenshot(const QString& display, const std::filesystem::path& folder)
{
    const auto file = folder / "screen.png";
    std::filesystem::remove(file);
    QProcess grab;
    grab.start(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "x11grab", "-i", display, "-frames:v", "1",
                                          QString::fromStdString(file.string())});
    grab.waitForFinished(60000);
    return QImage(QString::fromStdString(file.string()));
}

// Pixels of the badge's red in the band of the screen where the header is.
int badgePixels(const QImage& screen)
{
    int count = 0;
    for (int y = 0; y < std::min(screen.height(), 120); ++y)
        for (int x = 0; x < screen.width(); ++x)
            count += (screen.pixel(x, y) | 0xff000000) == badgeRed ? 1 : 0;
    return count;
}

// Distinct colours in the header band: a painted header has many, a bare screen one.
int headerColours(const QImage& screen)
{
    std::set<QRgb> colours;
    for (int y = 0; y < std::min(screen.height(), 120); y += 2)
        for (int x = 0; x < screen.width(); x += 2)
            colours.insert(screen.pixel(x, y));
    return static_cast<int>(colours.size());
}

TEST(PipeWireJackProgram, OnAPipeWireDesktopTheProgramPlaysOnTheDefaultSinkWithNoSetup)
{
    ASSERT_TRUE(testing::runsOnPipeWireJack());
    testing::ensureCoreApplication();
    XvfbServer x("1600x1000x24");
    ASSERT_FALSE(x.display().isEmpty()) << x.error().toStdString();
    test::PipeWireSession session;
    session.addSink("brevant-desk", "Desk Speakers", 2);
    testing::TempFolder home;

    Program program(userEnvironment(home.path(), x.display(), session.environment()));
    // Its output stream is a client of PipeWire, patched to the sink's playback ports.
    std::vector<std::string> outputs;
    ASSERT_TRUE(runUntil(
        [&] {
            outputs = testing::clientPorts("brevant", "", JackPortIsOutput);
            return !outputs.empty() && !testing::connectionsOf(outputs.front()).empty();
        },
        std::chrono::milliseconds(120000)))
        << "the program never played through PipeWire";
    EXPECT_EQ(testing::connectionsOf(outputs.front()), std::vector<std::string>{"Desk Speakers:playback_FL"});
    EXPECT_EQ(program.process.state(), QProcess::Running);

    // The header is painted, and holds no warning.
    QImage screen;
    ASSERT_TRUE(runUntil([&] { return headerColours(screen = screenshot(x.display(), home.path())) > 8; },
                         std::chrono::milliseconds(120000)));
    EXPECT_EQ(badgePixels(screen), 0);
}

TEST(PipeWireJackProgram, WithNoSoundServerTheHeaderSaysNothingIsAudible)
{
    testing::ensureCoreApplication();
    XvfbServer x("1600x1000x24");
    ASSERT_FALSE(x.display().isEmpty()) << x.error().toStdString();
    testing::TempFolder home;

    Program program(userEnvironment(home.path(), x.display(), {}));
    QImage screen;
    EXPECT_TRUE(runUntil([&] { return badgePixels(screen = screenshot(x.display(), home.path())) > 100; },
                         std::chrono::milliseconds(120000)))
        << "no SILENT badge in the header (" << badgePixels(screen) << " red pixels)";
    screen.save(QString::fromStdString((std::filesystem::temp_directory_path() / "brevant-silent-header.png").string()));
    EXPECT_EQ(program.process.state(), QProcess::Running);
}

} // namespace
} // namespace brevant
