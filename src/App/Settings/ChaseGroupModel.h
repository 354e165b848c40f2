#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "App/Settings/SettingsOption.h"
#include "Audio/Timecode/Common/TimecodeReading.h"
#include "Platform/Audio/Devices/AudioDevices.h"
#include "Platform/Audio/Devices/JackApplications.h"

namespace brevant {

// The texts and option lists of the timecode chase group, worked out from values only.
namespace ChaseGroupModel {

// A reading older than this shows dashes.
inline constexpr double readingShownFor = 1.0;
inline constexpr float silentPeak = 0.0001f;

SettingsOptions followOptions();
SettingsOptions midiSourceOptions(const std::vector<std::string>& sources, const std::optional<std::string>& stored);
SettingsOptions inputDeviceOptions(const std::vector<AudioDevice>& devices);
// The chosen input device's channels, else the first listed device's, else 2.
int deviceChannelCount(const std::vector<AudioDevice>& devices, const std::optional<std::string>& uid);
SettingsOptions deviceChannelOptions(int channels);
SettingsOptions appOptions(const std::vector<AudioProcess>& apps, const std::optional<std::string>& key,
                           const std::optional<std::string>& storedName);
SettingsOptions appChannelOptions(const std::vector<std::string>& names, int channel);
SettingsOptions rateOptions();

// What choosing an application writes: the name to store with it (none: the stored name stays),
// taken from the first listed entry of that key.
std::optional<std::string> appNameForSelection(const std::vector<AudioProcess>& apps,
                                               const std::optional<std::string>& key);

QString levelText(float peak, const std::optional<std::string>& lockedChannel);
QString timecodeText(const std::optional<TimecodeReading>& reading, double readingAt, double now);

} // namespace ChaseGroupModel
} // namespace brevant
