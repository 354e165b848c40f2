/*
 * Keeps the last known answer for each path, so that exists() is a map lookup and does not touch
 * the disk. refresh() replaces the whole map, and a repeating timer calls it again with the same
 * paths for as long as one of them is missing.
 */
#include "Views/LaneEditor/FileExistenceCache.h"

#include <algorithm>

#include "App/Support/TimerSource.h"
#include "Models/Common/FileUrl.h"

namespace brevant {

FileExistenceCache::FileExistenceCache(std::shared_ptr<TimerSource> timers, std::function<void()> changed)
    : timers_(std::move(timers)), changed_(std::move(changed))
{
    timer_ = timers_->makeTimer([this] { recheck(); });
}

FileExistenceCache::~FileExistenceCache() = default;

void FileExistenceCache::refresh(const std::vector<std::string>& paths)
{
    std::map<std::string, bool> next;
    for (const auto& path : paths)
        next[path] = FileUrl::fromPath(path).exists();
    // Keys count as well as answers, so a changed list of paths also runs the callback.
    const bool differs = next != known_;
    known_ = std::move(next);
    // A timer that is already running is left alone, so frequent refreshes do not keep postponing
    // the recheck.
    if (anyMissing() && !timer_->isActive())
        timer_->start(recheckSeconds, 0.2, true);
    else if (!anyMissing() && timer_->isActive())
        timer_->stop();
    if (differs && changed_)
        changed_();
}

void FileExistenceCache::recheck()
{
    std::vector<std::string> paths;
    for (const auto& entry : known_)
        paths.push_back(entry.first);
    refresh(paths);
}

bool FileExistenceCache::exists(const std::string& path) const
{
    const auto it = known_.find(path);
    return it == known_.end() || it->second;
}

bool FileExistenceCache::anyMissing() const
{
    return std::any_of(known_.begin(), known_.end(), [](const auto& e) { return !e.second; });
}

} // namespace brevant
