// A link main in a process of its own, so that a test can freeze it (SIGSTOP) and thaw it.
// Prints "listening <port>" once it accepts backups, then runs until killed. With "busy" its
// state changes every 50 ms (the preselected cue moves between two cues), for the load benchmark.
//
//   link_main_child <folder> <port> <pin> [busy]

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"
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
    const bool busy = argc == 5 && std::string(argv[4]) == "busy";
    if (argc != 4 && !busy) {
        std::fprintf(stderr, "usage: link_main_child <folder> <port> <pin> [busy]\n");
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
    for (const char* name : {"One", "Two"}) {
        if (!busy)
            break;
        brevant::Track cue;
        cue.name = name;
        show.tracks.push_back(cue);
    }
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
    QTimer changes;
    if (busy) {
        const brevant::Uuid one = state.show().tracks[0].id;
        const brevant::Uuid two = state.show().tracks[1].id;
        QObject::connect(&changes, &QTimer::timeout, [&state, one, two] {
            state.selection().setPreselectedTrackID(state.selection().preselectedTrackID() == one ? two : one);
        });
        changes.start(50);
    }
    return QCoreApplication::exec();
}
