/*
 * Passes the application's update checks to a backend and mirrors the backend's readiness in a
 * property that the interface can watch. The constructor takes the first value directly, and later
 * ones come through an observer. Without a backend the property stays false and both checks do
 * nothing.
 */
#include "App/Update/UpdaterController.h"

#include <QPointer>

namespace brevant {

UpdaterController::UpdaterController(std::unique_ptr<UpdateBackend> backend, bool installedBuild, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), installedBuild_(installedBuild)
{
    if (!backend_)
        return;
    canCheckForUpdates_ = backend_->canCheckForUpdates();
    // Values arrive on the main thread; one that comes after the controller is gone is dropped.
    QPointer<UpdaterController> self(this);
    backend_->observeCanCheck([self](bool value) {
        if (!self)
            return;
        // An automatic connection runs this at once when already on the controller's thread and
        // queues it otherwise, so the controller may be gone by the time it runs.
        QMetaObject::invokeMethod(
            self.data(),
            [self, value] {
                // Repeated values stop here, so the signal means a real change.
                if (!self || self->canCheckForUpdates_ == value)
                    return;
                self->canCheckForUpdates_ = value;
                emit self->canCheckForUpdatesChanged(value);
            },
            Qt::AutoConnection);
    });
}

UpdaterController::~UpdaterController() = default;

void UpdaterController::checkOnceAtLaunch()
{
    if (didLaunchCheck_ || !installedBuild_ || !backend_)
        return;
    // Set before the call, so a repeated request can't start a second launch check.
    didLaunchCheck_ = true;
    backend_->checkInBackground();
}

void UpdaterController::checkForUpdates()
{
    if (backend_ && canCheckForUpdates_)
        backend_->checkForUser();
}

} // namespace brevant
