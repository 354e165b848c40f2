/*
 * Runs one media copy on its own thread, which fills the output before calling back; joining in
 * wait() makes that output readable elsewhere.
 */
#include "App/AppState/MediaCopyJob.h"

#include "App/Backup/BackupPackager.h"

namespace brevant {

MediaCopyJob::MediaCopyJob(Show show, std::filesystem::path folder, std::filesystem::path fileURL)
    : original(std::move(show)), folder(std::move(folder)), fileURL(std::move(fileURL))
{}

MediaCopyJob::~MediaCopyJob()
{
    // The thread uses this object's members, and destroying a joinable std::thread would end the
    // program.
    wait();
}

void MediaCopyJob::start(OnCopy onCopy, std::function<void()> finished)
{
    // Since finished runs on this thread, it must not call wait() or destroy the job: a thread
    // cannot join itself.
    thread_ = std::thread([this, onCopy = std::move(onCopy), finished = std::move(finished)] {
        auto gathered = BackupPackager::gatherMedia(original, folder, true, onCopy);
        output_ = Output{std::move(gathered.show), std::move(gathered.skipped), std::move(gathered.skipReasons)};
        if (finished)
            finished();
    });
}

void MediaCopyJob::wait()
{
    if (thread_.joinable())
        thread_.join();
}

} // namespace brevant
