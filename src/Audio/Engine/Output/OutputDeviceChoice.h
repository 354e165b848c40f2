#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Audio/Engine/Output/AudioDeviceCatalogue.h"
#include "Models/Show/Routing.h"

namespace brevant {

// The operator's output settings: the chosen device (none: the system default), the backup and
// the rate to run the device at (none: leave it).
struct OutputDeviceSettings {
    std::optional<std::string> outputDeviceUID;
    std::optional<std::string> backupOutputDeviceUID;
    std::optional<double> outputSampleRate;
    bool operator==(const OutputDeviceSettings&) const = default;
};

// A line for the engine's log.
struct OutputDeviceLogLine {
    enum class Level { info, error };
    Level level = Level::info;
    std::string text;
    bool operator==(const OutputDeviceLogLine&) const = default;
};

// Which device the output buses play on, when to fail over to the backup and back, and when and
// how to switch the device's rate. Decides only: the engine carries the decisions out (restarts
// the buses, publishes notices, logs). Main thread only, except where noted.
class OutputDeviceChoice {
public:
    // A rate switch to run before the buses restart.
    struct RateSwitch {
        AudioDeviceID id = 0;
        double rate = 0;
        std::string name;
        bool operator==(const RateSwitch&) const = default;
    };

    // What the rate check found: a switch to run, or a notice that the device cannot run at the
    // rate (or neither: nothing to do).
    struct RateDecision {
        std::optional<RateSwitch> rateSwitch;
        std::optional<std::string> notice;
        bool operator==(const RateDecision&) const = default;
    };

    // What to do about a change of the device list or of the system default.
    struct DeviceChangeDecision {
        bool prepareBackupRate = false;
        bool apply = false;
        std::optional<std::string> notice;
        std::optional<OutputDeviceLogLine> log;
        bool operator==(const DeviceChangeDecision&) const = default;
    };

    // What the output buses play on now.
    struct BusState {
        // The UID last applied to the main bus (none: it follows the system default).
        std::optional<std::string> deviceUID;
        // The device the main bus is bound to: the one it fell back on when the stream asked for
        // could not open.
        std::optional<AudioDeviceID> appliedDeviceID;
        // False while what the main bus plays reaches no one (the silent device).
        bool audible = true;
        // The device last applied to the main bus, where its stream may not have opened.
        std::optional<AudioDeviceID> askedDeviceID{};
    };

    static constexpr double rateSwitchTimeoutSeconds = 1.0;
    // A configuration change this soon after an apply is its echo.
    static constexpr double configurationEchoSeconds = 1.0;

    explicit OutputDeviceChoice(AudioDeviceCatalogue& devices) : devices_(devices) {}

    // The chosen device when it is connected, else the backup when set and connected, else none
    // (the system default). Without a chosen device the backup is never used.
    std::optional<std::string> effectiveOutputDeviceUID(const OutputDeviceSettings& settings) const;

    // Whether the engine plays on the backup instead of the chosen device. A backup that is the
    // chosen device itself is never reported as such.
    static bool playsOnBackup(const OutputDeviceSettings& settings, const std::optional<DeviceKey>& adopted);

    // Whether the device to play on differs from the one the buses use.
    bool differsFromBus(const OutputDeviceSettings& settings, const BusState& bus) const;

    // The switch the device with `uid` (none, or not listed: the system default) needs to run at
    // the chosen rate.
    RateDecision sampleRateSwitch(const OutputDeviceSettings& settings, const std::optional<std::string>& uid) const;

    DeviceChangeDecision deviceChange(const OutputDeviceSettings& settings, const BusState& bus, bool isPlaying) const;

    // Whether a bus configuration change calls for a restart of the output.
    static bool restartsAfterConfigurationChange(double now, double lastDeviceApply, bool isPlaying,
                                                 bool allBusesRunning);

    // The standing-by backup device to pre-set to the chosen rate, none when there is nothing to
    // prepare (no rate or backup, backup gone or in use, or it does not offer the rate).
    std::optional<AudioDeviceID> backupToPrepare(const OutputDeviceSettings& settings) const;
    // Asks that backup for the rate without waiting, so that a failover needs no rate switch.
    void prepareBackupSampleRate(const OutputDeviceSettings& settings);

    // "48 kHz", "44.1 kHz".
    static std::string sampleRateLabel(double rate);
    static std::string rateSwitchFailedNotice(const RateSwitch& rateSwitch);
    static OutputDeviceLogLine rateSwitchFailedLog(const RateSwitch& rateSwitch);

private:
    std::string outputName(const std::optional<std::string>& uid, const std::string& fallback) const;

    AudioDeviceCatalogue& devices_;
};

} // namespace brevant
