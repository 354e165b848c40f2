/*
 * Holds the help texts to a written-out expectation: the helpline hints against a full table, the
 * manual against its outline counts and a few exact sentences, and the search against a small
 * manual parsed from a string. The hint table is the reference for names, order, titles, shortcuts
 * and tints, so a change to the hints has to be made there as well. The manual tests read the
 * shared chapters, which are built once, and the lookup helper returns a pointer into them. Search
 * results are topics of their own with new identifiers, checked for content and for separation
 * from the manual.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <set>

#include "App/Help/HelpContent.h"
#include "App/Help/HelpData.h"
#include "App/Help/HelplineText.h"

namespace brevant {
namespace {

using namespace Qt::StringLiterals;

// What one hint must look like. The detail text and the symbol are not listed, since the test
// checks only their form: present, long enough, ending in a full stop, and not used twice in the
// case of the detail.
struct Expected {
    // Must be spelled as the hint's lookup name. It also labels a failing row in the test output.
    const char* name;
    // A plain function pointer, so the test can call the accessor without an object and compare
    // the address of what it returns.
    const HelplineHint& (*accessor)();
    QString title;
    QStringList shortcuts;
    QString tint; // empty: none
};

// The table is built on the first call and handed out by reference afterwards. Row order counts,
// because the test compares the names as a sequence: a new hint needs its row at the same position
// as in HelplineText::names(), and the expected count raised by one. Titles may repeat, as "Song
// Sections" does for sectionStripToggle and sectionStrip, so the name is what tells two rows
// apart.
const std::vector<Expected>& expectedHints()
{
    static const std::vector<Expected> table{
        {"showName", &HelplineText::showName, u"Show Name"_s, {}, QString()},
        {"levelMeter", &HelplineText::levelMeter, u"Output Meter"_s, {}, QString()},
        {"limiterIndicator", &HelplineText::limiterIndicator, u"Limiter"_s, {}, QString()},
        {"largeTimecodeToggle", &HelplineText::largeTimecodeToggle, u"Large Timecode"_s, {}, QString()},
        {"timecodeReadout", &HelplineText::timecodeReadout, u"Timecode"_s, {u"Right-click"_s}, QString()},
        {"chaseChip", &HelplineText::chaseChip, u"Timecode Chase"_s, {u"Right-click"_s}, QString()},
        {"linkChip", &HelplineText::linkChip, u"Brevant Link"_s, {u"Right-click"_s}, QString()},
        {"midiMapButton", &HelplineText::midiMapButton, u"MIDI Map"_s, {}, u"marker"_s},
        {"keyMapButton", &HelplineText::keyMapButton, u"Key Map"_s, {u"Delete"_s, u"Esc"_s}, u"marker"_s},
        {"backgroundActivity", &HelplineText::backgroundActivity, u"Working in the Background"_s, {}, QString()},
        {"toolboxButton", &HelplineText::toolboxButton, u"Toolbox"_s, {u"Ctrl+Shift+T"_s}, QString()},
        {"helplineButton", &HelplineText::helplineButton, u"Helpline"_s, {}, QString()},
        {"goButton", &HelplineText::goButton, u"GO!"_s, {u"Space"_s}, u"loopGreen"_s},
        {"modeToggle", &HelplineText::modeToggle, u"Edit / Show Mode"_s, {}, QString()},
        {"largeTimecodeSection", &HelplineText::largeTimecodeSection, u"Timecode Display"_s, {}, QString()},
        {"largeTimecodeMove", &HelplineText::largeTimecodeMove, u"Move Timecode Display"_s, {u"Click"_s}, QString()},
        {"mtcStatusChip", &HelplineText::mtcStatusChip, u"MTC Status"_s, {}, QString()},
        {"ltcStatusChip", &HelplineText::ltcStatusChip, u"LTC Status"_s, {}, QString()},
        {"transportPlay", &HelplineText::transportPlay, u"Play / Pause"_s, {u"Space"_s}, QString()},
        {"transportStop", &HelplineText::transportStop, u"Stop"_s, {u"Esc"_s}, QString()},
        {"transportPrevious", &HelplineText::transportPrevious, u"Previous Track"_s, {u"↑"_s}, QString()},
        {"transportNext", &HelplineText::transportNext, u"Next Track"_s, {u"↓"_s}, QString()},
        {"followPlayheadButton", &HelplineText::followPlayheadButton, u"Follow Playhead"_s, {}, QString()},
        {"trackTitle", &HelplineText::trackTitle, u"Selected Track"_s, {u"↑"_s, u"↓"_s}, QString()},
        {"elapsedRemaining", &HelplineText::elapsedRemaining, u"Elapsed / Remaining"_s, {}, QString()},
        {"noteTimelineToggle", &HelplineText::noteTimelineToggle, u"Note Timeline"_s, {}, QString()},
        {"midiTimelineToggle", &HelplineText::midiTimelineToggle, u"MIDI Trigger Timeline"_s, {}, QString()},
        {"sectionStripToggle", &HelplineText::sectionStripToggle, u"Song Sections"_s, {}, u"section"_s},
        {"clickButton", &HelplineText::clickButton, u"Click"_s, {u"Click"_s, u"Right-click"_s}, u"generatedLane"_s},
        {"oscTimelineToggle", &HelplineText::oscTimelineToggle, u"OSC Trigger Timeline"_s, {}, QString()},
        {"volumeAutomationButton", &HelplineText::volumeAutomationButton, u"Volume Automation"_s, {}, u"fadeHandle"_s},
        {"waveformScaleButton", &HelplineText::waveformScaleButton, u"Waveform Height"_s, {}, QString()},
        {"beatgridToggle", &HelplineText::beatgridToggle, u"Beat Grid"_s, {}, u"loopGreen"_s},
        {"detectTempoButton", &HelplineText::detectTempoButton, u"Detect Tempo"_s, {}, u"loopGreen"_s},
        {"bpmField", &HelplineText::bpmField, u"Tempo"_s, {u"Drag"_s, u"Right-click"_s}, QString()},
        {"beatgridScale", &HelplineText::beatgridScale, u"Grid Scale"_s, {}, QString()},
        {"zoomOut", &HelplineText::zoomOut, u"Zoom Out"_s, {u"Ctrl+-"_s}, QString()},
        {"zoomIn", &HelplineText::zoomIn, u"Zoom In"_s, {u"Ctrl++"_s}, QString()},
        {"zoomFit", &HelplineText::zoomFit, u"Fit"_s, {u"Ctrl+0"_s}, QString()},
        {"loopStripToggle", &HelplineText::loopStripToggle, u"Loop Strip"_s, {u"Click"_s}, u"loopGreen"_s},
        {"multitrackToggle",
         &HelplineText::multitrackToggle,
         u"Lane Editor"_s,
         {u"Click"_s, u"Double-click"_s},
         u"lane"_s},
        {"waveformEdit",
         &HelplineText::waveformEdit,
         u"Waveform"_s,
         {u"Drag"_s, u"Right-click"_s, u"Delete"_s},
         QString()},
        {"waveformShow", &HelplineText::waveformShow, u"Waveform"_s, {}, QString()},
        {"timeRuler", &HelplineText::timeRuler, u"Time Ruler"_s, {}, QString()},
        {"inPoint", &HelplineText::inPoint, u"In-Point"_s, {u"Drag"_s}, u"trimHandle"_s},
        {"outPoint", &HelplineText::outPoint, u"Out-Point"_s, {u"Drag"_s}, u"trimHandle"_s},
        {"fadeIn", &HelplineText::fadeIn, u"Fade In"_s, {u"Drag"_s}, u"fadeHandle"_s},
        {"fadeOut", &HelplineText::fadeOut, u"Fade Out"_s, {u"Drag"_s}, u"fadeHandle"_s},
        {"beatAnchor", &HelplineText::beatAnchor, u"Beat Anchor"_s, {u"Drag"_s, u"Shift+drag"_s}, u"beatAnchor"_s},
        {"automationNode",
         &HelplineText::automationNode,
         u"Volume Point"_s,
         {u"Drag"_s, u"Ctrl+click"_s},
         u"fadeHandle"_s},
        {"waveformAutomation",
         &HelplineText::waveformAutomation,
         u"Waveform · Volume Automation"_s,
         {u"Ctrl+click"_s, u"Right-click"_s},
         u"fadeHandle"_s},
        {"sectionStrip",
         &HelplineText::sectionStrip,
         u"Song Sections"_s,
         {u"Drag"_s, u"Double-click"_s, u"Right-click"_s},
         u"section"_s},
        {"sectionMarker", &HelplineText::sectionMarker, u"Section"_s, {u"Drag"_s, u"Right-click"_s}, u"section"_s},
        {"loopName", &HelplineText::loopName, u"Loop"_s, {u"Double-click"_s, u"Drag"_s}, u"loopGreen"_s},
        {"loopToggle", &HelplineText::loopToggle, u"Loop On/Off"_s, {u"Click"_s}, u"loopGreen"_s},
        {"loopStrip", &HelplineText::loopStrip, u"Loop Strip"_s, {u"Drag"_s, u"Right-click"_s}, u"loopGreen"_s},
        {"noteTimeline", &HelplineText::noteTimeline, u"Note Timeline"_s, {u"Right-click"_s}, QString()},
        {"noteMarker", &HelplineText::noteMarker, u"Note"_s, {u"Drag"_s, u"Right-click"_s}, u"marker"_s},
        {"midiTriggerTimeline",
         &HelplineText::midiTriggerTimeline,
         u"MIDI Trigger Timeline"_s,
         {u"Right-click"_s, u"Ctrl+click"_s},
         QString()},
        {"midiTriggerMarker",
         &HelplineText::midiTriggerMarker,
         u"MIDI Trigger"_s,
         {u"Drag"_s, u"Right-click"_s},
         u"marker"_s},
        {"oscTriggerTimeline",
         &HelplineText::oscTriggerTimeline,
         u"OSC Trigger Timeline"_s,
         {u"Right-click"_s, u"Ctrl+click"_s},
         QString()},
        {"oscTriggerMarker",
         &HelplineText::oscTriggerMarker,
         u"OSC Trigger"_s,
         {u"Drag"_s, u"Right-click"_s},
         u"oscTrigger"_s},
        {"multitrack",
         &HelplineText::multitrack,
         u"Lanes"_s,
         {u"Drag"_s, u"Right-click"_s, u"Double-click"_s},
         u"lane"_s},
        {"laneHeader",
         &HelplineText::laneHeader,
         u"Lane"_s,
         {u"Ctrl+click"_s, u"Shift+click"_s, u"Double-click"_s, u"Right-click"_s},
         u"lane"_s},
        {"laneHeaderShow", &HelplineText::laneHeaderShow, u"Lane"_s, {}, u"lane"_s},
        {"laneMuteChip", &HelplineText::laneMuteChip, u"Mute"_s, {u"Click"_s}, u"laneMute"_s},
        {"laneSoloChip", &HelplineText::laneSoloChip, u"Solo"_s, {u"Click"_s}, u"laneSolo"_s},
        {"laneFormat", &HelplineText::laneFormat, u"Lane Format"_s, {}, u"lane"_s},
        {"laneFadeIn", &HelplineText::laneFadeIn, u"Lane Fade In"_s, {u"Drag"_s}, u"fadeHandle"_s},
        {"laneFadeOut", &HelplineText::laneFadeOut, u"Lane Fade Out"_s, {u"Drag"_s}, u"fadeHandle"_s},
        {"laneUnrouted", &HelplineText::laneUnrouted, u"No Output"_s, {u"Click"_s}, u"warning"_s},
        {"showListEdit", &HelplineText::showListEdit, u"Show List"_s, {u"Drag"_s, u"Right-click"_s}, QString()},
        {"showListShow", &HelplineText::showListShow, u"Show List"_s, {u"↑"_s, u"↓"_s}, QString()},
        {"showListTotal", &HelplineText::showListTotal, u"Total Length"_s, {}, QString()},
        {"trackPlaylistBadge", &HelplineText::trackPlaylistBadge, u"Playlist Cue"_s, {}, QString()},
        {"trackPlaylistRepeatFlag", &HelplineText::trackPlaylistRepeatFlag, u"Repeat"_s, {}, u"loopGreen"_s},
        {"trackPreRollFlag", &HelplineText::trackPreRollFlag, u"TC Pre-Roll"_s, {}, u"marker"_s},
        {"trackPreRollOverriddenFlag", &HelplineText::trackPreRollOverriddenFlag, u"TC Pre-Roll"_s, {}, u"marker"_s},
        {"trackLoopFlag", &HelplineText::trackLoopFlag, u"Loop"_s, {}, u"loopGreen"_s},
        {"trackLoopCueFlag", &HelplineText::trackLoopCueFlag, u"Loop Cue"_s, {}, u"loopGreen"_s},
        {"trackCrossfadeFlag", &HelplineText::trackCrossfadeFlag, u"Crossfade In"_s, {}, u"fadeHandle"_s},
        {"trackAutoplayFlag", &HelplineText::trackAutoplayFlag, u"Autoplay"_s, {}, QString()},
        {"trackSkipFlag", &HelplineText::trackSkipFlag, u"Skip"_s, {}, QString()},
        {"playlistTitles",
         &HelplineText::playlistTitles,
         u"Titles"_s,
         {u"Drag"_s, u"Delete"_s, u"Space"_s, u"←"_s, u"→"_s, u"Shift+↑"_s, u"Shift+↓"_s},
         QString()},
        {"playlistTitleSkip", &HelplineText::playlistTitleSkip, u"Skip"_s, {}, u"marker"_s},
        {"notesNowPlaying", &HelplineText::notesNowPlaying, u"Now Playing"_s, {}, u"playlist"_s},
        {"notesPanel", &HelplineText::notesPanel, u"Notes"_s, {}, QString()},
        {"stagePanelRow", &HelplineText::stagePanelRow, u"Stage Panel"_s, {}, QString()},
        {"stagePanelLink", &HelplineText::stagePanelLink, u"Side by Side"_s, {}, QString()},
        {"editPanel", &HelplineText::editPanel, u"Edit Panel"_s, {}, QString()},
        {"editPanelSectionPicker", &HelplineText::editPanelSectionPicker, u"Track / Lanes"_s, {u"Click"_s}, QString()},
        {"editPanelBack", &HelplineText::editPanelBack, u"Back"_s, {u"Click"_s}, QString()},
        {"editPreRollLength", &HelplineText::editPreRollLength, u"Pre-Roll Length"_s, {}, u"section"_s},
        {"editPreRollClick", &HelplineText::editPreRollClick, u"Count-In"_s, {}, u"section"_s},
        {"editCrossfade", &HelplineText::editCrossfade, u"Crossfade In"_s, {}, u"fadeHandle"_s},
        {"editCrossfadeLength", &HelplineText::editCrossfadeLength, u"Crossfade Length"_s, {}, u"fadeHandle"_s},
        {"editOSCAddress", &HelplineText::editOSCAddress, u"OSC Address"_s, {}, QString()},
        {"editOSCArgumentKind", &HelplineText::editOSCArgumentKind, u"Argument Type"_s, {}, QString()},
        {"editOSCArgumentValue", &HelplineText::editOSCArgumentValue, u"Argument"_s, {}, QString()},
        {"editEnableOSCTriggers", &HelplineText::editEnableOSCTriggers, u"Enable OSC Triggers"_s, {}, QString()},
        {"editOSCTriggerCount", &HelplineText::editOSCTriggerCount, u"OSC Triggers"_s, {}, QString()},
        {"trackVolume", &HelplineText::trackVolume, u"Track Level"_s, {u"Drag"_s}, QString()},
        {"editTrackName", &HelplineText::editTrackName, u"Track Name"_s, {}, QString()},
        {"editTrackDuration", &HelplineText::editTrackDuration, u"Duration"_s, {}, QString()},
        {"editTrackVolumeField", &HelplineText::editTrackVolumeField, u"Level (dB)"_s, {}, QString()},
        {"editStart", &HelplineText::editStart, u"In-Point"_s, {}, u"trimHandle"_s},
        {"editEnd", &HelplineText::editEnd, u"Out-Point"_s, {}, u"trimHandle"_s},
        {"editFadeIn", &HelplineText::editFadeIn, u"Fade In"_s, {}, u"fadeHandle"_s},
        {"editFadeOut", &HelplineText::editFadeOut, u"Fade Out"_s, {}, u"fadeHandle"_s},
        {"editTimecodeStart", &HelplineText::editTimecodeStart, u"Start Timecode"_s, {}, QString()},
        {"editTcPreRoll", &HelplineText::editTcPreRoll, u"TC Pre-Roll"_s, {}, u"marker"_s},
        {"editEnableTriggers", &HelplineText::editEnableTriggers, u"Enable Triggers"_s, {}, QString()},
        {"editPreRollTrigger", &HelplineText::editPreRollTrigger, u"Pre-Roll Trigger"_s, {}, QString()},
        {"editPreRollOSCTrigger", &HelplineText::editPreRollOSCTrigger, u"Pre-Roll OSC Trigger"_s, {}, QString()},
        {"editTriggerType", &HelplineText::editTriggerType, u"Trigger Type"_s, {}, QString()},
        {"editTriggerChannel", &HelplineText::editTriggerChannel, u"MIDI Channel"_s, {}, QString()},
        {"editTriggerNumber", &HelplineText::editTriggerNumber, u"Note / CC Number"_s, {}, QString()},
        {"editTriggerValue", &HelplineText::editTriggerValue, u"Velocity / Value"_s, {}, QString()},
        {"editTriggerDuration", &HelplineText::editTriggerDuration, u"Note Duration"_s, {}, QString()},
        {"editPlaylistOutput", &HelplineText::editPlaylistOutput, u"Output"_s, {}, u"lane"_s},
        {"editPlaylistCrossfade", &HelplineText::editPlaylistCrossfade, u"Crossfade"_s, {}, u"fadeHandle"_s},
        {"editPlaylistShuffle", &HelplineText::editPlaylistShuffle, u"Shuffle"_s, {}, QString()},
        {"editPlaylistRepeat", &HelplineText::editPlaylistRepeat, u"Repeat"_s, {}, u"loopGreen"_s},
        {"editPlaylistLoudnessMatch", &HelplineText::editPlaylistLoudnessMatch, u"Loudness Match"_s, {}, QString()},
        {"editPlaylistTarget", &HelplineText::editPlaylistTarget, u"Target"_s, {}, QString()},
        {"editSectionName", &HelplineText::editSectionName, u"Section Name"_s, {}, u"section"_s},
        {"editSectionTime", &HelplineText::editSectionTime, u"Section Start"_s, {}, u"section"_s},
        {"editSectionHotkey", &HelplineText::editSectionHotkey, u"Section Key"_s, {}, u"section"_s},
        {"editSectionLength", &HelplineText::editSectionLength, u"Section Length"_s, {}, u"section"_s},
        {"editSectionColor", &HelplineText::editSectionColor, u"Section Colour"_s, {}, u"section"_s},
        {"editDeleteSection", &HelplineText::editDeleteSection, u"Delete Section"_s, {u"Click"_s}, u"section"_s},
        {"editSectionJumpQuantize", &HelplineText::editSectionJumpQuantize, u"Jump On"_s, {}, u"section"_s},
        {"editSectionCountIn", &HelplineText::editSectionCountIn, u"Section Count-In"_s, {}, u"section"_s},
        {"editLoopExit", &HelplineText::editLoopExit, u"Loop Exit"_s, {}, u"loopGreen"_s},
        {"editLoopName", &HelplineText::editLoopName, u"Loop Name"_s, {}, QString()},
        {"editLoopEnabled", &HelplineText::editLoopEnabled, u"Loop Enabled"_s, {}, u"loopGreen"_s},
        {"editLoopStart", &HelplineText::editLoopStart, u"Loop Start"_s, {}, u"loopGreen"_s},
        {"editLoopEnd", &HelplineText::editLoopEnd, u"Loop End"_s, {}, u"loopGreen"_s},
        {"editLoopLength", &HelplineText::editLoopLength, u"Loop Length"_s, {}, QString()},
        {"editPlayCount", &HelplineText::editPlayCount, u"Play Count"_s, {}, QString()},
        {"editLoopDucking", &HelplineText::editLoopDucking, u"Loop Ducking"_s, {}, QString()},
        {"editLoopDuckFadeIn", &HelplineText::editLoopDuckFadeIn, u"Duck Fade In"_s, {}, QString()},
        {"editLoopDuckFadeOut", &HelplineText::editLoopDuckFadeOut, u"Duck Fade Out"_s, {}, QString()},
        {"editDeleteLoop", &HelplineText::editDeleteLoop, u"Delete Loop"_s, {u"Click"_s}, u"loopGreen"_s},
        {"editNoteName", &HelplineText::editNoteName, u"Note Name"_s, {}, QString()},
        {"editNoteTime", &HelplineText::editNoteTime, u"Note Time"_s, {}, QString()},
        {"editNoteBody", &HelplineText::editNoteBody, u"Note Text"_s, {}, QString()},
        {"editDeleteNote", &HelplineText::editDeleteNote, u"Delete Note"_s, {u"Click"_s}, u"marker"_s},
        {"editTriggerName", &HelplineText::editTriggerName, u"Trigger Name"_s, {}, QString()},
        {"editDeleteTrigger", &HelplineText::editDeleteTrigger, u"Delete Trigger"_s, {u"Click"_s}, u"marker"_s},
        {"editOSCTriggerName", &HelplineText::editOSCTriggerName, u"Trigger Name"_s, {}, QString()},
        {"editDeleteOSCTrigger",
         &HelplineText::editDeleteOSCTrigger,
         u"Delete Trigger"_s,
         {u"Click"_s},
         u"oscTrigger"_s},
        {"editTriggerTime", &HelplineText::editTriggerTime, u"Trigger Time"_s, {}, QString()},
        {"editLaneList",
         &HelplineText::editLaneList,
         u"Lane"_s,
         {u"Click"_s, u"Double-click"_s, u"Drag"_s, u"Right-click"_s},
         u"lane"_s},
        {"editLaneListBadges", &HelplineText::editLaneListBadges, u"Lane Adjustments"_s, {}, u"lane"_s},
        {"editLaneListMute", &HelplineText::editLaneListMute, u"Mute"_s, {u"Click"_s}, u"laneMute"_s},
        {"editLaneListHide", &HelplineText::editLaneListHide, u"Exclude from This Cue"_s, {u"Click"_s}, u"lane"_s},
        {"editAddLane", &HelplineText::editAddLane, u"Add Lane"_s, {u"Click"_s}, u"lane"_s},
        {"editRoutingButton", &HelplineText::editRoutingButton, u"Routing"_s, {u"Click"_s}, u"lane"_s},
        {"editHideEmptyLanes", &HelplineText::editHideEmptyLanes, u"Hide Lanes Without Audio"_s, {}, u"lane"_s},
        {"editLaneName", &HelplineText::editLaneName, u"Lane Name"_s, {}, u"lane"_s},
        {"editLaneFile", &HelplineText::editLaneFile, u"Lane Audio"_s, {}, u"lane"_s},
        {"editLaneLink", &HelplineText::editLaneLink, u"Link Audio"_s, {u"Click"_s}, u"lane"_s},
        {"editLaneLength", &HelplineText::editLaneLength, u"File Length"_s, {}, u"lane"_s},
        {"editLaneFormat", &HelplineText::editLaneFormat, u"File Format"_s, {}, u"lane"_s},
        {"editLaneOutput", &HelplineText::editLaneOutput, u"Lane Output"_s, {u"Click"_s}, u"lane"_s},
        {"editLaneStart", &HelplineText::editLaneStart, u"Lane Start"_s, {}, u"lane"_s},
        {"editLaneEnd", &HelplineText::editLaneEnd, u"Lane End"_s, {}, u"lane"_s},
        {"editLanePlays", &HelplineText::editLanePlays, u"Plays"_s, {}, u"lane"_s},
        {"editLaneTrimStart", &HelplineText::editLaneTrimStart, u"Trim Head"_s, {}, u"lane"_s},
        {"editLaneTrimEnd", &HelplineText::editLaneTrimEnd, u"Trim Tail"_s, {}, u"lane"_s},
        {"editLaneVolume", &HelplineText::editLaneVolume, u"Lane Level"_s, {}, u"lane"_s},
        {"editLaneMute", &HelplineText::editLaneMute, u"Mute Lane"_s, {}, u"laneMute"_s},
        {"editLaneSolo", &HelplineText::editLaneSolo, u"Solo Lane"_s, {}, u"laneSolo"_s},
        {"editLaneHidden", &HelplineText::editLaneHidden, u"Exclude Lane"_s, {}, u"lane"_s},
        {"editLaneShowMode", &HelplineText::editLaneShowMode, u"Hide in Show Mode"_s, {}, u"lane"_s},
        {"editLaneFadeIn", &HelplineText::editLaneFadeIn, u"Lane Fade In"_s, {}, u"fadeHandle"_s},
        {"editLaneFadeOut", &HelplineText::editLaneFadeOut, u"Lane Fade Out"_s, {}, u"fadeHandle"_s},
        {"editLaneBypassAutomation",
         &HelplineText::editLaneBypassAutomation,
         u"Bypass Cue Automation"_s,
         {},
         u"fadeHandle"_s},
        {"editLaneFadeCaption", &HelplineText::editLaneFadeCaption, u"Lane Fades"_s, {}, u"fadeHandle"_s},
        {"editLaneReset", &HelplineText::editLaneReset, u"Reset Lane"_s, {u"Click"_s}, u"lane"_s},
        {"editDeleteLane", &HelplineText::editDeleteLane, u"Delete Lane"_s, {u"Click"_s}, u"warning"_s},
        {"editClickRate", &HelplineText::editClickRate, u"Click Rate"_s, {}, u"generatedLane"_s},
        {"editCountIn", &HelplineText::editCountIn, u"Count-In"_s, {}, u"generatedLane"_s},
        {"editLiveClick", &HelplineText::editLiveClick, u"Live Click"_s, {}, u"generatedLane"_s},
        {"editClickSource", &HelplineText::editClickSource, u"Click Source"_s, {}, u"generatedLane"_s},
        {"editRemoveClickAudio", &HelplineText::editRemoveClickAudio, u"Remove Click Audio"_s, {}, u"generatedLane"_s},
        {"editGuideSwitch", &HelplineText::editGuideSwitch, u"Guide"_s, {}, u"generatedLane"_s},
        {"editGuideLane", &HelplineText::editGuideLane, u"Guide Lane"_s, {}, u"generatedLane"_s},
        {"editGuideVoice", &HelplineText::editGuideVoice, u"Guide Voice"_s, {}, u"generatedLane"_s},
        {"editUpdateAllGuides",
         &HelplineText::editUpdateAllGuides,
         u"Update All Guide Lanes"_s,
         {},
         u"generatedLane"_s},
        {"editGeneratedLaneStatus",
         &HelplineText::editGeneratedLaneStatus,
         u"Rendered Lane Status"_s,
         {},
         u"generatedLane"_s},
        {"editHideGeneratedLane", &HelplineText::editHideGeneratedLane, u"Hide in Show Mode"_s, {}, u"generatedLane"_s},
    };
    return table;
}

// Words and glyphs of the other platform that must not reach the user.
bool foreign(const QString& text)
{
    // Compiled once and kept, as the check runs on a great many strings. One modifier glyph is
    // enough to match, while the plain arrows used in shortcuts such as "Shift+↑" are not in the
    // set. The word boundaries let "Macro" through and stop "Mac" and "Macs"; "Finder" and "macOS"
    // match even inside a longer word. The pattern is case-sensitive.
    static const QRegularExpression pattern(u"[⌘⌥⌃⇧]|\\bMacs?\\b|Finder|macOS"_s);
    return pattern.match(text).hasMatch();
}

TEST(HelplineText, EveryAccessorReadsItsOwnHintAsListed)
{
    const auto& table = expectedHints();
    // The fixed count catches a hint that vanished from the table and from the names alike, which
    // the comparison of the two lists would not notice. It is fatal because the checks that follow
    // would be of little use on a wrong table.
    ASSERT_EQ(table.size(), 193u);
    QStringList names;
    // The names are gathered in table order, and string lists are equal only if they agree element
    // by element, so two swapped hints fail as surely as a missing one.
    for (const Expected& row : table)
        names << QString::fromLatin1(row.name);
    EXPECT_EQ(HelplineText::names(), names) << "the file's names, in order, are the accessors";
    // Collects the detail texts over the whole loop. An insert that reports false means that an
    // earlier hint already has the same text, the usual trace of a copied entry.
    std::set<QString> details;
    for (const Expected& row : table) {
        SCOPED_TRACE(row.name);
        const HelplineHint& hint = row.accessor();
        // Compares addresses, not contents: the accessor and the lookup by name must lead to the
        // same object. An accessor wired to the wrong hint is caught here even where the title
        // would agree, as with laneMuteChip and editLaneListMute, which are both called "Mute".
        ASSERT_EQ(&hint, HelplineText::named(QString::fromLatin1(row.name)));
        EXPECT_EQ(hint.title, row.title);
        EXPECT_EQ(hint.shortcuts, row.shortcuts);
        // A hint without a tint reads as an empty string here, which is how the table writes
        // "none".
        EXPECT_EQ(hint.tint.value_or(QString()), row.tint);
        // Fatal, because the next line looks inside the optional and must not do so when it is
        // empty.
        ASSERT_TRUE(hint.symbol);
        EXPECT_FALSE(hint.symbol->isEmpty());
        // A lower bound that stops stubs: a detail such as "Starts the show." has 16 characters
        // and would fail, although it ends in a full stop.
        EXPECT_GE(hint.detail.size(), 18);
        EXPECT_TRUE(hint.detail.endsWith(u'.'));
        EXPECT_TRUE(details.insert(hint.detail).second) << "details are unique";
        // Joins title, detail and shortcuts into one list so that a single loop covers the user's
        // whole view of the hint. The shortcuts matter most here, as that is where a modifier
        // glyph would turn up.
        for (const QString& text : QStringList{hint.title, hint.detail} + hint.shortcuts)
            EXPECT_FALSE(foreign(text)) << text.toStdString();
    }
    EXPECT_EQ(HelplineText::named(u"noSuchHint"_s), nullptr);
}

// The JSON breaks off inside its array. The parser must return normally with nothing in the list
// and a reason in the error text, and a lookup in that empty table must answer null like a lookup
// of an unknown name.
TEST(HelplineText, BrokenFileGivesAnEmptyTableWithItsReason)
{
    QString error;
    const auto table = helpdata::parseHints("{\"hints\": [", &error);
    EXPECT_TRUE(table.list.empty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(table.find(u"showName"_s), nullptr);
}

// Running totals for one walk through the manual. They start at zero and are compared with fixed
// numbers at the end, so adding or removing help text means adjusting those numbers too.
struct Outline {
    std::size_t chapters = 0, topics = 0, groups = 0, untitled = 0, entries = 0, symbols = 0, tints = 0;
};

TEST(HelpContent, OutlineAndTexts)
{
    // Held by reference, not copied: the end of the test compares this address with that of a
    // second call, which a copy would make fail.
    const auto& chapters = HelpContent::chapters();
    Outline count;
    // One set serves chapters, topics, groups and entries together, so an identifier shared
    // between, say, a topic and an entry counts as a duplicate as well. The titles get a set of
    // their own and must be unique among topics across the whole manual.
    QSet<QUuid> ids;
    QSet<QString> titles;
    // Reports a repeated identifier without stopping the walk. The insert then changes nothing, so
    // the size of the set at the end falls short by one for each repeat.
    const auto id = [&ids](const QUuid& value) {
        EXPECT_FALSE(ids.contains(value));
        ids.insert(value);
    };
    count.chapters = chapters.size();
    for (const HelpChapter& chapter : chapters) {
        id(chapter.id);
        for (const HelpTopic& topic : chapter.topics) {
            SCOPED_TRACE(topic.title.toStdString());
            id(topic.id);
            ++count.topics;
            EXPECT_FALSE(titles.contains(topic.title));
            titles.insert(topic.title);
            EXPECT_FALSE(topic.symbol.isEmpty());
            EXPECT_FALSE(topic.summary.isEmpty());
            EXPECT_FALSE(topic.groups.empty());
            for (std::size_t g = 0; g < topic.groups.size(); ++g) {
                const HelpGroupData& group = topic.groups[g];
                id(group.id);
                ++count.groups;
                // A group may have no title at all, but a title that is present must not be empty.
                // Keeping the two apart lets the lookup helper below treat an empty string as "the
                // untitled group".
                if (!group.title)
                    ++count.untitled;
                else
                    EXPECT_FALSE(group.title->isEmpty());
                // Only the first two groups of "Keyboard Shortcuts" show their keys as key caps.
                // The check runs in both directions: a flag missing there fails, and so does a
                // flag set on a later group or in another topic. Moving a group within that topic
                // can therefore break the test although no text has changed.
                EXPECT_EQ(group.keycaps, topic.title == u"Keyboard Shortcuts"_s && g < 2);
                EXPECT_FALSE(group.entries.empty());
                for (const HelpEntry& entry : group.entries) {
                    id(entry.id);
                    ++count.entries;
                    // A bool adds 0 or 1, so the two sums count the entries that have a symbol and
                    // those that have a tint.
                    count.symbols += entry.symbol.has_value();
                    count.tints += entry.tint.has_value();
                    // An entry has either a symbol or the key-cap look of its group, never both
                    // and never neither. The totals below bear this out: 333 entries less 312
                    // symbols leaves 21 rows in the key-cap groups.
                    EXPECT_EQ(entry.symbol.has_value(), !group.keycaps);
                    EXPECT_FALSE(entry.key.isEmpty());
                    EXPECT_FALSE(entry.text.isEmpty());
                    // An entry's text is a single paragraph, so a line break in the source data is
                    // an error even where the words are right.
                    EXPECT_FALSE(entry.text.contains(u'\n'));
                    EXPECT_FALSE(foreign(entry.key) || foreign(entry.text)) << entry.text.toStdString();
                }
            }
            EXPECT_FALSE(foreign(topic.summary));
        }
    }
    // These totals describe the manual as a whole, while the loop above checks its parts one by
    // one. A chapter lost in parsing would leave the loop content and show up only here.
    EXPECT_EQ(count.chapters, 7u);
    EXPECT_EQ(count.topics, 29u);
    EXPECT_EQ(count.groups, 58u);
    EXPECT_EQ(count.untitled, 19u);
    EXPECT_EQ(count.entries, 333u);
    EXPECT_EQ(count.symbols, 312u);
    EXPECT_EQ(count.tints, 84u);
    // The sum of the four levels that carry an identifier: 7 chapters, 29 topics, 58 groups and
    // 333 entries make 427. When one of those counts changes, this one has to change by the same
    // amount.
    EXPECT_EQ(ids.size(), 427u);
    // Built once per run: a second read is the same manual with the same identifiers.
    EXPECT_EQ(&HelpContent::chapters(), &chapters);
    EXPECT_EQ(HelpContent::chapters().front().topics.front().id, chapters.front().topics.front().id);
}

// Finds an entry by topic title, group title and key, and returns the first that fits. An empty
// group name stands for a group without a title. The pointer leads into the shared chapters, not
// into the temporary list of topics that the loop runs over, so it stays usable after the return.
const HelpEntry* find(const QString& topic, const QString& group, const QString& key)
{
    for (const HelpTopic* t : allTopics(HelpContent::chapters()))
        if (t->title == topic)
            for (const HelpGroupData& g : t->groups)
                if (g.title.value_or(QString()) == group)
                    for (const HelpEntry& e : g.entries)
                        if (e.key == key)
                            return &e;
    // Nothing fits. Callers assert on this before they read the entry, so that a renamed topic,
    // group or key fails as a clear test error and not as a crash.
    return nullptr;
}

// Texts that would mislead an operator are stated as the program behaves.
TEST(HelpContent, CorrectedTexts)
{
    // The first three fields address an entry, and the fourth is the exact text it must have. An
    // empty text asks only that the entry exists.
    struct Row {
        QString topic, group, key, text;
    };
    // "Escape" is listed in both modes with different wording: only the edit mode text goes on to
    // say where the playhead stays. The group name is therefore needed to tell the two entries
    // apart.
    const Row rows[] = {
        {u"Keyboard Shortcuts"_s, u"Edit mode"_s, u"Escape"_s,
         u"Fade out over the stop-fade time (Settings → Show), then stop. The playhead stays at the faded position."_s},
        {u"Keyboard Shortcuts"_s, u"Show mode"_s, u"Escape"_s,
         u"Fade out over the stop-fade time (Settings → Show), then stop."_s},
        {u"Keyboard Shortcuts"_s, u"Edit mode"_s, u"Ctrl+Shift+S"_s, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key.toStdString());
        const HelpEntry* entry = find(row.topic, row.group, row.key);
        ASSERT_NE(entry, nullptr);
        // The row for Ctrl+Shift+S ends its check here: its text is left empty, so having found
        // the entry is enough.
        if (!row.text.isEmpty()) {
            EXPECT_EQ(entry->text, row.text);
        }
    }
    // This entry stands in a group without a title, hence the empty group name.
    const HelpEntry* measurements = find(u"Match Levels"_s, QString(), u"Measurements"_s);
    ASSERT_NE(measurements, nullptr);
    // Checks for key phrases instead of the full sentence, so the wording may change as long as it
    // still says that measurements are kept in the analysis cache on disk and can be taken again.
    EXPECT_TRUE(measurements->text.contains(u"analysis cache"_s));
    EXPECT_TRUE(measurements->text.contains(u"on disk"_s));
    EXPECT_TRUE(measurements->text.contains(u"Re-measure"_s));
    // The opposite statement must not appear next to the right one, which the three checks above
    // would not notice.
    EXPECT_FALSE(measurements->text.contains(u"held in memory"_s));
}

// A manual of two topics and four entries for the search tests, small enough to count matches by
// hand. Its words are placed on purpose: "Space" is a key in one entry and part of the text in
// another, "Pressing" occurs only in a summary, and "Files" only as a topic title. The second
// group of "Keys" has neither title nor key-cap flag, so the parser has to accept a group without
// them.
std::vector<HelpChapter> smallManual()
{
    return HelpContent::parse(R"({"chapters": [
        {"title": "One", "topics": [
            {"title": "Keys", "symbol": "keyboard", "summary": "Pressing Things.", "groups": [
                {"title": "Edit mode", "keycaps": true, "entries": [
                    {"key": "Space", "text": "Play."}, {"key": "Escape", "text": "Fade out."}]},
                {"entries": [{"key": "Loop cap", "text": "Space between loops.", "symbol": "repeat"}]}]}]},
        {"title": "Two", "topics": [
            {"title": "Files", "symbol": "doc", "summary": "", "groups": [
                {"title": "Saving", "entries": [{"key": "Save", "text": "Writes the show."}]}]}]}]})");
}

// Runs each query through the search and the status line together, then looks closely at one
// result. A row matches by its key or its text, and a topic is returned only if at least one of
// its rows matched.
TEST(HelpSearch, FindsRowsByKeyOrTextOnly)
{
    const auto manual = smallManual();
    struct Query {
        QString search;
        std::size_t topics;
        std::size_t rows;
        QString status;
    };
    // The last query shows that the count is of rows and not of hits: "e" occurs in Space, Escape,
    // "between" and Save, which gives four rows in two topics, however often the letter appears in
    // each. The status uses the plural form even for a single result.
    const Query queries[] = {
        {u"SPACE"_s, 1, 2, u"2 results for “SPACE”"_s}, // case folded; key and text
        {u"  fade\t"_s, 1, 1, u"1 results for “  fade\t”"_s}, // trimmed for matching, shown as typed
        {u"pressing"_s, 0, 0, u"No results for “pressing”"_s}, // summaries are not searched
        {u"files"_s, 0, 0, u"No results for “files”"_s}, // nor topic titles
        {u"   "_s, 0, 0, u"No results for “   ”"_s}, // only spaces: an empty query
        {u"writes"_s, 1, 1, u"1 results for “writes”"_s},      {u"e"_s, 2, 4, u"4 results for “e”"_s},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.search.toStdString());
        const auto results = searchHelp(manual, q.search);
        EXPECT_EQ(results.size(), q.topics);
        // The result is still a tree of topics and groups, so the matching rows are added up over
        // the groups. For "SPACE" that is one row in each of the two groups of "Keys", which makes
        // 2 rows in 1 topic.
        std::size_t rows = 0;
        for (const HelpTopic& topic : results)
            for (const HelpGroupData& group : topic.groups)
                rows += group.entries.size();
        EXPECT_EQ(rows, q.rows);
        // The status gets the search text as typed, so the spaces and the tab of the second query
        // must reappear between the quotation marks although the matching ignored them.
        EXPECT_EQ(searchStatus(results, q.search), q.status);
    }
    // Results keep group titles and key-cap flags, drop groups without a match, and never reuse
    // an identifier of the manual.
    const auto results = searchHelp(manual, u"space"_s);
    // Fatal, since front() on an empty result would be undefined. The later size checks on groups
    // and entries guard the indexing that follows them in the same way.
    ASSERT_EQ(results.size(), 1u);
    const HelpTopic& topic = results.front();
    // A result topic shows only part of the original, so it must not pass for it: with the same
    // identifier, a view that tracks items by id could not tell the two apart.
    EXPECT_NE(topic.id, manual[0].topics[0].id);
    EXPECT_EQ(topic.title, u"Keys"_s);
    ASSERT_EQ(topic.groups.size(), 2u);
    EXPECT_EQ(topic.groups[0].title, u"Edit mode"_s);
    EXPECT_TRUE(topic.groups[0].keycaps);
    // "Edit mode" has two entries in the manual. Escape with "Fade out." does not contain the
    // word, so only Space is left, and the group is filtered row by row instead of being taken
    // whole.
    ASSERT_EQ(topic.groups[0].entries.size(), 1u);
    EXPECT_EQ(topic.groups[0].entries[0].key, u"Space"_s);
    // The second group had no title in the manual and must not gain one on the way through the
    // search.
    EXPECT_FALSE(topic.groups[1].title);
    EXPECT_NE(topic.groups[0].id, manual[0].topics[0].groups[0].id);
    // An empty query finds nothing; it does not return the whole manual. An empty manual likewise
    // gives an empty result and no error.
    EXPECT_TRUE(searchHelp(manual, QString()).empty());
    EXPECT_TRUE(searchHelp({}, u"space"_s).empty());
}

// What a new operator looks for first is there.
TEST(HelpSearch, TheManualFindsEscape)
{
    // Searches the real manual, so this test depends on the order and wording of the shipped help
    // texts and not only on the search code.
    const auto results = searchHelp(HelpContent::chapters(), u"Escape"_s);
    ASSERT_FALSE(results.empty());
    // The shortcuts have to be the first topic in the results, ahead of others that mention the
    // key in passing.
    EXPECT_EQ(results.front().title, u"Keyboard Shortcuts"_s);
    // The leading group must be one with key caps, so the operator sees the key itself before any
    // explanation. In the manual those are the first two groups of this topic.
    EXPECT_TRUE(results.front().groups.front().keycaps);
}

} // namespace
} // namespace brevant
