#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Models/Cue/FadeSettings.h"
#include "Models/Common/FileUrl.h"
#include "Models/Cue/GeneratedAudio.h"
#include "Models/Timeline/JumpQuantize.h"
#include "Models/Common/Json.h"
#include "Models/Cue/Lane.h"
#include "Models/Timeline/Loop.h"
#include "Models/Cue/Playlist.h"
#include "Models/Timeline/Section.h"
#include "Models/Cue/SectionNavigation.h"
#include "Models/Timeline/TimelineItems.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// One cue of a show: a plain value, replaced whole by every edit.
struct Track {
    // Count-in heard before one section.
    struct SectionCountIn {
        double start = 0; // the section's start
        std::optional<std::int64_t> bars; // none: no count-in
        bool operator==(const SectionCountIn&) const = default;
    };

    // The accepted clicks per beat.
    static constexpr std::array<double, 3> clickRates{0.5, 1.0, 2.0};

    Uuid id = Uuid::random(); // 1
    std::string name; // 2
    std::vector<Lane> lanes; // 3: lane i belongs to slot i
    double duration = 0; // 4
    double volume = 1.0; // 5: linear gain
    double startSeconds = 0; // 6: in-point
    double endSeconds = 0; // 7: out-point; <= in-point: duration
    FadeSettings fade; // 8
    bool volumeAutomationEnabled = false; // 9
    std::vector<AutomationPoint> volumeAutomation; // 10
    std::vector<Loop> loops; // 11
    std::vector<Note> timelineNotes; // 12
    std::vector<Section> sections; // 13
    JumpQuantize sectionJumpQuantize = JumpQuantize::section; // 14
    bool crossfadeEnabled = false; // 15
    double crossfadeInSeconds = 3.0; // 16
    bool hideEmptyLanesInShowMode = false; // 17
    std::optional<Playlist> playlist; // 18: set for a playlist cue
    std::optional<std::int64_t> timecodePreRollBars; // 19: none: pre-roll in seconds
    bool preRollClickEnabled = false; // 20
    bool liveClickEnabled = false; // 21
    bool guideEnabled = true; // 22
    double clickRate = 1.0; // 23: one of clickRates
    std::string notes; // 24
    bool autoplay = false; // 25
    bool skip = false; // 26
    bool loopCue = false; // 27
    std::optional<std::string> colorHex; // 28
    bool beatgridEnabled = false; // 29
    double bpm = 120; // 30
    double beatOffsetSeconds = 0; // 31
    double beatgridBars = 0.25; // 32: bars per grid line
    std::vector<MidiTrigger> midiTriggers; // 33
    bool midiTriggersEnabled = true; // 34
    bool preRollMidiTriggerEnabled = false; // 35
    MidiTrigger preRollMidiTrigger; // 36
    std::vector<OSCTrigger> oscTriggers; // 37
    bool oscTriggersEnabled = true; // 38
    bool preRollOSCTriggerEnabled = false; // 39
    OSCTrigger preRollOSCTrigger; // 40
    double timecodeStartSeconds = 3600; // 41
    bool timecodePreRollEnabled = false; // 42
    double timecodePreRollSeconds = 2.0; // 43

    bool operator==(const Track&) const = default;

    static Track fromJson(const json::Json& value);
    json::Json toJson() const;

    // --- Derived values (TrackDerived.cpp) ---

    bool isPlaylist() const { return playlist.has_value(); }
    // The name; else "Playlist"; else the first file's name without extension; else "Empty Cue".
    std::string displayName() const;
    // Playlist titles' files, or the lanes' files (hidden and generated included), in order.
    std::vector<FileUrl> audioURLs() const;
    // A file of audioURLs does not exist now (a folder counts as existing).
    bool fileMissing() const;
    bool hasAudio() const;
    std::vector<Lane> visibleLanes() const;
    // The longest offset + file duration of the visible lanes with files, ordinary lanes first.
    double laneDuration() const;
    // Per lane: hidden lanes are silent; a solo (of a lane not hidden) leaves only soloed lanes.
    static std::vector<bool> laneAudibility(const std::vector<Lane>& lanes);
    static bool laneIsAudible(const Lane& lane, const std::vector<Lane>& lanes);
    std::vector<Lane> overviewLanes(const std::set<Uuid>& excluding) const;

    // bpm > 0 and a finite, positive grid line and bar.
    bool beatGridUsable() const;
    double effectivePreRollSeconds() const;
    bool playsLiveClick() const;
    bool playsLiveClick(const Lane& lane, std::optional<std::size_t> clickSlot) const;
    bool playsPreRollClick() const;
    std::optional<std::int64_t> countInBars() const;
    // 0: no count-in; -1: a pre-roll given in seconds; otherwise its bars.
    std::int64_t countInChoice() const;
    std::optional<GeneratedAudio> renderedClick() const;
    bool sectionCountInsHeard() const;
    bool clickPlaysThroughout() const;
    std::optional<std::int64_t> countInBars(const Section& section) const;
    std::vector<SectionCountIn> sectionCountIns() const;

    // The lane a playlist title plays on: the first that is neither the click nor the guide slot.
    std::optional<std::size_t> playlistSlotIndex(std::optional<std::size_t> clickSlot,
                                                 std::optional<std::size_t> guideSlot) const;
    // A temporary cue that plays one title of this playlist cue on lane `slotIndex` at `gain`.
    Track playlistTitleTrack(const PlaylistTitle& title, std::int64_t slotIndex, double gain) const;

    // Room of a loop among the other loops; (0, duration) for an unknown id.
    TimeBounds loopGap(const Uuid& loopID) const;
    std::optional<TimeSpan> clampedLoopStart(const Uuid& loopID, double time) const;
    std::optional<TimeSpan> clampedLoopEnd(const Uuid& loopID, double time) const;
    std::optional<TimeSpan> clampedLoopMove(const Uuid& loopID, double toStart) const;

    // --- Section navigation (SectionNavigation.cpp) ---

    double endOf(const Section& section) const;
    std::optional<Section> sectionAt(double t) const;
    std::optional<Section> sectionBefore(double t) const;
    // 1-based list position of the section at t; 0 when none.
    std::size_t sectionNumber(double t) const;
    // direction >= 1 steps forward, otherwise back (restarting the current section after
    // `restartWindow` seconds).
    std::optional<double> sectionStep(double from, std::int64_t direction, double restartWindow) const;
    // Free room for a new section at t; none inside a section.
    std::optional<TimeBounds> sectionRoom(double t) const;
    TimeBounds sectionGap(const std::optional<Uuid>& sectionID) const;
    std::optional<TimeSpan> clampedSectionMove(const Uuid& sectionID, double toStart) const;
};

} // namespace brevant
