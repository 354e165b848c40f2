#include "App/Support/RefreshBatch.h"

#include <algorithm>
#include <utility>

namespace brevant {

RefreshBatch::Turn::Turn(RefreshBatch& batch) : batch_(batch)
{
    ++batch_.depth_;
}

RefreshBatch::Turn::~Turn()
{
    batch_.close();
}

void RefreshBatch::close()
{
    if (--depth_ > 0)
        return;
    // Taken first: a refresh that asks for another runs it at once, as the turn is over.
    const auto waiting = std::exchange(waiting_, {});
    for (const auto& w : waiting)
        if (w.owner)
            w.refresh();
}

void RefreshBatch::request(QObject* owner, const std::function<void()>& refresh)
{
    if (depth_ == 0) {
        refresh();
        return;
    }
    const auto known =
        std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.owner == owner; });
    if (known == waiting_.end())
        waiting_.push_back({owner, refresh});
}

} // namespace brevant
