// The reader threads' conversion work for 128 lanes of 44.1 kHz stereo files played at 48 kHz:
// each lane decodes its file in 8192-frame reads and converts in 128-frame pieces into 256-frame
// blocks, spread over one thread per core (up to 8), as the players' readers do. Reported:
// how many times faster than real time one lane's audio is ready (every lane at once), for the
// converter the players use, for libsamplerate's medium sinc (the converter it replaced) and for
// decoding alone.

#include <benchmark/benchmark.h>

#include <samplerate.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Media/AudioFile.h"
#include "Platform/Media/SampleRateConverter.h"

namespace brevant {
namespace {

// Measures how fast a pool of threads can decode many stereo files and bring them to the engine
// rate, with three interchangeable converters behind one interface. The noise files are written
// once, on first use, and shared by all runs. Each iteration builds a fresh converter per lane
// before the clock starts; the workers then draw lane numbers from an atomic counter and carry
// each lane from its first read to its last. Wall and processor time are taken around the workers
// alone and summed over the iterations for the counters. The converted audio is overwritten block
// after block and not checked.
constexpr int kLanes = 128;
constexpr int kDistinctFiles = 16;
constexpr double kFileRate = 44100;
constexpr double kEngineRate = 48000;
constexpr double kFileSeconds = 8;
constexpr std::int64_t kReadFrames = 8192;
constexpr int kPieceFrames = 128;
constexpr int kBlockFrames = 256;

// Stereo 24-bit WAV files of noise, in a folder removed when the process ends.
class LaneFiles {
public:
    // The process id in the folder name keeps two runs at the same time from writing or removing
    // each other's files.
    LaneFiles()
        : folder_(std::filesystem::temp_directory_path() / ("brevant-conversion-bench-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(folder_);
        // The fixed seed gives the same noise on every run. One generator runs on through all the
        // files, so their contents differ from each other.
        std::mt19937 random(11);
        std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
        // 8 s at 44,100 Hz is 352,800 frames per file.
        const auto frames = static_cast<sf_count_t>(kFileSeconds * kFileRate);
        std::vector<float> interleaved(static_cast<std::size_t>(frames) * 2);
        for (int f = 0; f < kDistinctFiles; ++f) {
            for (float& s : interleaved)
                s = noise(random);
            const auto path = folder_ / ("lane-" + std::to_string(f) + ".wav");
            SF_INFO info{};
            info.samplerate = static_cast<int>(kFileRate);
            info.channels = 2;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
            SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
            sf_writef_float(file, interleaved.data(), frames);
            sf_close(file);
            paths_.push_back(path);
        }
    }
    ~LaneFiles()
    {
        // With an error code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // With 128 lanes over 16 files, eight lanes share each one: lanes 0, 16, ... 112 all read
    // lane-0.wav.
    const std::filesystem::path& at(int lane) const { return paths_[static_cast<std::size_t>(lane % kDistinctFiles)]; }

private:
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> paths_;
};

const LaneFiles& laneFiles()
{
    // Built on the first call and destroyed at normal process exit, so the files outlive every
    // benchmark case.
    static const LaneFiles files;
    return files;
}

// Counts the time of all the process's threads together, so it can grow faster than the wall
// clock.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Planar input pieces to 256-frame planar output blocks, as a player's reader converts.
class Converter {
public:
    virtual ~Converter() = default;
    // Takes at most kPieceFrames frames per plane, since implementations size their buffers for
    // that. No output count is returned, and a call that fills several blocks writes each over the
    // last.
    virtual void convert(const float* const* planes, int frames, float* const* block) = 0;
};

class SoxrLane : public Converter {
public:
    SoxrLane() : converter_(2, kFileRate, kEngineRate, SampleRateConverter::Quality::medium) {}
    void convert(const float* const* planes, int frames, float* const* block) override
    {
        std::int64_t used = 0;
        for (;;) {
            const float* in[2] = {planes[0] + used, planes[1] + used};
            const auto progress = converter_.process(in, frames - used, block, kBlockFrames);
            used += progress.inputFramesUsed;
            // A full block may mean more output is waiting, so the loop goes on even with the
            // input used up, then passing zero frames. 128 frames make about 139 at 48 kHz, so one
            // pass normally leaves the block short and ends here. The second condition stops a
            // converter that neither takes nor gives anything from looping forever.
            if ((used >= frames && progress.outputFramesGenerated < kBlockFrames)
                || (progress.inputFramesUsed == 0 && progress.outputFramesGenerated == 0))
                return;
        }
    }

private:
    SampleRateConverter converter_;
};

// Decoding alone: what the readers cost before any conversion.
class NoConversion : public Converter {
public:
    void convert(const float* const* planes, int frames, float* const* block) override
    {
        std::copy_n(planes[0], frames, block[0]);
        std::copy_n(planes[1], frames, block[1]);
    }
};

class SamplerateLane : public Converter {
public:
    SamplerateLane()
    {
        int error = 0;
        state_ = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
    }
    ~SamplerateLane() override { src_delete(state_); }
    void convert(const float* const* planes, int frames, float* const* block) override
    {
        // libsamplerate works on interleaved frames, so the planes are woven together before the
        // call and separated again after it; that cost is part of this converter's result.
        for (int i = 0; i < frames; ++i) {
            interleaved_[static_cast<std::size_t>(2 * i)] = planes[0][i];
            interleaved_[static_cast<std::size_t>(2 * i + 1)] = planes[1][i];
        }
        // Zeroed, so end_of_input stays 0: the filter's history is kept in state_ from one piece
        // to the next.
        SRC_DATA data{};
        data.data_in = interleaved_.data();
        data.input_frames = frames;
        data.src_ratio = kEngineRate / kFileRate;
        for (;;) {
            data.data_out = converted_.data();
            data.output_frames = kBlockFrames;
            if (src_process(state_, &data) != 0)
                return;
            for (long i = 0; i < data.output_frames_gen; ++i) {
                block[0][i] = converted_[static_cast<std::size_t>(2 * i)];
                block[1][i] = converted_[static_cast<std::size_t>(2 * i + 1)];
            }
            // The pointer moves by samples, two per frame, while input_frames counts frames.
            data.data_in += data.input_frames_used * 2;
            data.input_frames -= data.input_frames_used;
            if (data.input_frames <= 0 || (data.output_frames_gen == 0 && data.input_frames_used == 0))
                return;
        }
    }

private:
    SRC_STATE* state_ = nullptr;
    std::vector<float> interleaved_ = std::vector<float>(2 * kPieceFrames);
    std::vector<float> converted_ = std::vector<float>(2 * kBlockFrames);
};

// One lane's whole file: decoded, converted, delivered block by block.
void playLane(const std::filesystem::path& path, Converter& converter)
{
    const auto reader = AudioFileReader::open(path);
    std::vector<float> left(kReadFrames), right(kReadFrames), outLeft(kBlockFrames), outRight(kBlockFrames);
    float* planes[2] = {left.data(), right.data()};
    float* block[2] = {outLeft.data(), outRight.data()};
    for (;;) {
        const std::int64_t got = reader->read(planes, kReadFrames);
        if (got <= 0)
            return;
        // A full read splits into 64 pieces. When reads come back full, the file's last one holds
        // 544 frames: four pieces of 128 and one of 32, which the min below cuts to size.
        for (std::int64_t at = 0; at < got; at += kPieceFrames) {
            const float* piece[2] = {left.data() + at, right.data() + at};
            converter.convert(piece, static_cast<int>(std::min<std::int64_t>(kPieceFrames, got - at)), block);
            // Keeps the compiler from dropping work whose output nobody reads.
            benchmark::DoNotOptimize(outLeft.data());
        }
    }
}

void convertedLanes(benchmark::State& state)
{
    const auto kind = state.range(0);
    // Called before the loop so that writing the files is not timed.
    const auto& files = laneFiles();
    // hardware_concurrency may return 0 when the count is unknown; the clamp then gives two
    // threads.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    double wall = 0;
    double cpu = 0;
    for (auto _ : state) {
        // New converters for each iteration, because they carry state from the audio they have
        // processed. They are built before the clock starts.
        std::vector<std::unique_ptr<Converter>> converters;
        for (int lane = 0; lane < kLanes; ++lane)
            converters.push_back(kind == 0   ? std::unique_ptr<Converter>(std::make_unique<SoxrLane>())
                                 : kind == 1 ? std::unique_ptr<Converter>(std::make_unique<SamplerateLane>())
                                             : std::unique_ptr<Converter>(std::make_unique<NoConversion>()));
        std::atomic<int> next{0};
        const auto begin = std::chrono::steady_clock::now();
        const double cpuBegin = processCpuSeconds();
        std::vector<std::jthread> workers;
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                // fetch_add hands each lane to exactly one worker, so a converter is never used by
                // two threads and needs no lock. A worker that finishes early takes the next lane.
                for (int lane = next.fetch_add(1); lane < kLanes; lane = next.fetch_add(1))
                    playLane(files.at(lane), *converters[static_cast<std::size_t>(lane)]);
            });
        // Destroying a jthread joins it, so both clocks below are read after the last lane is
        // done.
        workers.clear();
        cpu += processCpuSeconds() - cpuBegin;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        wall += seconds;
        state.SetIterationTime(seconds);
    }
    const double audio = kFileSeconds * static_cast<double>(state.iterations());
    // The lanes play side by side, so the audio counts once, not 128 times: an iteration of 0.5 s
    // gives 8 / 0.5 = 16.
    state.counters["x_realtime"] = audio / wall;
    // Processor time per second of all lanes' audio: the cores real time takes, whatever else
    // loads the machine (free cores divided by it is the reachable speed).
    state.counters["cores"] = cpu / audio;
    state.SetLabel(std::to_string(kLanes) + " lanes 44.1 -> 48 kHz, " + std::to_string(threads) + " threads, "
                   + (kind == 0   ? "libsoxr high quality"
                      : kind == 1 ? "libsamplerate medium sinc"
                                  : "decoding only"));
}

// The argument picks the converter by the order tested above: 0 SoxrLane, 1 SamplerateLane, 2
// NoConversion. Manual time makes the benchmark use the seconds given to SetIterationTime, which
// leave out building the converters.
BENCHMARK(convertedLanes)
    ->ArgName("converter")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace
} // namespace brevant
