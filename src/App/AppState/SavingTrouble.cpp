/*
 * Joins two sources of write failures into one pair of signals for the operator. A recovery
 * failure stays in ShowRecovery and is read from there, while the settings failure is kept here,
 * set by a handler that posts to this object's thread. Both the recovery part and the settings
 * store must outlive this object.
 */
#include "App/AppState/SavingTrouble.h"

#include <QMetaObject>
#include <QPointer>

#include "App/AppState/ShowRecovery.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {

SavingTrouble::SavingTrouble(ShowRecovery& recovery, SettingsStore& settings, QObject* parent)
    : QObject(parent), recovery_(recovery), settings_(settings)
{
    connect(&recovery_, &ShowRecovery::writeFailureChanged, this, &SavingTrouble::recoveryChanged);
    settings_.setWriteFailureHandler([guard = QPointer<SavingTrouble>(this)](const std::optional<std::string>& reason) {
        // Any thread: the state changes on the main thread only.
        if (guard)
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, reason] {
                    if (guard)
                        guard->settingsChanged(reason);
                },
                Qt::QueuedConnection);
    });
    // Read after the handler is set, so a failure between the two steps is not missed; if it
    // arrives by both ways, settingsChanged drops the second.
    if (const auto reason = settings_.lastWriteError())
        settingsChanged(reason);
}

SavingTrouble::~SavingTrouble()
{
    // An empty handler replaces the one set in the constructor, which refers to this object.
    settings_.setWriteFailureHandler({});
}

const std::optional<std::string>& SavingTrouble::recoveryFailure() const
{
    return recovery_.writeFailure();
}

std::string SavingTrouble::recoveryNotice(const std::string& reason)
{
    return "Autosave failed: crash protection is off until the recovery copy can be written. " + reason;
}

std::string SavingTrouble::settingsNotice(const std::string& reason)
{
    return "Settings not saved: changes are kept only until Brevant quits. " + reason;
}

void SavingTrouble::recoveryChanged()
{
    emit changed();
    if (const auto& reason = recovery_.writeFailure())
        emit began(QString::fromStdString(recoveryNotice(*reason)));
}

void SavingTrouble::settingsChanged(const std::optional<std::string>& reason)
{
    // Only a beginning or an end counts. A further failure with another reason keeps the first
    // text and sends no signal.
    if (reason.has_value() == settingsFailure_.has_value())
        return;
    settingsFailure_ = reason;
    emit changed();
    if (reason)
        emit began(QString::fromStdString(settingsNotice(*reason)));
}

} // namespace brevant
