// Adding cues from files (main-thread header reads, per format) and removing cues from a large
// show with setlists and mappings, assignments included.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "App/AppState/AppState.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

// Timers that only remember whether they were started. Nothing fires and posted tasks are dropped,
// so a timing holds just the work done inside the call.
class IdleTimers final : public TimerSource {
public:
    double now() const override { return 0; }
    std::unique_ptr<Timer> makeTimer(std::function<void()>) override { return std::make_unique<IdleTimer>(); }
    void post(QObject*, std::function<void()>) override {}

private:
    class IdleTimer final : public Timer {
    public:
        void start(double, double, bool) override { active_ = true; }
        void stop() override { active_ = false; }
        bool isActive() const override { return active_; }

    private:
        bool active_ = false;
    };
};

// Gives a fixed answer to each question at once, so that adding or removing cues cannot stop to
// wait for a user.
class QuietPrompter final : public Prompter {
public:
    int alert(const Alert&) override { return 0; }
    SecretAnswer askSecret(const SecretQuestion&) override { return {}; }
    std::optional<std::filesystem::path> chooseFileToOpen(const OpenPanel&) override { return std::nullopt; }
    std::optional<SaveChoice> chooseSaveLocation(const SavePanel&) override { return std::nullopt; }
    void beep() override {}
};

// Creates the one application object Qt allows, unless another benchmark in the process already
// did. The statics keep argc and argv alive as long as the object that refers to them.
void ensureApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "bench_app";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

// Holds one temporary folder for both the support files and the generated songs. The show is left
// to each benchmark, which assigns its own before the timed call.
struct EditRig {
    EditRig()
    {
        ensureApplication();
        folder = std::filesystem::temp_directory_path() / ("brevant-edit-bench-" + std::to_string(::getpid()));
        // Must exist before songs() lets ffmpeg write into it.
        std::filesystem::create_directories(folder);
        AppState::Options options;
        options.timers = std::make_shared<IdleTimers>();
        options.supportDirectory = folder / "support";
        options.automatedRun = true;
        state = std::make_unique<AppState>(settings, prompter, options);
    }
    ~EditRig()
    {
        // Ends the state first, because its support folder lies inside the folder removed next.
        state.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    SettingsStore settings{std::filesystem::temp_directory_path()
                           / ("brevant-edit-bench-settings-" + std::to_string(::getpid()) + ".json")};
    QuietPrompter prompter;
    std::unique_ptr<AppState> state;
};

// 200 copies of a 30 s stereo song in one format, made once with ffmpeg.
std::vector<std::filesystem::path> songs(const std::filesystem::path& folder, const std::string& format, int count)
{
    const auto source = folder / ("song." + format);
    // ffmpeg picks the encoder from the file extension, and -ac 2 turns the single sine channel
    // into two. With -y it overwrites an older file instead of asking.
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=30 -ac 2 '" + source.string() + "'";
    // A missing ffmpeg also ends here, as the shell then returns a nonzero status. The empty list
    // tells the caller to skip.
    if (std::system(command.c_str()) != 0)
        return {};
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < count; ++i) {
        const auto copy = folder / ("song" + std::to_string(i) + "." + format);
        // Without overwrite_existing, a file left under the same name would make the copy throw.
        std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
        files.push_back(copy);
    }
    return files;
}

void BM_AddTracksFromFiles(benchmark::State& bench, const std::string& format, int count)
{
    EditRig rig;
    const auto files = songs(rig.folder, format, count);
    // Checked before the loop, so a format that ffmpeg cannot make is reported as skipped and not
    // timed with no files.
    if (files.empty()) {
        bench.SkipWithError("ffmpeg could not make the files");
        return;
    }
    for (auto _ : bench) {
        bench.PauseTiming();
        // Empties the show, so each iteration adds the files to a show without cues.
        rig.state->setShow(Show{});
        bench.ResumeTiming();
        rig.state->addTracks(files, std::nullopt);
    }
}
BENCHMARK_CAPTURE(BM_AddTracksFromFiles, wav200, std::string("wav"), 200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AddTracksFromFiles, flac200, std::string("flac"), 200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AddTracksFromFiles, mp3200, std::string("mp3"), 200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AddTracksFromFiles, m4a200, std::string("m4a"), 200)->Unit(benchmark::kMillisecond);
// A single file, to set the cost of one call against that of 200 files.
BENCHMARK_CAPTURE(BM_AddTracksFromFiles, m4aOne, std::string("m4a"), 1)->Unit(benchmark::kMillisecond);

// 2,000 cues of 8 lanes, 50 setlists of 400 cues, a MIDI and a key mapping for every cue.
Show showWithReferences()
{
    Show show;
    show.ensureLaneCount(8);
    for (int c = 0; c < 2000; ++c) {
        Track track;
        track.name = "Cue " + std::to_string(c);
        track.duration = 200;
        show.tracks.push_back(std::move(track));
    }
    // Called once all cues are in, since they were pushed without setting any lanes.
    show.normalizeLanes();
    for (int s = 0; s < 50; ++s) {
        Setlist setlist;
        setlist.name = "Set " + std::to_string(s);
        // Steps of 5 through 2,000 cues give 400 different ones before repeating. Set 1 starts at
        // cue 37 and goes on with 42, 47 and so forth, wrapping round to end at 32. Sets whose
        // numbers differ by 5 hold the same cues in another order, so each cue is in ten setlists.
        for (int i = 0; i < 400; ++i)
            setlist.trackIDs.push_back(show.tracks[static_cast<std::size_t>((s * 37 + i * 5) % 2000)].id);
        show.setlists.push_back(std::move(setlist));
    }
    for (const Track& track : show.tracks) {
        // Both mappings are keyed by the text of the cue's id, so they refer to cues just as the
        // setlists do.
        show.midiTrackMappings[track.id.toString()] = MidiKey{};
        show.keyMappings[track.id.toString()] = "a";
    }
    return show;
}

void BM_RemoveHundredCues(benchmark::State& bench)
{
    EditRig rig;
    const Show show = showWithReferences();
    std::set<Uuid> removed;
    // Takes cues 0, 20, 40 up to 1980. All are multiples of 5, so they sit in sets 0, 5, 10 up to
    // 45: ten setlists lose 100 of their 400 entries and the other forty lose none.
    for (std::size_t i = 0; i < 100; ++i)
        removed.insert(show.tracks[i * 20].id);
    for (auto _ : bench) {
        bench.PauseTiming();
        // Brings the removed cues and their references back. Otherwise only the first iteration
        // would have something to remove.
        rig.state->setShow(show);
        bench.ResumeTiming();
        rig.state->removeTracks(removed);
    }
}
BENCHMARK(BM_RemoveHundredCues)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brevant
