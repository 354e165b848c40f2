#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace brevant {

// A bounded single-producer, single-consumer queue of trivially copyable values. Push and pop
// never block and never allocate; the storage is made once, by the constructor. Each side keeps
// the last index it saw of the other and reads the shared one again only when that says full or
// empty: the other side's cache line then moves between the cores once per batch, not per call.
template <class T>
class SpscQueue {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit SpscQueue(std::size_t capacity) : size_(capacity + 1), slots_(std::make_unique<T[]>(capacity + 1)) {}

    // False when full.
    bool push(const T& value) noexcept
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t next = advance(tail);
        if (next == seenHead_) {
            seenHead_ = head_.load(std::memory_order_acquire);
            if (next == seenHead_)
                return false;
        }
        slots_[tail] = value;
        tail_.store(next, std::memory_order_release);
        return true;
    }

    // The oldest value without removing it, or nullptr when empty (consumer only).
    const T* front() const noexcept
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == seenTail_) {
            seenTail_ = tail_.load(std::memory_order_acquire);
            if (head == seenTail_)
                return nullptr;
        }
        return &slots_[head];
    }

    // The value `k` places behind the front where the consumer already knew of it, else
    // nullptr; reads nothing the producer writes (consumer only).
    const T* peek(std::size_t k) const noexcept
    {
        std::size_t at = head_.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < k && at != seenTail_; ++i)
            at = advance(at);
        return at == seenTail_ ? nullptr : &slots_[at];
    }

    bool pop(T& out) noexcept
    {
        const T* value = front();
        if (!value)
            return false;
        out = *value;
        dropFront();
        return true;
    }

    // Removes the front value; only after front() returned one.
    void dropFront() noexcept
    {
        head_.store(advance(head_.load(std::memory_order_relaxed)), std::memory_order_release);
    }

    std::size_t capacity() const noexcept { return size_ - 1; }

    // Asks for the lines one side reads first (no load waits for them).
    void prefetchConsumer() const noexcept
    {
        __builtin_prefetch(&slots_);
        __builtin_prefetch(&head_, 1);
    }
    void prefetchProducer() const noexcept { __builtin_prefetch(&tail_, 1); }
    // Then the slots of the front value and the one behind it.
    void prefetchFront() const noexcept
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        __builtin_prefetch(&slots_[head]);
        __builtin_prefetch(&slots_[advance(head)]);
    }

private:
    std::size_t advance(std::size_t index) const noexcept { return index + 1 == size_ ? 0 : index + 1; }

    const std::size_t size_;
    std::unique_ptr<T[]> slots_;
    // Consumer's line: its index and the producer's index as last read.
    alignas(64) std::atomic<std::size_t> head_{0};
    mutable std::size_t seenTail_ = 0;
    // Producer's line.
    alignas(64) std::atomic<std::size_t> tail_{0};
    std::size_t seenHead_ = 0;
};

} // namespace brevant
