#pragma once

// A test's own JACK client that records what arrives at its input ports, and one that poses as a
// device by owning physical playback ports.

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <jack/jack.h>

#include "Support/Eventually.h"

namespace brevant::test {

// Asked again while refused: PipeWire's JACK library turns away an open that meets the close of
// another client of the process, and a client closed a moment ago may still hold the name.
inline jack_client_t* openTestClient(const std::string& name, const std::string& server)
{
    jack_client_t* client = nullptr;
    jack_status_t status{};
    eventually([&] {
        client = jack_client_open(name.c_str(),
                                  static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName),
                                  &status, server.c_str());
        return client != nullptr;
    });
    if (client == nullptr)
        throw std::runtime_error("cannot open JACK client " + name + " (status " + std::to_string(status) + ")");
    return client;
}

// Records `channels` inputs into preallocated memory from the moment it is made.
class JackCapture {
public:
    JackCapture(const std::string& server, int channels, double seconds = 4.0)
        : client_(openTestClient("capture", server)), channels_(channels)
    {
        capacity_ = static_cast<std::size_t>(seconds * jack_get_sample_rate(client_));
        recorded_.assign(static_cast<std::size_t>(channels), std::vector<float>(capacity_, 0.0f));
        cycles_.assign(capacity_ / 16 + 1, Cycle{});
        for (int c = 0; c < channels; ++c)
            ports_.push_back(jack_port_register(client_, ("in_" + std::to_string(c + 1)).c_str(),
                                                JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        jack_set_process_callback(client_, &JackCapture::process, this);
        jack_set_xrun_callback(client_, &JackCapture::xrun, this);
        jack_activate(client_);
    }
    ~JackCapture()
    {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    JackCapture(const JackCapture&) = delete;
    JackCapture& operator=(const JackCapture&) = delete;
    jack_client_t* client() const { return client_; }

    // Connects a port of another client to our input `channel`.
    void listenTo(const std::string& port, int channel)
    {
        if (jack_connect(client_, port.c_str(), jack_port_name(ports_[static_cast<std::size_t>(channel)])) != 0)
            throw std::runtime_error("cannot connect " + port);
    }

    // Waits until `frames` frames were recorded after the ones recorded already.
    bool waitForMore(std::size_t frames, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) const
    {
        const std::size_t target = count_.load() + frames;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (count_.load(std::memory_order_acquire) < target) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Frames recorded so far.
    std::size_t frames() const { return count_.load(std::memory_order_acquire); }

    // Frames the server ran between recorded frames `from` and `to` that never reached us (cycles
    // in which this client did not run, as on an xrun): 0 when the recording is continuous there.
    std::int64_t lostFrames(std::size_t from, std::size_t to) const
    {
        const std::size_t n = cycleCount_.load(std::memory_order_acquire);
        std::int64_t lost = 0;
        for (std::size_t k = 1; k < n; ++k) {
            const Cycle& before = cycles_[k - 1];
            const Cycle& cycle = cycles_[k];
            if (cycle.firstFrame <= from || before.firstFrame >= to)
                continue;
            lost += static_cast<std::int64_t>(static_cast<jack_nframes_t>(startOf(k, n) - startOf(k - 1, n)))
                    - static_cast<std::int64_t>(cycle.firstFrame - before.firstFrame);
        }
        return lost;
    }

    // A cycle of the recording: where its frames begin, and how many frames the server ran since
    // the cycle before that never reached this client (0 when it ran every cycle in between).
    struct CycleStart {
        std::size_t frame = 0;
        std::int64_t lostBefore = 0;
    };
    // The cycles whose frames begin in [from, to).
    std::vector<CycleStart> cyclesBetween(std::size_t from, std::size_t to) const
    {
        const std::size_t n = cycleCount_.load(std::memory_order_acquire);
        std::vector<CycleStart> found;
        for (std::size_t k = 0; k < n; ++k) {
            const Cycle& cycle = cycles_[k];
            if (cycle.firstFrame < from || cycle.firstFrame >= to)
                continue;
            std::int64_t lost = 0;
            if (k > 0)
                lost = static_cast<std::int64_t>(static_cast<jack_nframes_t>(startOf(k, n) - startOf(k - 1, n)))
                       - static_cast<std::int64_t>(cycle.firstFrame - cycles_[k - 1].firstFrame);
            found.push_back({cycle.firstFrame, lost});
        }
        return found;
    }

    // The xruns the server has reported to this client so far: cycles in which some client did
    // not finish in time, so that what it played there may be missing or stale.
    int xruns() const { return xruns_.load(std::memory_order_acquire); }

    // The server's frame time of recorded frame `index`.
    std::int64_t serverFrame(std::size_t index) const
    {
        const std::size_t n = cycleCount_.load(std::memory_order_acquire);
        std::size_t k = 0;
        while (k + 1 < n && cycles_[k + 1].firstFrame <= index)
            ++k;
        return n == 0 ? 0
                      : static_cast<std::int64_t>(startOf(k, n))
                            + static_cast<std::int64_t>(index - cycles_[k].firstFrame);
    }

    // The last recorded frame at or before the server's frame time `frame` (0 when none).
    std::size_t indexAtServerFrame(std::int64_t frame) const
    {
        const std::size_t n = cycleCount_.load(std::memory_order_acquire);
        const std::size_t recorded = frames();
        std::size_t k = 0;
        while (k + 1 < n && static_cast<std::int64_t>(startOf(k + 1, n)) <= frame)
            ++k;
        if (n == 0 || static_cast<std::int64_t>(startOf(k, n)) > frame)
            return 0;
        const std::size_t next = k + 1 < n ? cycles_[k + 1].firstFrame : recorded;
        const auto into = static_cast<std::size_t>(frame - static_cast<std::int64_t>(startOf(k, n)));
        return std::min(cycles_[k].firstFrame + into, next == 0 ? 0 : next - 1);
    }

    // The server's frame time now.
    std::int64_t serverTime() const { return static_cast<std::int64_t>(jack_frame_time(client_)); }

    // What was recorded on `channel` so far, from frame `from` on.
    std::vector<float> recorded(int channel, std::size_t from = 0) const
    {
        const std::size_t n = count_.load(std::memory_order_acquire);
        const auto& all = recorded_[static_cast<std::size_t>(channel)];
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, n)),
                all.begin() + static_cast<std::ptrdiff_t>(n)};
    }

private:
    // Where recorded cycle `k` of `n` truly began. A client the server ran so late that the next
    // cycle had begun reads that cycle's frame, and names it twice: each cycle began at least its
    // recorded length before any after it.
    jack_nframes_t startOf(std::size_t k, std::size_t n) const
    {
        constexpr std::size_t lateReadCycles = 8;
        jack_nframes_t start = cycles_[k].serverFrame;
        for (std::size_t j = k + 1; j < n && j <= k + lateReadCycles; ++j) {
            const auto recordedSince = static_cast<jack_nframes_t>(cycles_[j].firstFrame - cycles_[k].firstFrame);
            if (const jack_nframes_t latest = cycles_[j].serverFrame - recordedSince;
                static_cast<std::int32_t>(latest - start) < 0)
                start = latest;
        }
        return start;
    }

    static int process(jack_nframes_t frames, void* self)
    {
        auto* capture = static_cast<JackCapture*>(self);
        const std::size_t at = capture->count_.load(std::memory_order_relaxed);
        const std::size_t n = std::min<std::size_t>(frames, capture->capacity_ - at);
        for (std::size_t c = 0; c < capture->ports_.size(); ++c) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(capture->ports_[c], frames));
            std::copy(in, in + n, capture->recorded_[c].begin() + static_cast<std::ptrdiff_t>(at));
        }
        const std::size_t cycle = capture->cycleCount_.load(std::memory_order_relaxed);
        if (n > 0 && cycle < capture->cycles_.size()) {
            capture->cycles_[cycle] = {at, jack_last_frame_time(capture->client_)};
            capture->cycleCount_.store(cycle + 1, std::memory_order_release);
        }
        capture->count_.store(at + n, std::memory_order_release);
        return 0;
    }

    static int xrun(void* self)
    {
        static_cast<JackCapture*>(self)->xruns_.fetch_add(1, std::memory_order_acq_rel);
        return 0;
    }

    struct Cycle {
        std::size_t firstFrame = 0; // index of its first recorded frame
        jack_nframes_t serverFrame = 0; // the server's frame time at its start
    };

    jack_client_t* client_;
    int channels_;
    std::size_t capacity_ = 0;
    std::vector<jack_port_t*> ports_;
    std::vector<std::vector<float>> recorded_;
    std::atomic<std::size_t> count_{0};
    std::vector<Cycle> cycles_;
    std::atomic<std::size_t> cycleCount_{0};
    std::atomic<int> xruns_{0};
};

// A JACK client posing as an output device: it owns `channels` physical playback ports.
class FakeJackDevice {
public:
    FakeJackDevice(const std::string& server, const std::string& name, int channels)
        : client_(openTestClient(name, server))
    {
        for (int c = 0; c < channels; ++c)
            jack_port_register(client_, ("playback_" + std::to_string(c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                               JackPortIsInput | JackPortIsPhysical | JackPortIsTerminal, 0);
        jack_activate(client_);
    }
    ~FakeJackDevice() { close(); }
    FakeJackDevice(const FakeJackDevice&) = delete;
    FakeJackDevice& operator=(const FakeJackDevice&) = delete;

    // The device goes away (unplugged).
    void close()
    {
        if (client_ == nullptr)
            return;
        jack_deactivate(client_);
        jack_client_close(client_);
        client_ = nullptr;
    }

private:
    jack_client_t* client_;
};

} // namespace brevant::test
