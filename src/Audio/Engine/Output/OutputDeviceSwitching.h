#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "Audio/Engine/Output/AudioDeviceCatalogue.h"
#include "Audio/Engine/Output/OutputDeviceChoice.h"
#include "Audio/Engine/Output/OutputDeviceRateSwitcher.h"
#include "Audio/Engine/Output/OutputDeviceRestart.h"

namespace brevant {

// What device switching needs of the playback engine. `Restart` is the engine's capture of the
// buses and transport (fields `resumeFrom`, `playRequested`, `startRequested`, `runningExtras`,
// `reroute`, `intent`); `Intent` its pending jump and loop exits. Main thread only.
template <class Restart, class Intent>
class OutputDeviceHost {
public:
    using Resume = typename decltype(Restart::reroute)::value_type;

    virtual ~OutputDeviceHost() = default;

    virtual double now() const = 0;
    virtual OutputDeviceSettings outputSettings() const = 0;
    virtual OutputDeviceChoice::BusState mainBusState() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool allBusesRunning() const = 0;

    virtual void endTail() = 0;
    virtual Intent transportIntent() = 0;
    // Adopts the effective device's identity and routing; true when the routing changed.
    virtual bool adoptRouting() = 0;
    // Points the main bus (with the main route) and every extra bus at `uid` and retires a bus
    // that now sits on the main mix.
    virtual void pointBusesAt(const std::optional<std::string>& uid) = 0;
    // Stops the buses and the scheduler, saying what has to be resumed.
    virtual Restart stopEnginesForDeviceChange() = 0;
    // With a loaded cue whose lanes would now sit differently: how to reload it; none when the
    // cue can simply resume. Retires the lane buses when it returns a value.
    virtual std::optional<Resume> rerouteLoadedCue(const Restart& restart) = 0;
    virtual void setCurrentTime(double position) = 0;
    virtual void finishApplyingOutputDevice(Restart restart) = 0;

    virtual void showNotice(const std::string& text) = 0;
    virtual void log(const OutputDeviceLogLine& line) = 0;
};

// The output device side of the playback engine: applying the effective device to the buses
// with a restart that carries the transport across, the rate switch before the restart, the
// failover to the backup and back, following the system default, and restarting after a bus
// configuration change. Main thread only.
template <class Restart, class Intent>
class OutputDeviceSwitching {
public:
    using Host = OutputDeviceHost<Restart, Intent>;

    // `postToMain` runs work later on the main thread; it is called from any thread and may be
    // called after this object is gone (a rate switch still waiting on the device), so it must
    // not depend on the engine (post to the application object, say).
    OutputDeviceSwitching(Host& host, std::shared_ptr<AudioDeviceCatalogue> devices,
                          OutputDeviceRateSwitcher::Post postToMain)
        : host_(host), devices_(devices), choice_(*devices_), post_(postToMain),
          switcher_(devices_, std::move(postToMain))
    {}

    const OutputDeviceChoice& choice() const { return choice_; }
    OutputDeviceChoice& choice() { return choice_; }
    double lastDeviceApply() const { return lastDeviceApply_; }
    std::int64_t outputApplyGeneration() const { return gate_.generation(); }
    const std::optional<Restart>& pendingOutputRestart() const { return gate_.pending(); }
    // While a switch is in flight, starts and play requests are noted on the waiting restart.
    Restart* pendingForUpdate() { return gate_.pendingForUpdate(); }

    std::optional<std::string> effectiveOutputDeviceUID() const
    {
        return choice_.effectiveOutputDeviceUID(host_.outputSettings());
    }

    void applyOutputDevice()
    {
        host_.endTail();
        lastDeviceApply_ = host_.now();
        const Intent captured = host_.transportIntent();
        const bool routingChanged = host_.adoptRouting();
        const auto uid = effectiveOutputDeviceUID();
        host_.pointBusesAt(uid);
        Restart restart = gate_.takeOver([this] { return host_.stopEnginesForDeviceChange(); });
        if (restart.intent == Intent{}) {
            restart.intent = captured;
        }
        if (routingChanged) {
            if (auto reroute = host_.rerouteLoadedCue(restart)) {
                // The reload replaces the resume.
                restart.reroute = std::move(*reroute);
                restart.resumeFrom.reset();
                restart.playRequested = false;
                restart.runningExtras.clear();
            }
        }
        const std::int64_t generation = gate_.nextGeneration();
        const auto decision = choice_.sampleRateSwitch(host_.outputSettings(), uid);
        if (decision.notice) {
            host_.showNotice(*decision.notice);
        }
        if (!decision.rateSwitch) {
            host_.finishApplyingOutputDevice(std::move(restart));
            return;
        }
        if (restart.resumeFrom) {
            // The readouts hold the position while the device switches.
            host_.setCurrentTime(*restart.resumeFrom);
        }
        gate_.hold(std::move(restart));
        std::weak_ptr<int> alive = alive_;
        switcher_.start(*decision.rateSwitch, generation,
                        [this, alive](bool ok, const OutputDeviceChoice::RateSwitch& rateSwitch, std::int64_t g) {
                            if (!alive.expired()) {
                                sampleRateSwitchLanded(ok, rateSwitch, g);
                            }
                        });
    }

    void sampleRateSwitchLanded(bool ok, const OutputDeviceChoice::RateSwitch& rateSwitch, std::int64_t generation)
    {
        auto restart = gate_.landed(generation);
        if (!restart) {
            return;
        }
        if (!ok) {
            host_.log(OutputDeviceChoice::rateSwitchFailedLog(rateSwitch));
            host_.showNotice(OutputDeviceChoice::rateSwitchFailedNotice(rateSwitch));
        }
        lastDeviceApply_ = host_.now();
        host_.finishApplyingOutputDevice(std::move(*restart));
    }

    void handleDeviceChange()
    {
        const auto decision = choice_.deviceChange(host_.outputSettings(), host_.mainBusState(), host_.isPlaying());
        if (decision.prepareBackupRate) {
            prepareBackupSampleRate();
        }
        if (decision.log) {
            host_.log(*decision.log);
        }
        if (decision.notice) {
            host_.showNotice(*decision.notice);
        }
        if (decision.apply) {
            applyOutputDevice();
        }
    }

    // After stop, pause or the end of a cue: a device that changed meanwhile is taken up.
    void followDeviceWhenStopped()
    {
        if (!choice_.differsFromBus(host_.outputSettings(), host_.mainBusState())) {
            return;
        }
        std::weak_ptr<int> alive = alive_;
        post_([this, alive] {
            if (!alive.expired() && !host_.isPlaying()) {
                handleDeviceChange();
            }
        });
    }

    void handleEngineConfigurationChange()
    {
        if (!OutputDeviceChoice::restartsAfterConfigurationChange(host_.now(), lastDeviceApply_, host_.isPlaying(),
                                                                  host_.allBusesRunning())) {
            return;
        }
        host_.log({OutputDeviceLogLine::Level::info, "Audio hardware configuration changed — restarting output"});
        // The restart may run before the device list's change is handled (a server that died
        // takes every device with it): when it moves off a chosen device that went away, it is
        // the failover and says so, as the later device change then finds nothing to do.
        const auto before = host_.mainBusState();
        const auto tell = [this](const OutputDeviceChoice::DeviceChangeDecision& moved) {
            if (!moved.apply || !moved.notice) {
                return false;
            }
            if (moved.log) {
                host_.log(*moved.log);
            }
            host_.showNotice(*moved.notice);
            return true;
        };
        const bool told = tell(choice_.deviceChange(host_.outputSettings(), before, host_.isPlaying()));
        applyOutputDevice();
        const auto after = host_.mainBusState();
        if (!told && (after.deviceUID != before.deviceUID || after.askedDeviceID != before.askedDeviceID)) {
            // The device went from the list during the restart, which took the bus off it (a bus
            // that follows the system default keeps no UID: the device applied tells): the device
            // change that follows finds nothing left to do, so the move is told here.
            tell(choice_.deviceChange(host_.outputSettings(), before, host_.isPlaying()));
        }
    }

    void prepareBackupSampleRate() { choice_.prepareBackupSampleRate(host_.outputSettings()); }

    // --- Settings observers (run after the new value is stored) ---
    void outputDeviceSet() { applyOutputDevice(); }
    void backupSet()
    {
        const auto settings = host_.outputSettings();
        if (settings.outputDeviceUID && !devices_->deviceIDForUID(*settings.outputDeviceUID)) {
            applyOutputDevice();
        }
        prepareBackupSampleRate();
    }
    void sampleRateSet()
    {
        applyOutputDevice();
        prepareBackupSampleRate();
    }

private:
    Host& host_;
    std::shared_ptr<AudioDeviceCatalogue> devices_;
    OutputDeviceChoice choice_;
    OutputDeviceRestartGate<Restart> gate_;
    OutputDeviceRateSwitcher::Post post_;
    double lastDeviceApply_ = -std::numeric_limits<double>::infinity();
    // Expires with this object; posted work and switch results hold it weakly.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    OutputDeviceRateSwitcher switcher_;
};

} // namespace brevant
