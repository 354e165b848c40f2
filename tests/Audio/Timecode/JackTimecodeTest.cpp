// The outgoing clocks on a private JACK server, read by jack_midi_dump and by a plain client.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Audio/Timecode/MidiClockSender.h"
#include "Audio/Timecode/MtcDecoder.h"
#include "Audio/Timecode/MtcSender.h"
#include "Audio/Timecode/TimecodeController.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Midi/JackMidi.h"
#include "Support/JackMidiPeer.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::eventually;

// Shared by the tests below: polls every 100 ms and leaves the other options at their defaults.
midi::JackMidi::Options quick()
{
    midi::JackMidi::Options options;
    options.pollInterval = std::chrono::milliseconds(100);
    return options;
}

// jack_midi_dump run against the server, its output collected until stop().
class MidiDump {
public:
    // The number printed before the colon, and the message bytes after it.
    struct Line {
        std::int64_t frame = 0;
        Bytes bytes;
    };

    // Starts the tool in a child process whose standard output is a pipe. If the pipe cannot be
    // made, pid_ stays -1 and stop() returns an empty string.
    explicit MidiDump(const std::string& server)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            close(fds[0]);
            // Set in the child, so the environment of the test process is untouched.
            setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
            execlp("jack_midi_dump", "jack_midi_dump", "-a", "brevant-dump", static_cast<char*>(nullptr));
            // Reached only when exec fails. _exit skips the exit handlers and stream buffers
            // copied from the test process.
            _exit(127);
        }
        // The parent must give up its write end, or the read loop in stop() would never see end of
        // file.
        close(fds[1]);
        fd_ = fds[0];
    }
    ~MidiDump() { stop(); }

    // Ends the tool and returns what it printed; later calls, including the destructor's, return
    // the same text without signalling again. Output is read from the pipe only here, so lines()
    // is empty before this call.
    std::string stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            char buffer[4096];
            ssize_t n = 0;
            // Drains the pipe before waiting: a child blocked on a full pipe could not exit, and
            // waitpid() would hang.
            while ((n = read(fd_, buffer, sizeof buffer)) > 0)
                output_.append(buffer, static_cast<std::size_t>(n));
            waitpid(pid_, nullptr, 0);
            close(fd_);
            pid_ = -1;
        }
        return output_;
    }

    // "frame: b1 b2 ..." lines; anything after the bytes is ignored.
    std::vector<Line> lines() const
    {
        std::vector<Line> result;
        std::istringstream in(output_);
        std::string text;
        while (std::getline(in, text)) {
            const auto colon = text.find(':');
            if (colon == std::string::npos)
                continue;
            Line line;
            // Text before a colon that is no number, such as a message from the tool, makes stoll
            // throw and the line is skipped.
            try {
                line.frame = std::stoll(text.substr(0, colon));
            } catch (...) {
                continue;
            }
            std::istringstream rest(text.substr(colon + 1));
            std::string token;
            // Takes two-digit hex tokens until the first that is not one. The length test comes
            // first, so token[1] exists when it is read.
            while (rest >> token && token.size() == 2 && std::isxdigit(token[0]) && std::isxdigit(token[1]))
                line.bytes.push_back(static_cast<std::uint8_t>(std::stoi(token, nullptr, 16)));
            if (!line.bytes.empty())
                result.push_back(line);
        }
        return result;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
};

// The median gap between successive messages, in milliseconds, as a client of the server sees
// them arrive. The dummy driver's own frame count is no clock on a busy machine (it skips and
// stretches cycles), and the exact figures are the benchmark's business: the tests check the
// pacing only.
double medianGapMs(const std::vector<test::JackMidiPeer::Event>& events, std::size_t first, std::size_t last)
{
    std::vector<double> gaps;
    // Measures the events from first up to, but not including, last, so callers can leave out
    // messages that are not paced. n events give n - 1 gaps.
    for (std::size_t i = first + 1; i < last; ++i)
        gaps.push_back(double(events[i].timeNs - events[i - 1].timeNs) / 1e6);
    if (gaps.empty())
        return 0;
    std::sort(gaps.begin(), gaps.end());
    // With an even number of gaps this is the upper of the middle two. A few late arrivals barely
    // move it, unlike a mean.
    return gaps[gaps.size() / 2];
}

// Connects two ports through a client of the test once both exist.
// Connected once the server's graph carries the connection (a cycle after it is made).
bool connectTo(jack_client_t* client, const std::string& from, const std::string& to)
{
    // Retried because the ports may not be registered yet. EEXIST counts as success: the
    // connection is already there.
    return eventually([&] {
        const int result = jack_connect(client, from.c_str(), to.c_str());
        return result == 0 || result == EEXIST;
    }) && eventually([&] {
        // Looked up again on each attempt, since the port may still be missing.
        jack_port_t* port = jack_port_by_name(client, from.c_str());
        return port != nullptr && jack_port_connected_to(port, to.c_str()) != 0;
    });
}

// At 25 fps a frame lasts 40 ms and carries four quarter frames, hence one each 10 ms. Eight of
// them make one timecode, which spans two frames or 80 ms.
TEST(JackTimecode, MtcFullFrameThenQuarterFramesTenMillisecondsApart)
{
    brevant::test::JackServer server;
    midi::JackMidi midi("Brevant MIDI", server.name(), quick());
    MtcSender sender(midi);
    test::JackMidiPeer meter(server.name(), "meter");
    ASSERT_TRUE(connectTo(meter.client(), "Brevant MIDI:Brevant MTC", "meter:in"));
    const std::string ports = test::runTool(server.name(), "jack_lsp");
    EXPECT_NE(ports.find("Brevant MIDI:Brevant MTC"), std::string::npos) << ports;
    EXPECT_NE(ports.find("Brevant MIDI:Brevant TC Out"), std::string::npos) << ports;
    MidiDump dump(server.name());
    // Both readers are connected before locate(), so both see the full frame that opens the
    // stream.
    ASSERT_TRUE(connectTo(meter.client(), "Brevant MIDI:Brevant MTC", "brevant-dump:input"))
        << test::runTool(server.name(), "jack_lsp");

    sender.locate(3723.16);
    // The full frame and 48 quarter frames: six whole timecodes to read.
    ASSERT_TRUE(eventually([&] { return meter.received().size() >= 49; }));
    sender.stop();
    // Gives the last messages time to reach both readers before the tool is ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string raw = dump.stop();
    const auto lines = dump.lines();
    ASSERT_GE(lines.size(), 40u) << raw;
    // The hour byte holds the rate as well: 0x21 is rate code 1 (25 fps) shifted left by five,
    // plus hour 1. The rest reads 02:03:04.
    EXPECT_EQ(lines[0].bytes, (Bytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7})) << raw;
    MtcDecoder decoder;
    std::vector<double> readings;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].bytes.size(), 2u);
        ASSERT_EQ(lines[i].bytes[0], 0xF1);
        // The decoder yields a reading only once it has enough quarter frames, so most calls add
        // nothing.
        if (const auto r = decoder.quarterFrame(lines[i].bytes[1]))
            readings.push_back(r->seconds);
    }
    const auto arrived = meter.received();
    ASSERT_EQ(arrived.size(), lines.size());
    // Starts at 1 to leave out the full frame, which is not part of the 10 ms pacing.
    EXPECT_NEAR(medianGapMs(arrived, 1, arrived.size()), 10.0, 1.0);
    ASSERT_GE(readings.size(), 4u);
    EXPECT_NEAR(readings[0], 3723.16 + 0.04, 0.041); // 01:02:03:03 plus the two frames of a cycle
    for (std::size_t i = 1; i < readings.size(); ++i)
        EXPECT_NEAR(readings[i] - readings[i - 1], 0.08, 1e-6);
}

// MIDI clock sends 24 pulses a beat; 120 beats a minute is 2 a second, so 48 pulses a second,
// about 20.8 ms apart.
TEST(JackTimecode, ClockPulsesAFortyEighthOfASecondApartAt120Bpm)
{
    brevant::test::JackServer server;
    midi::JackMidi midi("Brevant MIDI", server.name(), quick());
    MidiClockSender clock(midi);
    clock.applySwitch(true);
    test::JackMidiPeer meter(server.name(), "meter");
    MidiDump dump(server.name());
    ASSERT_TRUE(connectTo(meter.client(), "Brevant MIDI:Brevant Clock", "brevant-dump:input"));
    ASSERT_TRUE(connectTo(meter.client(), "Brevant MIDI:Brevant Clock", "meter:in"));

    clock.locate(0, std::nullopt, BeatGrid{120, 0, 1, 4});
    // Start and a good half second of pulses.
    ASSERT_TRUE(eventually([&] { return meter.received().size() >= 30; }));
    clock.clearRunning();
    clock.halt();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string raw = dump.stop();
    const auto arrived = meter.received();
    ASSERT_GE(arrived.size(), 20u);
    EXPECT_EQ(arrived.front().bytes, Bytes{0xFA});
    EXPECT_EQ(arrived.back().bytes, Bytes{0xFC});
    // Leaves out both ends, which are Start (0xFA) and Stop (0xFC); everything between must be a
    // pulse.
    for (std::size_t i = 1; i + 1 < arrived.size(); ++i)
        EXPECT_EQ(arrived[i].bytes, Bytes{0xF8});
    // Stop is excluded because it comes when the clock is halted, not on the pulse grid.
    EXPECT_NEAR(medianGapMs(arrived, 1, arrived.size() - 1), 1000.0 / 48, 1.0);
    // jack_midi_dump may miss what came in its first cycles; the rest is the same stream.
    const auto lines = dump.lines();
    ASSERT_GE(lines.size(), arrived.size() - 3) << raw;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].bytes, arrived[arrived.size() - lines.size() + i].bytes) << i;
}

// Tasks for the main thread, run when the test says.
struct MainThread {
    // Guards tasks, so post() can be called from another thread while the test drains.
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
    void post(std::function<void()> task)
    {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    void drain()
    {
        std::vector<std::function<void()>> now;
        {
            // The lock is held for the swap only. A task that posts again would otherwise lock the
            // same mutex twice; its new task waits for the next drain().
            std::lock_guard lock(mutex);
            now.swap(tasks);
        }
        for (auto& task : now)
            task();
    }
};

TEST(JackTimecode, DestinationsAreChosenOnceAndKeptAcrossUnpluggingAndRestarts)
{
    brevant::test::JackServer server;
    midi::JackMidi midi("Brevant MIDI", server.name(), quick());
    MainThread main;
    // The watcher's tasks sit in the queue until drain() runs them. The lambda refers to main,
    // which is declared first and so outlives the watcher.
    MidiSetupWatcher watcher(midi, [&](std::function<void()> task) { main.post(std::move(task)); });
    SettingsStore settings;
    // Both clients exist before the controller is built, and with nothing chosen in the settings
    // it selects both.
    auto desk = std::make_unique<test::JackMidiPeer>(server.name(), "desk");
    auto lights = std::make_unique<test::JackMidiPeer>(server.name(), "lights");
    TimecodeController timecode(settings, watcher);
    EXPECT_EQ(timecode.selectedDestinationNames(), (std::set<std::string>{"desk:in", "lights:in"}));

    timecode.sender().locate(10.0);
    ASSERT_TRUE(eventually([&] { return !desk->received().empty() && !lights->received().empty(); }));
    // Deselects desk; the rest of the test checks that this choice holds.
    timecode.toggleDestination("desk:in");
    timecode.sender().stop();

    desk.reset(); // unplugged and back
    desk = std::make_unique<test::JackMidiPeer>(server.name(), "desk");
    // Draining inside the condition lets the controller hear of the changes while the test waits.
    ASSERT_TRUE(eventually([&] {
        main.drain();
        return timecode.destinations().size() == 2;
    }));
    // The returning client has the same port name and is still not selected.
    EXPECT_EQ(timecode.selectedDestinationNames(), std::set<std::string>{"lights:in"});

    desk.reset();
    lights.reset();
    server.stop();
    server.start();
    desk = std::make_unique<test::JackMidiPeer>(server.name(), "desk");
    lights = std::make_unique<test::JackMidiPeer>(server.name(), "lights");
    // After the restart the connection and both destinations must be back before anything is sent.
    ASSERT_TRUE(eventually([&] {
        main.drain();
        return midi.isConnected() && timecode.destinations().size() == 2;
    }));
    EXPECT_NE(test::runTool(server.name(), "jack_lsp").find("Brevant MIDI:Brevant MTC"), std::string::npos);
    timecode.sender().locate(20.0);
    // More than four messages means that quarter frames are flowing, not just the opening full
    // frame.
    ASSERT_TRUE(eventually([&] { return lights->received().size() > 4; }));
    timecode.sender().stop();
    // Checked after lights has received its messages, so the silence is not just a late start.
    // This desk is a new object and holds nothing from the first run.
    EXPECT_TRUE(desk->received().empty());
    EXPECT_EQ(timecode.selectedDestinationNames(), std::set<std::string>{"lights:in"});
}

} // namespace
} // namespace brevant
