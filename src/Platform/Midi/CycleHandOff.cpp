/*
 * Two threads share the cycle work through atomics alone: a flag and the last claimed frame decide
 * who runs a cycle, and a state per bank carries the results across. A bank goes from empty
 * through filling, filled and reading back to empty, or from filling straight back when given up.
 */
#include "Platform/Midi/CycleHandOff.h"

#include <algorithm>

namespace brevant::midi {

CycleHandOff::Turn CycleHandOff::claim(std::int64_t frame) noexcept
{
    bool idle = false;
    if (!running_.compare_exchange_strong(idle, true))
        return {};
    // Made before the frame check, so that its destructor clears the flag on the early return.
    Turn turn(running_);
    // The sources move on cycle by cycle: a cycle run already, or one before it, is not run again.
    if (claimed_.load() >= frame)
        return {};
    claimed_.store(frame);
    return turn;
}

[[gnu::hot]] CycleHandOff::Turn CycleHandOff::claimBesideAudio(std::int64_t frame) noexcept
{
    if (rendering_.load() == frame)
        return {};
    return claim(frame);
}

CycleBank* CycleHandOff::takeFree() noexcept
{
    for (std::size_t i = 0; i < bankCount; ++i) {
        int expected = empty;
        if (states_[i].compare_exchange_strong(expected, filling))
            return &banks_[i];
    }
    return nullptr;
}

void CycleHandOff::publish(CycleBank& bank, std::int64_t frame) noexcept
{
    // Written before the release store, so a reader that sees filled also sees the frame and the
    // messages.
    bank.frame = frame;
    states_[indexOf(bank)].store(filled, std::memory_order_release);
}

void CycleHandOff::giveBack(CycleBank& bank) noexcept
{
    states_[indexOf(bank)].store(empty, std::memory_order_release);
}

[[gnu::hot]] std::size_t CycleHandOff::takeFilled(std::int64_t frame, std::span<CycleBank*, bankCount> out) noexcept
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < bankCount; ++i) {
        // The frame is read only once the bank is seen filled; before that the other thread may be
        // writing it.
        if (states_[i].load(std::memory_order_acquire) != filled || banks_[i].frame > frame)
            continue;
        states_[i].store(reading, std::memory_order_relaxed);
        out[count++] = &banks_[i];
    }
    // Bank order is not age order: bank 0 may be refilled for a later frame while bank 1 still
    // waits.
    std::sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count),
              [](const CycleBank* a, const CycleBank* b) { return a->frame < b->frame; });
    return count;
}

void CycleHandOff::release(CycleBank& bank) noexcept
{
    states_[indexOf(bank)].store(empty, std::memory_order_release);
}

void CycleHandOff::reset() noexcept
{
    claimed_.store(noFrame);
    rendering_.store(noFrame);
    for (auto& state : states_)
        state.store(empty);
}

} // namespace brevant::midi
