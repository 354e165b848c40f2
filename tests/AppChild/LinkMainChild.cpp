// A link main in a process of its own, so that a test can freeze it (SIGSTOP) and thaw it.
// Prints "listening <port>" once it accepts backups, then runs until killed.
//
//   link_main_child <folder> <port> <pin>

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <string>

#include "App/AppState/AppState.h"
#include "App/Link/LinkController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/SettingsStore.h"

namespace {

class SilentPrompter final : public brevant::Prompter {
public:
    int alert(const Alert&) override { return -1; }
    SecretAnswer askSecret(const SecretQuestion&) override { return {}; }
    std::optional<std::filesystem::path> chooseFileToOpen(const OpenPanel&) override { return std::nullopt; }
    std::optional<SaveChoice> chooseSaveLocation(const SavePanel&) override { return std::nullopt; }
    void beep() override {}
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: link_main_child <folder> <port> <pin>\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    brevant::SettingsStore settings(folder / "settings.json");
    settings.setString("linkPIN", argv[3]);
    settings.setString("linkRole", "main");
    settings.setInt64("linkPort", std::stoll(argv[2]));
    SilentPrompter prompter;
    brevant::AppState::Options options;
    options.supportDirectory = folder / "support";
    options.automatedRun = true;
    brevant::AppState state(settings, prompter, options);
    brevant::Show show;
    show.name = "Child Show";
    state.setShow(show);
    brevant::PlaybackEngine engine(settings);

    brevant::LinkController::Options linkOptions;
    linkOptions.computerName = "Stage";
    linkOptions.appVersion = "test";
    linkOptions.listenAddress = "127.0.0.1";
    brevant::LinkController link(settings, linkOptions);
    link.start(&engine, &state);
    const auto port = link.listeningPort();
    if (!port) {
        std::fprintf(stderr, "%s\n", link.status().label().c_str());
        return 1;
    }
    std::printf("listening %u\n", static_cast<unsigned>(*port));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
