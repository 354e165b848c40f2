#include "Audio/Engine/Output/OutputDeviceChoice.h"

#include <algorithm>
#include <cmath>

#include "Platform/Core/NumberText.h"

namespace brevant {

namespace {

constexpr double rateTolerance = 0.5;
constexpr const char* systemDefaultName = "the system default";

bool runsAt(const std::optional<double>& current, double rate)
{
    return current && *current > 0 && std::abs(*current - rate) < rateTolerance;
}

} // namespace

std::optional<std::string> OutputDeviceChoice::effectiveOutputDeviceUID(const OutputDeviceSettings& settings) const
{
    if (!settings.outputDeviceUID) {
        return std::nullopt;
    }
    if (devices_.deviceIDForUID(*settings.outputDeviceUID)) {
        return settings.outputDeviceUID;
    }
    if (settings.backupOutputDeviceUID && devices_.deviceIDForUID(*settings.backupOutputDeviceUID)) {
        return settings.backupOutputDeviceUID;
    }
    return std::nullopt;
}

bool OutputDeviceChoice::playsOnBackup(const OutputDeviceSettings& settings, const std::optional<DeviceKey>& adopted)
{
    if (!settings.outputDeviceUID || !adopted || !settings.backupOutputDeviceUID) {
        return false;
    }
    // A backup that names the chosen device is that device: playing on it is no failover.
    return adopted->uid == *settings.backupOutputDeviceUID && adopted->uid != *settings.outputDeviceUID;
}

bool OutputDeviceChoice::differsFromBus(const OutputDeviceSettings& settings, const BusState& bus) const
{
    return effectiveOutputDeviceUID(settings) != bus.deviceUID;
}

std::string OutputDeviceChoice::outputName(const std::optional<std::string>& uid, const std::string& fallback) const
{
    if (uid) {
        if (const auto device = devices_.outputDevice(*uid)) {
            return device->name;
        }
    }
    return fallback;
}

OutputDeviceChoice::RateDecision OutputDeviceChoice::sampleRateSwitch(const OutputDeviceSettings& settings,
                                                                      const std::optional<std::string>& uid) const
{
    if (!settings.outputSampleRate) {
        return {};
    }
    const double rate = *settings.outputSampleRate;
    std::optional<AudioDeviceID> id = uid ? devices_.deviceIDForUID(*uid) : std::nullopt;
    if (!id) {
        id = devices_.defaultOutputDevice();
    }
    if (!id) {
        return {};
    }
    const auto current = devices_.nominalSampleRate(*id);
    if (runsAt(current, rate)) {
        return {};
    }
    const auto device = devices_.outputDevice(*id);
    const std::string name = device ? device->name : "The output device";
    const auto offered = devices_.availableSampleRates(*id);
    if (std::find(offered.begin(), offered.end(), rate) != offered.end()) {
        return {RateSwitch{*id, rate, name}, std::nullopt};
    }
    // JACK runs at its server's one rate: say so and play at that rate; the setting stays.
    const std::string using_ = current && *current > 0 ? sampleRateLabel(*current) : "its own rate";
    return {std::nullopt, name + " doesn't run at " + sampleRateLabel(rate) + " — using " + using_ + "."};
}

OutputDeviceChoice::DeviceChangeDecision OutputDeviceChoice::deviceChange(const OutputDeviceSettings& settings,
                                                                          const BusState& bus, bool isPlaying) const
{
    DeviceChangeDecision decision;
    const auto effective = effectiveOutputDeviceUID(settings);
    // The bus asked for the device but plays on the silent device: its stream could not open
    // (a server that came back with the device's ports not all there yet). It is back as soon as
    // the device changes again.
    const bool fellBack =
        effective && !bus.audible && bus.appliedDeviceID && devices_.deviceIDForUID(*effective) != bus.appliedDeviceID;
    if (effective && effective == bus.deviceUID && !fellBack) {
        decision.prepareBackupRate = true;
        return decision;
    }
    if (!effective && !bus.deviceUID) {
        decision.prepareBackupRate = true;
        const auto systemDefault = devices_.defaultOutputDevice();
        const auto gone = [&](const std::optional<AudioDeviceID>& id) { return id && !devices_.outputDevice(*id); };
        // A stream that could not open where it was asked fell back on the silent device, which
        // may be the new default: its device going away is still the move to tell.
        const bool askedGone = gone(bus.askedDeviceID);
        if (!systemDefault || (bus.appliedDeviceID == systemDefault && !askedGone)) {
            return decision;
        }
        decision.apply = true;
        if (gone(bus.appliedDeviceID) || askedGone) {
            // The device played on went away (a sound server that ended takes all of them): the
            // operator hears it, and is told where playback went.
            const auto followed = devices_.outputDevice(*systemDefault);
            const std::string name = followed ? followed->name : std::string(systemDefaultName);
            decision.log = OutputDeviceLogLine{OutputDeviceLogLine::Level::error,
                                               "Selected output device disappeared — switching to " + name};
            decision.notice = "Audio output device disconnected — switched to " + name + ".";
            return decision;
        }
        decision.log =
            OutputDeviceLogLine{OutputDeviceLogLine::Level::info, "System default output changed — following it"};
        return decision;
    }
    const std::string name = outputName(effective, systemDefaultName);
    if (effective != settings.outputDeviceUID && effective != bus.deviceUID) {
        // The chosen device went away: move now, also while playing (the restart carries on).
        decision.log = OutputDeviceLogLine{OutputDeviceLogLine::Level::error,
                                           "Selected output device disappeared — switching to " + name};
        decision.notice = "Audio output device disconnected — switched to " + name + ".";
        decision.apply = true;
        return decision;
    }
    if (isPlaying && bus.audible) {
        // Coming back waits until playback stops, unless no one hears where it plays now.
        return decision;
    }
    decision.log =
        OutputDeviceLogLine{OutputDeviceLogLine::Level::info, "Selected output device reconnected — switching back"};
    decision.notice = "Audio output back on " + name + ".";
    decision.apply = true;
    return decision;
}

bool OutputDeviceChoice::restartsAfterConfigurationChange(double now, double lastDeviceApply, bool isPlaying,
                                                          bool allBusesRunning)
{
    if (now - lastDeviceApply <= configurationEchoSeconds) {
        return false;
    }
    return isPlaying && !allBusesRunning;
}

std::optional<AudioDeviceID> OutputDeviceChoice::backupToPrepare(const OutputDeviceSettings& settings) const
{
    if (!settings.outputSampleRate || !settings.backupOutputDeviceUID) {
        return std::nullopt;
    }
    const auto backup = devices_.deviceIDForUID(*settings.backupOutputDeviceUID);
    if (!backup) {
        return std::nullopt;
    }
    const auto effective = effectiveOutputDeviceUID(settings);
    const auto inUse = effective ? devices_.deviceIDForUID(*effective) : std::nullopt;
    if (inUse ? *inUse == *backup : devices_.defaultOutputDevice() == backup) {
        return std::nullopt;
    }
    const auto offered = devices_.availableSampleRates(*backup);
    if (std::find(offered.begin(), offered.end(), *settings.outputSampleRate) == offered.end()) {
        return std::nullopt;
    }
    return backup;
}

void OutputDeviceChoice::prepareBackupSampleRate(const OutputDeviceSettings& settings)
{
    if (const auto backup = backupToPrepare(settings)) {
        devices_.requestNominalSampleRate(*backup, *settings.outputSampleRate);
    }
}

std::string OutputDeviceChoice::sampleRateLabel(double rate)
{
    const double k = rate / 1000;
    if (std::isfinite(k) && k == std::floor(k)) {
        return formatC("%.0f", k) + " kHz";
    }
    return formatC("%.1f", k) + " kHz";
}

std::string OutputDeviceChoice::rateSwitchFailedNotice(const RateSwitch& rateSwitch)
{
    return rateSwitch.name + " could not be switched to " + sampleRateLabel(rateSwitch.rate) + ".";
}

OutputDeviceLogLine OutputDeviceChoice::rateSwitchFailedLog(const RateSwitch& rateSwitch)
{
    return {OutputDeviceLogLine::Level::error,
            "Sample rate " + formatC("%f", rateSwitch.rate) + " Hz did not take on " + rateSwitch.name};
}

} // namespace brevant
