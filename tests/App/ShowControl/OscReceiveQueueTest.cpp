// The hand-off from the listener's reading thread: what it queues, counts and drops, and when it
// wakes the main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "App/ShowControl/OscReceiveQueue.h"

namespace brevant {
namespace {

using Kind = OSCReceiveQueue::Kind;

// "/s" is a stop, "/c" and "/m" commands, anything else no command.
Kind kindOf(const OSCMessage& m)
{
    return m.address == "/s" ? Kind::kept : (m.address == "/c" || m.address == "/m" ? Kind::command : Kind::none);
}

bool noneMustRead(std::string_view)
{
    return false;
}

// The program's own proportions, in arbitrary units: the tests that read everything in time read
// each datagram as it arrives.
const OSCReceiveQueue::Shedding shedding{100, 20, 100};

std::vector<std::uint8_t> datagram(const std::string& address, std::int64_t n)
{
    return OSCMessage{address, {OSCMessage::Arg::makeInt(n)}}.encoded();
}

std::vector<std::int64_t> numbers(const std::vector<OSCReceiveQueue::Entry>& entries)
{
    std::vector<std::int64_t> out;
    for (const auto& e : entries)
        out.push_back(*e.message->args.front().asInt());
    return out;
}

TEST(OSCReceiveQueue, QueuesCommandsCountsTheRestAndKeepsEachSendersLatestActivity)
{
    int wakes = 0;
    OSCReceiveQueue queue(
        kindOf, noneMustRead, [&] { ++wakes; }, shedding);
    const OSCSender a{"10.0.0.1", 1}, b{"10.0.0.2", 2};
    const std::vector<std::uint8_t> junk{0xff, 0x00, 0x01};
    queue.receive(a, datagram("/c", 1), 100, 100);
    queue.receive(a, junk, 101, 101);
    queue.receive(b, datagram("/other", 2), 102, 102);
    queue.receive(a, junk, 103, 103);
    queue.receive(b, {}, 104, 104);
    queue.receive(a, datagram("/s", 3), 105, 105);
    EXPECT_EQ(wakes, 0); // nothing is handed over before the burst ends
    EXPECT_TRUE(queue.take(10).entries.empty());
    queue.endBurst();
    queue.receive(a, datagram("/c", 4), 106, 106);
    queue.endBurst();
    EXPECT_EQ(wakes, 1); // once until it is taken

    auto taken = queue.take(10);
    EXPECT_EQ(numbers(taken.entries), (std::vector<std::int64_t>{1, 3, 4}));
    EXPECT_EQ(taken.entries[0].arrivedNs, 100);
    EXPECT_FALSE(taken.entries[0].kept);
    EXPECT_TRUE(taken.entries[1].kept);
    EXPECT_EQ(taken.malformed, 2);
    EXPECT_EQ(taken.unmatched, 1);
    EXPECT_EQ(taken.overflowed, 0);
    EXPECT_FALSE(taken.more);
    // One activity entry per sender, at its latest datagram; an empty one counts as none.
    ASSERT_EQ(taken.active.size(), 2u);
    EXPECT_EQ(taken.active[0].sender, a);
    EXPECT_EQ(taken.active[0].arrivedNs, 103);
    EXPECT_EQ(taken.active[1].sender, b);
    EXPECT_EQ(taken.active[1].arrivedNs, 104);
    EXPECT_TRUE(taken.active[1].active);

    // Taken empty, the next datagram wakes again; a lone empty datagram admits without activity.
    queue.receive(b, {}, 110, 110);
    queue.endBurst();
    EXPECT_EQ(wakes, 2);
    taken = queue.take(10);
    ASSERT_EQ(taken.active.size(), 1u);
    EXPECT_FALSE(taken.active[0].active);
    EXPECT_EQ(taken.malformed, 0);
}

TEST(OSCReceiveQueue, IsBoundedAndTheOldestCommandMakesRoom)
{
    int wakes = 0;
    OSCReceiveQueue queue(
        kindOf, noneMustRead, [&] { ++wakes; }, shedding);
    const OSCSender a{"10.0.0.1", 1};
    const auto full = std::int64_t(OSCReceiveQueue::capacity);
    const std::vector<std::uint8_t> junk{1};
    for (std::int64_t n = 0; n < full + 5; ++n) {
        queue.receive(a, datagram("/c", n), n, n);
        queue.endBurst();
    }
    queue.receive(a, datagram("/s", -1), 0, 0);
    // Senders beyond the bound of kept activity are let go.
    for (std::uint16_t p = 0; p < 2 * OSCReceiveQueue::activeSenders; ++p)
        queue.receive({"10.0.0.9", p}, junk, 0, 0);
    queue.endBurst();

    // Taken in shares: the taker is told to come back, and no wake is due meanwhile.
    auto first = queue.take(full - 1);
    EXPECT_TRUE(first.more);
    EXPECT_EQ(first.overflowed, 6); // the six oldest made room
    EXPECT_EQ(first.active.size(), OSCReceiveQueue::activeSenders);
    queue.receive(a, junk, 0, 0);
    queue.endBurst();
    EXPECT_EQ(wakes, 1);
    auto rest = queue.take(full);
    EXPECT_FALSE(rest.more);
    auto got = numbers(first.entries);
    const auto more = numbers(rest.entries);
    got.insert(got.end(), more.begin(), more.end());
    ASSERT_EQ(std::ssize(got), full);
    EXPECT_EQ(got.front(), 6);
    EXPECT_EQ(got[std::size_t(full - 2)], full + 4);
    EXPECT_EQ(got.back(), -1);

    // A queue of stops alone drops the next command, stop or not, still counted.
    for (std::int64_t n = 0; n < full; ++n)
        queue.receive(a, datagram("/s", n), n, n);
    queue.receive(a, datagram("/s", full), full, full);
    queue.receive(a, datagram("/c", full + 1), full + 1, full + 1);
    queue.endBurst();
    const auto stops = queue.take(2 * full);
    EXPECT_EQ(std::ssize(stops.entries), full);
    EXPECT_EQ(numbers(stops.entries).back(), full - 1);
    EXPECT_EQ(stops.overflowed, 2);
}

// A flood of one command overflowing the queue pushes out its own older copies, never a different
// command waiting among them, however old.
TEST(OSCReceiveQueue, AFloodOfOneCommandMakesRoomFromItselfNotFromAnotherWaitingAmongIt)
{
    OSCReceiveQueue queue(
        kindOf, noneMustRead, [] {}, shedding);
    const OSCSender a{"10.0.0.1", 1};
    const auto full = std::int64_t(OSCReceiveQueue::capacity);
    queue.receive(a, datagram("/c", 0), 0, 0);
    queue.receive(a, datagram("/m", -7), 1, 1);
    for (std::int64_t n = 1; n < 3 * full; ++n)
        queue.receive(a, datagram("/c", n), n + 1, n + 1);
    queue.endBurst();
    const auto taken = queue.take(2 * full);
    ASSERT_EQ(std::ssize(taken.entries), full);
    EXPECT_EQ(taken.overflowed, 2 * full + 1);
    EXPECT_EQ(taken.entries.front().message->address, "/m");
    EXPECT_EQ(numbers(taken.entries).back(), 3 * full - 1);

    // Alone, a command is the one to go when nothing follows any waiting one.
    for (std::int64_t n = 0; n < full; ++n)
        queue.receive(a, datagram(n % 2 ? "/c" : "/m", n), n, n);
    queue.endBurst();
    queue.take(full - 2); // leaves one /m and one /c
    for (std::int64_t n = 0; n < full - 2; ++n)
        queue.receive(a, datagram("/s", n), n, n);
    queue.receive(a, datagram("/c", full), full, full);
    queue.endBurst();
    const auto last = queue.take(2 * full);
    ASSERT_EQ(std::ssize(last.entries), full);
    EXPECT_EQ(last.overflowed, 1);
    EXPECT_EQ(last.entries.front().message->address, "/c") << "the older /c had a later one behind it";
}

// A reading thread that fell behind leaves unread what cannot act in time and, once a backlog has
// formed, what waited more than a little; a stop is read however late, and late reads with breaks
// between them are no backlog.
TEST(OSCReceiveQueue, ABacklogIsLeftUnreadButAStopIsAlwaysRead)
{
    OSCReceiveQueue queue(
        kindOf, [](std::string_view address) { return address == "/s"; }, [] {}, shedding);
    const OSCSender a{"10.0.0.1", 1};
    const auto receive = [&](std::int64_t arrived, std::int64_t read, const char* address, std::int64_t n) {
        queue.receive(a, datagram(address, n), arrived, read);
    };
    receive(0, 5, "/c", 1); // in time
    receive(10, 160, "/c", 2); // read past the deadline
    receive(20, 170, "/s", 3); // a stop, as late
    // Every one waited 30, each queued while the one before was read: after 100 of reading so far
    // behind, a backlog.
    for (std::int64_t k = 0; k < 15; ++k)
        receive(200 + 10 * k, 230 + 10 * k, "/c", 10 + k);
    EXPECT_TRUE(queue.backlogged());
    receive(380, 385, "/c", 30); // caught up
    EXPECT_FALSE(queue.backlogged());
    receive(390, 420, "/c", 31); // behind again, but only just
    // As late, but each arrived after the one before was read: hiccups, not a backlog.
    for (std::int64_t k = 0; k < 20; ++k)
        receive(1000 + 1000 * k, 1050 + 1000 * k, "/c", 40 + k);
    EXPECT_FALSE(queue.backlogged());
    queue.endBurst();

    const auto taken = queue.take(100);
    std::vector<std::int64_t> expected{1, 3};
    for (std::int64_t n = 10; n < 20; ++n)
        expected.push_back(n);
    expected.insert(expected.end(), {30, 31});
    for (std::int64_t n = 40; n < 60; ++n)
        expected.push_back(n);
    EXPECT_EQ(numbers(taken.entries), expected);
    EXPECT_EQ(taken.unread, 6);
    EXPECT_EQ(taken.malformed + taken.unmatched, 0);
    ASSERT_EQ(taken.active.size(), 1u); // the sender of what was left unread is still active
    EXPECT_EQ(taken.active[0].sender, a);
    EXPECT_TRUE(taken.active[0].active);
}

// The reading thread adds while the main thread takes: every command arrives once, in order.
TEST(OSCReceiveQueue, TakesWhatAnotherThreadAddsInOrder)
{
    std::atomic<int> wakes{0};
    OSCReceiveQueue queue(
        kindOf, noneMustRead, [&] { ++wakes; }, shedding);
    constexpr std::int64_t count = 5000;
    std::thread reader([&] {
        for (std::int64_t n = 0; n < count; ++n) {
            queue.receive({"10.0.0.1", 1}, datagram(n % 100 == 99 ? "/s" : "/c", n), n, n);
            if (n % 7 == 0 || n == count - 1)
                queue.endBurst();
        }
    });
    std::vector<std::int64_t> got;
    std::int64_t dropped = 0;
    while (std::ssize(got) + dropped < count) {
        auto taken = queue.take(64);
        dropped += taken.overflowed;
        const auto some = numbers(taken.entries);
        got.insert(got.end(), some.begin(), some.end());
    }
    reader.join();
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
}

} // namespace
} // namespace brevant
