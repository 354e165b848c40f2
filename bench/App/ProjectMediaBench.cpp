/*
 * Times the work on a project's media files: planning which to gather, carrying copied media over
 * to a show edited since, scanning a large library and matching missing files against it. The
 * files are real but hold a single character, as only their names and places are needed. They are
 * made on first use in one temporary folder that all benchmarks share. That setup runs before the
 * timed loops.
 */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "App/AppState/AppState.h"
#include "App/Files/RelinkMatcher.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;

class BenchFolder {
public:
    BenchFolder()
    {
        path_ = fs::temp_directory_path() / ("brevant-bench-project-" + std::to_string(::getpid()));
        fs::create_directories(path_);
    }
    ~BenchFolder()
    {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

BenchFolder& folder()
{
    // Made on the first call and removed when the process ends, so the files outlast each
    // benchmark that uses them.
    static BenchFolder instance;
    return instance;
}

// 200 cues of 16 lanes, each lane's file present on disk outside the project.
const Show& benchShow()
{
    // Built once, because it writes 200 * 16 = 3,200 files.
    static const Show show = [] {
        Show made;
        const fs::path recorded = folder().path() / "Recorded";
        for (int c = 0; c < 200; ++c) {
            // The folder must come first, as an ofstream does not create missing folders.
            fs::create_directories(recorded / ("cue" + std::to_string(c)));
            Track track;
            track.name = "Cue " + std::to_string(c);
            track.lanes.resize(16);
            for (std::size_t l = 0; l < track.lanes.size(); ++l) {
                const fs::path file = recorded / ("cue" + std::to_string(c))
                                      / ("cue" + std::to_string(c) + "-" + std::to_string(l) + ".wav");
                std::ofstream(file) << "x";
                track.lanes[l].url = FileUrl::fromPath(file.string());
                // Set by hand, since a file holding one character has no length to read.
                track.lanes[l].fileDuration = 240;
            }
            made.tracks.push_back(std::move(track));
        }
        return made;
    }();
    return show;
}

void PlanGatherMedia(benchmark::State& state)
{
    const Show& show = benchShow();
    const fs::path project = folder().path() / "Project";
    for (auto _ : state)
        benchmark::DoNotOptimize(BackupPackager::gatherMedia(show, project, false));
}
BENCHMARK(PlanGatherMedia)->Unit(benchmark::kMillisecond);

void CarryCopiedMedia(benchmark::State& state)
{
    const Show& show = benchShow();
    const Show copied = BackupPackager::gatherMedia(show, folder().path() / "Project", false).show;
    Show current = show;
    // One volume differs from the show that was copied, so the current show holds an edit made
    // after the copy.
    current.tracks.update(0, [](Track& track) { track.lanes[0].volume = 0.5; });
    for (auto _ : state)
        benchmark::DoNotOptimize(AppState::carryingCopiedMedia(show, copied, current));
}
BENCHMARK(CarryCopiedMedia)->Unit(benchmark::kMillisecond);

// 20,000 audio files in nested folders.
const fs::path& libraryFolder()
{
    // 20 artists with 10 albums of 100 takes give the 20,000 files, the same number as the limit
    // passed to the scan.
    static const fs::path root = [] {
        const fs::path made = folder().path() / "Library";
        for (int a = 0; a < 20; ++a) {
            for (int b = 0; b < 10; ++b) {
                const fs::path sub = made / ("Artist " + std::to_string(a)) / ("Album " + std::to_string(b));
                fs::create_directories(sub);
                for (int f = 0; f < 100; ++f)
                    std::ofstream(sub / ("Take " + std::to_string(f) + ".wav")) << "x";
            }
        }
        return made;
    }();
    return root;
}

void ScanAudioFiles(benchmark::State& state)
{
    const fs::path& root = libraryFolder();
    for (auto _ : state)
        benchmark::DoNotOptimize(RelinkMatcher::audioFiles(root, 20000));
}
BENCHMARK(ScanAudioFiles)->Unit(benchmark::kMillisecond);

void MatchMissingFiles(benchmark::State& state)
{
    // Scanned once before the loop, so only the matching is timed.
    const auto candidates = RelinkMatcher::audioFiles(libraryFolder(), 20000);
    std::vector<fs::path> missing;
    // The names differ from the library's in case and extension. Takes 0 to 99 each occur in 200
    // albums, while 100 to 149 do not exist there, so 2,150 of the 3,200 missing files have
    // candidates with the same number and 1,050 have none.
    for (int i = 0; i < 3200; ++i)
        missing.push_back("/gone/Cue " + std::to_string(i) + "/take " + std::to_string(i % 150) + ".aiff");
    for (auto _ : state)
        benchmark::DoNotOptimize(RelinkMatcher::match(missing, candidates));
}
BENCHMARK(MatchMissingFiles)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brevant
