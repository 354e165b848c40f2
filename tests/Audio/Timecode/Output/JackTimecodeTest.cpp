// The outgoing clocks on a private JACK server, read by jack_midi_dump and by a plain client.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <iostream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Audio/Timecode/MidiClock/MidiClockSender.h"
#include "Audio/Timecode/Mtc/MtcDecoder.h"
#include "Audio/Timecode/Mtc/MtcSender.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Midi/JackMidi.h"
#include "Support/JackMidiPeer.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::eventually;

midi::JackMidi::Options quick()
{
    midi::JackMidi::Options options;
    options.pollInterval = std::chrono::milliseconds(100);
    return options;
}

// jack_midi_dump run against the server, its output read as it comes.
class MidiDump {
public:
    struct Line {
        std::int64_t frame = 0;
        Bytes bytes;
    };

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
            setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
            execlp("jack_midi_dump", "jack_midi_dump", "-a", "brevant-dump", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
    }
    ~MidiDump() { stop(); }

    // Reads what the dump prints until `done(lines())` holds; false when the dump ends first or
    // nothing more comes for `quiet`.
    template <typename Done>
    bool readUntil(Done done, std::chrono::milliseconds quiet = std::chrono::seconds(8))
    {
        while (!done(lines())) {
            pollfd ready{fd_, POLLIN, 0};
            if (pid_ <= 0 || poll(&ready, 1, static_cast<int>(quiet.count())) <= 0)
                return false;
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    std::string stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            char buffer[4096];
            ssize_t n = 0;
            while ((n = read(fd_, buffer, sizeof buffer)) > 0)
                output_.append(buffer, static_cast<std::size_t>(n));
            waitpid(pid_, nullptr, 0);
            close(fd_);
            pid_ = -1;
        }
        return output_;
    }

    // "frame: b1 b2 ..." lines, whole ones only; anything after the bytes is ignored.
    std::vector<Line> lines() const
    {
        std::vector<Line> result;
        std::istringstream in(output_.substr(0, output_.rfind('\n') + 1));
        std::string text;
        while (std::getline(in, text)) {
            const auto colon = text.find(':');
            if (colon == std::string::npos)
                continue;
            Line line;
            try {
                line.frame = std::stoll(text.substr(0, colon));
            } catch (...) {
                continue;
            }
            std::istringstream rest(text.substr(colon + 1));
            std::string token;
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

// The median gap between successive messages in nanoseconds of the server's time: each message's
// frame placed by the start and length of its cycle as the server reports them, as the sender's
// MIDI layer placed it. Frame counts alone are no clock here: a starved dummy driver stretches its
// cycles (seen: 424 frames for 10 ms). A busy machine delays some messages into a later cycle
// (landing on its first frame); the median is the sender's pacing. The exact figures are the
// benchmark's business: the tests check the pacing only.
// Only gaps between messages of cycles the server reported at their own length count: after the
// dummy driver stalls, its time filter reports cycles a fifth longer for seconds while the frames
// run on, and the sender's counter, which runs on the frames, follows the transport back only
// gradually. There the two clocks part, and no pacing can be read. Empty with fewer than
// `least` gaps to judge.
std::optional<std::int64_t> medianGapNs(const std::vector<test::JackMidiPeer::Event>& events, std::size_t first,
                                        std::size_t last, std::size_t least)
{
    const test::JackServer::Options server;
    const double periodNs = server.period * 1e9 / server.sampleRate;
    const auto onTime = [&](const test::JackMidiPeer::Event& e) {
        return std::abs(static_cast<double>(e.periodNs) - periodNs) <= periodNs * 0.02;
    };
    std::vector<std::int64_t> gaps;
    for (std::size_t i = first + 1; i < last; ++i)
        if (onTime(events[i]) && onTime(events[i - 1]))
            gaps.push_back(events[i].timeNs - events[i - 1].timeNs);
    if (gaps.size() < least)
        return std::nullopt;
    std::sort(gaps.begin(), gaps.end());
    return gaps[gaps.size() / 2];
}

// The pacing of `events[first..last)`, where the server kept time long enough to tell it.
void expectPacing(const std::vector<test::JackMidiPeer::Event>& events, std::size_t first, std::size_t last,
                  double gapNs, const std::string& context)
{
    constexpr std::size_t kLeast = 8;
    if (const auto gap = medianGapNs(events, first, last, kLeast))
        EXPECT_NEAR(static_cast<double>(*gap), gapNs, 1e6) << context;
    else
        std::cout << "The server reported stretched cycles around all but a few messages: pacing not judged\n";
}

// Counts the xruns the server reports, through a client of its own.
class XrunWatch {
public:
    explicit XrunWatch(const std::string& server)
    {
        client_ = devices::openJackClient("xrun-watch", server);
        if (client_ == nullptr)
            return;
        jack_set_xrun_callback(
            client_,
            [](void* self) {
                static_cast<XrunWatch*>(self)->count_.fetch_add(1);
                return 0;
            },
            this);
        jack_activate(client_);
    }
    ~XrunWatch()
    {
        if (client_ != nullptr)
            devices::closeJackClient(client_, true);
    }
    XrunWatch(const XrunWatch&) = delete;
    XrunWatch& operator=(const XrunWatch&) = delete;
    int count() const { return count_.load(); }

private:
    jack_client_t* client_ = nullptr;
    std::atomic<int> count_{0};
};

// Connects two ports through a client of the test once both exist.
// Connected once the server's graph carries the connection (a cycle after it is made).
bool connectTo(jack_client_t* client, const std::string& from, const std::string& to)
{
    return eventually([&] {
               const int result = jack_connect(client, from.c_str(), to.c_str());
               return result == 0 || result == EEXIST;
           })
           && eventually([&] {
                  jack_port_t* port = jack_port_by_name(client, from.c_str());
                  return port != nullptr && jack_port_connected_to(port, to.c_str()) != 0;
              });
}

// A timecode read from the quarter frames of a stream, with the index of its last piece.
struct Reading {
    double seconds;
    std::size_t last;
};

template <typename Messages>
std::vector<Reading> readingsOf(const Messages& messages)
{
    MtcDecoder decoder;
    std::vector<Reading> readings;
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (messages[i].bytes.size() == 2 && messages[i].bytes[0] == 0xF1)
            if (const auto r = decoder.quarterFrame(messages[i].bytes[1]))
                readings.push_back({r->seconds, i});
    return readings;
}

// The messages from the first full frame at or after `mark` on; none when none came.
template <typename Message>
std::vector<Message> fromFullFrame(const std::vector<Message>& messages, std::size_t mark)
{
    for (std::size_t i = mark; i < messages.size(); ++i)
        if (!messages[i].bytes.empty() && messages[i].bytes[0] == 0xF0)
            return {messages.begin() + static_cast<std::ptrdiff_t>(i), messages.end()};
    return {};
}

// Whether the stream between two messages runs without a break: every message a quarter frame
// carrying the piece after the one before.
template <typename Messages>
bool inOrder(const Messages& messages, std::size_t from, std::size_t to)
{
    for (std::size_t i = from + 1; i <= to; ++i)
        if (messages[i].bytes.size() != 2 || messages[i - 1].bytes.size() != 2
            || (messages[i].bytes[1] >> 4) != (((messages[i - 1].bytes[1] >> 4) + 1) & 7))
            return false;
    return true;
}

// The largest gap in the server's time (see medianGapNs) between successive messages from `from`
// to `to`.
std::int64_t largestGap(const std::vector<test::JackMidiPeer::Event>& events, std::size_t from, std::size_t to)
{
    std::int64_t largest = 0;
    for (std::size_t i = from + 1; i <= to; ++i)
        largest = std::max(largest, events[i].timeNs - events[i - 1].timeNs);
    return largest;
}

// Judged by the frames the server stamped the messages with and by the timecode they carry. When
// the machine is busy the dummy server runs cycles late (xruns) and then loses or repeats the MIDI
// of such a cycle on its way to a reader; the sender itself drops nothing. So a reading is held
// to exactly two frames after the one before only where the eight pieces between them came
// whole; a break in the stream must come with xruns the server reported, or with the sender held
// up for longer than a cycle (it then starts a fresh cycle from the time it is).
TEST(JackTimecode, MtcFullFrameThenQuarterFramesTenMillisecondsApart)
{
    brevant::test::JackServer server;
    XrunWatch xruns(server.name());
    midi::JackMidi midi("Brevant MIDI", server.name(), quick());
    MtcSender sender(midi);
    test::JackMidiPeer meter(server.name(), "meter");
    ASSERT_TRUE(connectTo(meter.client(), "Brevant MIDI:Brevant MTC", "meter:in"));
    const std::string ports = test::runTool(server.name(), "jack_lsp");
    EXPECT_NE(ports.find("Brevant MIDI:Brevant MTC"), std::string::npos) << ports;
    EXPECT_NE(ports.find("Brevant MIDI:Brevant TC Out"), std::string::npos) << ports;
    MidiDump dump(server.name());
    ASSERT_TRUE(connectTo(meter.client(), "Brevant MIDI:Brevant MTC", "brevant-dump:input"))
        << test::runTool(server.name(), "jack_lsp");
    constexpr std::int64_t heldUp = 80'000'000; // a cycle of eight quarter frames, in nanoseconds

    // Steps between readings whose pieces came whole and on time.
    const auto wholeSteps = [&](const std::vector<test::JackMidiPeer::Event>& events) {
        const auto readings = readingsOf(events);
        std::size_t whole = 0;
        for (std::size_t i = 1; i < readings.size(); ++i)
            whole += readings[i].last == readings[i - 1].last + 8
                     && largestGap(events, readings[i - 1].last - std::min<std::size_t>(readings[i - 1].last, 8),
                                   readings[i].last)
                            <= heldUp;
        return whole;
    };
    // The full frame and 48 quarter frames (six timecodes), and at least four whole steps, at both
    // readers. A full frame the server lost is asked for again, at most three times.
    constexpr std::size_t kMessages = 49;
    std::vector<test::JackMidiPeer::Event> arrived;
    std::size_t dumpMark = 0;
    for (int attempt = 1;; ++attempt) {
        const std::size_t mark = meter.received().size();
        dumpMark = dump.lines().size();
        const int xrunsBefore = xruns.count();
        sender.locate(3723.16);
        ASSERT_TRUE(eventually([&] {
            const auto all = meter.received();
            const auto events = fromFullFrame(all, mark);
            return all.size() >= mark + kMessages && (events.empty() || wholeSteps(events) >= 4 || events.size() > 400);
        }));
        ASSERT_TRUE(dump.readUntil([&](const auto& all) {
            const auto lines = fromFullFrame(all, dumpMark);
            return all.size() > dumpMark + 400 || (lines.size() >= kMessages && readingsOf(lines).size() >= 4);
        }));
        arrived = fromFullFrame(meter.received(), mark);
        const bool lost = arrived.empty() || fromFullFrame(dump.lines(), dumpMark).empty();
        if (!lost || attempt == 3 || xruns.count() == xrunsBefore)
            break;
        std::cout << "The server lost the full frame in a cycle it ran late (" << xruns.count() - xrunsBefore
                  << " xruns): located again\n";
    }
    sender.stop();
    const std::string raw = dump.stop();
    const auto lines = fromFullFrame(dump.lines(), dumpMark);
    ASSERT_FALSE(arrived.empty()) << "no full frame reached the meter";
    ASSERT_FALSE(lines.empty()) << "no full frame reached jack_midi_dump\n" << raw;
    const int xrunCount = xruns.count();
    EXPECT_EQ(midi.droppedMessages(), 0u);
    const auto stream = [&] {
        std::ostringstream text;
        text << xrunCount << " xruns; the stream as the meter got it (frame: bytes):\n";
        for (const auto& e : arrived) {
            text << e.frame << ":";
            for (const auto b : e.bytes)
                text << " " << std::hex << int(b) << std::dec;
            text << "\n";
        }
        return text.str();
    };

    EXPECT_EQ(arrived[0].bytes, (Bytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7})) << stream();
    expectPacing(arrived, 1, arrived.size(), 10e6, stream());
    for (std::size_t i = 2; i < arrived.size(); ++i) {
        const bool accounted =
            inOrder(arrived, i - 1, i) || xrunCount > 0 || arrived[i].timeNs - arrived[i - 1].timeNs > heldUp;
        EXPECT_TRUE(accounted) << "message " << i << " breaks the stream with no xrun and no sender held up\n"
                               << stream();
    }

    const auto readings = readingsOf(arrived);
    ASSERT_GE(readings.size(), 5u) << stream();
    // The first cycle describes where the transport was when it began, rounded down to an even
    // frame (01:02:03:03 when the sender's queue took the locate up at once), plus its two frames.
    if (readings[0].last == 8) {
        const double cycles = (readings[0].seconds - (3723.16 + 0.04)) / 0.08;
        EXPECT_NEAR(cycles, std::round(cycles), 1e-6) << stream();
        EXPECT_GE(std::round(cycles), 0) << stream();
        // Later only by as long as the sender's queue was held up before its first quarter frame.
        EXPECT_LE(readings[0].seconds, 3723.16 + 0.04 + 0.5) << stream();
    } else {
        EXPECT_GT(xrunCount, 0) << "the first timecode was not read\n" << stream();
    }
    std::size_t judged = 0;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        const Reading& before = readings[i - 1];
        const Reading& now = readings[i];
        const double step = now.seconds - before.seconds;
        const double cycles = step / 0.08;
        EXPECT_NEAR(cycles, std::round(cycles), 1e-6) << "reading " << i << "\n" << stream();
        EXPECT_GE(std::round(cycles), 1) << "reading " << i << "\n" << stream();
        const bool whole =
            now.last == before.last + 8
            && largestGap(arrived, before.last - std::min<std::size_t>(before.last, 8), now.last) <= heldUp;
        if (whole) {
            EXPECT_NEAR(step, 0.08, 1e-6) << "reading " << i << "\n" << stream();
            ++judged;
        } else {
            // Across a loss or a hold-up the timecode still moves with the server's time.
            const double stamped = static_cast<double>(arrived[now.last].timeNs - arrived[before.last].timeNs) / 1e9;
            EXPECT_LE(step, stamped + 0.25) << "reading " << i << "\n" << stream();
        }
    }
    EXPECT_GE(judged, 4u) << stream();

    // jack_midi_dump reads the same stream: the same full frame, then timecodes two frames apart
    // from the first one on (fewer of them where the server lost some of the MIDI on its way).
    EXPECT_EQ(lines[0].bytes, arrived[0].bytes) << raw;
    const auto dumped = readingsOf(lines);
    ASSERT_GE(dumped.size(), 4u) << raw;
    for (std::size_t i = 0; i < dumped.size(); ++i) {
        const double cycles = (dumped[i].seconds - readings[0].seconds) / 0.08;
        EXPECT_NEAR(cycles, std::round(cycles), 1e-6) << "dumped reading " << i << "\n" << raw;
        if (i > 0) {
            EXPECT_GT(dumped[i].seconds, dumped[i - 1].seconds) << "dumped reading " << i << "\n" << raw;
        }
    }
    if (xrunCount == 0) {
        for (std::size_t i = 0; i < std::min(lines.size(), arrived.size()); ++i)
            ASSERT_EQ(lines[i].bytes, arrived[i].bytes) << "message " << i << "\n" << raw;
    }
}

// How many messages a clock stream starts with: Start, or a song position and Continue; 0 when
// it begins otherwise.
template <typename Messages>
std::size_t starts(const Messages& messages)
{
    if (!messages.empty() && messages[0].bytes == Bytes{0xFA})
        return 1;
    if (messages.size() >= 2 && messages[0].bytes.size() == 3 && messages[0].bytes[0] == 0xF2
        && messages[1].bytes == Bytes{0xFB})
        return 2;
    return 0;
}

// Judged like the MTC stream: the same stream at both readers, exactly where the server reported
// no xrun; where it did, a message it lost (Start, a pulse, Stop) is accounted to it.
TEST(JackTimecode, ClockPulsesAFortyEighthOfASecondApartAt120Bpm)
{
    brevant::test::JackServer server;
    XrunWatch xruns(server.name());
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
    // The stream ends with Stop, at both readers.
    const auto stopped = [](const auto& messages) { return !messages.empty() && messages.back().bytes == Bytes{0xFC}; };
    const bool meterStopped = eventually([&] { return stopped(meter.received()); }, std::chrono::seconds(2));
    const bool dumpStopped = dump.readUntil(stopped, std::chrono::seconds(2));
    const std::string raw = dump.stop();
    const auto arrived = meter.received();
    const int xrunCount = xruns.count();
    EXPECT_EQ(midi.droppedMessages(), 0u);
    EXPECT_TRUE(meterStopped || xrunCount > 0);
    EXPECT_TRUE(dumpStopped || xrunCount > 0) << raw;
    ASSERT_GE(arrived.size(), 20u);
    // Start; or, when the sender first ran more than a pulse late (a busy machine), the song
    // position it found the transport at and Continue.
    const std::size_t pulses = starts(arrived);
    EXPECT_TRUE(pulses > 0 || xrunCount > 0);
    for (std::size_t i = std::max<std::size_t>(pulses, 1); i + 1 < arrived.size(); ++i)
        EXPECT_EQ(arrived[i].bytes, Bytes{0xF8}) << i;
    expectPacing(arrived, 1, arrived.size() - 1, 1e9 / 48, "");
    const auto lines = dump.lines();
    ASSERT_GE(lines.size(), xrunCount > 0 ? 1u : 20u) << raw;
    if (xrunCount > 0) {
        for (std::size_t i = std::max<std::size_t>(starts(lines), 1); i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines[i].bytes, Bytes{0xF8}) << i << "\n" << raw;
        return;
    }
    // jack_midi_dump may miss what came in its first cycles; the rest is the same stream.
    ASSERT_GE(lines.size(), arrived.size() - 3) << raw;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].bytes, arrived[arrived.size() - lines.size() + i].bytes) << i;
}

// Tasks for the main thread, run when the test says.
struct MainThread {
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
    MidiSetupWatcher watcher(midi, [&](std::function<void()> task) { main.post(std::move(task)); });
    SettingsStore settings;
    auto desk = std::make_unique<test::JackMidiPeer>(server.name(), "desk");
    auto lights = std::make_unique<test::JackMidiPeer>(server.name(), "lights");
    TimecodeController timecode(settings, watcher);
    // The MIDI lists are the monitor's snapshots: new peers arrive with its setup change.
    EXPECT_TRUE(eventually([&] {
        main.drain();
        return timecode.selectedDestinationNames() == std::set<std::string>{"desk:in", "lights:in"};
    })) << "both chosen when first seen";

    timecode.sender().locate(10.0);
    ASSERT_TRUE(eventually([&] { return !desk->received().empty() && !lights->received().empty(); }));
    timecode.toggleDestination("desk:in");
    timecode.sender().stop();

    desk.reset(); // unplugged and back
    desk = std::make_unique<test::JackMidiPeer>(server.name(), "desk");
    ASSERT_TRUE(eventually([&] {
        main.drain();
        return timecode.destinations().size() == 2;
    }));
    EXPECT_EQ(timecode.selectedDestinationNames(), std::set<std::string>{"lights:in"});

    desk.reset();
    lights.reset();
    server.stop();
    server.start();
    desk = std::make_unique<test::JackMidiPeer>(server.name(), "desk");
    lights = std::make_unique<test::JackMidiPeer>(server.name(), "lights");
    ASSERT_TRUE(eventually([&] {
        main.drain();
        return midi.isConnected() && timecode.destinations().size() == 2;
    }));
    EXPECT_NE(test::runTool(server.name(), "jack_lsp").find("Brevant MIDI:Brevant MTC"), std::string::npos);
    timecode.sender().locate(20.0);
    ASSERT_TRUE(eventually([&] { return lights->received().size() > 4; }));
    timecode.sender().stop();
    EXPECT_TRUE(desk->received().empty());
    EXPECT_EQ(timecode.selectedDestinationNames(), std::set<std::string>{"lights:in"});
}

} // namespace
} // namespace brevant
