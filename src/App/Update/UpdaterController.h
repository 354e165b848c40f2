#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Update/UpdateBackend.h"

namespace brevant {

// The one object through which the application reaches the updater. Main thread.
class UpdaterController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    // `backend` may be null for a build that starts no updater.
    UpdaterController(std::unique_ptr<UpdateBackend> backend, bool installedBuild, QObject* parent = nullptr);
    ~UpdaterController() override;

    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    // One background check per process, and only in an installed build.
    void checkOnceAtLaunch();
    // For the "Check for Updates…" command.
    void checkForUpdates();
    UpdateBackend* controller() const { return backend_.get(); }

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    std::unique_ptr<UpdateBackend> backend_;
    bool installedBuild_ = false;
    bool didLaunchCheck_ = false;
    bool canCheckForUpdates_ = false;
};

} // namespace brevant
