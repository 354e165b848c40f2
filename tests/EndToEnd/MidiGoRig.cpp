/*
 * Plays MIDI notes into the running program over JACK and finds the first sound that follows in a
 * recording of its output. The constructor builds the chain in order: signal and show files,
 * settings, pads, program, then the capture; it returns at the first failure with the reason in
 * error_, and the measuring calls need that to be empty. A test waits in standing(), measures with
 * go() and moves on with next(). A note passes from the test's thread to the JACK callback, and
 * its frame comes back, through two atomics.
 */
#include "EndToEnd/MidiGoRig.h"

#include <QUrl>

#include <algorithm>
#include <fstream>

#include <jack/midiport.h>

#include "EndToEnd/HeardSignal.h"
#include "EndToEnd/ProgramPorts.h"

namespace brevant::e2e {

namespace {

using nlohmann::json;

// The settings map these numbers and the pads send them, so they must stay distinct.
constexpr std::uint8_t goNote = 60;
constexpr std::uint8_t panicNote = 62;
constexpr std::uint8_t nextNote = 64;

} // namespace

MidiPads::MidiPads(const std::string& server) : client_(test::openTestClient("pads", server))
{
    // The port comes before the callback and the activation, since process() uses it in its first
    // cycle.
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(
        client_, [](jack_nframes_t n, void* self) { return static_cast<MidiPads*>(self)->process(n); }, this);
    jack_activate(client_);
}

MidiPads::~MidiPads()
{
    jack_deactivate(client_);
    jack_client_close(client_);
}

std::optional<std::int64_t> MidiPads::press(std::uint8_t note, std::uint32_t offset)
{
    // Cleared before the request is stored, or the frame of an earlier press could be taken for
    // this one's.
    sent_.store(-1);
    // Note and offset share one int, so the callback gets both or neither: note 60 at offset 53 is
    // 60 * 65536 + 53 = 3932213. The offset has to fit in 16 bits.
    wanted_.store(static_cast<int>(note) << 16 | static_cast<int>(offset), std::memory_order_release);
    std::int64_t frame = -1;
    waitUntil([&] { return (frame = sent_.load(std::memory_order_acquire)) >= 0; }, 30000);
    if (frame < 0)
        return std::nullopt;
    return frame;
}

int MidiPads::process(jack_nframes_t frames)
{
    void* buffer = jack_port_get_buffer(out_, frames);
    jack_midi_clear_buffer(buffer);
    // Taking the request also clears it, so one press gives one note-on and later cycles send
    // nothing.
    const int wanted = wanted_.exchange(-1, std::memory_order_acq_rel);
    if (wanted < 0)
        return 0;
    // An offset beyond the cycle moves to its last frame: 300 in a cycle of 256 becomes 255.
    const auto offset = std::min<jack_nframes_t>(static_cast<jack_nframes_t>(wanted & 0xFFFF), frames - 1);
    // Note-on for channel 0, the channel the settings name in each mapping.
    const std::uint8_t message[3] = {0x90, static_cast<std::uint8_t>(wanted >> 16), 100};
    jack_midi_event_write(buffer, offset, message, sizeof message);
    // The cycle's first frame plus the clamped offset, stored last because it releases the waiting
    // press().
    sent_.store(static_cast<std::int64_t>(jack_last_frame_time(client_)) + offset, std::memory_order_release);
    return 0;
}

MidiGoRig::MidiGoRig() : home_(path("home"))
{
    if (!desktop_.error().isEmpty()) {
        error_ = "no desktop: " + desktop_.error().toStdString();
        return;
    }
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
    home_.writeSettings({{"welcomeShown", true}, {"midiMappings", keys.dump()}});
    pads_ = std::make_unique<MidiPads>(jack_.name());
    app_ = std::make_unique<BrevantApp>(home_.environment(desktop_, jack_.name()),
                                        QStringList{QString::fromStdString(path("Notes.bv").string())},
                                        path("terminal.txt"));
    // An exit of the program ends the wait too, so running() is asked again to tell it from a
    // window.
    if (!waitUntil([&] { return !app_->running() || !desktop_.windows().empty(); }) || !app_->running()) {
        error_ = "no window";
        return;
    }
    const std::vector<std::string> ports = programPorts(jack_.name());
    if (ports.size() < 2) {
        error_ = "no output ports";
        return;
    }
    // The pads are heard once the program listens to them.
    if (!waitUntil([&] { return pads_->connected(); })) {
        error_ = "the program does not listen to the pads";
        return;
    }
    capture_ = std::make_unique<test::JackCapture>(jack_.name(), 1, 120.0);
    capture_->listenTo(ports[0], 0);
}

std::filesystem::path MidiGoRig::path(const std::string& name) const
{
    return std::filesystem::path(folder_.path().toStdString()) / name;
}

std::string MidiGoRig::terminal() const
{
    return app_ ? app_->terminal().toStdString() : std::string();
}

bool MidiGoRig::standing()
{
    return waitUntil([&] {
        // Each try starts from the frames recorded by then, so a sound in one try does not spoil
        // the next.
        const std::size_t from = capture_->frames();
        return capture_->waitForMore(48000) && !firstSound(capture_->recorded(0), from).has_value();
    });
}

std::optional<MidiGoRig::Go> MidiGoRig::go(std::uint32_t offset, std::size_t giveUpFrames)
{
    // Taken before the note goes out. Sound left from an earlier cue would count as this note's,
    // so standing() must have held.
    const std::size_t before = capture_->frames();
    const int xruns = capture_->xruns();
    const auto noteFrame = pads_->press(goNote, offset);
    if (!noteFrame)
        return std::nullopt;
    Go go{*noteFrame, offset, std::nullopt, false};
    std::optional<std::size_t> heard;
    waitUntil([&] {
        capture_->waitForMore(4800);
        heard = firstSound(capture_->recorded(0), before);
        // The limit counts recorded frames, not time on a clock.
        return heard.has_value() || capture_->frames() - before > giveUpFrames;
    });
    const std::size_t through = heard ? *heard + 1 : capture_->frames();
    go.troubled = capture_->lostFrames(before, through) != 0 || capture_->xruns() != xruns;
    // Turned from a place in the recording into the server's frame, to compare with noteFrame.
    if (heard)
        go.heardFrame = capture_->serverFrame(*heard);
    // Panic follows even when nothing was heard; if it cannot be played, the measurement is
    // dropped.
    if (!pads_->press(panicNote, 0))
        return std::nullopt;
    return go;
}

bool MidiGoRig::next()
{
    // True means that the note went out, not that the program has selected the cue.
    return pads_->press(nextNote, 0).has_value();
}

} // namespace brevant::e2e
