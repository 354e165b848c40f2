// Refreshes asked for while commands are carried out together run once, after the last.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "App/Support/RefreshBatch.h"

namespace brevant {
namespace {

TEST(RefreshBatch, RunsEachOwnersRefreshOnceWhenTheOutermostTurnEndsAndAtOnceOutside)
{
    RefreshBatch batch;
    std::vector<std::string> ran;
    QObject a, b;
    auto gone = std::make_unique<QObject>();
    batch.request(&a, [&] { ran.push_back("a outside"); });
    EXPECT_EQ(ran, std::vector<std::string>{"a outside"});
    ran.clear();
    {
        const RefreshBatch::Turn outer(batch);
        for (int i = 0; i < 3; ++i) {
            batch.request(&a, [&] { ran.push_back("a"); });
            batch.request(gone.get(), [&] { ran.push_back("gone"); });
        }
        {
            const RefreshBatch::Turn inner(batch);
            batch.request(&b, [&] {
                ran.push_back("b");
                // Asked for as the turn ends: no turn is open any more.
                batch.request(&a, [&] { ran.push_back("a again"); });
            });
        }
        EXPECT_TRUE(ran.empty()) << "an inner turn ending runs nothing";
        EXPECT_TRUE(batch.isOpen());
        gone.reset();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "a again"}));
    EXPECT_FALSE(batch.isOpen());
    ran.clear();
    {
        const RefreshBatch::Turn next(batch);
        batch.request(&b, [&] { ran.push_back("b"); });
    }
    EXPECT_EQ(ran, std::vector<std::string>{"b"}) << "an ended turn leaves nothing behind";
}

} // namespace
} // namespace brevant
