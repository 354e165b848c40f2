#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace brevant {

// The short name of the ports through which the server is told to run our MIDI client after our
// audio client. Nothing flows on them: they are never offered as MIDI endpoints, ours or another
// instance's.
inline constexpr const char* orderPortShortName = "timecode sync";

// One cycle of an audio server that counts frames for all its clients (JACK), as the audio client
// of ours that rendered it saw it once its render was done.
struct ServerCycle {
    std::uint32_t firstFrame = 0; // the server's frame count (32 bits, wrapping) at the cycle's first frame
    std::uint32_t frames = 0;
    double sampleRate = 0;
    std::uint64_t firstMicroseconds = 0; // the server's clock at that frame; 0 where unknown
};

// Runs on the audio thread right after a render: never locks, allocates or waits.
class ServerCycleFollower {
public:
    virtual ~ServerCycleFollower() = default;
    virtual void cycleRendered(const ServerCycle& cycle) noexcept = 0;
    // Before the render of the cycle at `firstFrame`; or after a render that ended once the
    // server's clock had moved on, for the cycle the server runs us again for at once.
    virtual void cycleRendering(std::uint32_t firstFrame) noexcept = 0;
};

// An audio stream whose ports the MIDI service's client holds: rendered on that client's thread
// at the start of each of its cycles, so that the server wakes one thread of ours per cycle, not
// two. Never locks, allocates or waits.
class HostedRender {
public:
    virtual ~HostedRender() = default;
    // `calledAt`: as the host's process callback began (the steady clock), read once for both.
    virtual void renderHosted(std::uint32_t frames, std::chrono::steady_clock::time_point calledAt) noexcept = 0;
    // The host's client went away with the stream's ports; never called on a host's thread.
    virtual void hostLost() noexcept = 0;
};

// Audio output ports on the MIDI service's client.
struct HostedPorts {
    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> ports;
};

// The MIDI service's client, offered to our audio output on the same server.
class CycleHost {
public:
    virtual ~CycleHost() = default;
    // Registers the ports in order on the thread that talks to the server, waiting up to
    // `patience` for it; none when it cannot.
    virtual HostedPorts addAudioOutputs(const std::vector<std::string>& shortNames,
                                        std::chrono::milliseconds patience) = 0;
    // Returns at once; gone with the client anyway.
    virtual void removeAudioOutputs(HostedPorts ports) = 0;
};

// Where the audio output and the MIDI service on one JACK server meet in this process: they are
// made in different places, and libjack's own state is process-wide anyway. An audio client of
// ours names the port through which the follower's client is ordered after it in every cycle,
// and the output that renders the engine hands each rendered cycle to the follower. Where the
// MIDI service's client runs first, it hosts the output instead: one client renders both.
class ServerCycles {
public:
    // The one of a server (empty: the default server), made on first use. Kept by whoever holds it.
    static std::shared_ptr<ServerCycles> of(const std::string& serverName);

    // Real-time: hands the cycle to the follower, if any.
    void rendered(const ServerCycle& cycle) noexcept
    {
        inside_.fetch_add(1);
        if (ServerCycleFollower* follower = follower_.load())
            follower->cycleRendered(cycle);
        inside_.fetch_sub(1);
    }

    // Real-time: tells the follower, if any, which cycle the audio renders now or next.
    void rendering(std::uint32_t firstFrame) noexcept
    {
        inside_.fetch_add(1);
        if (ServerCycleFollower* follower = follower_.load())
            follower->cycleRendering(firstFrame);
        inside_.fetch_sub(1);
    }

    // Real-time, from the host's process callback: renders the hosted stream, if any.
    void renderHosted(const CycleHost& by, std::uint32_t frames,
                      std::chrono::steady_clock::time_point calledAt) noexcept
    {
        hostedInside_.fetch_add(1);
        if (HostedRender* hosted = hosted_.load(); hosted != nullptr && hostedBy_.load() == &by)
            hosted->renderHosted(frames, calledAt);
        hostedInside_.fetch_sub(1);
    }

    // The host on offer while its client runs. A host still making its first look is waited
    // for, up to `patience`: an output opened while it looks would otherwise run a client of its own.
    //
    // A host without a client (its server went and came back) is asked to look at once: so the
    // output's ports are the host's whichever of the two finds the server first, and keep their
    // names across a restart of the server.
    void expectHost() noexcept;
    void offerHost(const std::shared_ptr<CycleHost>& host);
    void withdrawHost(const CycleHost& host) noexcept;
    std::shared_ptr<CycleHost> awaitHost(std::chrono::milliseconds patience);
    // How the host is asked for a look; empty once it goes. Called under a lock: it only signals.
    void setHostLook(std::function<void()> lookNow);
    // One hosted stream at a time: reserve before asking for ports, then host once they are
    // there. unhost() returns once no host thread is inside the stream any more.
    bool reserveHosting() noexcept;
    void releaseHosting() noexcept;
    void host(HostedRender& hosted, const CycleHost& by) noexcept;
    void unhost(HostedRender& hosted) noexcept;

    // One follower at a time: false while another follows.
    bool follow(ServerCycleFollower& follower) noexcept;
    // Returns once no audio thread is inside the follower any more.
    void unfollow(ServerCycleFollower& follower) noexcept;

    // Our audio clients' ordering ports ("client:port"), once they can be connected. A change
    // tells the watchers, on the caller's thread: they only signal.
    void addOrderPort(const std::string& name);
    void removeOrderPort(const std::string& name) noexcept;
    std::vector<std::string> orderPorts() const;
    // Both ends of the ordering connections, named before they are registered: never listed as
    // MIDI endpoints.
    void hidePort(const std::string& name);
    void showPort(const std::string& name) noexcept;
    bool isHidden(const std::string& name) const;
    std::uint64_t watch(std::function<void()> changed);
    // Returns after a call in progress.
    void unwatch(std::uint64_t id);

private:
    void changed() noexcept;
    void letGo(HostedRender& hosted) noexcept;

    std::atomic<ServerCycleFollower*> follower_{nullptr};
    std::atomic<int> inside_{0};
    std::atomic<HostedRender*> hosted_{nullptr};
    std::atomic<const CycleHost*> hostedBy_{nullptr};
    std::mutex hostingMutex_; // taking a stream out, by either side
    std::atomic<int> hostedInside_{0};
    std::atomic<bool> hostingReserved_{false};
    std::condition_variable hostLooked_;
    bool hostLooking_ = false; // mutex_
    std::weak_ptr<CycleHost> host_; // mutex_
    std::function<void()> lookNow_; // mutex_
    mutable std::mutex mutex_;
    std::vector<std::string> ports_;
    std::vector<std::string> hidden_;
    std::map<std::uint64_t, std::function<void()>> watchers_;
    std::uint64_t nextWatch_ = 1;
};

} // namespace brevant
