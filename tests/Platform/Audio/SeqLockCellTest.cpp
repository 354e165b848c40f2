// A value handed across threads through a sequence lock: a reader racing the writer gets a
// whole value of one write, never a mix of two.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "Platform/Audio/SeqLockCell.h"

namespace brevant {
namespace {

// Fields of several sizes, all made from one number: a mix of two writes shows at once.
struct Record {
    std::uint64_t number = 0;
    double seconds = 0;
    bool odd = false;
    std::uint32_t low = 0;
    std::array<std::int64_t, 24> echoes{};

    static Record of(std::uint64_t n)
    {
        Record r;
        r.number = n;
        r.seconds = static_cast<double>(n) * 0.5;
        r.odd = (n & 1u) != 0;
        r.low = static_cast<std::uint32_t>(n * 7);
        for (std::size_t i = 0; i < r.echoes.size(); ++i)
            r.echoes[i] = static_cast<std::int64_t>(n) - static_cast<std::int64_t>(i);
        return r;
    }
    bool whole() const
    {
        const Record expected = of(number);
        return seconds == expected.seconds && odd == expected.odd && low == expected.low && echoes == expected.echoes;
    }
};

TEST(SeqLockCell, AReaderRacingTheWriterNeverSeesAMixedRecord)
{
    constexpr std::uint64_t writes = 2'000'000;
    SeqLockCell<Record> cell(Record::of(0));
    std::atomic<bool> readerReady{false};
    std::thread writer([&] {
        while (!readerReady.load(std::memory_order_acquire)) {}
        for (std::uint64_t n = 1; n <= writes; ++n)
            cell.write(Record::of(n));
    });
    std::uint64_t reads = 0;
    std::uint64_t failedTries = 0;
    std::uint64_t mixed = 0;
    std::uint64_t backwards = 0;
    std::uint64_t last = 0;
    readerReady.store(true, std::memory_order_release);
    // Both ways of reading, in turn, until the last write is seen.
    while (last < writes) {
        Record r = Record::of(last);
        if (reads % 2 == 0) {
            r = cell.read();
        } else if (!cell.tryRead(r, 1)) {
            ++failedTries;
            EXPECT_EQ(r.number, last) << "a failed try leaves the copy as it was";
        }
        mixed += !r.whole();
        backwards += r.number < last;
        last = std::max(last, r.number);
        ++reads;
    }
    writer.join();
    EXPECT_EQ(mixed, 0u) << "of " << reads << " reads";
    EXPECT_EQ(backwards, 0u) << "a read never goes back to an older write";
    Record final;
    ASSERT_TRUE(cell.tryRead(final));
    EXPECT_EQ(final.number, writes);
    EXPECT_TRUE(final.whole());
    RecordProperty("failed_tries", static_cast<int>(failedTries));
}

} // namespace
} // namespace brevant
