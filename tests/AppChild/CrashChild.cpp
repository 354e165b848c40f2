// Installs crash capture and then dies the way the first argument says, so that the crash
// tests can file what it leaves behind. Built without sanitizers: they own the fatal signals.
//
//   crash_child <folder> null-write | abort | throw | thread-fault | wait | clean-exit

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "Platform/Crash/CrashSignals.h"

namespace {

int* volatile nowhere = nullptr;
std::atomic<bool> looping{false};

[[gnu::noinline]] void crashByNullWrite()
{
    *nowhere = 42;
    std::puts("unreachable");
}

[[gnu::noinline]] void crashOnWorkerThread()
{
    while (!looping.load())
        std::this_thread::yield();
    crashByNullWrite();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: crash_child <folder> <how>\n");
        return 2;
    }
    if (!brevant::CrashSignals::install(argv[1], {"Brevant", "1.2.3", "123", ""}))
        return 3;
    const std::string how = argv[2];
    if (how == "null-write") {
        crashByNullWrite();
    } else if (how == "abort") {
        std::abort();
    } else if (how == "throw") {
        throw std::runtime_error("boom");
    } else if (how == "thread-fault") {
        std::thread worker(crashOnWorkerThread);
        // The main thread keeps the allocator busy while the other thread faults.
        for (;;) {
            void* block = std::malloc(64 + static_cast<std::size_t>(std::rand() % 4096));
            looping.store(true);
            std::free(block);
        }
    } else if (how == "wait") {
        std::puts("ready");
        std::fflush(stdout);
        for (;;)
            ::pause();
    } else if (how == "clean-exit") {
        return 0;
    }
    return 4;
}
