#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace brevant {

// The way back to the main thread for work that a thread of ours finishes on behalf of an owner
// that may be gone by then. Once the owner has closed it, post() drops the task and never calls
// the owner's poster again (its receiver may no longer exist).
class GuardedPost {
public:
    using Post = std::function<void(std::function<void()>)>;

    explicit GuardedPost(Post post) : post_(std::move(post)) {}
    GuardedPost(const GuardedPost&) = delete;
    GuardedPost& operator=(const GuardedPost&) = delete;

    // False when closed: `task` was not posted and is destroyed on the caller's thread.
    bool post(std::function<void()> task)
    {
        std::lock_guard lock(mutex_);
        if (!post_)
            return false;
        post_(std::move(task));
        return true;
    }
    // Returns once no post() is in progress.
    void close()
    {
        std::lock_guard lock(mutex_);
        post_ = {};
    }

private:
    std::mutex mutex_;
    Post post_;
};

} // namespace brevant
