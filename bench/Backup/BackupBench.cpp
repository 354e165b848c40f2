// Backup package throughput: digests against sha256sum, a warm verify of many files, and ZIP
// writing on a memory-backed folder. Every file made here is removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "App/Backup/BackupPackager.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;

// Only builds a path and creates nothing; callers make the folder and remove it. The name keeps
// the benchmarks of one run apart and the process id keeps two runs apart: "zip" in process 4242
// gives /dev/shm/brevant-bench-zip-4242. Where /dev/shm does not exist, the system's temporary
// folder is used, and the figures may then include a disk.
fs::path scratch(const char* name)
{
    const fs::path shm = "/dev/shm";
    const fs::path base = fs::exists(shm) ? shm : fs::temp_directory_path();
    return base / ("brevant-bench-" + std::string(name) + "-" + std::to_string(::getpid()));
}

// The seed is fixed and one block of 1 MiB is written over and over, so each run gets the same
// bytes and files of equal size are identical.
void writeRandom(const fs::path& file, std::int64_t bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::mt19937_64 random(1);
    for (auto& byte : block)
        byte = static_cast<char>(random());
    // The last write is cut to what is left, while the count still drops by a whole block and may
    // end below zero: 4096 bytes take one write and leave -1044480. A size of zero leaves an empty
    // file.
    for (std::int64_t left = bytes; left > 0; left -= static_cast<std::int64_t>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::int64_t>(left, block.size())));
}

// A new modification time, so the digest cache reads the file again.
void touch(const fs::path& file)
{
    // Shared by all calls in the process, so successive calls set different times.
    static long nanoseconds = 0;
    // The first entry leaves the access time alone. The second keeps the seconds fixed and counts
    // nanoseconds 1, 2, 3; the remainder keeps them below the 1,000,000,000 that utimensat
    // refuses.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, ++nanoseconds % 999'999'999}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// The fallback serves only when the variable is unset. The text is read as a plain decimal count
// of bytes without unit suffixes: "1G" reads as 1.
std::int64_t sizeFromEnvironment(const char* name, std::int64_t fallback)
{
    const char* text = std::getenv(name);
    return text ? std::atoll(text) : fallback;
}

void digestOurs(benchmark::State& state)
{
    const auto bytes = sizeFromEnvironment("BREVANT_BENCH_DIGEST_BYTES", std::int64_t{1} << 30);
    const auto file = scratch("digest") / "file.wav";
    writeRandom(file, bytes);
    for (auto _ : state) {
        // Inside the timed loop, but one system call is tiny beside hashing the default 1 GiB.
        touch(file);
        benchmark::DoNotOptimize(BackupPackager::sha256(file));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    fs::remove_all(file.parent_path());
}
BENCHMARK(digestOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void digestSha256sum(benchmark::State& state)
{
    const auto bytes = sizeFromEnvironment("BREVANT_BENCH_DIGEST_BYTES", std::int64_t{1} << 30);
    const auto file = scratch("digest-peer") / "file.wav";
    writeRandom(file, bytes);
    // The quotes keep a temporary folder with spaces in its name as one argument.
    const std::string command = "sha256sum '" + file.string() + "' > /dev/null";
    for (auto _ : state) {
        // The time includes starting a shell and the tool, which matters more the smaller the file
        // is set.
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("sha256sum failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    fs::remove_all(file.parent_path());
}
// The hashing runs in a child process, whose CPU time is not counted here, so only wall-clock time
// compares fairly with digestOurs.
BENCHMARK(digestSha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

// An unchanged package of 3,200 files, its digests already known.
void verifyWarm(benchmark::State& state)
{
    const auto folder = scratch("verify") / "Pack";
    std::vector<BackupManifest::Entry> entries;
    for (int i = 0; i < 3200; ++i) {
        const std::string path = "Media/Song " + std::to_string(i) + ".wav";
        writeRandom(folder / path, 4096);
        // Hashing each file here, before the loop, is what makes the later verify a warm one.
        entries.push_back({path, 4096, BackupPackager::sha256(folder / path), false});
    }
    std::ofstream(folder / "Pack.bv") << "{}";
    // The size 2 is the length of "{}" written above; that temporary stream closes at the end of
    // its statement, so the digest reads the finished file.
    const auto manifest = BackupManifest::make(
        "1", {}, {"Pack.bv", 2, BackupPackager::sha256(folder / "Pack.bv"), false}, std::move(entries));
    for (auto _ : state) {
        const auto report = BackupPackager::verify(folder, manifest);
        if (!report || !report->issues.empty())
            state.SkipWithError("the package does not match");
    }
    fs::remove_all(folder.parent_path());
}
BENCHMARK(verifyWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// A package of audio files (stored) and a show document, zipped beside itself.
void zipPackage(benchmark::State& state)
{
    const auto bytes = sizeFromEnvironment("BREVANT_BENCH_ZIP_BYTES", std::int64_t{2} << 30);
    const auto root = scratch("zip");
    const auto folder = root / "Tour Backup";
    const int files = 16;
    // By default 2 GiB over 16 files, 128 MiB each.
    for (int i = 0; i < files; ++i)
        writeRandom(folder / "Media" / ("Stem " + std::to_string(i) + ".wav"), bytes / files);
    std::ofstream(folder / "Tour Backup.bv") << std::string(100000, ' ');
    const auto zip = root / "Tour Backup.zip";
    for (auto _ : state) {
        // Each pass starts without an archive; on the first pass there is nothing to remove, which
        // is not an error.
        fs::remove(zip);
        BackupPackager::makeZip(folder, zip);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    fs::remove_all(root);
}
BENCHMARK(zipPackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// A package holding a 4.5 GiB sparse file: its entry needs ZIP64, and unzip must accept it.
// Not an audio name, so it is deflated and the archive stays small.
void zipSparsePackage(benchmark::State& state)
{
    // 9 GiB halved is 4.5 GiB, above the 4 GiB that a 32-bit ZIP size field can hold. A smaller
    // size from the environment can fall below that limit and no longer exercise ZIP64.
    const auto bytes = sizeFromEnvironment("BREVANT_BENCH_SPARSE_BYTES", (std::int64_t{9} << 30) / 2);
    const auto root = scratch("sparse");
    const auto folder = root / "Tour Backup";
    fs::create_directories(folder / "Media");
    {
        std::ofstream(folder / "Media" / "Long Take.raw") << "start";
        // The stream above has already closed, so its five bytes are in the file before it is
        // extended; the rest is a hole that reads as zeros.
        fs::resize_file(folder / "Media" / "Long Take.raw", static_cast<std::uintmax_t>(bytes));
    }
    std::ofstream(folder / "Tour Backup.bv") << "{}";
    const auto zip = root / "Tour Backup.zip";
    for (auto _ : state) {
        fs::remove(zip);
        BackupPackager::makeZip(folder, zip);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    const std::string command = "unzip -tq '" + zip.string() + "' >/dev/null 2>&1";
    // Runs after the timed loop, so unzip's own reading does not count towards the throughput.
    const int status = std::system(command.c_str());
    state.counters["unzip_t_ok"] = status == 0 ? 1 : 0;
    state.counters["zip_bytes"] = static_cast<double>(fs::file_size(zip));
    if (status != 0)
        state.SkipWithError("unzip -t refused the archive");
    fs::remove_all(root);
}
BENCHMARK(zipSparsePackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace brevant
