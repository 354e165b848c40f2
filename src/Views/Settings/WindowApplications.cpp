#include "Views/Settings/WindowApplications.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "Platform/Audio/Devices/ServerCalls.h"

namespace brevant {

struct WindowApplications::Watchers {
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> entries;

    void tell()
    {
        // Copied: a watcher may add another.
        const auto current = entries;
        for (const auto& [context, changed] : current)
            if (context)
                changed();
    }
};

WindowApplications::WindowApplications(std::string serverName)
    : serverName_(std::move(serverName)), watchers_(std::make_shared<Watchers>())
{}

WindowApplications::~WindowApplications()
{
    if (apps_)
        devices::serverCalls().post([apps = std::shared_ptr<JackApplications>(std::move(apps_))] {});
}

std::vector<AudioProcess> WindowApplications::list()
{
    if (!apps_) {
        // Told on the relay's thread; heard on the main thread while the watchers last.
        std::weak_ptr<Watchers> weak = watchers_;
        apps_ = std::make_unique<JackApplications>(
            serverName_,
            [weak] {
                QCoreApplication* app = QCoreApplication::instance();
                if (app == nullptr)
                    return;
                QMetaObject::invokeMethod(
                    app,
                    [weak] {
                        if (const auto watchers = weak.lock())
                            watchers->tell();
                    },
                    Qt::QueuedConnection);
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
