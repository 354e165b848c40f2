// The shell's start-up and hand-over times, offscreen on the built-in silent output device.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "App/AppState/AppState.h"
#include "App/Shell/SingleInstance.h"
#include "Models/Show/Show.h"
#include "Platform/Core/AtomicFile.h"
#include "Platform/Core/SettingsStore.h"
#include "Views/MainWindow.h"
#include "Views/Shell/ShellApplication.h"
#include "Support/LargeShow.h"

namespace brevant {
namespace {

// Makes the one QApplication on the first call and returns the same one afterwards. It is held by
// a pointer and not deleted, so no static destructor takes Qt down at exit.
QApplication& application()
{
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "bench_shell";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Has to be set before the constructor below, which picks the platform plugin; offscreen
        // needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("BREVANT_SNAPSHOT_DIR", "/tmp/brevant-bench-snapshots");
        auto* made = new QApplication(argc, argv);
        applyLaunchSettings(*made, true);
        return made;
    }();
    return *app;
}

// Turns the event loop on the calling thread until `done` holds. The condition is tested first, so
// one that is already true costs nothing. processEvents returns when nothing is pending or after
// about 5 ms, so this polls rather than sleeps and notices a change quickly.
template <class Done>
void spinUntil(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A temporary home for one benchmark. It redirects the XDG folders into itself, so it is created
// before the settings and the shell, and being declared earlier it is also removed after them.
struct Folder {
    Folder()
    {
        std::random_device device;
        path = std::filesystem::temp_directory_path() / ("brevant-shell-bench-" + std::to_string(device()));
        std::filesystem::create_directories(path);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            qputenv(name, QByteArray::fromStdString((path / name).string()));
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// A large show: 200 cues of 16 lanes, each with 20 sections and 50 notes, MIDI and OSC triggers.

ShellOptions benchOptions(const Folder& folder, SettingsStore& settings)
{
    ShellOptions options;
    options.automatedRun = true;
    // Only the address is stored, so the caller's store has to outlive the shell built from these
    // options.
    options.controllers.settings = &settings;
    options.controllers.appState.supportDirectory = folder.path / "support";
    options.controllers.analysisFolder = folder.path / "Analysis";
    options.controllers.midi = false;
    return options;
}

// True once the launch sequence has run and the window is showing. The handle is null until the
// native window exists, hence the test before isExposed.
bool exposed(ShellApplication& shell)
{
    const QWindow* handle = shell.mainWindow()->windowHandle();
    return shell.hasLaunched() && handle && handle->isExposed();
}

// From nothing to the main window on screen with the launch sequence run.
void BM_StartToMainWindowExposed(benchmark::State& state)
{
    application();
    // Shared by all iterations, so later starts find whatever the earlier ones left in it.
    Folder folder;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        SettingsStore settings;
        ShellApplication shell(benchOptions(folder, settings));
        shell.show();
        spinUntil([&] { return exposed(shell); });
        const auto end = std::chrono::steady_clock::now();
        // With manual time only this span counts, so shutting down and destroying the shell stay
        // outside the figure.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        shell.shutDown();
    }
}
BENCHMARK(BM_StartToMainWindowExposed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The same with the 200-cue show handed over on the command line, until it is open.
void BM_StartWithLargeShowLoaded(benchmark::State& state)
{
    application();
    Folder folder;
    const auto file = folder.path / "Large.bv";
    // Written once before the loop, so the time covers reading the document but not making it.
    writeFileAtomically(file, writeShowDocument(largeShow()));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        SettingsStore settings;
        auto options = benchOptions(folder, settings);
        options.handedOver = {file};
        ShellApplication shell(std::move(options));
        shell.show();
        // An exposed window alone is not enough: the time runs until the handed-over file is also
        // the current one.
        spinUntil([&] { return exposed(shell) && shell.objects().appState->currentFileURL() == file; });
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        shell.shutDown();
    }
}
BENCHMARK(BM_StartWithLargeShowLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A second start's file: over the socket, answered, and at loadShow in the running shell.
void BM_ForwardedFileToLoadShow(benchmark::State& state)
{
    application();
    Folder folder;
    Show small;
    small.name = "Small";
    small.ensureLaneCount(1);
    // Two files taken in turn (a, b, a, ...), because the wait below looks for a change of the
    // current file; with one file, that part would already be true from the second pass on.
    const std::vector<std::filesystem::path> files = {folder.path / "a.bv", folder.path / "b.bv"};
    for (const auto& file : files)
        writeFileAtomically(file, writeShowDocument(small));
    SettingsStore settings;
    ShellApplication shell(benchOptions(folder, settings));
    shell.show();
    spinUntil([&] { return exposed(shell); });
    SingleInstance primary(folder.path / "bench.sock");
    // Claimed before any second instance starts, so the later claims on this socket find it taken
    // and forward their file here.
    primary.claim();
    primary.setHandler([&](const std::vector<std::filesystem::path>& handed) { return shell.handOver(handed); });
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& file = files[next++ % files.size()];
        const auto start = std::chrono::steady_clock::now();
        std::atomic<bool> done = false;
        // Plays the second start on its own thread, which leaves the main thread free to turn the
        // event loop while the forward waits for its answer. Starting the thread is part of the
        // measured time.
        std::thread second([&] {
            SingleInstance other(folder.path / "bench.sock");
            other.claim();
            other.forward({file});
            done = true;
        });
        // Waits for both ends: the sender has finished forwarding, and the running shell has the
        // file open.
        spinUntil([&] { return done.load() && shell.objects().appState->currentFileURL() == file; });
        const auto end = std::chrono::steady_clock::now();
        // Joined after the clock is read, so it adds nothing to the time, and before `done`, which
        // the thread uses by reference, goes out of scope.
        second.join();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    shell.shutDown();
}
BENCHMARK(BM_ForwardedFileToLoadShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
} // namespace brevant
