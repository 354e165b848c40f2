/*
 * Passes a transport record from one writer to real-time readers without a lock. The sequence
 * number is odd while a write is under way and even when the fields belong together. The writer
 * makes it odd, stores the fields and makes it even again; a reader copies the fields and keeps
 * the copy only if the number was even before and unchanged after.
 */
#include "Audio/Timecode/TransportRecord.h"

namespace brevant {

void TransportRecordCell::publish(const TransportRecord& r) noexcept
{
    const std::uint32_t s = sequence_.load(std::memory_order_relaxed);
    // Odd from here on. The release fence that follows ties the field stores to this one: a reader
    // that picked up a new field also sees a changed number at its second look.
    sequence_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    enabled_.store(r.enabled, std::memory_order_relaxed);
    running_.store(r.running, std::memory_order_relaxed);
    seconds_.store(r.seconds, std::memory_order_relaxed);
    hostSeconds_.store(r.hostSeconds, std::memory_order_relaxed);
    rendered_.store(r.rendered, std::memory_order_relaxed);
    framed_.store(r.framed, std::memory_order_relaxed);
    serverFrame_.store(r.serverFrame, std::memory_order_relaxed);
    cap_.store(r.cap, std::memory_order_relaxed);
    rate_.store(static_cast<std::uint8_t>(r.rate.value()), std::memory_order_relaxed);
    fullFrames_.store(r.fullFrames, std::memory_order_relaxed);
    restarts_.store(r.restarts, std::memory_order_relaxed);
    portMask_.store(r.portMask, std::memory_order_relaxed);
    // Release order shows the fields to a reader that acquires this even number. A publish from 4
    // goes through 5 to 6, and wrapping past the top of 32 bits keeps the parity.
    sequence_.store(s + 2, std::memory_order_release);
}

bool TransportRecordCell::read(TransportRecord& into) const noexcept
{
    // Bounded, so a real-time reader can't spin behind a stalled writer; an odd or changed number
    // costs one attempt.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::uint32_t before = sequence_.load(std::memory_order_acquire);
        if (before & 1u)
            continue;
        TransportRecord r;
        r.enabled = enabled_.load(std::memory_order_relaxed);
        r.running = running_.load(std::memory_order_relaxed);
        r.seconds = seconds_.load(std::memory_order_relaxed);
        r.hostSeconds = hostSeconds_.load(std::memory_order_relaxed);
        r.rendered = rendered_.load(std::memory_order_relaxed);
        r.framed = framed_.load(std::memory_order_relaxed);
        r.serverFrame = serverFrame_.load(std::memory_order_relaxed);
        r.cap = cap_.load(std::memory_order_relaxed);
        r.rate = TimecodeRate(static_cast<TimecodeRate::Value>(rate_.load(std::memory_order_relaxed) & 3u));
        r.fullFrames = fullFrames_.load(std::memory_order_relaxed);
        r.restarts = restarts_.load(std::memory_order_relaxed);
        r.portMask = portMask_.load(std::memory_order_relaxed);
        // Keeps the field loads above from slipping past the second look at the number.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) == before) {
            into = r;
            return true;
        }
    }
    return false;
}

} // namespace brevant
