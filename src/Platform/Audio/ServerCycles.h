#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brevant {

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
};

// Where the audio output and the MIDI service on one JACK server meet in this process: they are
// made in different places, and libjack's own state is process-wide anyway. An audio client of
// ours names the port through which the follower's client is ordered after it in every cycle,
// and the output that renders the engine hands each rendered cycle to the follower.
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

    std::atomic<ServerCycleFollower*> follower_{nullptr};
    std::atomic<int> inside_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> ports_;
    std::vector<std::string> hidden_;
    std::map<std::uint64_t, std::function<void()>> watchers_;
    std::uint64_t nextWatch_ = 1;
};

} // namespace brevant
