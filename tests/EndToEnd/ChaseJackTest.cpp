// The built program chasing MIDI timecode on a private JACK server, in show mode: a master sends
// quarter frames on the server's frame clock and a capture client records what the program plays.
// Mid-chase the server is frozen, the master's callback is held up for 60 cycles and the program
// is stopped, so that the program misses cycles the server counts. Where the audio heard at each
// of the server's frames lies in its file, against where the master stood at that frame, is the
// error the chase has to see and correct.

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/OscFeedback.h"
#include "EndToEnd/ProgramPorts.h"
#include "Platform/Audio/JackCapture.h"
#include "Support/JackServer.h"

// A namespace of its own: the sanitizer build compiles the end-to-end files as one.
namespace brevant::e2e::chase {
namespace {

constexpr int rate = 48000;
constexpr int fps = 25;
constexpr std::int64_t quarterFrame = rate / fps / 4;
constexpr double cueSeconds = 40.0;
constexpr double timecodeStart = 3600.0; // 01:00:00:00, where the cue's window begins
// The chase leaves differences up to two frames alone.
constexpr double tolerance = 2.0 / fps;

// Every frame of the file tells where it lies: the left channel climbs through each block of
// 4800 frames, the right one steps once per block.
constexpr std::int64_t block = 4800;

float fine(std::int64_t frame)
{
    return static_cast<float>(0.1 + 0.4 * static_cast<double>(frame % block) / block);
}

float coarse(std::int64_t frame)
{
    return static_cast<float>(0.1 + 0.001 * static_cast<double>(frame / block));
}

std::optional<std::int64_t> decode(float left, float right)
{
    const double step = (right - 0.1) / 0.001;
    const double into = (left - 0.1) / 0.4 * block;
    if (!(step > -0.1) || std::abs(step - std::round(step)) > 0.1 || into < -0.5 || into > block - 0.5)
        return std::nullopt;
    return std::llround(step) * block + std::llround(into);
}

// A stereo 32-bit float WAV of the position signal, or of silence, made by sox from the samples.
bool writeWav(const std::filesystem::path& file, double seconds, bool signal)
{
    const auto frames = static_cast<std::size_t>(std::lround(seconds * rate));
    std::vector<float> samples(frames * 2, 0.0f);
    for (std::size_t i = 0; signal && i < frames; ++i) {
        samples[i * 2] = fine(static_cast<std::int64_t>(i));
        samples[i * 2 + 1] = coarse(static_cast<std::int64_t>(i));
    }
    QProcess sox;
    sox.start(QStringLiteral("sox"), {"-t", "f32", "-r", QString::number(rate), "-c", "2", "-", "-e", "floating-point",
                                      "-b", "32", QString::fromStdString(file.string())});
    sox.waitForStarted(60000);
    sox.write(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(samples.size() * sizeof(float)));
    sox.closeWriteChannel();
    return sox.waitForFinished(120000) && sox.exitCode() == 0;
}

// A timecode master as a desk or another player is one: its quarter frames go out at the frames
// of the server's clock they stand for, from 01:00:00:00 at the first frame of the cycle it was
// started in. Quarter frames of cycles it did not run in are never sent; it goes on with the next
// whole frame pair, as the clock then stands.
class MtcMaster {
public:
    explicit MtcMaster(const std::string& server) : client_(test::openTestClient("master", server))
    {
        port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(
            client_, [](jack_nframes_t n, void* self) { return static_cast<MtcMaster*>(self)->process(n); }, this);
        jack_activate(client_);
    }
    ~MtcMaster()
    {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    MtcMaster(const MtcMaster&) = delete;
    MtcMaster& operator=(const MtcMaster&) = delete;

    std::string portName() const { return jack_port_name(port_); }
    // The server's frame time now.
    std::int64_t serverTime() const { return jack_frame_time(client_); }
    void start() { wanted_.store(true); }
    // The next call returns only once the server's clock has moved on by `cycles` cycles: the
    // server runs them without it and without the clients that follow it (the program among
    // them), as with a callback held up.
    void stall(int cycles) { stall_.store(cycles); }
    bool stalled() const { return stall_.load() == 0; }
    bool started() const { return started_.load(); }
    // Seconds of timecode at the server's frame `frame` (once started).
    double timecodeAt(std::int64_t frame) const
    {
        return timecodeStart + static_cast<double>(frame - origin_.load()) / rate;
    }

private:
    int process(jack_nframes_t frames)
    {
        void* buffer = jack_port_get_buffer(port_, frames);
        jack_midi_clear_buffer(buffer);
        const std::int64_t first = jack_last_frame_time(client_);
        if (const int cycles = stall_.load(); cycles > 0) {
            const jack_nframes_t until =
                static_cast<jack_nframes_t>(first) + static_cast<jack_nframes_t>(cycles) * frames;
            // A hang guard of 10 s.
            for (int guard = 0; static_cast<std::int32_t>(jack_frame_time(client_) - until) < 0 && guard < 10000;
                 ++guard)
                usleep(1000);
            stall_.store(0);
        }
        if (!started_.load()) {
            if (!wanted_.load())
                return 0;
            origin_.store(first);
            started_.store(true);
        }
        const std::int64_t origin = origin_.load();
        while (origin + next_ * quarterFrame < first + frames) {
            const std::int64_t at = origin + next_ * quarterFrame;
            if (at < first) {
                // Not run at its time: on with the next sequence that still lies ahead.
                const std::int64_t ahead = (first - origin + quarterFrame - 1) / quarterFrame;
                next_ = (ahead + 7) / 8 * 8;
                continue;
            }
            const std::uint8_t message[2] = {0xF1, dataOf(next_)};
            jack_midi_event_write(buffer, static_cast<jack_nframes_t>(at - first), message, 2);
            ++next_;
        }
        return 0;
    }

    // Quarter frame `k` from the origin: its sequence tells the frame where the sequence began.
    static std::uint8_t dataOf(std::int64_t k)
    {
        const int piece = static_cast<int>(k % 8);
        const std::int64_t label = std::llround(timecodeStart) * fps + (k - piece) / 4;
        const int frame = static_cast<int>(label % fps);
        const int second = static_cast<int>(label / fps % 60);
        const int minute = static_cast<int>(label / fps / 60 % 60);
        const int hour = static_cast<int>(label / fps / 3600 % 24);
        const int fields[8] = {frame & 15,  frame >> 4,  second & 15, second >> 4,
                               minute & 15, minute >> 4, hour & 15,   (1 << 1) | (hour >> 4)}; // 25 fps
        return static_cast<std::uint8_t>(piece << 4 | fields[piece]);
    }

    jack_client_t* client_;
    jack_port_t* port_ = nullptr;
    std::atomic<bool> wanted_{false};
    std::atomic<bool> started_{false};
    std::atomic<int> stall_{0};
    std::atomic<std::int64_t> origin_{0};
    std::int64_t next_ = 0; // process() only
};

// One captured cycle whose frames are consecutive frames of the file: where the file stood at
// its first frame against where the master stood.
struct Heard {
    std::size_t frame = 0; // in the recording
    std::int64_t serverFrame = 0;
    double error = 0; // seconds the audio is ahead of the master (behind: negative)
};

std::vector<Heard> heardAgainst(const test::JackCapture& capture, const MtcMaster& master)
{
    const auto left = capture.recorded(0);
    const auto right = capture.recorded(1);
    const auto cycles = capture.cyclesBetween(0, left.size());
    std::vector<Heard> heard;
    for (std::size_t c = 0; c + 1 < cycles.size(); ++c) {
        const std::size_t a = cycles[c].frame;
        const std::size_t b = cycles[c + 1].frame;
        if (b < a + 2)
            continue;
        const auto head = decode(left[a], right[a]);
        const auto tail = decode(left[b - 1], right[b - 1]);
        if (!head || !tail || *tail - *head != static_cast<std::int64_t>(b - 1 - a))
            continue;
        const std::int64_t at = capture.serverFrame(a);
        heard.push_back({a, at, static_cast<double>(*head) / rate - (master.timecodeAt(at) - timecodeStart)});
    }
    return heard;
}

// Stretches of the recording, from `from` on, where the audio was heard further from the master
// than the chase's tolerance: from the first such cycle to the first one back within it (to the
// recording's end when none came back).
struct Stretch {
    std::size_t from = 0;
    std::size_t to = 0;
    double worst = 0;
};

std::vector<Stretch> offStretches(const std::vector<Heard>& heard, std::size_t from, std::size_t end)
{
    std::vector<Stretch> found;
    std::optional<Stretch> open;
    for (const auto& h : heard) {
        if (h.frame < from)
            continue;
        const bool off = std::abs(h.error) > tolerance;
        if (off && !open)
            open = Stretch{h.frame, end, 0};
        if (off)
            open->worst = std::max(open->worst, std::abs(h.error));
        if (!off && open) {
            open->to = h.frame;
            found.push_back(*open);
            open.reset();
        }
    }
    if (open)
        found.push_back(*open);
    return found;
}

TEST(ChaseJackTest, AfterCyclesTheProgramMissedTheAudioHeardCatchesUpWithTheMaster)
{
    ensureApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto path = [&](const std::string& name) {
        return std::filesystem::path(folder.path().toStdString()) / name;
    };
    Desktop desktop;
    ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
    test::JackServer jack;
    const Home home(path("home"));
    MtcMaster master(jack.name());
    OscFeedback feedback;
    // The chase follows the master; the status feedback tells what the chase is doing.
    home.writeSettings({{"chaseEnabled", true},
                        {"chaseSource", "mtc"},
                        {"chaseMTCSource", master.portName()},
                        {"welcomeShown", true},
                        {"oscEnabled", true},
                        {"oscPort", freeUdpPort()},
                        {"oscFeedbackEnabled", true},
                        {"oscFeedbackHost", "127.0.0.1"},
                        {"oscFeedbackPort", feedback.port()}});
    // A cue of two lanes, as stems are: they start together on a shared sample.
    const auto song = path("song.wav");
    const auto quiet = path("quiet.wav");
    ASSERT_TRUE(writeWav(song, cueSeconds, true));
    ASSERT_TRUE(writeWav(quiet, cueSeconds, false));
    const auto lane = [&](const char* id, const std::filesystem::path& file) {
        return nlohmann::json{
            {"id", id}, {"url", "file://" + file.string()}, {"fileDuration", cueSeconds}, {"channelCount", 2}};
    };
    const nlohmann::json show = {{"name", "Chased"},
                                 {"lastMode", "show"},
                                 {"tracks",
                                  {{{"id", "0E2E0000-0000-4000-8000-00000000C4A1"},
                                    {"name", "Song"},
                                    {"duration", cueSeconds},
                                    {"timecodeStartSeconds", timecodeStart},
                                    {"lanes",
                                     {lane("0E2E0000-0000-4000-8000-00000000C4B1", song),
                                      lane("0E2E0000-0000-4000-8000-00000000C4B2", quiet)}}}}}};
    const auto showFile = path("Chased.bv");
    std::ofstream(showFile) << show.dump(2);

    BrevantApp app(home.environment(desktop, jack.name()), {QString::fromStdString(showFile.string())},
                   path("terminal.txt"));
    const auto status = [&](const char* name) {
        const auto message = feedback.latest(QStringLiteral("/brevant/status/") + QLatin1String(name));
        return message ? message->arguments.join(QLatin1Char(' ')) : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return status("trackCount") == QStringLiteral("1"); })) << app.terminal().toStdString();
    ASSERT_TRUE(waitUntil([&] { return status("chase").startsWith(QLatin1Char('1')); }))
        << status("chase").toStdString();
    const auto ports = programPorts(jack.name());
    ASSERT_GE(ports.size(), 2u) << "the program plays to the JACK server";
    test::JackCapture capture(jack.name(), 2, 2 * cueSeconds);
    capture.listenTo(ports[0], 0);
    capture.listenTo(ports[1], 1);

    master.start();
    ASSERT_TRUE(waitUntil([&] { return !heardAgainst(capture, master).empty(); }))
        << "the chase never started the cue: " << app.terminal().toStdString();
    const std::size_t firstHeard = heardAgainst(capture, master).front().frame;
    const auto runOn = [&](double seconds) {
        return capture.waitForMore(static_cast<std::size_t>(seconds * rate), std::chrono::minutes(2));
    };
    ASSERT_TRUE(runOn(3));

    struct Stall {
        const char* what;
        std::size_t at = 0; // in the recording
    };
    std::vector<Stall> stalls;
    // Frozen until the program has gone without timecode long enough to freewheel; the server's
    // clock goes on from where it stood.
    stalls.push_back({"the server frozen", capture.frames()});
    jack.freeze();
    const bool noticed = waitUntil([&] { return status("chase").contains(QLatin1String("freewheel")); });
    jack.thaw();
    ASSERT_TRUE(noticed) << status("chase").toStdString();
    ASSERT_TRUE(runOn(6));
    // The server runs 60 cycles on without the program, which hears the master's quarter frames
    // again 320 ms later.
    stalls.push_back({"the master's callback held up", capture.frames()});
    master.stall(60);
    ASSERT_TRUE(waitUntil([&] { return master.stalled(); }));
    ASSERT_TRUE(runOn(6));
    // The program stopped for 300 ms of the server's frames: the server and the master run on.
    stalls.push_back({"the program stopped", capture.frames()});
    const std::int64_t stoppedAt = master.serverTime();
    ::kill(static_cast<pid_t>(app.processId()), SIGSTOP);
    const bool passed = waitUntil([&] { return master.serverTime() - stoppedAt >= rate * 3 / 10; });
    ::kill(static_cast<pid_t>(app.processId()), SIGCONT);
    ASSERT_TRUE(passed);
    ASSERT_TRUE(runOn(6));

    // Wherever the audio drifts off, by a stall or by a cycle the loaded server skipped, the chase
    // brings it back within its tolerance well within `reaction` (a grace after its last move,
    // three readings in a row, the start of the lanes).
    const auto heard = heardAgainst(capture, master);
    const std::size_t end = capture.frames();
    constexpr std::size_t reaction = 2 * rate;
    const auto stretches = offStretches(heard, firstHeard, end);
    std::string report;
    char line[200];
    for (std::size_t s = 0; s < stalls.size(); ++s) {
        const std::size_t from = stalls[s].at;
        const std::size_t to = s + 1 < stalls.size() ? stalls[s + 1].at : end;
        std::size_t count = 0;
        double worst = 0;
        double settled = 0;
        for (const auto& h : heard)
            if (h.frame >= from && h.frame < to) {
                ++count;
                worst = std::max(worst, std::abs(h.error));
                settled = h.error;
            }
        std::snprintf(line, sizeof line, "after %s: %.1f ms at worst, %.1f ms at the end\n", stalls[s].what,
                      worst * 1000, settled * 1000);
        report += line;
        // Heard in most cycles: the chase did not stop the cue.
        EXPECT_GT(count * 256, (to - from) / 2) << "after " << stalls[s].what;
    }
    for (const auto& stretch : stretches) {
        std::snprintf(line, sizeof line, "off by up to %.1f ms from %.2f s to %.2f s of the recording\n",
                      stretch.worst * 1000, double(stretch.from) / rate, double(stretch.to) / rate);
        report += line;
    }
    std::printf("%s", report.c_str());
    std::fflush(stdout);
    for (const auto& stretch : stretches)
        EXPECT_LT(stretch.to - stretch.from, reaction) << report;
    EXPECT_TRUE(app.running()) << app.endReport();
}

} // namespace
} // namespace brevant::e2e::chase
