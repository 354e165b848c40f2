// The program started with a show and a learned GO note, on a private desktop and JACK server: a
// controller's note fires GO, judged by the frames between the note and the first sound heard.

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include <jack/jack.h>
#include <jack/midiport.h>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/HeardSignal.h"
#include "EndToEnd/ProgramPorts.h"
#include "Platform/Audio/JackCapture.h"
#include "Support/JackServer.h"

namespace brevant::e2e {
namespace {

using nlohmann::json;

constexpr std::uint8_t goNote = 60;
constexpr std::uint8_t panicNote = 62;
constexpr std::uint8_t nextNote = 64;

// A controller on the server: plays one note-on at a chosen frame of its next cycle and tells
// the server's frame it went out at.
class Pads {
public:
    explicit Pads(const std::string& server) : client_(test::openTestClient("pads", server))
    {
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(
            client_, [](jack_nframes_t n, void* self) { return static_cast<Pads*>(self)->process(n); }, this);
        jack_activate(client_);
    }
    ~Pads()
    {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    Pads(const Pads&) = delete;
    Pads& operator=(const Pads&) = delete;

    // Plays `note` at frame `offset` of a cycle; the server's frame it went out at, once it did.
    std::optional<std::int64_t> press(std::uint8_t note, std::uint32_t offset)
    {
        sent_.store(-1);
        wanted_.store(static_cast<int>(note) << 16 | static_cast<int>(offset), std::memory_order_release);
        std::int64_t frame = -1;
        waitUntil([&] { return (frame = sent_.load(std::memory_order_acquire)) >= 0; }, 30000);
        if (frame < 0)
            return std::nullopt;
        return frame;
    }

    // Whether a port listens to ours.
    bool connected() const { return jack_port_connected(out_) > 0; }

private:
    int process(jack_nframes_t frames)
    {
        void* buffer = jack_port_get_buffer(out_, frames);
        jack_midi_clear_buffer(buffer);
        const int wanted = wanted_.exchange(-1, std::memory_order_acq_rel);
        if (wanted < 0)
            return 0;
        const auto offset = std::min<jack_nframes_t>(static_cast<jack_nframes_t>(wanted & 0xFFFF), frames - 1);
        const std::uint8_t message[3] = {0x90, static_cast<std::uint8_t>(wanted >> 16), 100};
        jack_midi_event_write(buffer, offset, message, sizeof message);
        sent_.store(static_cast<std::int64_t>(jack_last_frame_time(client_)) + offset, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_;
    jack_port_t* out_ = nullptr;
    std::atomic<int> wanted_{-1};
    std::atomic<std::int64_t> sent_{-1};
};

class MidiGoJackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    std::filesystem::path path(const std::string& name) const
    {
        return std::filesystem::path(folder.path().toStdString()) / name;
    }

    std::string terminal() const { return app ? app->terminal().toStdString() : std::string(); }

    QTemporaryDir folder;
    Desktop desktop;
    test::JackServer jack;
    Home home{path("home")};
    std::unique_ptr<BrevantApp> app;
};

// The limiter's look-ahead at its default attack (2 ms at 48 kHz): every sound reaches the
// output that much after it was started.
constexpr std::int64_t lookAhead = 96;

// Every note fires GO at the first frame of the cycle after the one that carried it (heard a
// look-ahead later): the note is read in that cycle and a standing cue starts in the next render,
// one lane or several. Notes at several frames of their cycle, each after a panic that left the
// cue standing again.
TEST_F(MidiGoJackTest, EveryNoteSoundsFromTheFirstFrameOfTheNextCycle)
{
    ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
    const Signal signal = makeSignal(path("Tone.wav"), 30.0);
    const json lane{{"url", QUrl::fromLocalFile(QString::fromStdString(signal.file.string())).toString().toStdString()},
                    {"fileDuration", 30.0},
                    {"channelCount", 2}};
    const json cues = json::array({{{"name", "One lane"}, {"duration", 30.0}, {"lanes", json::array({lane})}},
                                   {{"name", "Two lanes"}, {"duration", 30.0}, {"lanes", json::array({lane, lane})}}});
    std::ofstream(path("Notes.bv")) << json{{"name", "Notes"}, {"lastMode", "show"}, {"tracks", cues}}.dump();
    const json keys{{"go", {{"kind", "note"}, {"channel", 0}, {"number", goNote}}},
                    {"panic", {{"kind", "note"}, {"channel", 0}, {"number", panicNote}}},
                    {"next", {{"kind", "note"}, {"channel", 0}, {"number", nextNote}}}};
    home.writeSettings({{"welcomeShown", true}, {"midiMappings", keys.dump()}});
    Pads pads(jack.name());
    app = std::make_unique<BrevantApp>(home.environment(desktop, jack.name()),
                                       QStringList{QString::fromStdString(path("Notes.bv").string())},
                                       path("terminal.txt"));
    ASSERT_TRUE(waitUntil([&] { return !app->running() || !desktop.windows().empty(); }) && app->running())
        << terminal();
    const std::vector<std::string> ports = programPorts(jack.name());
    ASSERT_GE(ports.size(), 2u) << terminal();
    // The pads are heard once the program listens to them.
    ASSERT_TRUE(waitUntil([&] { return pads.connected(); })) << terminal();
    test::JackCapture capture(jack.name(), 1, 120.0);
    capture.listenTo(ports[0], 0);
    const auto period = static_cast<std::uint32_t>(jack.options().period);
    // Standing in silence for a second of frames: the cue is stopped and read ahead again.
    const auto standing = [&] {
        return waitUntil([&] {
            const std::size_t from = capture.frames();
            return capture.waitForMore(48000) && !firstSound(capture.recorded(0), from).has_value();
        });
    };

    constexpr int notesPerCue = 5;
    std::ostringstream latencies;
    for (const char* cue : {"one lane", "two lanes"}) {
        SCOPED_TRACE(cue);
        int judged = 0;
        for (int attempt = 0; judged < notesPerCue && attempt < 3 * notesPerCue; ++attempt) {
            SCOPED_TRACE(attempt);
            ASSERT_TRUE(standing()) << terminal();
            const std::uint32_t offset = static_cast<std::uint32_t>(attempt * 53) % period;
            const std::size_t before = capture.frames();
            const int xruns = capture.xruns();
            const auto noteFrame = pads.press(goNote, offset);
            ASSERT_TRUE(noteFrame.has_value());
            std::optional<std::size_t> heard;
            ASSERT_TRUE(waitUntil([&] {
                capture.waitForMore(4800);
                heard = firstSound(capture.recorded(0), before);
                return heard.has_value();
            })) << "GO was not heard\n"
                << terminal();
            const std::int64_t heardFrame = capture.serverFrame(*heard);
            ASSERT_TRUE(pads.press(panicNote, 0).has_value());
            // Cycles the server ran without the capture may hide the first sound.
            if (capture.lostFrames(before, *heard + 1) != 0 || capture.xruns() != xruns)
                continue;
            ++judged;
            latencies << ' ' << heardFrame - *noteFrame;
            EXPECT_LE(heardFrame, *noteFrame - offset + period + lookAhead)
                << "the note went out at frame " << *noteFrame << " (" << offset << " into its cycle)";
            EXPECT_GT(heardFrame, *noteFrame);
        }
        EXPECT_EQ(judged, notesPerCue) << "too many notes went out in cycles the server dropped";
        latencies << " |";
        ASSERT_TRUE(standing());
        ASSERT_TRUE(pads.press(nextNote, 0).has_value());
    }
    std::cout << "note to first sound (frames):" << latencies.str() << '\n';
    EXPECT_TRUE(app->running()) << terminal();
}

} // namespace
} // namespace brevant::e2e
