/*
 * Keeps a list of applications for a window and the callbacks that want to hear of its changes.
 * list() opens the client on first use; a change it reports is posted to the main thread and there
 * reaches the watchers.
 */
#include "Views/Settings/WindowApplications.h"

#include <QObject>
#include <QPointer>

#include "Platform/Midi/MidiDestinations.h"

namespace brevant {

struct WindowApplications::Watchers {
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> entries;

    void tell()
    {
        // Copied: a watcher may add another.
        const auto current = entries;
        // An entry whose context has been destroyed is skipped but stays in the list.
        for (const auto& [context, changed] : current)
            if (context)
                changed();
    }
};

WindowApplications::WindowApplications(std::string serverName)
    : serverName_(std::move(serverName)), watchers_(std::make_shared<Watchers>())
{}

WindowApplications::~WindowApplications() = default;

std::vector<AudioProcess> WindowApplications::list()
{
    if (!apps_) {
        // Told on the relay's thread; heard on the main thread while the watchers last.
        std::weak_ptr<Watchers> weak = watchers_;
        // As the callback holds only a weak pointer, a change still queued when this object goes
        // finds no watchers and does nothing.
        apps_ = std::make_unique<JackApplications>(
            serverName_,
            [weak] {
                midi::postToMainThread([weak] {
                    if (const auto watchers = weak.lock())
                        watchers->tell();
                });
            },
            false);
    }
    return apps_->list();
}

void WindowApplications::watch(QObject* context, std::function<void()> changed)
{
    watchers_->entries.emplace_back(context, std::move(changed));
}

} // namespace brevant
