#pragma once

#include <atomic>
#include <cstdint>

namespace brevant {

// Wakes one waiting thread. post() never blocks, locks or allocates, so the real-time thread may
// call it; only the owning thread waits. Posts while the owner is awake coalesce into one.
class WakeSignal {
public:
    void post() noexcept;
    // Real-time thread: posts when that needs no system call, or when `calls` (the system calls
    // still allowed) is above 0, counting the call down; false when it left the post for later.
    bool postWithin(int& calls) noexcept;
    void clear() noexcept;
    // Sleeps until posted (returns at once when a post came since the last clear()).
    void wait() noexcept;
    bool asleep() const noexcept { return word_.load(std::memory_order_acquire) == kAsleep; }

private:
    static constexpr std::uint32_t kAwake = 0;
    static constexpr std::uint32_t kPosted = 1;
    static constexpr std::uint32_t kAsleep = 2;
    std::atomic<std::uint32_t> word_{kAwake};
};

} // namespace brevant
