/*
 * Routes the forms of operator new defined here through two helpers, one for ordinary and one for
 * aligned requests, which raise a shared counter while the calling thread's flag is set. begin()
 * clears the counter and sets the flag; end() clears the flag and returns the count, so both
 * belong on the same thread. The flag is per thread but the counter is not, so two threads
 * counting at once would mix their results.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

// Replaces the global allocation functions of this test executable. They behave as the standard
// ones (malloc and free underneath) and only count while the calling thread has asked for it, so
// every other test of the executable is unaffected.

namespace {

thread_local bool counting = false;
std::atomic<std::size_t> counted{0};

void* allocate(std::size_t size)
{
    if (counting)
        counted.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for 0 bytes, which would look like a failure here, while operator new
    // has to return a real pointer.
    if (size == 0)
        size = 1;
    // A new handler may free memory, so the request is tried again after each call. The loop ends
    // with memory, with no handler installed, or with an exception from the handler.
    for (;;) {
        if (void* memory = std::malloc(size))
            return memory;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (counting)
        counted.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc is given a multiple of the alignment: 100 bytes at 64 become 163 / 64 = 2
    // blocks, or 128 bytes. A size of 0 counts as 1 and takes one block.
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + align - 1) / align * align;
    if (void* memory = std::aligned_alloc(align, rounded))
        return memory;
    throw std::bad_alloc();
}

} // namespace

namespace brevant::testing {

void AllocationCounter::begin() noexcept
{
    counted.store(0);
    counting = true;
}

std::size_t AllocationCounter::end() noexcept
{
    counting = false;
    return counted.load();
}

} // namespace brevant::testing

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // This form must not throw, so bad_alloc and whatever a handler throws both become null.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}

void operator delete(void* memory) noexcept
{
    // Memory from malloc and from aligned_alloc alike goes back through free, so the delete forms
    // need neither size nor alignment.
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
