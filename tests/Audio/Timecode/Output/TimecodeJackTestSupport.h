#pragma once

// MIDI timecode and clock from an engine on a private JACK server, for tests: a recorder of what
// reaches its input on the server's frame clock, the cycles each client ran, every core kept busy,
// and the engine with its timecode outputs and the clients that hear them.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>

#include "Audio/Engine/JackEngineTestSupport.h"
#include "Audio/Timecode/Common/CycleAnchor.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Audio/Timecode/Output/TimecodeWiring.h"
#include "Platform/Audio/GraphTestSupport.h"
#include "Platform/Audio/JackCapture.h"
#include "Platform/Audio/RenderStamp.h"
#include "Platform/Midi/JackMidi.h"
#include "Platform/Midi/MidiDestinations.h"
#include "Platform/Midi/MidiSystem.h"

namespace brevant::testing {

// The cycles a client ran, by the server's frame at each one's start, kept in memory made
// beforehand: one writer (the client's real-time thread), read once it is done.
class CycleFrames {
public:
    CycleFrames() : starts_(100000), audioTo_(starts_.size()) {}

    struct Entry {
        std::int64_t start = 0; // as the client read it
        std::int64_t audioTo = 0;
    };

    // `audioTo`: where the audio the client knew of at that cycle ended.
    void add(std::int64_t first, std::uint32_t frames, std::int64_t audioTo = 0) noexcept
    {
        const std::size_t n = count_.load(std::memory_order_relaxed);
        if (n == starts_.size())
            return;
        starts_[n] = first;
        audioTo_[n] = audioTo;
        frames_ = frames;
        count_.store(n + 1, std::memory_order_release);
    }
    std::uint32_t frames() const { return frames_; }
    std::size_t size() const { return count_.load(std::memory_order_acquire); }
    // The cycles as the client read them.
    std::vector<Entry> entries() const
    {
        const std::size_t n = size();
        std::vector<Entry> all(n);
        for (std::size_t k = 0; k < n; ++k)
            all[k] = {starts_[k], audioTo_[k]};
        return all;
    }
    // Where each cycle truly began. A client the server ran so late that the next cycle had begun
    // reads the next cycle's frame, and names that one twice: each began at least a period before
    // the one after it.
    const std::vector<std::int64_t>& starts() const
    {
        const std::size_t n = size();
        if (n != settledCount_) {
            settled_.assign(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(n));
            for (std::size_t k = n - 1; n > 1 && k-- > 0;)
                settled_[k] = std::min(settled_[k], settled_[k + 1] - frames_);
            settledCount_ = n;
        }
        return settled_;
    }
    // Whether the client ran the cycle holding server frame `frame`.
    bool ran(std::int64_t frame) const
    {
        const auto& all = starts();
        const auto it = std::upper_bound(all.begin(), all.end(), frame);
        return it != all.begin() && frame < *(it - 1) + frames_;
    }
    // The cycles it ran beginning in [from, to], each with the audio it knew of, for a failure's report.
    std::string describe(std::int64_t from, std::int64_t to) const
    {
        std::ostringstream text;
        const auto& all = starts();
        for (auto it = std::lower_bound(all.begin(), all.end(), from); it != all.end() && *it <= to; ++it) {
            const auto k = static_cast<std::size_t>(it - all.begin());
            text << " [" << *it;
            if (starts_[k] != *it)
                text << " (read as " << starts_[k] << ")";
            text << ": audio to " << audioTo_[k] << "]";
        }
        return text.str();
    }
    // Whether it ran every cycle holding a frame of [from, to].
    bool ranAll(std::int64_t from, std::int64_t to) const
    {
        for (std::int64_t frame = from; frame < to + frames_; frame += frames_)
            if (!ran(std::min(frame, to)))
                return false;
        return true;
    }

private:
    std::vector<std::int64_t> starts_;
    std::vector<std::int64_t> audioTo_;
    std::uint32_t frames_ = 0;
    std::atomic<std::size_t> count_{0};
    mutable std::vector<std::int64_t> settled_;
    mutable std::size_t settledCount_ = 0;
};

// Logs the cycles the MIDI service's real-time thread runs its sources in, and how far the
// engine's renders it could read there had reached. On a port it is attached with, it marks each
// such cycle with a message at its first frame naming that frame: where a listener hears the mark
// elsewhere, or not at all, the server did not carry what our client made for that cycle on time.
class SenderCycles final : public midi::CycleSource {
public:
    explicit SenderCycles(std::shared_ptr<const RenderStampCell> renders) : renderCell_(std::move(renders))
    {
        renders_.follow(renderCell_.get());
    }

    std::size_t renderCycle(const midi::CycleClock& clock, std::span<midi::CycleMessage> out,
                            std::uint32_t& portMask) noexcept override
    {
        const RenderStamp* latest = renders_.read();
        const std::int64_t audioTo =
            latest != nullptr && latest->hasServerFrame ? std::int64_t{latest->serverFrame} + latest->frames : 0;
        cycles.add(clock.firstFrame, clock.frames, audioTo);
        if (latest != nullptr && latest->markFramed) {
            const Mark mark{clock.firstFrame, latest->mark, latest->markServerFrame, latest->markSample,
                            latest->markSettled};
            const std::size_t n = markCount_.load(std::memory_order_relaxed);
            if (n < marks_.size() && (n == 0 || !marks_[n - 1].sameAs(mark))) {
                marks_[n] = mark;
                markCount_.store(n + 1, std::memory_order_release);
            }
        }
        if (out.empty())
            return 0;
        // A system exclusive of the non-commercial kind: the frame in five 7-bit digits.
        midi::CycleMessage& mark = out[0];
        mark.offset = 0;
        mark.size = 8;
        mark.bytes[0] = 0xF0;
        mark.bytes[1] = 0x7D;
        for (int d = 0; d < 5; ++d)
            mark.bytes[static_cast<std::size_t>(2 + d)] =
                static_cast<std::uint8_t>((clock.firstFrame >> (7 * d)) & 0x7F);
        mark.bytes[7] = 0xF7;
        portMask = 1;
        return 1;
    }
    // The cycle a heard mark names.
    template <typename Event>
    static std::optional<std::int64_t> markedCycle(const Event& e)
    {
        if (e.size != 8 || e.bytes[0] != 0xF0 || e.bytes[1] != 0x7D)
            return std::nullopt;
        std::int64_t frame = 0;
        for (int d = 0; d < 5; ++d)
            frame |= std::int64_t{e.bytes[static_cast<std::size_t>(2 + d)]} << (7 * d);
        return frame;
    }

    // Where the engine's renders said its latest transport mark sounds, each time that changed, for
    // a failure's report: a start may move on while it is held for its audio.
    std::string describeMarks(std::int64_t from, std::int64_t to) const
    {
        std::ostringstream text;
        const std::size_t n = markCount_.load(std::memory_order_acquire);
        for (std::size_t k = 0; k < n; ++k) {
            const Mark& m = marks_[k];
            if (m.cycle < from || m.cycle > to)
                continue;
            text << " [" << m.cycle << ": mark " << m.number << " at server frame " << m.serverFrame << " (sample "
                 << m.sample << (m.settled ? ")" : ", may still be held)") << "]";
        }
        return text.str();
    }

    CycleFrames cycles;

private:
    struct Mark {
        std::int64_t cycle = 0; // the first frame of the sender's cycle that saw it
        std::uint32_t number = 0;
        std::uint32_t serverFrame = 0;
        std::int64_t sample = 0;
        bool settled = false;
        bool sameAs(const Mark& other) const
        {
            return number == other.number && serverFrame == other.serverFrame && sample == other.sample
                   && settled == other.settled;
        }
    };

    std::shared_ptr<const RenderStampCell> renderCell_;
    LatestRender renders_;
    std::vector<Mark> marks_ = std::vector<Mark>(4096);
    std::atomic<std::size_t> markCount_{0};
};

// A client that records the MIDI reaching its input with the server's frame of each message,
// into memory made beforehand.
class MidiRecorder {
public:
    struct Event {
        std::int64_t frame = 0;
        std::uint8_t size = 0;
        std::array<std::uint8_t, 16> bytes{};
        std::size_t cycle = 0; // the listener's cycle it came in
        std::uint32_t offset = 0; // into that cycle
    };

    MidiRecorder(const std::string& server, const std::string& name) : client_(test::openTestClient(name, server))
    {
        events_.resize(100000);
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(
            client_,
            [](jack_nframes_t frames, void* self) { return static_cast<MidiRecorder*>(self)->process(frames); }, this);
        xruns_.resize(100000);
        jack_set_xrun_callback(
            client_,
            [](void* self) {
                static_cast<MidiRecorder*>(self)->xrun();
                return 0;
            },
            this);
        jack_activate(client_);
    }
    ~MidiRecorder()
    {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    MidiRecorder(const MidiRecorder&) = delete;
    MidiRecorder& operator=(const MidiRecorder&) = delete;

    bool listenTo(const std::string& port) { return jack_connect(client_, port.c_str(), jack_port_name(in_)) == 0; }
    // Each on the frame where its cycle truly began (see `CycleFrames::starts`).
    std::vector<Event> events() const
    {
        std::vector<Event> all(events_.begin(),
                               events_.begin() + static_cast<std::ptrdiff_t>(count_.load(std::memory_order_acquire)));
        const auto& starts = cycles_.starts();
        for (Event& e : all)
            if (e.cycle < starts.size())
                e.frame = starts[e.cycle] + e.offset;
        return all;
    }
    // The same where what came twice at one frame came by both of the sender's ports (its virtual
    // source and a destination the controller chose on its own): counted once.
    std::vector<Event> eventsOnce() const
    {
        std::vector<Event> once;
        for (const Event& e : events())
            if (once.empty() || once.back().frame != e.frame || once.back().bytes != e.bytes)
                once.push_back(e);
        return once;
    }
    const CycleFrames& cycles() const { return cycles_; }
    // Whether the server reported a cycle skipped within `span` frames of `frame` (told a little
    // after the fact, on the server's clock as it was then).
    bool skippedNear(std::int64_t frame, std::int64_t span) const
    {
        const std::size_t n = xrunCount_.load(std::memory_order_acquire);
        return std::any_of(xruns_.begin(), xruns_.begin() + static_cast<std::ptrdiff_t>(n),
                           [&](std::int64_t at) { return at >= frame - span && at <= frame + span; });
    }

private:
    void xrun()
    {
        const std::size_t n = xrunCount_.load(std::memory_order_relaxed);
        if (n == xruns_.size())
            return;
        xruns_[n] = jack_frame_time(client_);
        xrunCount_.store(n + 1, std::memory_order_release);
    }

    int process(jack_nframes_t frames)
    {
        const std::int64_t first = jack_last_frame_time(client_);
        const std::size_t cycle = cycles_.size();
        cycles_.add(first, frames);
        void* buffer = jack_port_get_buffer(in_, frames);
        std::size_t n = count_.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < jack_midi_get_event_count(buffer) && n < events_.size(); ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, buffer, i) != 0 || e.size > 16)
                continue;
            Event& out = events_[n++];
            out.frame = first + e.time;
            out.cycle = cycle;
            out.offset = e.time;
            out.size = static_cast<std::uint8_t>(e.size);
            std::copy(e.buffer, e.buffer + e.size, out.bytes.begin());
        }
        count_.store(n, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_;
    jack_port_t* in_ = nullptr;
    std::vector<Event> events_;
    std::atomic<std::size_t> count_{0};
    CycleFrames cycles_;
    std::vector<std::int64_t> xruns_;
    std::atomic<std::size_t> xrunCount_{0};
};

// Every core spinning while it lives.
class BusyCores {
public:
    BusyCores()
    {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {}
            });
    }
    ~BusyCores()
    {
        stop_.store(true);
        for (auto& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// An engine playing to the server's "system" output with MTC (25 fps) and the MIDI clock on, both
// made on the MIDI service's cycle, each heard by a recorder of its own, and a capture of the
// engine's first output.
struct TimecodeRig {
    TimecodeRig(const std::string& server, AudioDevices& devices)
        : engine(withSystemOutput(settings), engineOptions(devices)), midi("Brevant MIDI", server),
          watcher(midi,
                  [](std::function<void()> task) {
                      QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
                  }),
          timecode(settings, watcher), capture(server, 1, 30.0), mtc(server, "mtc reader"),
          clock(server, "clock reader")
    {
        timecode.setRate(TimecodeRate::fps25);
        timecode.setEnabled(true);
        timecode.setVirtualPortEnabled(true);
        timecode.clock().setEnabled(true);
        timecode.clock().setVirtualPortEnabled(true);
        connectTimecodeOutputs(engine, timecode);
        capture.listenTo(outputPorts(server).at(0), 0);
        ready = timecode.sender().isFrameExact() && timecode.clock().sender().isFrameExact()
                && mtc.listenTo(midi.jackPortName(timecode.sender().source()))
                && clock.listenTo(midi.jackPortName(timecode.clock().sender().source()));
    }

    static SettingsStore& withSystemOutput(SettingsStore& store)
    {
        store.setString("outputDeviceUID", "system");
        return store;
    }
    static PlaybackEngine::Options engineOptions(AudioDevices& devices)
    {
        PlaybackEngine::Options options;
        options.devices = std::make_shared<SystemOutputDevices>(devices);
        return options;
    }

    SettingsStore settings;
    PlaybackEngine engine;
    midi::JackMidi midi;
    MidiSetupWatcher watcher;
    TimecodeController timecode;
    test::JackCapture capture;
    MidiRecorder mtc;
    MidiRecorder clock;
    // Both made on the MIDI cycle, and both heard.
    bool ready = false;
};

} // namespace brevant::testing
