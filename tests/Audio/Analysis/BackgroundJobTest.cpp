#include <gtest/gtest.h>

#include <QThreadPool>

#include <chrono>
#include <future>
#include <vector>

#include "Audio/Analysis/BackgroundJob.h"
#include "Platform/Core/BackgroundPool.h"

namespace brevant {
namespace {

// However much background work there is, Qt's own pool stays free: Qt's painter hands that pool parts of large fills
// and waits for them on the window thread.
TEST(BackgroundJob, LeavesQtsPoolFreeHoweverMuchThereIs)
{
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::vector<QFuture<int>> held;
    for (int i = 0; i <= backgroundPool().maxThreadCount(); ++i)
        held.push_back(runInBackground([released] {
            released.wait();
            return 0;
        }));
    std::promise<void> ran;
    QThreadPool::globalInstance()->start([&ran] { ran.set_value(); });
    // A hang guard: the job on Qt's pool starts at once unless background work holds that pool.
    const bool free = ran.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    release.set_value();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(free) << "a job on Qt's pool waited for background work";
    for (auto& job : held)
        job.waitForFinished();
}

} // namespace
} // namespace brevant
