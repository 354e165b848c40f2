/*
 * Lets one thread sleep on a futex word until others post to it. Posters and the owner move the
 * word between states by atomic operations, so a wake system call is made only by the post that
 * replaces kAsleep. So as not to miss work, the owner has to clear() before it looks for some,
 * then wait().
 */
#include "Platform/Audio/WakeSignal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brevant {

void WakeSignal::post() noexcept
{
    if (word_.load(std::memory_order_relaxed) == kPosted)
        return;
    if (word_.exchange(kPosted, std::memory_order_acq_rel) == kAsleep)
        syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool WakeSignal::postWithin(int& calls) noexcept
{
    const std::uint32_t word = word_.load(std::memory_order_relaxed);
    if (word == kPosted)
        return true;
    // Waking costs a system call; with none left the word stays kAsleep, so a later post still
    // wakes the owner.
    if (word == kAsleep && calls <= 0)
        return false;
    if (word_.exchange(kPosted, std::memory_order_acq_rel) == kAsleep) {
        --calls;
        syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
    return true;
}

void WakeSignal::clear() noexcept
{
    word_.exchange(kAwake, std::memory_order_acq_rel);
}

void WakeSignal::wait() noexcept
{
    std::uint32_t expected = kAwake;
    if (!word_.compare_exchange_strong(expected, kAsleep, std::memory_order_acq_rel))
        return;
    // A futex wait can return without a post, so the word decides. The kernel compares it with
    // kAsleep before sleeping, so a post just after the load is not missed.
    while (word_.load(std::memory_order_acquire) == kAsleep)
        syscall(SYS_futex, &word_, FUTEX_WAIT_PRIVATE, kAsleep, nullptr, nullptr, 0);
}

} // namespace brevant
