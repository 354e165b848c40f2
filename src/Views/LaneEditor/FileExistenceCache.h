#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brevant {

class Timer;
class TimerSource;

// Whether the lanes' files exist, looked at only when the show changes and every 2 s while one
// is missing: a stat per tile draw would stall the interface on a dead network volume.
class FileExistenceCache {
public:
    static constexpr double recheckSeconds = 2;

    // `changed` runs when a file's answer changes.
    FileExistenceCache(std::shared_ptr<TimerSource> timers, std::function<void()> changed);
    ~FileExistenceCache();

    // Looks at these files now (and forgets others).
    void refresh(const std::vector<std::string>& paths);
    // Files not looked at count as present.
    bool exists(const std::string& path) const;
    bool anyMissing() const;

private:
    void recheck();

    std::shared_ptr<TimerSource> timers_;
    std::function<void()> changed_;
    std::unique_ptr<Timer> timer_;
    std::map<std::string, bool> known_;
};

} // namespace brevant
