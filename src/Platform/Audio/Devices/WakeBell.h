#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brevant::devices {

// A count of wake-ups that a thread can sleep on until it moves. Ringing never waits and makes a
// system call only while a thread sleeps, so it stays cheap for callers that ring often.
class WakeBell {
public:
    std::uint64_t count() const noexcept { return count_.load(std::memory_order_seq_cst); }

    // Any thread, a real-time one included.
    void ring() noexcept
    {
        count_.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) == 0)
            return;
        word_.fetch_add(1, std::memory_order_seq_cst);
        syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }

    // Returns once the count differs from `since` (at once when it does already).
    void waitPast(std::uint64_t since) const noexcept
    {
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        for (;;) {
            const std::uint32_t word = word_.load(std::memory_order_seq_cst);
            if (count_.load(std::memory_order_seq_cst) != since)
                break;
            syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAIT_PRIVATE, word, nullptr, nullptr, 0);
        }
        sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }

private:
    std::atomic<std::uint64_t> count_{0};
    mutable std::atomic<std::uint32_t> word_{0};
    mutable std::atomic<int> sleepers_{0};
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
};

} // namespace brevant::devices
