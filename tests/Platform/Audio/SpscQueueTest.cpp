// The consumer's look past the front of the queue the reader fills: the values it already knows
// of, in order, also where the ring wraps, and nothing the producer pushed since (reading that
// would move the producer's line to the audio thread's core).
#include <gtest/gtest.h>

#include "Platform/Audio/SpscQueue.h"

namespace brevant {
namespace {

TEST(SpscQueue, PeekShowsWhatTheConsumerKnowsInOrderAcrossTheWrap)
{
    SpscQueue<int> queue(3);
    // Three values a round in a ring of four slots: the front moves round the wrap.
    for (int round = 0; round < 5; ++round) {
        const int first = round * 10;
        ASSERT_TRUE(queue.push(first + 1));
        ASSERT_TRUE(queue.push(first + 2));
        EXPECT_EQ(queue.peek(0), nullptr) << "round " << round << ": the consumer has not looked yet";
        ASSERT_NE(queue.front(), nullptr);
        ASSERT_NE(queue.peek(0), nullptr);
        EXPECT_EQ(*queue.peek(0), first + 1);
        ASSERT_NE(queue.peek(1), nullptr);
        EXPECT_EQ(*queue.peek(1), first + 2);
        EXPECT_EQ(queue.peek(2), nullptr);

        ASSERT_TRUE(queue.push(first + 3));
        EXPECT_EQ(queue.peek(2), nullptr) << "round " << round << ": pushed after the consumer looked";
        for (int expected = first + 1; expected <= first + 3; ++expected) {
            int value = 0;
            ASSERT_TRUE(queue.pop(value));
            EXPECT_EQ(value, expected);
        }
        EXPECT_EQ(queue.peek(0), nullptr);
    }
}

} // namespace
} // namespace brevant
