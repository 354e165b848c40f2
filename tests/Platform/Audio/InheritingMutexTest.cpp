#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <pthread.h>
#include <sched.h>

#include "Platform/Audio/InheritingMutex.h"

namespace brevant {
namespace {

// The calling thread's effective priority as the kernel schedules it (negative while real-time,
// a lifted priority included).
int effectivePriority()
{
    std::ifstream in("/proc/thread-self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name, which ends with the last ')': state is field 3, priority 18.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 18; ++i)
        fields >> field;
    return std::stoi(field);
}

bool mayRunRealTime()
{
    bool granted = false;
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = 1;
        granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    });
    probe.join();
    return granted;
}

// The scheduler's real-time fill and the players' ordinary reader threads share the players'
// queue lock: a reader holding it must run at the fill's priority while the fill waits, or a busy
// machine keeps the fill waiting for as long as it keeps the reader off the processor.
TEST(InheritingMutex, AWaitingRealTimeThreadLiftsTheHolderUntilItUnlocks)
{
    if (!mayRunRealTime())
        GTEST_SKIP() << "the system grants no real-time priority here";
    ASSERT_GE(effectivePriority(), 0) << "the test must start on an ordinary thread";

    InheritingMutex mutex;
    mutex.lock();
    bool ran = false;
    std::thread waiter([&] {
        sched_param param{};
        param.sched_priority = 1;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        mutex.lock();
        ran = true;
        mutex.unlock();
    });
    // Lifted once the waiter blocks on the lock; a plain mutex never lifts, and the deadline only
    // ends that failing wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (effectivePriority() >= 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const int lifted = effectivePriority();
    mutex.unlock();
    waiter.join();

    EXPECT_LT(lifted, 0);
    EXPECT_GE(effectivePriority(), 0);
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace brevant
