/*
 * Looks up devices in the lists a catalogue returns, and carries its change notices over to
 * another thread. The listener registers a callback that only posts a queued call to the context's
 * thread, where the handler runs. Both steps reach the listener's state through a weak pointer, so
 * a notice that comes too late does nothing.
 */
#include "Audio/Engine/Output/AudioDeviceCatalogue.h"

#include <QMetaObject>
#include <QObject>

namespace brevant {

std::optional<AudioDeviceID> AudioDeviceCatalogue::deviceIDForUID(const std::string& uid) const
{
    if (const auto device = outputDevice(uid)) {
        return device->id;
    }
    return std::nullopt;
}

std::optional<AudioDeviceID> AudioDeviceCatalogue::inputDeviceIDForUID(const std::string& uid) const
{
    for (const auto& device : devices(AudioScope::input)) {
        if (device.uid == uid) {
            return device.id;
        }
    }
    return std::nullopt;
}

std::optional<AudioDevice> AudioDeviceCatalogue::outputDevice(AudioDeviceID id) const
{
    for (auto& device : devices(AudioScope::output)) {
        if (device.id == id) {
            return device;
        }
    }
    return std::nullopt;
}

std::optional<AudioDevice> AudioDeviceCatalogue::outputDevice(const std::string& uid) const
{
    for (auto& device : devices(AudioScope::output)) {
        if (device.uid == uid) {
            return device;
        }
    }
    return std::nullopt;
}

// State shared with the callback. The mutex guards `context` between a notice that posts to it and
// the destructor that clears it.
struct AudioDeviceListener::Shared {
    std::mutex mutex;
    QObject* context = nullptr;
    std::function<void()> handler;
};

AudioDeviceListener::AudioDeviceListener(AudioDeviceCatalogue& catalogue, QObject* context,
                                         std::function<void()> handler)
    : catalogue_(catalogue), shared_(std::make_shared<Shared>())
{
    shared_->context = context;
    shared_->handler = std::move(handler);
    std::weak_ptr<Shared> weak = shared_;
    token_ = catalogue_.addChangeListener([weak] {
        const auto shared = weak.lock();
        if (!shared) {
            return;
        }
        // Held while posting, so the destructor cannot finish between the null check and the use
        // of the context.
        std::lock_guard lock(shared->mutex);
        if (shared->context == nullptr) {
            return;
        }
        // Only hop over; the work happens where the engine lives.
        QMetaObject::invokeMethod(
            shared->context,
            [weak] {
                if (const auto alive = weak.lock(); alive && alive->handler) {
                    alive->handler();
                }
            },
            Qt::QueuedConnection);
    });
}

// Unregisters first, then clears the state under the mutex. A callback already holding the lock
// finishes posting before this returns; one that locks later finds a null context and stops.
AudioDeviceListener::~AudioDeviceListener()
{
    catalogue_.removeChangeListener(token_);
    std::lock_guard lock(shared_->mutex);
    shared_->context = nullptr;
    shared_->handler = nullptr;
}

} // namespace brevant
