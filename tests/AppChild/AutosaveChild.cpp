// Runs an application state whose show keeps changing while it autosaves every second, until it
// is killed. Prints one line per change so that the test can pick its moment.
//
//   autosave_child <support folder>

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "App/AppState/AppState.h"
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

// Generation n: named "Gen n", with n % 7 + 1 cues "Cue k/n", each with a long note, so that
// every write takes a while and a kill often lands inside one.
brevant::Show generation(long n)
{
    brevant::Show show;
    show.name = "Gen " + std::to_string(n);
    const long cues = n % 7 + 1;
    for (long k = 0; k < cues; ++k) {
        brevant::Track track;
        track.name = "Cue " + std::to_string(k) + "/" + std::to_string(n);
        track.notes = std::string(20000, static_cast<char>('a' + (n + k) % 26));
        show.tracks.push_back(std::move(track));
    }
    return show;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: autosave_child <support folder>\n");
        return 2;
    }
    brevant::SettingsStore settings;
    settings.setDouble("autosaveInterval", 1);
    SilentPrompter prompter;
    brevant::AppState::Options options;
    options.supportDirectory = std::filesystem::path(argv[1]);
    options.automatedRun = false;
    brevant::AppState state(settings, prompter, options);

    long n = 0;
    QTimer changes;
    QObject::connect(&changes, &QTimer::timeout, [&] {
        state.setShow(generation(++n));
        std::printf("%ld\n", n);
        std::fflush(stdout);
    });
    changes.start(5);
    return QCoreApplication::exec();
}
