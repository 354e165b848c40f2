// The server thread let go of: calls that return are all made first, a call that waits for its
// server is left to it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <vector>

#include "Platform/Audio/Devices/ServerCalls.h"
#include "Support/JackMidiWaits.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;

TEST(ServerCalls, LettingGoMakesEveryCallAskedForWhileTheyReturn)
{
    std::vector<int> made;
    {
        // Patience far beyond a loaded machine's pauses: only a call that never returns is left.
        devices::ServerCalls calls(60s);
        for (int i = 0; i < 50; ++i)
            calls.post([&made, &calls, i] {
                made.push_back(i);
                if (i == 49) // asked for by a call while the thread is let go of
                    calls.post([&made] { made.push_back(50); });
            });
    }
    ASSERT_EQ(made.size(), 51u) << "every close asked for is made before the owner goes";
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(made[static_cast<std::size_t>(i)], i) << "in the order asked";
}

TEST(ServerCalls, LettingGoLeavesACallWaitingForItsServerAndTheThreadFinishesAlone)
{
    std::promise<void> server;
    const auto answers = server.get_future().share();
    std::atomic<bool> returned{false};
    std::atomic<bool> after{false};
    std::optional<devices::ServerCalls> calls;
    calls.emplace(10ms);
    calls->post([answers, &returned] {
        answers.wait();
        returned.store(true);
    });
    calls->post([&after] { after.store(true); });
    calls.reset();
    EXPECT_FALSE(returned.load()) << "let go of while its call still waits: nothing waited for it";

    // The server answers: the thread, on its own, makes what was left and ends.
    server.set_value();
    EXPECT_TRUE(test::eventually([&] { return after.load(); }, 60s));
    EXPECT_TRUE(returned.load());
}

TEST(ServerCalls, ACallIsTakenAsWaitingOnAFrozenServerOnlyWhenNeitherItNorAnyCycleMovedForAWhile)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    const Clock::time_point never{};
    const struct {
        const char* name;
        Clock::time_point lastCycle;
        Clock::time_point callStarted;
        bool frozen;
    } cases[] = {
        {"cycles stopped long before the call, which waits on", now - 5s, now - 400ms, true},
        {"cycles stopped as the call began", now - 300ms, now - 300ms, true},
        {"a cycle came while the call waits", now - 10ms, now - 5s, false},
        {"the call has just begun after our clients stopped", now - 5s, now - 10ms, false},
        {"no client of ours ever saw a cycle", never, now - 5s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(devices::callWaitsOnFrozenServer(c.lastCycle, c.callStarted, now, 300ms), c.frozen) << c.name;
}

TEST(ServerCalls, AtQuitACallToAServerThatStoppedRunningCyclesIsNotWaitedFor)
{
    std::promise<void> server;
    const auto answers = server.get_future().share();
    std::atomic<bool> returned{false};
    // Patience no test outlasts: only the stopped cycles can end the wait.
    std::optional<devices::ServerCalls> calls;
    calls.emplace(std::chrono::hours(24));
    devices::serverRanCycle(std::chrono::steady_clock::now()); // the server ran, then froze
    calls->post([answers, &returned] {
        answers.wait();
        returned.store(true);
    });
    auto settled = std::async(std::launch::async, [&] { return calls->settleWhileAnswered(); });
    ASSERT_EQ(settled.wait_for(60s), std::future_status::ready) << "the quit waited for the frozen server";
    EXPECT_FALSE(settled.get()) << "told that a call was left to its server";
    EXPECT_FALSE(returned.load());
    calls.reset();

    server.set_value();
    EXPECT_TRUE(test::eventually([&] { return returned.load(); }, 60s));
    devices::lastServerCycle.store(0);
}

} // namespace
} // namespace brevant
