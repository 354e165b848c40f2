#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Engine/Output/AudioDeviceCatalogue.h"
#include "Platform/Audio/Devices/JackApplications.h"

class QObject;
class QWidget;

namespace brevant {

class Prompter;
class SettingsStore;
class UpdaterController;

// What the Settings window uses beyond the long-lived controllers; every member has the
// application's default when not given.
struct SettingsServices {
    // The standard settings.
    SettingsStore* settings = nullptr;
    // Confirmations; without one nothing that asks first is done.
    Prompter* prompter = nullptr;
    // "Check for Updates…" stays disabled without one.
    UpdaterController* updater = nullptr;
    // The devices the Audio and Timecode pages list: the system's.
    std::shared_ptr<AudioDeviceCatalogue> catalogue;
    // The build channel's application-support folder (rendered audio in "Generated").
    std::optional<std::filesystem::path> supportDirectory;
    // The crash reports folder of the build channel.
    std::optional<std::filesystem::path> crashReportsFolder;
    std::function<void()> sendCrashReport;
    std::function<void()> revealCrashReports;
    // "Configure…" of the stage display; the button is disabled without it.
    std::function<void()> openStageDisplaySettings;
    // "Routing…": disabled until the routing window registers.
    std::function<void()> openRouting;
    std::function<bool()> routingAvailable;
    // Builds the guide voice group of the Show page; the system's voices when unset.
    std::function<QWidget*()> makeGuideVoiceGroup;
    // The chase's clock (the chase controller's readings are dated on it).
    std::function<double()> clock;
    // MIDI sources the chase can follow; the shell's MIDI setup's when not given.
    std::function<std::vector<std::string>()> midiSources;
    // Applications whose audio can carry LTC; the JACK clients of the default server.
    std::function<std::vector<AudioProcess>()> listApps;
    // Runs a call on the main thread, while its context lives, whenever the applications listed
    // may have changed; unset when the list changes only as it is asked again.
    std::function<void(QObject* context, std::function<void()> changed)> watchApps;
    // The LTC input meter and the tapped application's channel names.
    std::function<float()> ltcInputLevel;
    std::function<std::optional<std::string>()> ltcLockedChannelName;
    std::function<std::vector<std::string>()> appChannelNames;
};

} // namespace brevant
