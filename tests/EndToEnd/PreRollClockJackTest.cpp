// The built program sending MIDI clock on a private JACK server, GO given by OSC to a cue with a
// silent pre-roll whose timecode starts at zero: the clock stands through the pre-roll and counts
// the cue's beats from the audio's first frame. A client records the clock's messages and another
// the program's audio, both by the server's frames, so that each pulse is judged against the cue
// frame heard where it went out.

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <jack/jack.h>
#include <jack/midiport.h>
#include <nlohmann/json.hpp>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/HeardSignal.h"
#include "EndToEnd/OscFeedback.h"
#include "EndToEnd/ProgramPorts.h"
#include "Platform/Audio/JackCapture.h"
#include "Support/JackServer.h"

// A namespace of its own: the sanitizer build compiles the end-to-end files as one.
namespace brevant::e2e::preroll {
namespace {

constexpr int rate = 48000;
constexpr double bpm = 125;
constexpr std::int64_t pulseFrames = 960; // 24 a beat at 125 bpm
constexpr double cueSeconds = 3.0;

// The MIDI reaching one input, each message with the server's frame it came at, into memory made
// beforehand.
class MidiListener {
public:
    struct Message {
        std::int64_t frame = 0;
        std::size_t size = 0;
        std::array<std::uint8_t, 3> bytes{};
    };

    explicit MidiListener(const std::string& server)
        : client_(test::openTestClient("clock-listener", server)), messages_(50000)
    {
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(
            client_, [](jack_nframes_t n, void* self) { return static_cast<MidiListener*>(self)->process(n); }, this);
        jack_activate(client_);
    }
    ~MidiListener()
    {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    MidiListener(const MidiListener&) = delete;
    MidiListener& operator=(const MidiListener&) = delete;

    // Listens to the program's port named `shortName`, once it has one.
    bool listenToProgram(const std::string& shortName)
    {
        return waitUntil([&] {
            const char** ports =
                jack_get_ports(client_, (":" + shortName + "$").c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
            const bool found = ports != nullptr && ports[0] != nullptr;
            const bool connected = found && jack_connect(client_, ports[0], jack_port_name(in_)) == 0;
            jack_free(ports);
            return connected;
        });
    }
    // Whether the listener missed a cycle of the server (what came then is lost to it) between
    // the server's frames `from` and `to`.
    bool missedBetween(std::int64_t from, std::int64_t to) const
    {
        const std::size_t n = missedCount_.load(std::memory_order_acquire);
        return std::any_of(missed_.begin(), missed_.begin() + static_cast<std::ptrdiff_t>(n),
                           [&](std::int64_t at) { return at >= from && at <= to; });
    }
    // The playback latency the program's port named `port` tells: how much later than its
    // buffer its frames are heard.
    std::int64_t playbackLatency(const std::string& port) const
    {
        jack_latency_range_t range{};
        if (jack_port_t* p = jack_port_by_name(client_, port.c_str()))
            jack_port_get_latency_range(p, JackPlaybackLatency, &range);
        return range.max;
    }
    std::vector<Message> messages() const
    {
        const auto n = static_cast<std::ptrdiff_t>(count_.load(std::memory_order_acquire));
        return {messages_.begin(), messages_.begin() + n};
    }

private:
    int process(jack_nframes_t frames)
    {
        void* buffer = jack_port_get_buffer(in_, frames);
        const std::int64_t first = jack_last_frame_time(client_);
        if (const std::size_t k = missedCount_.load(std::memory_order_relaxed);
            next_ >= 0 && first != next_ && k < missed_.size()) {
            missed_[k] = next_;
            missedCount_.store(k + 1, std::memory_order_release);
        }
        next_ = first + frames;
        const jack_nframes_t n = jack_midi_get_event_count(buffer);
        std::size_t count = count_.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < n && count < messages_.size(); ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0 || event.size > 3)
                continue;
            Message& m = messages_[count++];
            m.frame = first + event.time;
            m.size = event.size;
            std::copy(event.buffer, event.buffer + event.size, m.bytes.begin());
        }
        count_.store(count, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_;
    jack_port_t* in_ = nullptr;
    std::vector<Message> messages_;
    std::atomic<std::size_t> count_{0};
    std::int64_t next_ = -1; // process() only
    std::array<std::int64_t, 4096> missed_{};
    std::atomic<std::size_t> missedCount_{0};
};

TEST(PreRollClockJackTest, AfterASilentPreRollTheClockCountsTheCuesBeatsFromItsFirstFrame)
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
    OscFeedback feedback;
    const int oscPort = freeUdpPort();
    home.writeSettings({{"welcomeShown", true},
                        {"oscEnabled", true},
                        {"oscPort", oscPort},
                        {"oscFeedbackEnabled", true},
                        {"oscFeedbackHost", "127.0.0.1"},
                        {"oscFeedbackPort", feedback.port()},
                        {"midiClockEnabled", true},
                        {"midiClockVirtualEnabled", true}});
    const Signal signal = makeSignal(path("song.wav"), cueSeconds);
    const nlohmann::json show = {{"name", "Counted"},
                                 {"tracks",
                                  {{{"id", "0E2E0000-0000-4000-8000-00000000D1A1"},
                                    {"name", "Song"},
                                    {"duration", cueSeconds},
                                    {"beatgridEnabled", true},
                                    {"bpm", bpm},
                                    {"timecodeStartSeconds", 0},
                                    {"timecodePreRollEnabled", true},
                                    {"timecodePreRollSeconds", 0.5},
                                    {"lanes",
                                     {{{"id", "0E2E0000-0000-4000-8000-00000000D1B1"},
                                       {"url", "file://" + signal.file.string()},
                                       {"fileDuration", cueSeconds},
                                       {"channelCount", 2}}}}}}}};
    const auto showFile = path("Counted.bv");
    std::ofstream(showFile) << show.dump(2);

    BrevantApp app(home.environment(desktop, jack.name()), {QString::fromStdString(showFile.string())},
                   path("terminal.txt"));
    const auto status = [&](const char* name) {
        const auto message = feedback.latest(QStringLiteral("/brevant/status/") + QLatin1String(name));
        return message ? message->arguments.join(QLatin1Char(' ')) : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return status("trackCount") == QStringLiteral("1"); })) << app.terminal().toStdString();
    const auto ports = programPorts(jack.name());
    ASSERT_GE(ports.size(), 2u) << "the program plays to the JACK server";
    test::JackCapture capture(jack.name(), 1, 20.0);
    capture.listenTo(ports[0], 0);
    MidiListener clock(jack.name());
    ASSERT_TRUE(clock.listenToProgram("Brevant Clock")) << app.terminal().toStdString();

    const auto send = [&](const char* address) {
        return QProcess::execute(QStringLiteral("oscsend"),
                                 {QStringLiteral("127.0.0.1"), QString::number(oscPort), QLatin1String(address)});
    };
    // The program's port tells when its frames are heard: the clock goes out with them then.
    const std::int64_t latency = clock.playbackLatency(ports[0]);

    // One GO from the cue's top, played to its end: how many pulses of its first second were judged
    // and what was wrong.
    struct Take {
        int judged = 0;
        double worst = 0; // pulses
        std::vector<std::string> faults;
    };
    const auto take = [&]() -> std::optional<Take> {
        const std::size_t from = capture.frames();
        const std::size_t messagesFrom = clock.messages().size();
        // A GO that came too late to act is dropped and told in the log: it is given again.
        int dropped = home.commandsDropped();
        send("/brevant/go");
        const bool playing = waitUntil([&] {
            if (status("playing") == QStringLiteral("1"))
                return true;
            if (const int now = home.commandsDropped(); now > dropped) {
                dropped = now;
                send("/brevant/go");
            }
            return false;
        });
        if (!playing || !waitUntil([&] { return firstSound(capture.recorded(0), from).has_value(); }))
            return std::nullopt;
        // To its end, which takes it back to its top for the next take.
        const bool ended = waitUntil([&] {
            const std::size_t now = capture.frames();
            return status("playing") == QStringLiteral("0") && now > rate / 10
                   && !firstSound(capture.recorded(0, now - rate / 10), 0);
        });
        if (!ended)
            return std::nullopt;

        const auto audio = capture.recorded(0);
        const std::size_t begins = *firstSound(audio, from);
        const auto offset = offsetInSignal(signal, audio, begins);
        Take result;
        if (!offset) {
            result.faults.push_back("what was heard is not the cue");
            return result;
        }
        if (begins > 0 && capture.lostFrames(begins - 1, begins + 1) == 0 && *offset > 1)
            result.faults.push_back("the cue began at frame " + std::to_string(*offset) + ", not its top");
        // The server's frame at which the cue's first frame is heard (the listener may have
        // missed it).
        const std::int64_t beginsAt = capture.serverFrame(begins) - static_cast<std::int64_t>(*offset) + latency;

        // Each pulse a receiver counts (from Start or Song Position) from a pulse before the
        // audio's first frame through its first second, against the cue frame heard at its frame
        // (before the first: where the audio is to begin). Judged while the program ran every
        // cycle of the server: after one it missed, its audio is heard later than its frames.
        std::optional<std::int64_t> count;
        std::optional<std::int64_t> lastPulse;
        std::optional<std::int64_t> startAt;
        const auto messages = clock.messages();
        for (std::size_t i = messagesFrom; i < messages.size(); ++i) {
            const auto& m = messages[i];
            if (m.size == 3 && m.bytes[0] == 0xF2) {
                count = 6 * (m.bytes[1] | (m.bytes[2] << 7));
                lastPulse.reset();
            }
            if (m.size == 1 && m.bytes[0] == 0xFA) {
                count = 0;
                lastPulse.reset();
                startAt = m.frame;
            }
            if (m.size != 1 || m.bytes[0] != 0xF8 || !count)
                continue;
            // Pulses lost to the listener in cycles it missed since the last one it heard are
            // counted by the time between them (each pulse goes out on its own frame).
            if (lastPulse && clock.missedBetween(*lastPulse, m.frame))
                *count +=
                    std::max<std::int64_t>(std::llround(static_cast<double>(m.frame - *lastPulse) / pulseFrames), 1)
                    - 1;
            lastPulse = m.frame;
            const std::int64_t number = (*count)++;
            if (m.frame < beginsAt - pulseFrames || m.frame >= beginsAt + rate)
                continue;
            std::int64_t heard = m.frame - beginsAt;
            if (heard >= 0) {
                const std::size_t at = capture.indexAtServerFrame(m.frame - latency);
                if (capture.serverFrame(at) != m.frame - latency)
                    continue;
                const auto found = offsetInSignal(
                    signal, audio, at, static_cast<std::size_t>(std::max<std::int64_t>(heard - rate / 2, 0)));
                if (!found)
                    continue;
                if (static_cast<std::int64_t>(*found) != heard)
                    break;
            }
            ++result.judged;
            const double want = static_cast<double>(heard) / pulseFrames;
            result.worst = std::max(result.worst, std::fabs(static_cast<double>(number) - want));
            if (std::fabs(static_cast<double>(number) - want) > 1.0)
                result.faults.push_back(
                    "pulse " + std::to_string(number) + " went out " + std::to_string(m.frame - beginsAt)
                    + " frames from the audio's first, where it plays pulse " + std::to_string(want));
        }
        if (!startAt)
            result.faults.push_back("the clock never started");
        else if (*startAt > beginsAt)
            result.faults.push_back("Start came after the audio had begun");
        return result;
    };

    // A busy machine may hold the program up in the first second: another take then.
    std::optional<Take> judged;
    for (int attempt = 0; attempt < 4 && (!judged || judged->judged < 12); ++attempt) {
        judged = take();
        ASSERT_TRUE(judged) << "the cue never played: " << app.terminal().toStdString();
        for (const auto& fault : judged->faults)
            ADD_FAILURE() << fault;
        if (!judged->faults.empty())
            break;
    }
    std::cout << judged->judged << " pulses judged, the furthest " << judged->worst << " pulses from the audio\n";
    EXPECT_GE(judged->judged, 12) << "too little of the audio's first second was heard on time to judge";
    EXPECT_TRUE(app.running());
}

} // namespace
} // namespace brevant::e2e::preroll
