#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <jack/jack.h>
#include <jack/midiport.h>

#include "Platform/Audio/Devices/JackBackend.h"

namespace brevant::test {

// Another JACK client with one MIDI input "in" and one output "out": records what reaches its
// input with the absolute frame, and plays messages out of its output.
//
// The server's clock is one record that it moves on as each cycle begins, not a property of the
// cycle a client processes: a call the server runs late, once the next cycle has begun, reads the
// next cycle's times (and may read a buffer its source is already writing again). Every call's
// cycle is kept, so that a message is judged only where the call that received it was on time.
class JackMidiPeer {
public:
    struct Event {
        std::int64_t frame = 0;
        std::vector<std::uint8_t> bytes;
        std::int64_t timeNs = 0; // monotonic, from the cycle's start time as the server reports it
        std::int64_t periodNs = 0; // the length of that cycle as the server reports it
        std::uint32_t cycleFrame = 0; // the frame within that cycle
        std::size_t call = 0; // the process call that received it
    };

    JackMidiPeer(const std::string& server, const std::string& name)
    {
        offsetNs_ = monotonicMinusJackNs();
        calls_.resize(1 << 17); // half a dozen minutes of cycles, made before the client runs
        client_ = devices::openJackClient(name, server);
        if (client_ == nullptr)
            return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_on_shutdown(
            client_, [](void* self) { static_cast<JackMidiPeer*>(self)->gone_ = true; }, this);
        jack_set_process_callback(
            client_, [](jack_nframes_t n, void* self) { return static_cast<JackMidiPeer*>(self)->process(n); }, this);
        jack_set_xrun_callback(
            client_,
            [](void* self) {
                static_cast<JackMidiPeer*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
                return 0;
            },
            this);
        jack_activate(client_);
    }
    ~JackMidiPeer()
    {
        if (client_ != nullptr && !gone_) // a dead server's client is left to libjack
            devices::closeJackClient(client_, true);
    }
    JackMidiPeer(const JackMidiPeer&) = delete;
    JackMidiPeer& operator=(const JackMidiPeer&) = delete;

    bool ok() const { return client_ != nullptr; }
    jack_client_t* client() const { return client_; }
    jack_port_t* in() const { return in_; }
    std::string inName() const { return jack_port_name(in_); }
    std::string outName() const { return jack_port_name(out_); }

    // Cycles the server reported skipping (what they carried may never have arrived).
    int xruns() const { return xruns_.load(std::memory_order_relaxed); }

    std::vector<Event> received()
    {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Whether the call that received `event` read the times of the cycle it processed: the calls
    // before and after it read the cycles just before and after its own, and the server's clock
    // did not move on while it ran. A call run late reads the same cycle as the next call, or
    // follows a gap (that of a skipped cycle looks alike, and is left out too).
    bool onTime(const Event& event) const { return callOnTime(event.call); }
    // Whether a call on time processed the cycle starting at `frame`: what reached it then was heard.
    bool processedOnTime(jack_nframes_t frame) const
    {
        const auto call = firstCallAt(frame);
        return call && callOnTime(*call);
    }
    // What the client whose port we listen to says of its writes to it: how many it began and
    // ended (odd while one is under way) and the server frame of the cycle it wrote last.
    struct Writes {
        std::uint64_t count = 0;
        std::int64_t cycleFrame = -1;
    };
    // Asked at the start and the end of every call from then on; set once.
    void watchWrites(std::function<Writes()> probe)
    {
        probe_ = std::move(probe);
        watching_.store(true, std::memory_order_release);
    }
    // Whether the call that received `event` read the watched client's whole write of the cycle
    // it processed: written before the call began and untouched while it read. A server that ran
    // us before that client had written (JACK resets a late graph's order each cycle) shows here.
    bool readWholeWrite(const Event& event) const { return wholeWrite(event.call); }
    // The same for the call on time that processed the cycle starting at `frame`.
    bool readWholeWriteOf(jack_nframes_t frame) const
    {
        const auto call = firstCallAt(frame);
        return call && wholeWrite(*call);
    }
    // Whether the call on time that processed the cycle starting at `frame` came after one write
    // alone of the watched client since the call before it. Two writes mean that client ran late
    // and its next call read the same cycle again: what the late one wrote for it was gone
    // before we read.
    bool readOnlyWriteOf(jack_nframes_t frame) const
    {
        const auto call = firstCallAt(frame);
        return call && *call > 0 && calls_[*call].before.count - calls_[*call - 1].writesAfter <= 2;
    }
    // Whether the watched client had written the cycle starting at `frame` by the time the call
    // ahead of the one on time for it had read its input (that call ran late, or was preempted
    // as it read): it may have taken that write, or spent it as it was handed over (PipeWire's
    // JACK library hands a MIDI buffer over once), and the call on time found nothing.
    bool writtenAsTheCallAheadRead(jack_nframes_t frame) const
    {
        const auto call = firstCallAt(frame);
        return call && *call > 0 && calls_[*call - 1].writesAtRead >= calls_[*call].before.count;
    }
    // Every `calls`th call from now on is held, once it has read the server's clock and before it
    // reads its input, until the watched client has written again (a listener the server ran
    // late, still in its call as the next cycle begins); 0: none. Once watching writes.
    void holdEvery(std::size_t calls) { holdEvery_.store(calls, std::memory_order_relaxed); }
    // The calls that read a cycle starting within `frames` of `frame`, one a line: the frames read
    // at their start and end, when they ran after their cycle's start, the watched client's
    // writes around them and the cycle it had written last, and what they read.
    std::string describeCallsNear(jack_nframes_t frame, jack_nframes_t frames) const
    {
        std::ostringstream out;
        const std::size_t count = callCount_.load(std::memory_order_acquire);
        for (std::size_t call = 0; call < count; ++call) {
            const Call& c = calls_[call];
            const auto sinceCycleStart = [&c](jack_time_t usecs) {
                return static_cast<std::int64_t>(usecs) - static_cast<std::int64_t>(c.cycleUsecs);
            };
            if (static_cast<jack_nframes_t>(c.frame - frame + frames) > 2 * frames)
                continue;
            out << "  call " << call << (callOnTime(call) ? " on time" : " late") << ": frame " << c.frame << " to "
                << c.endFrame << ", ran " << sinceCycleStart(c.startUsecs) << " to " << sinceCycleStart(c.endUsecs)
                << " us after its cycle's start, writes " << c.before.count << " to " << c.writesAtRead
                << " once it had read, " << c.writesAfter << " at its end (last of frame " << c.before.cycleFrame
                << "), " << c.events << " messages read\n";
        }
        return out.str();
    }
    // Process calls run so far.
    std::size_t calls() const { return callCount_.load(std::memory_order_acquire); }
    void play(std::vector<std::uint8_t> bytes)
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(bytes));
    }

private:
    struct Call {
        jack_nframes_t frame = 0; // the cycle's first frame as read at the call's start
        jack_nframes_t endFrame = 0; // as read at its end
        jack_nframes_t frames = 0;
        Writes before; // the watched client's writes at the call's start
        std::uint64_t writesAfter = 0; // and at its end
        std::uint64_t writesAtRead = 0; // once it had read its input
        std::uint32_t events = 0; // read from the input
        jack_time_t cycleUsecs = 0; // the cycle's start as the server reports it
        jack_time_t startUsecs = 0; // the call's start and end on the server's clock
        jack_time_t endUsecs = 0;
    };

    // The first call that read the cycle starting at `frame`.
    std::optional<std::size_t> firstCallAt(jack_nframes_t frame) const
    {
        const std::size_t count = callCount_.load(std::memory_order_acquire);
        for (std::size_t call = 0; call < count; ++call)
            if (calls_[call].frame == frame)
                return call;
        return std::nullopt;
    }

    bool wholeWrite(std::size_t call) const
    {
        if (!watching_.load(std::memory_order_acquire))
            return true;
        const Call& own = calls_[call];
        return own.before.count % 2 == 0 && own.before.count == own.writesAfter
               && static_cast<jack_nframes_t>(own.before.cycleFrame) == own.frame;
    }

    bool callOnTime(std::size_t call) const
    {
        const std::size_t count = callCount_.load(std::memory_order_acquire);
        if (call == 0 || call + 1 >= count)
            return false;
        const Call& before = calls_[call - 1];
        const Call& own = calls_[call];
        const Call& after = calls_[call + 1];
        return own.frame == own.endFrame && before.frame + before.frames == own.frame
               && own.frame + own.frames == after.frame;
    }

    int process(jack_nframes_t frames)
    {
        const jack_time_t startUsecs = jack_get_time();
        const std::size_t call = callCount_.load(std::memory_order_relaxed);
        const bool watching = watching_.load(std::memory_order_acquire);
        const Writes before = watching ? probe_() : Writes{};
        const std::int64_t first = jack_last_frame_time(client_);
        jack_nframes_t cycleFrames = 0;
        jack_time_t current = 0;
        jack_time_t next = 0;
        float periodUsecs = 0;
        jack_get_cycle_times(client_, &cycleFrames, &current, &next, &periodUsecs);
        const std::int64_t offset = offsetNs_;
        const auto period = static_cast<std::int64_t>(next - current) * 1000;
        if (const std::size_t every = holdEvery_.load(std::memory_order_relaxed);
            watching && every != 0 && call % every == every / 2)
            holdUntilWrittenAgain(before.count, next - current);
        void* in = jack_port_get_buffer(in_, frames);
        const std::uint64_t writesAtRead = watching ? probe_().count : 0;
        void* out = jack_port_get_buffer(out_, frames);
        jack_midi_clear_buffer(out);
        for (jack_nframes_t i = 0; i < jack_midi_get_event_count(in); ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, in, i) == 0)
                backlog_.push_back(
                    {first + e.time,
                     {e.buffer, e.buffer + e.size},
                     static_cast<std::int64_t>(current) * 1000 + offset
                         + static_cast<std::int64_t>(e.time) * period / static_cast<std::int64_t>(frames),
                     period,
                     e.time,
                     call});
        }
        if (call < calls_.size()) {
            calls_[call] = {static_cast<jack_nframes_t>(first),
                            jack_last_frame_time(client_),
                            frames,
                            before,
                            watching ? probe_().count : 0,
                            writesAtRead,
                            jack_midi_get_event_count(in),
                            current,
                            startUsecs,
                            jack_get_time()};
            callCount_.store(call + 1, std::memory_order_release);
        }
        // Never wait for the test's thread: one preempted while it holds the lock would make this
        // client late, and the server would skip its cycles. What cannot be handed over now is
        // handed over next cycle.
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock())
            return 0;
        received_.insert(received_.end(), backlog_.begin(), backlog_.end());
        backlog_.clear();
        for (const auto& bytes : pending_)
            jack_midi_event_write(out, 0, bytes.data(), bytes.size());
        pending_.clear();
        return 0;
    }

    // Until the watched client has begun and ended a write since it had made `writes`, or for
    // eight cycles at most.
    void holdUntilWrittenAgain(std::uint64_t writes, jack_time_t periodUsecs) const
    {
        const jack_time_t until = jack_get_time() + 8 * periodUsecs;
        for (std::uint64_t now = probe_().count; (now < writes + 2 || now % 2 != 0) && jack_get_time() < until;
             now = probe_().count) {}
    }

    // Monotonic minus JACK time from the tightest of a few bracketed reads (a preempted read would
    // shift every time).
    static std::int64_t monotonicMinusJackNs()
    {
        const auto now = [] {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        std::int64_t best = 0;
        std::int64_t width = INT64_MAX;
        for (int i = 0; i < 64; ++i) {
            const std::int64_t before = now();
            const auto jack = static_cast<std::int64_t>(jack_get_time()) * 1000;
            const std::int64_t after = now();
            if (after - before < width) {
                width = after - before;
                best = before + width / 2 - jack - 500;
            }
        }
        return best;
    }

    std::int64_t offsetNs_ = 0;
    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::atomic<bool> gone_{false};
    std::function<Writes()> probe_; // set before watching_
    std::atomic<bool> watching_{false};
    std::atomic<std::size_t> holdEvery_{0};
    std::atomic<int> xruns_{0};
    std::mutex mutex_;
    std::vector<Event> received_;
    std::vector<Event> backlog_; // the process thread's own
    std::vector<Call> calls_; // written by the process thread up to callCount_
    std::atomic<std::size_t> callCount_{0};
    std::vector<std::vector<std::uint8_t>> pending_;
};

// The output of a JACK command-line tool run against the server.
inline std::string runTool(const std::string& server, const std::string& command)
{
    std::string output;
    const std::string line = "JACK_DEFAULT_SERVER='" + server + "' " + command + " 2>/dev/null";
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        pclose(pipe);
    }
    return output;
}

} // namespace brevant::test
