#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "App/Link/LinkController.h"
#include "App/Link/LinkShowSignature.h"
#include "App/ShowControl/ShowAction.h"
#include "Audio/Timecode/Common/TimecodeRate.h"
#include "Models/Backup/BackupPackage.h"
#include "Models/ShowControl/KeyStroke.h"
#include "Models/Show/Routing.h"
#include "Models/Show/Show.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// The pre-show check: pure functions over a show, a snapshot of the world it will play in and
// the file system. Nothing here stores, writes or sends anything.
namespace ShowCheck {

enum class Severity { error = 0, warning = 1, info = 2 };
std::optional<Severity> severityFromRaw(int raw);

enum class Code {
    fileMissing,
    hiddenLaneFileMissing,
    trackUnreadable,
    trackRegionTooShort,
    cueHasNoAudio,
    cuePlaysNowhere,
    cueSilent,
    laneLeftSoloed,
    laneOutsideRegion,
    timecodeOverlap,
    preRollWithoutTimecode,
    generatedLaneStale,
    preRollClickWithoutGrid,
    preRollClickNoClickLane,
    guideVoiceMissing,
    liveClickWithoutGrid,
    liveClickNoClickLane,
    sectionJumpWithoutGrid,
    sectionKeyClash,
    trackTriggersOff,
    trackOSCTriggersOff,
    playlistEmpty,
    playlistTitleMissing,
    playlistPlaysNowhere,
    showEmpty,
    allTracksSkipped,
    showNeverSaved,
    outputDeviceMissing,
    runningOnBackupDevice,
    routingFitted,
    backupDeviceMissing,
    backupDeviceLacksChannels,
    backupRoutingCollidesWithLTC,
    chasing,
    chaseInputMissing,
    chaseAppNotRunning,
    midiTriggersNowhere,
    midiTriggerDestinationMissing,
    midiTriggerOutputOff,
    timecodeOutputOff,
    oscTriggersNowhere,
    timecodeNowhere,
    timecodeDestinationMissing,
    midiClockNowhere,
    midiClockDestinationMissing,
    ltcDeviceMissing,
    ltcChannelConflict,
    ltcChannelUnavailable,
    laneOutputCollidesWithLTC,
    rowChannelsOverlap,
    lanesFollowUnroutedMain,
    laneUnrouted,
    limiterOffWithBoost,
    oscListenerDown,
    oscFeedbackDown,
    oscTriggerOutputDown,
    remoteListenerDown,
    packageChecking,
    packageCheckFailed,
    packageShowChanged,
    packageFilesMissing,
    packageFilesChanged,
    packageFilesAdded,
    packageRendersDiffer,
    linkMainLost,
    linkNotConnected,
    linkDenied,
    linkShowDiffers,
    linkSuspended,
    linkNotFollowing,
    linkNoBackup,
    linkProblem,
};

// Every code in declaration order, and its name (the case name) both ways.
const std::vector<Code>& allCodes();
std::string_view codeName(Code code);
std::optional<Code> codeFromName(std::string_view name);

// The fix a finding offers.
namespace Fix {
struct RelinkTrack {
    Uuid trackID;
    bool operator==(const RelinkTrack&) const = default;
};
struct SelectTrack {
    Uuid trackID;
    bool operator==(const SelectTrack&) const = default;
};
struct OpenSettings {
    std::string tab; // a Settings page title: "Audio", "Timecode", "MIDI", ...
    bool operator==(const OpenSettings&) const = default;
};
struct SaveShow {
    bool operator==(const SaveShow&) const = default;
};
struct OpenBackupPackage {
    bool operator==(const OpenBackupPackage&) const = default;
};
} // namespace Fix

using Action =
    std::variant<Fix::RelinkTrack, Fix::SelectTrack, Fix::OpenSettings, Fix::SaveShow, Fix::OpenBackupPackage>;

struct Finding {
    Code code = Code::fileMissing;
    Severity severity = Severity::error;
    std::string title;
    std::string detail;
    std::optional<Uuid> trackID;
    std::optional<Action> action;
    std::optional<std::string> subject;

    // Code name, "#", the cue's upper-case UUID or "-", "#", the subject or nothing.
    std::string id() const;
    bool operator==(const Finding&) const = default;
};

// One connected output device.
struct DeviceInfo {
    std::string uid;
    std::string name;
    std::int64_t channelCount = 0;
    bool operator==(const DeviceInfo&) const = default;
};

// The world a show is judged against, taken in one go just before an evaluation.
struct Environment {
    std::vector<DeviceInfo> outputDevices;
    std::optional<std::string> outputDeviceUID;
    std::optional<std::string> backupOutputDeviceUID;
    std::string chaseSource = "off";
    bool chaseInputAvailable = true;
    bool chaseFromApp = false;
    std::optional<std::string> chaseAppName;
    std::optional<std::string> systemDefaultDeviceUID;
    RowRoute mainRoute{0, true};
    bool mainRouted = true;
    std::optional<std::string> routingDeviceUID;
    std::set<std::string> midiDestinationNames;
    bool midiTriggersEnabled = false;
    bool midiTriggerVirtualPort = true;
    std::set<std::string> midiTriggerDestinations;
    bool timecodeEnabled = false;
    TimecodeRate timecodeRate = TimecodeRate::fps25;
    bool timecodeVirtualPort = true;
    std::set<std::string> timecodeDestinations;
    bool midiClockEnabled = false;
    bool midiClockVirtualPort = true;
    std::set<std::string> midiClockDestinations;
    bool ltcEnabled = false;
    std::optional<std::string> ltcDeviceUID;
    std::int64_t ltcChannel = 0;
    bool oscEnabled = false;
    bool oscListening = false;
    bool oscFeedbackEnabled = false;
    std::string oscFeedbackHost;
    bool oscFeedbackReady = false;
    bool oscTriggerOutputEnabled = false;
    std::string oscTriggerHost;
    bool oscTriggerReady = false;
    bool remoteEnabled = false;
    bool remoteListening = false;
    std::optional<std::string> remoteProblem;
    bool showIsSaved = true;
    bool limiterEnabled = true;
    bool guideVoiceInstalled = true;
    std::optional<std::string> guideVoiceStandIn;
    std::set<std::filesystem::path> standInRenders;
    std::map<ShowAction, KeyStroke> keyActionMappings;
    std::optional<BackupPackage::Check> package;
    LinkController::Role linkRole = LinkController::Role::off;
    LinkController::Status linkStatus;
    std::optional<LinkShowSignature::Difference> linkShowDifference;

    // Where audio goes as far as the choice of device goes: the chosen device when connected,
    // else the connected backup; none when no device is chosen.
    std::optional<std::string> effectiveOutputDeviceUID() const;
    // Playback has failed over to the backup device.
    bool onBackupDevice() const;

    bool operator==(const Environment&) const = default;
};

// Every finding for the show, errors first, then warnings, then notes, each severity in the
// order the families produced them.
std::vector<Finding> evaluate(const Show& show, const Environment& env);

// The cue family (with the click, pre-roll and trigger checks).
std::vector<Finding> trackFindings(const Show& show, const Environment& env);
std::vector<Finding> playlistFindings(const Track& track, const Playlist& playlist, const Show& show,
                                      const Environment& env);
// The show family.
std::vector<Finding> showFindings(const Show& show, const Environment& env);
// The paths of the cue's files that are missing, joined with ", ".
std::string missingPaths(const Track& track);
// A lane as finding texts name it.
std::string laneName(std::size_t index, const Track& track, const Show& show);

struct TimecodeOverlap {
    Track track;
    std::vector<Track> earlier;
};
// Cues whose timecode window overlaps an earlier cue's, in show order.
std::vector<TimecodeOverlap> timecodeOverlaps(const TrackList& tracks);

// A lane's audio counts as present when its path names a regular file after links; a folder
// or FIFO there would only play silence. Never opens the file.
bool audioFileExists(const FileUrl& url);

} // namespace ShowCheck

} // namespace brevant
