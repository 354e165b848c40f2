#include "Platform/Audio/ServerCycles.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace brevant {

namespace {

// The name libjack gives the default server, so that "" and its name meet at one place.
std::string serverKey(const std::string& serverName)
{
    if (!serverName.empty())
        return serverName;
    const char* fromEnvironment = std::getenv("JACK_DEFAULT_SERVER");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "default";
}

} // namespace

std::shared_ptr<ServerCycles> ServerCycles::of(const std::string& serverName)
{
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<ServerCycles>> places;
    std::lock_guard lock(mutex);
    auto& place = places[serverKey(serverName)];
    auto kept = place.lock();
    if (!kept) {
        kept = std::make_shared<ServerCycles>();
        place = kept;
    }
    return kept;
}

bool ServerCycles::follow(ServerCycleFollower& follower) noexcept
{
    ServerCycleFollower* none = nullptr;
    return follower_.compare_exchange_strong(none, &follower) || none == &follower;
}

void ServerCycles::unfollow(ServerCycleFollower& follower) noexcept
{
    ServerCycleFollower* expected = &follower;
    if (!follower_.compare_exchange_strong(expected, nullptr))
        return;
    // Once seen outside after the follower was taken out, no audio thread reaches it any more.
    while (inside_.load() != 0)
        std::this_thread::yield();
}

void ServerCycles::expectHost() noexcept
{
    std::lock_guard lock(mutex_);
    hostLooking_ = true;
}

void ServerCycles::offerHost(const std::shared_ptr<CycleHost>& host)
{
    {
        std::lock_guard lock(mutex_);
        host_ = host;
        hostLooking_ = false;
    }
    hostLooked_.notify_all();
}

// Also once a first look found no server: nothing to wait for any more. A stream it hosted is let
// go of: its ports went with the host's client.
void ServerCycles::withdrawHost(const CycleHost& host) noexcept
{
    {
        std::lock_guard lock(mutex_);
        if (const auto current = host_.lock(); current.get() == &host)
            host_.reset();
        hostLooking_ = false;
    }
    hostLooked_.notify_all();
    // Under the hosting lock: the stream cannot leave meanwhile.
    std::lock_guard hosting(hostingMutex_);
    if (HostedRender* hosted = hosted_.load(); hosted != nullptr && hostedBy_.load() == &host) {
        letGo(*hosted);
        hosted->hostLost();
    }
}

std::shared_ptr<CycleHost> ServerCycles::awaitHost(std::chrono::milliseconds patience)
{
    std::unique_lock lock(mutex_);
    if (host_.expired() && lookNow_) {
        hostLooking_ = true;
        lookNow_();
    }
    hostLooked_.wait_for(lock, patience, [this] { return !hostLooking_; });
    return host_.lock();
}

void ServerCycles::setHostLook(std::function<void()> lookNow)
{
    std::lock_guard lock(mutex_);
    lookNow_ = std::move(lookNow);
}

bool ServerCycles::reserveHosting() noexcept
{
    return !hostingReserved_.exchange(true);
}

void ServerCycles::releaseHosting() noexcept
{
    hostingReserved_.store(false);
}

void ServerCycles::host(HostedRender& hosted, const CycleHost& by) noexcept
{
    hostedBy_.store(&by);
    hosted_.store(&hosted);
}

void ServerCycles::unhost(HostedRender& hosted) noexcept
{
    std::lock_guard hosting(hostingMutex_);
    letGo(hosted);
}

void ServerCycles::letGo(HostedRender& hosted) noexcept
{
    HostedRender* expected = &hosted;
    // Also when the host let go of it first: that host's thread may still be inside it. As
    // unfollow(): once seen outside after the stream was taken out, no host thread reaches it.
    hosted_.compare_exchange_strong(expected, nullptr);
    while (hostedInside_.load() != 0)
        std::this_thread::yield();
}

void ServerCycles::addOrderPort(const std::string& name)
{
    {
        std::lock_guard lock(mutex_);
        if (std::find(ports_.begin(), ports_.end(), name) != ports_.end())
            return;
        ports_.push_back(name);
    }
    changed();
}

void ServerCycles::removeOrderPort(const std::string& name) noexcept
{
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find(ports_.begin(), ports_.end(), name);
        if (it == ports_.end())
            return;
        ports_.erase(it);
    }
    changed();
}

std::vector<std::string> ServerCycles::orderPorts() const
{
    std::lock_guard lock(mutex_);
    return ports_;
}

void ServerCycles::hidePort(const std::string& name)
{
    std::lock_guard lock(mutex_);
    hidden_.push_back(name);
}

void ServerCycles::showPort(const std::string& name) noexcept
{
    std::lock_guard lock(mutex_);
    if (const auto it = std::find(hidden_.begin(), hidden_.end(), name); it != hidden_.end())
        hidden_.erase(it);
}

bool ServerCycles::isHidden(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return std::find(hidden_.begin(), hidden_.end(), name) != hidden_.end();
}

std::uint64_t ServerCycles::watch(std::function<void()> changed)
{
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextWatch_++;
    watchers_.emplace(id, std::move(changed));
    return id;
}

void ServerCycles::unwatch(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    watchers_.erase(id);
}

void ServerCycles::changed() noexcept
{
    // Under the lock, so that unwatch() returns after a call in progress.
    std::lock_guard lock(mutex_);
    for (const auto& [id, watcher] : watchers_)
        watcher();
}

} // namespace brevant
