#pragma once

#include <QString>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "App/Settings/SettingsOption.h"
#include "Audio/Engine/Output/AudioDeviceCatalogue.h"

namespace brevant {

class PlaybackEngine;
class TimecodeController;

// What the Audio page reads of the engine and the timecode controller, as values.
struct AudioPageInputs {
    std::vector<AudioDevice> devices; // the window's output device list
    std::optional<std::string> outputDeviceUID;
    std::optional<std::string> backupOutputDeviceUID;
    std::optional<double> outputSampleRate;
    std::optional<std::string> effectiveOutputDeviceUID;
    bool playsOnBackup = false;
    std::optional<std::string> ltcDeviceUID;

    static AudioPageInputs of(const PlaybackEngine& engine, const TimecodeController* timecode,
                              std::vector<AudioDevice> devices);
};

// The values the Audio page derives from the devices as they are now: the playing device, its
// rates, what the backup lacks, the option lists and captions, and the LTC channel count the
// Timecode page offers. Every call asks the catalogue afresh; nothing is cached.
class AudioPageModel {
public:
    static inline const QString notConnected = QStringLiteral("Not Connected");

    AudioPageModel(const AudioDeviceCatalogue& catalogue, AudioPageInputs inputs)
        : catalogue_(catalogue), in_(std::move(inputs))
    {}

    std::optional<AudioDeviceID> playingDeviceID() const;
    // The playing device's standard rates; empty without a playing device.
    std::vector<double> offeredRates() const;
    QString deviceDefaultRateLabel() const;
    std::set<double> backupLackingRates(const std::vector<double>& offered) const;
    // At least 1; 2 when the system default cannot be read.
    int ltcDeviceChannelCount() const;

    SettingsOptions deviceOptions() const;
    SettingsOptions backupOptions() const;
    SettingsOptions rateOptions() const;
    // The backup picker needs a chosen main device.
    bool backupEnabled() const { return in_.outputDeviceUID.has_value(); }

    QString backupCaption() const;
    bool backupCaptionWarns() const { return in_.playsOnBackup; }
    QString rateCaption() const;
    bool rateCaptionWarns() const;

    static QString backupHelp();
    static QString rateHelp();

private:
    const AudioDeviceCatalogue& catalogue_;
    AudioPageInputs in_;
};

// Picks the main output device. A stored backup that is the same device is cleared first: the
// engine would ignore it, while the routing matrix would show the main device as the backup.
void chooseMainOutputDevice(PlaybackEngine& engine, const std::optional<std::string>& uid);

} // namespace brevant
