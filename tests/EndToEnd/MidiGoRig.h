#pragma once

// The program started with a show of a one-lane and a two-lane cue and learned GO, panic and
// next notes, on a private desktop and JACK server: a controller plays notes at chosen frames of
// its cycles and a client records the program's first output port, so that a note and the sound
// it fires are both known by the server's frame.

#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <jack/jack.h>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "Platform/Audio/JackCapture.h"
#include "Support/JackServer.h"

namespace brevant::e2e {

// A controller on the server: plays one note-on at a chosen frame of its next cycle and tells
// the server's frame it went out at.
class MidiPads {
public:
    explicit MidiPads(const std::string& server);
    ~MidiPads();
    MidiPads(const MidiPads&) = delete;
    MidiPads& operator=(const MidiPads&) = delete;

    // Plays `note` at frame `offset` of a cycle; the server's frame it went out at, once it did.
    std::optional<std::int64_t> press(std::uint8_t note, std::uint32_t offset);
    // Whether a port listens to ours.
    bool connected() const { return jack_port_connected(out_) > 0; }

private:
    int process(jack_nframes_t frames);

    jack_client_t* client_;
    jack_port_t* out_ = nullptr;
    std::atomic<int> wanted_{-1};
    std::atomic<std::int64_t> sent_{-1};
};

class MidiGoRig {
public:
    enum class Cue { oneLane, twoLanes };

    // A GO note and the first sound after it, by the server's frames.
    struct Go {
        std::int64_t noteFrame = 0;
        std::uint32_t offset = 0; // where in its cycle the note went out
        std::optional<std::int64_t> heardFrame; // none when nothing sounded
        // The server reported trouble (an xrun, cycles the capture did not see) between the note
        // and the sound, or after the note when nothing sounded.
        bool troubled = false;
    };

    MidiGoRig();

    // Why the program or its peers did not start; empty once they did.
    const std::string& error() const { return error_; }
    std::string terminal() const;
    bool running() const { return app_ && app_->running(); }
    std::uint32_t period() const { return static_cast<std::uint32_t>(jack_.options().period); }

    // Whether a second of frames went by in silence: the selected cue stands again.
    bool standing();
    // The GO note played `offset` frames into a cycle, heard within `giveUpFrames` frames of the
    // server, then panic; none when a note could not be played.
    std::optional<Go> go(std::uint32_t offset, std::size_t giveUpFrames = 10 * 48000);
    // The next cue selected by its note.
    bool next();

private:
    std::filesystem::path path(const std::string& name) const;

    // The application comes before the desktop, which talks to it.
    struct Application {
        Application() { ensureApplication(); }
    } application_;
    QTemporaryDir folder_;
    Desktop desktop_;
    test::JackServer jack_;
    Home home_;
    std::unique_ptr<MidiPads> pads_;
    std::unique_ptr<BrevantApp> app_;
    std::unique_ptr<test::JackCapture> capture_;
    std::string error_;
};

} // namespace brevant::e2e
