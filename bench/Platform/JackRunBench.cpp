// A real-time run through JACK: an output bus carrying 128 stereo lanes read from WAV files
// (lanes -> source mixer -> gain stage -> limiter -> main mixer -> fold mixer -> JACK device)
// on a private dummy-driver server, in phases with the lanes playing, phases with the lanes out of
// the graph (the bare server and client), and stand-in phases without lanes whose callback spins as
// long as the lanes' renders took on average. Reported per kind of phase: xruns (target: no
// more with lanes than without; the server tells every client of every xrun, its own late
// wake-ups included, so the count is the server's, not our client's alone) by the kind the server
// logged (our client still in its callback when the next cycle was due, our client not woken yet,
// or the driver's own late wake-up) and how many followed an overrun of our callback (it began
// late or rendered past the next cycle's start; such cycles are kept in a lock-free record read
// after the run), and how many came while the host beneath the virtual machine took time from
// our CPUs (its stolen-time count rose in the polls around the notice; each phase's stolen time is
// reported too). Every xrun is printed with its cause. Also: player underruns (audio not read
// in time, target 0) and the engine's render time per cycle on the device's thread (per kind of
// phase: median, mean, 99th percentile; the longest), timed around the engine by the stream it
// renders into.
// BREVANT_JACK_BENCH_SECONDS sets the length of each run (60 s unless set; 600 for the 10-minute
// soak).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include "Platform/Audio/AudioEngine.h"
#include "Platform/Audio/AudioFileHandle.h"
#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/MixerNode.h"
#include "Platform/Audio/PlayerNode.h"
#include "Support/JackServer.h"
#include "Support/OutputBusChain.h"

namespace brevant {
namespace {

constexpr double kRate = 48000;
constexpr int kDistinctFiles = 16;

std::vector<std::shared_ptr<const AudioFileHandle>> laneFiles(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    const sf_count_t frames = 4 * static_cast<sf_count_t>(kRate);
    std::vector<float> interleaved(static_cast<std::size_t>(frames * 2));
    std::vector<std::shared_ptr<const AudioFileHandle>> files;
    for (int f = 0; f < kDistinctFiles; ++f) {
        for (float& s : interleaved)
            s = noise(random);
        const auto path = folder / ("lane-" + std::to_string(f) + ".wav");
        SF_INFO info{};
        info.samplerate = static_cast<int>(kRate);
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        sf_writef_float(file, interleaved.data(), frames);
        sf_close(file);
        files.push_back(AudioFileHandle::open(path));
    }
    return files;
}

double monotonicMicros() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

// The kinds of phase a run takes turns between. The stand-in plays nothing, its callback spinning
// as long as the lanes' renders took on average: were the lanes' extra xruns the time their
// callback spends exposed to the machine's stalls, it has as many.
enum PhaseKind : int { withLanes, standIn, bare, phaseKinds };

// Passes everything to the device's stream and times each render of the engine on the device's
// thread into histograms of whole microseconds, one per kind of phase (no lock or allocation
// there): how long it took and how late in its cycle it began. In a stand-in phase the callback
// spins after the render until it has taken as long as asked. Renders that overran their cycle
// (ended after the next one was due) or began or lasted a millisecond or more are kept with the
// thread's faults, context switches and CPU time meanwhile: a render that ran the whole time with
// no fault and no switch lost its time beneath the system (the virtual machine's host).
class TimedOutput : public AudioOutput, private RenderSource {
public:
    static constexpr int kBuckets = 20000;
    static constexpr double kStallMicros = 1000;

    struct Stall {
        double at = 0; // microseconds on the monotonic clock, when the render began
        double startMicros = 0; // from the cycle's start to the render's
        double micros = 0;
        double cpuMicros = 0; // the thread's own CPU time meanwhile
        long minorFaults = 0;
        long majorFaults = 0;
        long voluntarySwitches = 0;
        long involuntarySwitches = 0;
        bool overran = false; // the render ended after its cycle's time was up
    };

    explicit TimedOutput(std::shared_ptr<AudioOutput> device) : device_(std::move(device)) {}

    // The kind of phase the renders from now on are counted in, and how long its callback takes
    // at least (0: as long as the render).
    void enterPhase(int phase, double standInMicros)
    {
        standInMicros_.store(standInMicros, std::memory_order_relaxed);
        phase_.store(phase, std::memory_order_relaxed);
    }

    AudioFormat format() const override { return device_->format(); }
    int sourceChannelCount() const override { return device_->sourceChannelCount(); }
    void start(RenderSource& source) override
    {
        source_ = &source;
        device_->start(*this);
    }
    void stop() override { device_->stop(); }
    bool isRunning() const override { return device_->isRunning(); }
    std::int64_t currentSampleTime() const override { return device_->currentSampleTime(); }
    std::optional<RenderTick> lastRenderTick() const override { return device_->lastRenderTick(); }
    void setChannelMap(const std::vector<int>& map) override { device_->setChannelMap(map); }
    void setConfigurationChangeHandler(std::function<void()> handler) override
    {
        device_->setConfigurationChangeHandler(std::move(handler));
    }
    std::uint64_t xrunCount() const override { return device_->xrunCount(); }

    // Render microseconds at the given share of a phase kind's cycles (0.5: the median).
    double renderMicrosAt(int phase, double share) const
    {
        return at(renderHistograms_[static_cast<std::size_t>(phase)], share);
    }
    // A phase kind's mean render, in microseconds (0 before its first).
    double meanRenderMicros(int phase) const
    {
        double total = 0;
        double sum = 0;
        const Histogram& histogram = renderHistograms_[static_cast<std::size_t>(phase)];
        for (int b = 0; b < kBuckets; ++b) {
            const auto count = histogram[static_cast<std::size_t>(b)].load(std::memory_order_relaxed);
            total += count;
            sum += count * (b + 0.5);
        }
        return total > 0 ? sum / total : 0;
    }
    // The same for how late in its cycle the render began, over all phases.
    double startMicrosAt(double share) const { return at(startHistogram_, share); }
    double longestRenderMicros() const { return longest_.load(std::memory_order_relaxed); }
    double renderSeconds() const { return renderMicros_.load(std::memory_order_relaxed) * 1e-6; }
    std::uint64_t longRenders() const { return longRenders_.load(std::memory_order_relaxed); }
    std::uint64_t faultingRenders() const { return faultingRenders_.load(std::memory_order_relaxed); }
    std::uint64_t overruns() const { return overruns_.load(std::memory_order_relaxed); }
    // Stalls beyond the record's room (counted, not kept).
    std::uint64_t stallsNotKept() const
    {
        const auto count = stallCount_.load(std::memory_order_acquire);
        return count > stalls_.size() ? count - stalls_.size() : 0;
    }
    std::vector<Stall> stalls() const
    {
        const auto count = std::min<std::size_t>(stallCount_.load(std::memory_order_acquire), stalls_.size());
        return {stalls_.begin(), stalls_.begin() + static_cast<std::ptrdiff_t>(count)};
    }

private:
    using Histogram = std::array<std::atomic<std::uint32_t>, kBuckets>;

    static double at(const Histogram& histogram, double share)
    {
        std::uint64_t total = 0;
        for (const auto& count : histogram)
            total += count.load(std::memory_order_relaxed);
        const auto wanted = static_cast<std::uint64_t>(share * static_cast<double>(total));
        std::uint64_t seen = 0;
        for (int b = 0; b < kBuckets; ++b) {
            seen += histogram[static_cast<std::size_t>(b)].load(std::memory_order_relaxed);
            if (seen > wanted)
                return b;
        }
        return kBuckets;
    }

    static void count(Histogram& histogram, double micros) noexcept
    {
        const auto bucket = std::min(kBuckets - 1, static_cast<int>(micros));
        histogram[static_cast<std::size_t>(bucket)].fetch_add(1, std::memory_order_relaxed);
    }

    static double threadCpuMicros() noexcept
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
    }

    // Faults, switches and CPU time are read outside the timed span.
    void render(float* const* planes, int channelCount, int frames, std::int64_t sampleTime) noexcept override
    {
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        const double cpuBefore = threadCpuMicros();
        const double begin = monotonicMicros();
        source_->render(planes, channelCount, frames, sampleTime);
        double micros = monotonicMicros() - begin;
        const double standIn = standInMicros_.load(std::memory_order_relaxed);
        while (micros < standIn)
            micros = monotonicMicros() - begin;
        const double cpu = threadCpuMicros() - cpuBefore;
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        // The device stamps each cycle with the monotonic time it began before rendering it.
        const auto tick = device_->lastRenderTick();
        const double startMicros = tick ? std::max(0.0, begin - tick->hostSeconds * 1e6) : 0.0;
        const double periodMicros = frames * 1e6 / device_->format().sampleRate;
        const bool overran = startMicros + micros > periodMicros;

        count(renderHistograms_[static_cast<std::size_t>(phase_.load(std::memory_order_relaxed))], micros);
        count(startHistogram_, startMicros);
        renderMicros_.store(renderMicros_.load(std::memory_order_relaxed) + micros, std::memory_order_relaxed);
        if (micros > longest_.load(std::memory_order_relaxed))
            longest_.store(micros, std::memory_order_relaxed);
        const long minor = after.ru_minflt - before.ru_minflt;
        const long major = after.ru_majflt - before.ru_majflt;
        if (minor + major > 0)
            faultingRenders_.fetch_add(1, std::memory_order_relaxed);
        if (micros >= kStallMicros)
            longRenders_.fetch_add(1, std::memory_order_relaxed);
        if (overran)
            overruns_.fetch_add(1, std::memory_order_relaxed);
        if (!overran && micros < kStallMicros && startMicros < kStallMicros)
            return;
        const auto index = stallCount_.load(std::memory_order_relaxed);
        if (index < stalls_.size())
            stalls_[index] = {begin,
                              startMicros,
                              micros,
                              cpu,
                              minor,
                              major,
                              after.ru_nvcsw - before.ru_nvcsw,
                              after.ru_nivcsw - before.ru_nivcsw,
                              overran};
        stallCount_.store(index + 1, std::memory_order_release);
    }

    const std::shared_ptr<AudioOutput> device_;
    RenderSource* source_ = nullptr;
    std::atomic<int> phase_{0};
    std::atomic<double> standInMicros_{0};
    std::array<Histogram, phaseKinds> renderHistograms_{};
    Histogram startHistogram_{};
    std::atomic<double> longest_{0};
    std::atomic<double> renderMicros_{0};
    std::atomic<std::uint64_t> longRenders_{0};
    std::atomic<std::uint64_t> faultingRenders_{0};
    std::atomic<std::uint64_t> overruns_{0};
    std::array<Stall, 4096> stalls_{};
    std::atomic<std::uint64_t> stallCount_{0};
};

// Stolen time (the host ran something else on our virtual CPUs) of the CPUs this process may run
// on, in milliseconds since boot.
double stolenMillis()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof(allowed), &allowed);
    std::ifstream stat("/proc/stat");
    std::string line;
    double ticks = 0;
    while (std::getline(stat, line)) {
        int cpu = -1;
        if (std::sscanf(line.c_str(), "cpu%d", &cpu) != 1 || !CPU_ISSET(cpu, &allowed))
            continue;
        std::istringstream fields(line.substr(line.find(' ')));
        double value = 0;
        for (int field = 0; field < 8 && fields >> value; ++field)
            if (field == 7)
                ticks += value;
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// jackd's account of the xruns: a client that was still in its callback when the next cycle was
// due, one that had not been woken yet, and (the rest) the driver's own late wake-ups.
struct ServerXruns {
    int stillRunning = 0;
    int notRunning = 0;
};

// One xrun as the run saw it: when its notice reached the bench's loop (it polls every 10 ms), the
// kind the server logged for it, and the time the host took from our CPUs in the polls around it.
struct XrunNotice {
    double at = 0; // microseconds on the monotonic clock
    const char* kind = "";
    double stolenMillis = 0;
    double sincePhaseBegan = 0; // microseconds
};

// The host's accounting of stolen time moves in whole ticks (10 ms) and lags the stall it counts,
// so an xrun is laid to the host when the count rose within this many polls before its notice or
// the one after it.
constexpr int kStealPollsBefore = 3;

ServerXruns serverXruns(const test::JackServer& server)
{
    std::istringstream lines(server.log());
    ServerXruns result;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("was not finished") == std::string::npos)
            continue;
        if (line.find("state = Running") != std::string::npos)
            ++result.stillRunning;
        else
            ++result.notRunning;
    }
    return result;
}

// One xrun's cause, printed: the server's kind and our callback's overrun, if any, among the
// cycles just before the notice (the loop's poll, plus the notice's own way through the server).
// True when our callback overran.
bool printXrun(std::size_t number, const XrunNotice& notice, const char* phase,
               const std::vector<TimedOutput::Stall>& stalls, double periodMicros)
{
    const TimedOutput::Stall* cause = nullptr;
    for (const auto& stall : stalls)
        if (stall.overran && stall.at <= notice.at && stall.at >= notice.at - 10000 - 8 * periodMicros
            && (!cause || stall.startMicros + stall.micros > cause->startMicros + cause->micros))
            cause = &stall;
    const std::string host =
        notice.stolenMillis > 0
            ? "; the host took " + std::to_string(static_cast<int>(notice.stolenMillis)) + " ms of our CPUs around it"
            : "; the host took none of our CPUs around it";
    if (!cause) {
        std::fprintf(stderr,
                     "xrun %zu at %.3f s, %s (%.0f ms into the phase): %s; our callback did not overrun in the cycles "
                     "before%s\n",
                     number, notice.at * 1e-6, phase, notice.sincePhaseBegan * 1e-3, notice.kind, host.c_str());
        return false;
    }
    std::fprintf(stderr,
                 "xrun %zu at %.3f s, %s (%.0f ms into the phase): %s; our callback overran at %.6f s: began %.0f us "
                 "into its cycle, took %.0f us (on CPU %.0f us, switches %ld voluntary %ld forced)%s\n",
                 number, notice.at * 1e-6, phase, notice.sincePhaseBegan * 1e-3, notice.kind, cause->at * 1e-6,
                 cause->startMicros, cause->micros, cause->cpuMicros, cause->voluntarySwitches,
                 cause->involuntarySwitches, host.c_str());
    return true;
}

// The run takes turns, in 10-second phases on one server and one client, between the lanes
// playing, the stand-in and the lanes taken out of the graph (the bare server and client): the
// machine's load changes over minutes (other work on it, the host beneath the virtual machine), and
// taking turns spreads it evenly over all three, so that what differs is the lanes alone.
void jackRun(benchmark::State& state)
{
    const int lanes = static_cast<int>(state.range(0));
    const int period = static_cast<int>(state.range(1));
    const char* secondsText = std::getenv("BREVANT_JACK_BENCH_SECONDS");
    const double seconds = secondsText ? std::atof(secondsText) : 60.0;
    constexpr double kPhaseSeconds = 10;
    const auto folder = std::filesystem::temp_directory_path() / ("brevant-jack-bench-" + std::to_string(::getpid()));
    // Removed on every way out, a skipped run included.
    const struct RemoveFolder {
        const std::filesystem::path& path;
        ~RemoveFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeFolder{folder};
    const auto files = laneFiles(folder);

    test::JackServer server(
        {.sampleRate = static_cast<int>(kRate), .period = period, .playbackPorts = 2, .capturePorts = 0});
    AudioDevices::Options options;
    options.jackServerName = server.name();
    AudioDevices devices(options);
    const auto system = devices.deviceIDForUID("system");
    if (!system) {
        state.SkipWithError("the JACK server lists no system device");
        return;
    }
    const auto output = std::make_shared<TimedOutput>(devices.openOutput(*system, 2));

    AudioEngine engine;
    const bench::OutputBusChain bus(engine, output);
    MixerNode& source = *bus.source;
    const AudioFormat stereo{kRate, 2};

    struct Lane {
        std::shared_ptr<PlayerNode> player;
        std::shared_ptr<const AudioFileHandle> file;
        std::int64_t next = 0;
        std::int64_t queued = 0;
    };
    const std::int64_t segment = static_cast<std::int64_t>(kRate) / 10;
    std::vector<Lane> list;
    for (int i = 0; i < lanes; ++i) {
        const auto& file = files[static_cast<std::size_t>(i % kDistinctFiles)];
        Lane lane{std::make_shared<PlayerNode>(), file, (i * 997) % (file->length() - segment), 0};
        engine.attach(lane.player);
        lane.player->setVolume(0.1f);
        list.push_back(std::move(lane));
    }
    // Keeps every lane 0.5 s ahead of what the device played, as the cue scheduler does.
    const auto topUp = [&](std::int64_t played) {
        for (Lane& lane : list) {
            while (lane.queued < played + 5 * segment) {
                if (lane.next + segment > lane.file->length())
                    lane.next = 0;
                lane.player->scheduleSegment(lane.file, lane.next, segment, std::nullopt);
                lane.next += segment;
                lane.queued += segment;
            }
        }
    };
    // The lanes go into the graph and start together, as a cue's do.
    const auto startLanes = [&] {
        for (std::size_t i = 0; i < list.size(); ++i)
            engine.connect(*list[i].player, source, static_cast<int>(i), stereo);
        topUp(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // readers fill ahead
        const auto startAt = AudioTime::atSample(output->currentSampleTime() + period * 4, kRate);
        {
            const PlayerNode::StartBatch batch;
            for (Lane& lane : list)
                lane.player->play(startAt);
        }
        return startAt.sampleTime;
    };
    const auto removeLanes = [&] {
        for (Lane& lane : list) {
            lane.player->stop();
            engine.disconnectNodeOutput(*lane.player);
            lane.queued = 0;
        }
    };

    struct Phase {
        const char* name;
        std::uint64_t xruns = 0;
        int stillRunning = 0;
        int notRunning = 0;
        int afterOverrun = 0;
        int hostStole = 0;
        double stolenMillis = 0;
    };
    std::array<Phase, phaseKinds> phases{Phase{"with lanes"}, Phase{"stand-in"}, Phase{"without lanes"}};
    struct Noticed {
        XrunNotice notice;
        int phase = 0;
        std::size_t poll = 0;
    };
    std::vector<Noticed> notices;
    notices.reserve(4096);
    std::vector<double> stolenAtPoll; // the host's count at each poll of the loop
    stolenAtPoll.reserve(static_cast<std::size_t>(seconds * 100) + 64);
    double stolen = 0;
    for (auto _ : state) {
        engine.start();
        const double stolenBefore = stolenMillis();
        std::uint64_t xrunsSeen = output->xrunCount();
        ServerXruns kindsSeen = serverXruns(server);
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
            const int phase = lanes > 0 ? round % phaseKinds : bare;
            output->enterPhase(phase, phase == standIn ? output->meanRenderMicros(withLanes) : 0);
            const double phaseBegan = monotonicMicros();
            const std::int64_t startAt = phase == withLanes ? startLanes() : 0;
            const auto phaseEnd =
                std::min(end, std::chrono::steady_clock::now() + std::chrono::duration<double>(kPhaseSeconds));
            while (std::chrono::steady_clock::now() < phaseEnd) {
                if (phase == withLanes)
                    topUp(output->currentSampleTime() - startAt);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const double stolenNow = stolenMillis();
                phases[static_cast<std::size_t>(phase)].stolenMillis +=
                    stolenNow - (stolenAtPoll.empty() ? stolenBefore : stolenAtPoll.back());
                stolenAtPoll.push_back(stolenNow);
                // The server's log is read only when an xrun was told: its lines name the kinds
                // of the new ones, the rest were the driver's.
                const std::uint64_t xrunsNow = output->xrunCount();
                if (xrunsNow == xrunsSeen)
                    continue;
                const double at = monotonicMicros();
                const ServerXruns kindsNow = serverXruns(server);
                int stillRunning = kindsNow.stillRunning - kindsSeen.stillRunning;
                int notRunning = kindsNow.notRunning - kindsSeen.notRunning;
                Phase& counts = phases[static_cast<std::size_t>(phase)];
                counts.xruns += xrunsNow - xrunsSeen;
                counts.stillRunning += std::max(0, stillRunning);
                counts.notRunning += std::max(0, notRunning);
                for (std::uint64_t i = xrunsSeen; i < xrunsNow; ++i) {
                    const char* kind = stillRunning-- > 0 ? "our callback still running"
                                       : notRunning-- > 0 ? "our client not woken yet"
                                                          : "the driver woke late";
                    notices.push_back({XrunNotice{at, kind, 0, at - phaseBegan}, phase, stolenAtPoll.size() - 1});
                }
                xrunsSeen = xrunsNow;
                kindsSeen = kindsNow;
            }
            if (phase == withLanes)
                removeLanes();
        }
        stolen = stolenMillis() - stolenBefore;
        engine.stop();
    }
    const auto stalls = output->stalls();
    const double periodMicros = period * 1e6 / kRate;
    for (std::size_t i = 0; i < notices.size(); ++i) {
        Noticed& noticed = notices[i];
        Phase& phase = phases[static_cast<std::size_t>(noticed.phase)];
        const std::size_t first = noticed.poll >= kStealPollsBefore ? noticed.poll - kStealPollsBefore : 0;
        const std::size_t last = std::min(noticed.poll + 1, stolenAtPoll.size() - 1);
        noticed.notice.stolenMillis = stolenAtPoll[last] - stolenAtPoll[first];
        if (noticed.notice.stolenMillis > 0)
            ++phase.hostStole;
        if (printXrun(i + 1, noticed.notice, phase.name, stalls, periodMicros))
            ++phase.afterOverrun;
    }
    for (const auto& [kind, prefix] :
         {std::pair{withLanes, "lanes_"}, std::pair{standIn, "standin_"}, std::pair{bare, "bare_"}}) {
        const std::string name(prefix);
        const Phase* const phase = &phases[static_cast<std::size_t>(kind)];
        state.counters[name + "render_median_us"] = output->renderMicrosAt(kind, 0.5);
        state.counters[name + "render_mean_us"] = output->meanRenderMicros(kind);
        state.counters[name + "render_p99_us"] = output->renderMicrosAt(kind, 0.99);
        state.counters[name + "xruns"] = static_cast<double>(phase->xruns);
        state.counters[name + "xruns_callback_running"] = phase->stillRunning;
        state.counters[name + "xruns_client_not_run"] = phase->notRunning;
        state.counters[name + "xruns_driver_late"] =
            std::max(0.0, static_cast<double>(phase->xruns) - phase->stillRunning - phase->notRunning);
        state.counters[name + "xruns_after_our_overrun"] = phase->afterOverrun;
        state.counters[name + "xruns_host_stole"] = phase->hostStole;
        state.counters[name + "stolen_ms"] = phase->stolenMillis;
    }
    state.counters["stolen_ms"] = stolen;
    std::uint64_t underruns = 0;
    std::uint64_t lateFrames = 0;
    for (const Lane& lane : list) {
        underruns += lane.player->underrunCount();
        lateFrames += lane.player->lateFrameCount();
    }
    state.counters["underruns"] = static_cast<double>(underruns);
    state.counters["late_frames"] = static_cast<double>(lateFrames);
    state.counters["seconds"] = static_cast<double>(output->currentSampleTime()) / kRate;
    state.counters["render_max_us"] = output->longestRenderMicros();
    state.counters["start_p99_us"] = output->startMicrosAt(0.99);
    state.counters["renders_over_1ms"] = static_cast<double>(output->longRenders());
    // Long renders per second spent rendering: the same as a do-nothing client's when the machine
    // stalls whatever runs, far more when the stalls are the engine's.
    state.counters["renders_over_1ms_per_render_s"] =
        static_cast<double>(output->longRenders()) / std::max(output->renderSeconds(), 1e-9);
    state.counters["renders_faulting"] = static_cast<double>(output->faultingRenders());
    state.counters["callback_overruns"] = static_cast<double>(output->overruns());
    if (output->stallsNotKept() > 0)
        std::fprintf(stderr, "%llu late or long renders beyond the record's room were not kept\n",
                     static_cast<unsigned long long>(output->stallsNotKept()));
    // What each long render was: faults, switches away, or time the thread did not run at all.
    auto longest = stalls;
    std::sort(longest.begin(), longest.end(),
              [](const auto& a, const auto& b) { return a.startMicros + a.micros > b.startMicros + b.micros; });
    longest.resize(std::min<std::size_t>(longest.size(), 12));
    for (const auto& stall : longest)
        std::fprintf(stderr,
                     "late or long render at %.6f s: began %.0f us into its cycle, took %.0f us, on CPU %.0f us, "
                     "faults %ld minor %ld major, switches %ld voluntary %ld forced\n",
                     stall.at * 1e-6, stall.startMicros, stall.micros, stall.cpuMicros, stall.minorFaults,
                     stall.majorFaults, stall.voluntarySwitches, stall.involuntarySwitches);
    state.SetLabel(std::to_string(lanes) + " lanes in every third phase, " + std::to_string(period) + "-frame periods");
}

BENCHMARK(jackRun)
    ->ArgNames({"lanes", "period"})
    ->Args({128, 64})
    ->Args({128, 128})
    ->Args({128, 256})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
} // namespace brevant
