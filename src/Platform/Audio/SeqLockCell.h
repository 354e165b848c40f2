#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

namespace brevant {

// One value handed from a single writer to any number of readers without a lock: a sequence lock
// over the value's bytes, held in relaxed atomic words so that a read racing a write is a torn
// copy that the sequence rejects, never undefined behaviour. The writer never waits; tryRead()
// gives up after a bounded number of tries (for real-time readers), read() tries until it gets
// a whole copy.
template <class T>
class SeqLockCell {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    SeqLockCell() noexcept { store(T{}); }
    explicit SeqLockCell(const T& initial) noexcept { store(initial); }
    SeqLockCell(const SeqLockCell&) = delete;
    SeqLockCell& operator=(const SeqLockCell&) = delete;

    // One writer at a time.
    void write(const T& value) noexcept
    {
        const std::uint32_t s = sequence_.load(std::memory_order_relaxed);
        sequence_.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        store(value);
        sequence_.store(s + 2, std::memory_order_release);
    }

    // Fills `into` with the latest value; leaves it unchanged (returns false) when writes kept
    // every try from reading a whole one.
    bool tryRead(T& into, int tries = 16) const noexcept
    {
        for (int attempt = 0; attempt < tries; ++attempt)
            if (readOnce(into))
                return true;
        return false;
    }

    // Moves on with every write: a value read while it stood is the value still while it stands.
    std::uint32_t version() const noexcept { return sequence_.load(std::memory_order_acquire); }

    // The latest value; yields while a write is in progress.
    T read() const noexcept
    {
        T value;
        while (!readOnce(value))
            std::this_thread::yield();
        return value;
    }

private:
    static constexpr std::size_t wordCount = (sizeof(T) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);

    void store(const T& value) noexcept
    {
        std::array<std::uint64_t, wordCount> words{};
        std::memcpy(words.data(), &value, sizeof(T));
        for (std::size_t i = 0; i < wordCount; ++i)
            words_[i].store(words[i], std::memory_order_relaxed);
    }

    bool readOnce(T& into) const noexcept
    {
        const std::uint32_t before = sequence_.load(std::memory_order_acquire);
        if (before & 1u)
            return false;
        std::array<std::uint64_t, wordCount> words;
        for (std::size_t i = 0; i < wordCount; ++i)
            words[i] = words_[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) != before)
            return false;
        std::memcpy(static_cast<void*>(&into), words.data(), sizeof(T));
        return true;
    }

    std::atomic<std::uint32_t> sequence_{0};
    std::array<std::atomic<std::uint64_t>, wordCount> words_{};
};

// A reader's note that a look at a cell found nothing to do: it holds while no write came since,
// so the value need not be copied again to know.
class QuietSince {
public:
    bool holds(std::uint32_t version) const noexcept { return quiet_ && version == version_; }
    // After a look begun at `version`: quiet where the copy was whole, found nothing to do and no
    // write was under way as it began.
    void note(std::uint32_t version, bool whole, bool nothing) noexcept
    {
        quiet_ = whole && nothing && (version & 1u) == 0;
        version_ = version;
    }
    void forget() noexcept { quiet_ = false; }

private:
    bool quiet_ = false;
    std::uint32_t version_ = 0;
};

} // namespace brevant
