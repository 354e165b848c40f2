#include <QApplication>
#include <QDir>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "App/Build/BuildChannel.h"
#include "App/Shell/CommandLine.h"
#include "App/Shell/SingleInstance.h"
#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/ServerCalls.h"
#include "Platform/Audio/Devices/SoundServerChoice.h"
#include "Platform/Core/Environment.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Core/StandardFolders.h"
#include "Platform/Midi/MidiDestinations.h"
#include "Platform/Core/EndRequestSignals.h"
#include "Views/Shell/ShellApplication.h"

namespace {

bool hasDisplay()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return true;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

std::optional<std::string> openShowVariable()
{
    if (const char* value = std::getenv("BREVANT_OPEN_SHOW"))
        return std::string(value);
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    using namespace brevant;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::error_code error;
    const auto workingFolder = std::filesystem::current_path(error);
    const auto commandLine = CommandLine::parse(arguments, workingFolder);
    switch (commandLine.action) {
    case CommandLine::Action::help:
        std::fputs(CommandLine::usage().c_str(), stdout);
        return EXIT_SUCCESS;
    case CommandLine::Action::version:
        std::printf("%s\n", CommandLine::versionText().c_str());
        return EXIT_SUCCESS;
    case CommandLine::Action::usageError:
        std::fprintf(stderr, "brevant: %s\n\n%s", commandLine.problem.c_str(), CommandLine::usage().c_str());
        return 2;
    case CommandLine::Action::run:
        break;
    }
    // Before anything opens a JACK client: on a desktop whose sound server is PipeWire, start
    // again on its JACK library (a running JACK server is preferred).
    runOnDesktopSoundServer(argv);

    if (!hasDisplay()) {
        std::fprintf(stderr, "Brevant needs a graphical display, and none was found (DISPLAY and "
                             "WAYLAND_DISPLAY are unset).\n"
                             "Run it from a desktop session, or under a virtual display:\n"
                             "  xvfb-run -a scripts/run\n");
        return EXIT_FAILURE;
    }
    QApplication app(argc, argv);
    // From here a logout or a service manager's stop is a quit; one that comes before the
    // window is up waits for the event loop.
    const EndRequestSignals endRequests;
    QApplication::setApplicationName(QStringLiteral("Brevant"));
    QApplication::setOrganizationName(QStringLiteral("Brevant"));
    QApplication::setDesktopFileName(QStringLiteral("brevant"));

    const auto files = handedOverFiles(commandLine, openShowVariable(), workingFolder);

    // Settled before any controller, audio client or crash handler exists.
    std::optional<SingleInstance> instance;
    if (const auto socket = SingleInstance::defaultSocketPath()) {
        instance.emplace(*socket);
        if (instance->claim() == SingleInstance::Role::secondary) {
            switch (instance->forward(files)) {
            case SingleInstance::Answer::opened:
                return EXIT_SUCCESS;
            case SingleInstance::Answer::locked:
                std::fprintf(stderr, "Brevant: the show is locked — unlock it to open another show.\n");
                return EXIT_FAILURE;
            case SingleInstance::Answer::noAnswer:
                std::fprintf(stderr, "Brevant is already running but did not answer.\n");
                return EXIT_FAILURE;
            }
        }
    }

    // From here the audio server is looked for in the background: an idle one has answered by the
    // time the engine picks its device, and a busy one holds up no window.
    AudioDevices::shared();
    MidiSetupWatcher::shared();

    const bool automated = isAutomatedRun();
    standardSettings().attachFile(settingsBase() / BuildChannel::folderName() / "settings.json");
    applyLaunchSettings(app, automated);

    ShellOptions options;
    options.automatedRun = automated;
    options.handedOver = files;
    ShellApplication shell(std::move(options));
    if (instance && instance->role() == SingleInstance::Role::primary)
        instance->setHandler(
            [&shell](const std::vector<std::filesystem::path>& handed) { return shell.handOver(handed); });
    QObject::connect(&endRequests, &EndRequestSignals::endRequested, &shell, [&shell] { shell.endSession(); });
    shell.show();
    const int code = QApplication::exec();
    // Reverse order, audio first, before the application object goes.
    shell.shutDown();
    if (shell.relaunchRequested()) {
        // The new version starts once this one no longer answers for the instance.
        instance.reset();
        QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
    }
    // Settings and show are on disk by now. A call left to an audio server that does not answer
    // (frozen) still uses what the destructors would free: end without them, and the server
    // drops our clients once it runs again.
    if (!devices::serverCallsEndedAtQuit()) {
        instance.reset();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
