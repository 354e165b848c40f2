/*
 * Loads the last show file handed over, or queues it, and decides whether the application may
 * quit. Opening depends on the lock, on both objects being attached and on no modal dialog being
 * open. Queued files stay until processPendingOpenURLs() is called while the last two conditions
 * hold.
 */
#include "App/Shell/AppDelegate.h"

#include "App/AppState/AppState.h"
#include "App/AppState/ShowRecovery.h"
#include "App/AppState/ShowLock.h"
#include "App/Support/Prompter.h"
#include "Audio/Analysis/WaveformStore.h"

namespace brevant {

AppDelegate::AppDelegate(Prompter& prompter, Options options, QObject* parent)
    : QObject(parent), prompter_(prompter), options_(std::move(options))
{}

void AppDelegate::attach(AppState* appState, WaveformStore* store)
{
    appState_ = appState;
    store_ = store;
}

bool AppDelegate::isAttached() const
{
    return appState_ && store_;
}

AppDelegate::OpenResult AppDelegate::openFiles(const std::vector<std::filesystem::path>& files)
{
    if (files.empty())
        return OpenResult::nothing;
    const auto& file = files.back();
    // Tested before the queue, so a locked show refuses the file even while a modal dialog is
    // open.
    if (appState_ && appState_->lock().isShowLocked()) {
        // The lock keeps the running show: another file never replaces it.
        prompter_.beep();
        if (options_.raiseMainWindow)
            options_.raiseMainWindow();
        return OpenResult::locked;
    }
    const bool modal = options_.modalOpen && options_.modalOpen();
    if (!isAttached() || modal) {
        pending_.push_back(file);
        return OpenResult::queued;
    }
    appState_->loadShow(file, *store_);
    return OpenResult::opened;
}

void AppDelegate::processPendingOpenURLs()
{
    if (!isAttached() || pending_.empty())
        return;
    if (options_.modalOpen && options_.modalOpen())
        return;
    const auto file = pending_.back();
    // The queue is emptied before the lock is tested, so a file refused by the lock is dropped and
    // not tried again. The path was copied first because clear() destroys the elements.
    pending_.clear();
    if (appState_->lock().isShowLocked()) {
        prompter_.beep();
        return;
    }
    appState_->loadShow(file, *store_);
}

bool AppDelegate::shouldTerminate()
{
    if (options_.automatedRun)
        return true;
    if (!appState_)
        return true;
    if (appState_->lock().isShowLocked() && !appState_->lock().unlockShow())
        return false;
    // Comes before isDirty(), so the question depends on the state this call leaves behind.
    appState_->finishRunningSave();
    if (appState_->isDirty()) {
        const int answer = prompter_.alert({"Save Show?",
                                            "Do you want to save the show before quitting Brevant?",
                                            {"Save", "Don't Save", "Cancel"},
                                            Prompter::Style::warning});
        // The answer is the button's index. With 0 the result of the save decides, so a failed
        // save keeps the application open; Cancel and any other value do too.
        switch (answer) {
        case 0:
            return appState_->saveShowNow();
        case 1:
            appState_->recovery().deleteAutosave();
            return true;
        default:
            return false;
        }
    }
    appState_->recovery().deleteAutosave();
    return true;
}

} // namespace brevant
