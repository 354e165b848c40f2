/*
 * Lets tests run device-dependent audio code without hardware: it supplies the Qt application
 * object, a bounded wait that pumps the main thread's events, and a device catalogue held in
 * memory. A test fills the catalogue, hands it to the code it checks, then adds or removes devices
 * or moves the default. Such a change raises no notice by itself; announceChange has to follow
 * when listeners should hear of it. One mutex guards the catalogue's state, since a rate switch
 * may poll it from another thread meanwhile.
 */
#pragma once

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Engine/Output/AudioDeviceCatalogue.h"

namespace brevant::test {

// Queued calls need an application object on the main thread.
inline void ensureApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // both are static like the application itself.
        static int argc = 1;
        static char name[] = "test_engine";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

// Runs the main thread's queued calls until `done` holds or the limit passes.
template <class Done>
bool processEventsUntil(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(20000))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The condition is tested before the deadline, so work already done counts even with a
        // limit of zero. A condition that never holds turns the call into a plain pump for the
        // whole limit.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A device catalogue the test changes at will. Thread-safe, as rate switches run off the main
// thread.
class FakeAudioDevices final : public AudioDeviceCatalogue {
public:
    struct Device {
        AudioDeviceID id = 0;
        std::string uid;
        std::string name;
        int outputChannels = 2;
        int inputChannels = 0;
        // Empty stands for a device whose rate cannot be read.
        std::optional<double> nominalRate = 48000;
        std::vector<double> rates{44100, 48000};
        // Whether a requested rate is ever reported.
        bool takesRate = true;
    };

    void add(Device device)
    {
        std::lock_guard lock(mutex_);
        devices_.push_back(std::move(device));
    }
    void remove(const std::string& uid)
    {
        std::lock_guard lock(mutex_);
        std::erase_if(devices_, [&](const Device& d) { return d.uid == uid; });
    }
    void setDefault(std::optional<AudioDeviceID> id)
    {
        std::lock_guard lock(mutex_);
        default_ = id;
    }
    std::optional<double> rateOf(AudioDeviceID id) const
    {
        std::lock_guard lock(mutex_);
        const Device* device = findLocked(id);
        // An unknown id and an unreadable rate look the same to the caller: both come back empty.
        return device ? device->nominalRate : std::nullopt;
    }
    std::vector<std::pair<AudioDeviceID, double>> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    std::vector<AudioDevice> devices(AudioScope scope) const override
    {
        std::lock_guard lock(mutex_);
        std::vector<AudioDevice> result;
        for (const auto& d : devices_) {
            // A device is listed per scope, so one with inputs alone is absent from the output
            // list.
            const int channels = scope == AudioScope::output ? d.outputChannels : d.inputChannels;
            if (channels > 0) {
                result.push_back({d.id, d.uid, d.name, channels});
            }
        }
        return result;
    }
    int channelCount(AudioDeviceID id, AudioScope scope) const override
    {
        std::lock_guard lock(mutex_);
        const Device* device = findLocked(id);
        return device ? (scope == AudioScope::output ? device->outputChannels : device->inputChannels) : 0;
    }
    std::vector<double> availableSampleRates(AudioDeviceID id) const override
    {
        std::lock_guard lock(mutex_);
        const Device* device = findLocked(id);
        return device ? device->rates : std::vector<double>{};
    }
    std::optional<double> nominalSampleRate(AudioDeviceID id) const override { return rateOf(id); }
    void requestNominalSampleRate(AudioDeviceID id, double rate) override
    {
        std::lock_guard lock(mutex_);
        // Recorded before the device is looked up, so requests() also shows those for unknown ids
        // and for devices that don't take the rate.
        requests_.push_back({id, rate});
        if (Device* device = findLocked(id); device && device->takesRate) {
            device->nominalRate = rate;
        }
    }
    bool setNominalSampleRate(AudioDeviceID id, double rate, double timeoutSeconds) override
    {
        // The mutex is not recursive and is taken inside each call, not around the loop, so other
        // threads can change devices during the wait. A device with takesRate off runs out the
        // timeout and yields false.
        requestNominalSampleRate(id, rate);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (const auto current = rateOf(id); current && std::abs(*current - rate) < 0.5) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::optional<AudioDeviceID> defaultOutputDevice() const override
    {
        std::lock_guard lock(mutex_);
        return default_;
    }
    int addChangeListener(std::function<void()> listener) override
    {
        std::lock_guard lock(mutex_);
        listeners_[next_] = std::move(listener);
        return next_++;
    }
    void removeChangeListener(int token) override
    {
        std::lock_guard lock(mutex_);
        listeners_.erase(token);
    }
    // Raises the change notice on a thread of its own, as a real catalogue does.
    void announceChange()
    {
        // Copied under the lock and called without it, so that a listener may call back into the
        // catalogue without a deadlock.
        std::vector<std::function<void()>> listeners;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [token, listener] : listeners_) {
                listeners.push_back(listener);
            }
        }
        // Joined before returning: each listener has finished by then, and one that waited for the
        // calling thread would hang.
        std::thread([listeners] {
            for (const auto& listener : listeners) {
                listener();
            }
        }).join();
    }

private:
    // The caller holds mutex_. The pointer goes into devices_, so it must not be used after the
    // lock is released or the list changes.
    const Device* findLocked(AudioDeviceID id) const
    {
        const auto found = std::find_if(devices_.begin(), devices_.end(), [&](const Device& d) { return d.id == id; });
        return found == devices_.end() ? nullptr : &*found;
    }
    Device* findLocked(AudioDeviceID id)
    {
        const auto found = std::find_if(devices_.begin(), devices_.end(), [&](const Device& d) { return d.id == id; });
        return found == devices_.end() ? nullptr : &*found;
    }

    mutable std::mutex mutex_;
    std::vector<Device> devices_;
    std::optional<AudioDeviceID> default_;
    std::vector<std::pair<AudioDeviceID, double>> requests_;
    std::map<int, std::function<void()>> listeners_;
    // Tokens count up and are not handed out twice, so removing an old token cannot hit a newer
    // listener.
    int next_ = 1;
};

} // namespace brevant::test
