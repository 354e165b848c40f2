#pragma once

#include <cstddef>

namespace brevant::testing {

// Counts the allocations the calling thread makes between begin() and end(). The global
// operator new of this test executable does the counting; other threads are never counted.
struct AllocationCounter {
    static void begin() noexcept;
    static std::size_t end() noexcept;
};

} // namespace brevant::testing
