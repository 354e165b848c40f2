/*
 * Serves hints from the one shared table, either by a name given at run time or through accessors
 * whose name is fixed in the code. Whichever call comes first makes helpdata::hints() load and
 * parse the file; later calls are plain hash lookups, and nothing is stored here. The run-time
 * lookup reports an unknown name as null, while the fixed accessors go through get() and return
 * the table's fallback record instead. The references and pointers lead into that static table, so
 * callers may hold them while the program runs but do not own them.
 */
#include "App/Help/HelplineText.h"

#include "App/Help/HelpData.h"

namespace brevant {

// A miss shows here, so test the result before using it. The match is exact, including case: with
// only "zoomIn" in the table, "zoomin" gives null.
const HelplineHint* HelplineText::named(const QString& name)
{
    return helpdata::hints().find(name);
}

// The names stand in file order, and the name at position n belongs to the record at position n of
// the table's list. A name that the file repeats appears here twice, although named() reaches only
// its last record.
const QStringList& HelplineText::names()
{
    return helpdata::hints().names;
}

// Sets the pattern for the accessors below: the literal must equal a "name" value in the hints
// file, and it is spelled like the method. Renaming the method alone changes nothing on screen;
// renaming the key in just one place still compiles, but the lookup then yields the fallback
// titled "Helpline" with the detail "No description."
const HelplineHint& HelplineText::showName()
{
    return helpdata::hints().get(QStringLiteral("showName"));
}
// QStringLiteral lays the key out at compile time, so a call costs one hash lookup and no string
// allocation.
const HelplineHint& HelplineText::levelMeter()
{
    return helpdata::hints().get(QStringLiteral("levelMeter"));
}
const HelplineHint& HelplineText::limiterIndicator()
{
    return helpdata::hints().get(QStringLiteral("limiterIndicator"));
}
// The toggle, section and move entries that share the largeTimecode prefix are looked up under
// three full keys. The prefix has no meaning to the table, and there is no falling back from one
// to another.
const HelplineHint& HelplineText::largeTimecodeToggle()
{
    return helpdata::hints().get(QStringLiteral("largeTimecodeToggle"));
}
const HelplineHint& HelplineText::timecodeReadout()
{
    return helpdata::hints().get(QStringLiteral("timecodeReadout"));
}
// The result can go straight to HelplineController::enter, which copies the hint into its region.
// The controller therefore never depends on this reference afterwards.
const HelplineHint& HelplineText::chaseChip()
{
    return helpdata::hints().get(QStringLiteral("chaseChip"));
}
const HelplineHint& HelplineText::linkChip()
{
    return helpdata::hints().get(QStringLiteral("linkChip"));
}
const HelplineHint& HelplineText::midiMapButton()
{
    return helpdata::hints().get(QStringLiteral("midiMapButton"));
}
const HelplineHint& HelplineText::keyMapButton()
{
    return helpdata::hints().get(QStringLiteral("keyMapButton"));
}
// The text is fixed once the table is loaded. Anything that varies while the program runs, such as
// a count or a state, cannot be expressed through this record and would need a hint built by the
// caller.
const HelplineHint& HelplineText::backgroundActivity()
{
    return helpdata::hints().get(QStringLiteral("backgroundActivity"));
}
const HelplineHint& HelplineText::toolboxButton()
{
    return helpdata::hints().get(QStringLiteral("toolboxButton"));
}
// This record is separate from the fallback, although the fallback's title is "Helpline". Seeing
// that title together with "No description." points to a failed lookup, not to this entry.
const HelplineHint& HelplineText::helplineButton()
{
    return helpdata::hints().get(QStringLiteral("helplineButton"));
}
const HelplineHint& HelplineText::goButton()
{
    return helpdata::hints().get(QStringLiteral("goButton"));
}
const HelplineHint& HelplineText::modeToggle()
{
    return helpdata::hints().get(QStringLiteral("modeToggle"));
}
const HelplineHint& HelplineText::largeTimecodeSection()
{
    return helpdata::hints().get(QStringLiteral("largeTimecodeSection"));
}
const HelplineHint& HelplineText::largeTimecodeMove()
{
    return helpdata::hints().get(QStringLiteral("largeTimecodeMove"));
}
// The mtc and ltc entries do not share a record, so wording meant for both has to be changed under
// both keys.
const HelplineHint& HelplineText::mtcStatusChip()
{
    return helpdata::hints().get(QStringLiteral("mtcStatusChip"));
}
const HelplineHint& HelplineText::ltcStatusChip()
{
    return helpdata::hints().get(QStringLiteral("ltcStatusChip"));
}
// Play and stop are separate hints. A control that swaps one for the other under the pointer can
// call enter again with the same token: the controller then replaces the stored hint and publishes
// it without needing an exit first.
const HelplineHint& HelplineText::transportPlay()
{
    return helpdata::hints().get(QStringLiteral("transportPlay"));
}
const HelplineHint& HelplineText::transportStop()
{
    return helpdata::hints().get(QStringLiteral("transportStop"));
}
const HelplineHint& HelplineText::transportPrevious()
{
    return helpdata::hints().get(QStringLiteral("transportPrevious"));
}
const HelplineHint& HelplineText::transportNext()
{
    return helpdata::hints().get(QStringLiteral("transportNext"));
}
const HelplineHint& HelplineText::followPlayheadButton()
{
    return helpdata::hints().get(QStringLiteral("followPlayheadButton"));
}
const HelplineHint& HelplineText::trackTitle()
{
    return helpdata::hints().get(QStringLiteral("trackTitle"));
}
// One key covers the whole readout; no accessor here splits it into an elapsed and a remaining
// part.
const HelplineHint& HelplineText::elapsedRemaining()
{
    return helpdata::hints().get(QStringLiteral("elapsedRemaining"));
}
// Keys ending in Toggle are distinct from the keys of the areas they name, such as noteTimeline
// further down. Both accessors return the same type, so the compiler will not notice if one is
// used for the other.
const HelplineHint& HelplineText::noteTimelineToggle()
{
    return helpdata::hints().get(QStringLiteral("noteTimelineToggle"));
}
const HelplineHint& HelplineText::midiTimelineToggle()
{
    return helpdata::hints().get(QStringLiteral("midiTimelineToggle"));
}
const HelplineHint& HelplineText::sectionStripToggle()
{
    return helpdata::hints().get(QStringLiteral("sectionStripToggle"));
}
const HelplineHint& HelplineText::clickButton()
{
    return helpdata::hints().get(QStringLiteral("clickButton"));
}
const HelplineHint& HelplineText::oscTimelineToggle()
{
    return helpdata::hints().get(QStringLiteral("oscTimelineToggle"));
}
// Three keys here speak of automation outside the edit group: this one, automationNode and
// waveformAutomation. Check which one a widget uses before changing a text.
const HelplineHint& HelplineText::volumeAutomationButton()
{
    return helpdata::hints().get(QStringLiteral("volumeAutomationButton"));
}
const HelplineHint& HelplineText::waveformScaleButton()
{
    return helpdata::hints().get(QStringLiteral("waveformScaleButton"));
}
const HelplineHint& HelplineText::beatgridToggle()
{
    return helpdata::hints().get(QStringLiteral("beatgridToggle"));
}
const HelplineHint& HelplineText::detectTempoButton()
{
    return helpdata::hints().get(QStringLiteral("detectTempoButton"));
}
const HelplineHint& HelplineText::bpmField()
{
    return helpdata::hints().get(QStringLiteral("bpmField"));
}
const HelplineHint& HelplineText::beatgridScale()
{
    return helpdata::hints().get(QStringLiteral("beatgridScale"));
}
// The three zoom entries are independent records, so each can carry its own shortcuts list. The
// order inside that list is the order in which the key caps are shown.
const HelplineHint& HelplineText::zoomOut()
{
    return helpdata::hints().get(QStringLiteral("zoomOut"));
}
const HelplineHint& HelplineText::zoomIn()
{
    return helpdata::hints().get(QStringLiteral("zoomIn"));
}
const HelplineHint& HelplineText::zoomFit()
{
    return helpdata::hints().get(QStringLiteral("zoomFit"));
}
// Easily mixed up with loopToggle and loopStrip below, which are two further keys. Only the
// complete string selects a record.
const HelplineHint& HelplineText::loopStripToggle()
{
    return helpdata::hints().get(QStringLiteral("loopStripToggle"));
}
const HelplineHint& HelplineText::multitrackToggle()
{
    return helpdata::hints().get(QStringLiteral("multitrackToggle"));
}
// The Edit and Show variants are two records, and nothing here looks at the current mode. The
// caller has to pick one, and has to supply the other when the mode changes.
const HelplineHint& HelplineText::waveformEdit()
{
    return helpdata::hints().get(QStringLiteral("waveformEdit"));
}
const HelplineHint& HelplineText::waveformShow()
{
    return helpdata::hints().get(QStringLiteral("waveformShow"));
}
const HelplineHint& HelplineText::timeRuler()
{
    return helpdata::hints().get(QStringLiteral("timeRuler"));
}
const HelplineHint& HelplineText::inPoint()
{
    return helpdata::hints().get(QStringLiteral("inPoint"));
}
const HelplineHint& HelplineText::outPoint()
{
    return helpdata::hints().get(QStringLiteral("outPoint"));
}
// The words FadeIn also end the keys laneFadeIn, editFadeIn, editLaneFadeIn and
// editLoopDuckFadeIn. This one has no prefix, so a search for the bare word finds all five and an
// edit must target the full name.
const HelplineHint& HelplineText::fadeIn()
{
    return helpdata::hints().get(QStringLiteral("fadeIn"));
}
const HelplineHint& HelplineText::fadeOut()
{
    return helpdata::hints().get(QStringLiteral("fadeOut"));
}
const HelplineHint& HelplineText::beatAnchor()
{
    return helpdata::hints().get(QStringLiteral("beatAnchor"));
}
const HelplineHint& HelplineText::automationNode()
{
    return helpdata::hints().get(QStringLiteral("automationNode"));
}
const HelplineHint& HelplineText::waveformAutomation()
{
    return helpdata::hints().get(QStringLiteral("waveformAutomation"));
}
// When strip and marker are both placed as frames at one depth, the controller lets the smaller
// area win. An 800 by 20 strip ranks -16001 and a 10 by 20 marker inside it -201, so the marker's
// hint shows while the pointer is on it.
const HelplineHint& HelplineText::sectionStrip()
{
    return helpdata::hints().get(QStringLiteral("sectionStrip"));
}
const HelplineHint& HelplineText::sectionMarker()
{
    return helpdata::hints().get(QStringLiteral("sectionMarker"));
}
const HelplineHint& HelplineText::loopName()
{
    return helpdata::hints().get(QStringLiteral("loopName"));
}
// The text is the same whether the loop is on or off, because no state is passed in. A different
// text for each state would take a second key and a choice made by the caller.
const HelplineHint& HelplineText::loopToggle()
{
    return helpdata::hints().get(QStringLiteral("loopToggle"));
}
const HelplineHint& HelplineText::loopStrip()
{
    return helpdata::hints().get(QStringLiteral("loopStrip"));
}
const HelplineHint& HelplineText::noteTimeline()
{
    return helpdata::hints().get(QStringLiteral("noteTimeline"));
}
const HelplineHint& HelplineText::noteMarker()
{
    return helpdata::hints().get(QStringLiteral("noteMarker"));
}
// The key contains Trigger, whereas the matching toggle above is midiTimelineToggle without it.
// The osc pair differs in the same way, so one name cannot be formed by adding or removing Toggle.
const HelplineHint& HelplineText::midiTriggerTimeline()
{
    return helpdata::hints().get(QStringLiteral("midiTriggerTimeline"));
}
const HelplineHint& HelplineText::midiTriggerMarker()
{
    return helpdata::hints().get(QStringLiteral("midiTriggerMarker"));
}
const HelplineHint& HelplineText::oscTriggerTimeline()
{
    return helpdata::hints().get(QStringLiteral("oscTriggerTimeline"));
}
const HelplineHint& HelplineText::oscTriggerMarker()
{
    return helpdata::hints().get(QStringLiteral("oscTriggerMarker"));
}
const HelplineHint& HelplineText::multitrack()
{
    return helpdata::hints().get(QStringLiteral("multitrack"));
}
// Here the plain name is paired with laneHeaderShow, unlike the waveform entries, where both
// variants carry a suffix. There is no laneHeaderEdit accessor.
const HelplineHint& HelplineText::laneHeader()
{
    return helpdata::hints().get(QStringLiteral("laneHeader"));
}
const HelplineHint& HelplineText::laneHeaderShow()
{
    return helpdata::hints().get(QStringLiteral("laneHeaderShow"));
}
// Mute has three keys: this one, editLaneMute and editLaneListMute. Solo has two, laneSoloChip and
// editLaneSolo, with no list variant.
const HelplineHint& HelplineText::laneMuteChip()
{
    return helpdata::hints().get(QStringLiteral("laneMuteChip"));
}
const HelplineHint& HelplineText::laneSoloChip()
{
    return helpdata::hints().get(QStringLiteral("laneSoloChip"));
}
const HelplineHint& HelplineText::laneFormat()
{
    return helpdata::hints().get(QStringLiteral("laneFormat"));
}
const HelplineHint& HelplineText::laneFadeIn()
{
    return helpdata::hints().get(QStringLiteral("laneFadeIn"));
}
const HelplineHint& HelplineText::laneFadeOut()
{
    return helpdata::hints().get(QStringLiteral("laneFadeOut"));
}
const HelplineHint& HelplineText::laneUnrouted()
{
    return helpdata::hints().get(QStringLiteral("laneUnrouted"));
}
// Like the waveform pair, this depends on the caller to choose between Edit and Show;
// showListTotal has a single text for both.
const HelplineHint& HelplineText::showListEdit()
{
    return helpdata::hints().get(QStringLiteral("showListEdit"));
}
const HelplineHint& HelplineText::showListShow()
{
    return helpdata::hints().get(QStringLiteral("showListShow"));
}
const HelplineHint& HelplineText::showListTotal()
{
    return helpdata::hints().get(QStringLiteral("showListTotal"));
}
const HelplineHint& HelplineText::trackPlaylistBadge()
{
    return helpdata::hints().get(QStringLiteral("trackPlaylistBadge"));
}
const HelplineHint& HelplineText::trackPlaylistRepeatFlag()
{
    return helpdata::hints().get(QStringLiteral("trackPlaylistRepeatFlag"));
}
// The plain and the overridden flag are separate records. The controller compares hints by value,
// so if the two ever held identical fields, switching between them would emit no hintChanged.
const HelplineHint& HelplineText::trackPreRollFlag()
{
    return helpdata::hints().get(QStringLiteral("trackPreRollFlag"));
}
const HelplineHint& HelplineText::trackPreRollOverriddenFlag()
{
    return helpdata::hints().get(QStringLiteral("trackPreRollOverriddenFlag"));
}
// The key is a near twin of trackLoopCueFlag. Neither is a prefix match for the other, since the
// hash compares whole strings.
const HelplineHint& HelplineText::trackLoopFlag()
{
    return helpdata::hints().get(QStringLiteral("trackLoopFlag"));
}
const HelplineHint& HelplineText::trackLoopCueFlag()
{
    return helpdata::hints().get(QStringLiteral("trackLoopCueFlag"));
}
const HelplineHint& HelplineText::trackCrossfadeFlag()
{
    return helpdata::hints().get(QStringLiteral("trackCrossfadeFlag"));
}
const HelplineHint& HelplineText::trackAutoplayFlag()
{
    return helpdata::hints().get(QStringLiteral("trackAutoplayFlag"));
}
const HelplineHint& HelplineText::trackSkipFlag()
{
    return helpdata::hints().get(QStringLiteral("trackSkipFlag"));
}
// The plural key is for the titles as a group, while playlistTitleSkip below uses the singular.
// The difference of one letter matters to the lookup.
const HelplineHint& HelplineText::playlistTitles()
{
    return helpdata::hints().get(QStringLiteral("playlistTitles"));
}
const HelplineHint& HelplineText::playlistTitleSkip()
{
    return helpdata::hints().get(QStringLiteral("playlistTitleSkip"));
}
const HelplineHint& HelplineText::notesNowPlaying()
{
    return helpdata::hints().get(QStringLiteral("notesNowPlaying"));
}
const HelplineHint& HelplineText::notesPanel()
{
    return helpdata::hints().get(QStringLiteral("notesPanel"));
}
const HelplineHint& HelplineText::stagePanelRow()
{
    return helpdata::hints().get(QStringLiteral("stagePanelRow"));
}
const HelplineHint& HelplineText::stagePanelLink()
{
    return helpdata::hints().get(QStringLiteral("stagePanelLink"));
}
// From here on the names start with "edit", except trackVolume. The prefix belongs to the key and
// must not be stripped before a call to named().
const HelplineHint& HelplineText::editPanel()
{
    return helpdata::hints().get(QStringLiteral("editPanel"));
}
const HelplineHint& HelplineText::editPanelSectionPicker()
{
    return helpdata::hints().get(QStringLiteral("editPanelSectionPicker"));
}
const HelplineHint& HelplineText::editPanelBack()
{
    return helpdata::hints().get(QStringLiteral("editPanelBack"));
}
const HelplineHint& HelplineText::editPreRollLength()
{
    return helpdata::hints().get(QStringLiteral("editPreRollLength"));
}
const HelplineHint& HelplineText::editPreRollClick()
{
    return helpdata::hints().get(QStringLiteral("editPreRollClick"));
}
const HelplineHint& HelplineText::editCrossfade()
{
    return helpdata::hints().get(QStringLiteral("editCrossfade"));
}
const HelplineHint& HelplineText::editCrossfadeLength()
{
    return helpdata::hints().get(QStringLiteral("editCrossfadeLength"));
}
// OSC is written in capitals inside the edit keys but in lower case where it opens a key, as in
// oscTriggerMarker. The lookup is case-sensitive, so the hints file has to follow both spellings.
const HelplineHint& HelplineText::editOSCAddress()
{
    return helpdata::hints().get(QStringLiteral("editOSCAddress"));
}
const HelplineHint& HelplineText::editOSCArgumentKind()
{
    return helpdata::hints().get(QStringLiteral("editOSCArgumentKind"));
}
const HelplineHint& HelplineText::editOSCArgumentValue()
{
    return helpdata::hints().get(QStringLiteral("editOSCArgumentValue"));
}
const HelplineHint& HelplineText::editEnableOSCTriggers()
{
    return helpdata::hints().get(QStringLiteral("editEnableOSCTriggers"));
}
const HelplineHint& HelplineText::editOSCTriggerCount()
{
    return helpdata::hints().get(QStringLiteral("editOSCTriggerCount"));
}
// Separate from editTrackVolumeField below, so two controls for the same value can explain
// themselves differently.
const HelplineHint& HelplineText::trackVolume()
{
    return helpdata::hints().get(QStringLiteral("trackVolume"));
}
const HelplineHint& HelplineText::editTrackName()
{
    return helpdata::hints().get(QStringLiteral("editTrackName"));
}
const HelplineHint& HelplineText::editTrackDuration()
{
    return helpdata::hints().get(QStringLiteral("editTrackDuration"));
}
const HelplineHint& HelplineText::editTrackVolumeField()
{
    return helpdata::hints().get(QStringLiteral("editTrackVolumeField"));
}
const HelplineHint& HelplineText::editStart()
{
    return helpdata::hints().get(QStringLiteral("editStart"));
}
const HelplineHint& HelplineText::editEnd()
{
    return helpdata::hints().get(QStringLiteral("editEnd"));
}
const HelplineHint& HelplineText::editFadeIn()
{
    return helpdata::hints().get(QStringLiteral("editFadeIn"));
}
const HelplineHint& HelplineText::editFadeOut()
{
    return helpdata::hints().get(QStringLiteral("editFadeOut"));
}
const HelplineHint& HelplineText::editTimecodeStart()
{
    return helpdata::hints().get(QStringLiteral("editTimecodeStart"));
}
// The key says Tc where its neighbour spells out Timecode. Correcting the spelling here without
// changing the hints file would turn a hit into the fallback.
const HelplineHint& HelplineText::editTcPreRoll()
{
    return helpdata::hints().get(QStringLiteral("editTcPreRoll"));
}
// The counterpart for OSC is editEnableOSCTriggers, with OSC in the middle of the name, not at its
// end.
const HelplineHint& HelplineText::editEnableTriggers()
{
    return helpdata::hints().get(QStringLiteral("editEnableTriggers"));
}
const HelplineHint& HelplineText::editPreRollTrigger()
{
    return helpdata::hints().get(QStringLiteral("editPreRollTrigger"));
}
const HelplineHint& HelplineText::editPreRollOSCTrigger()
{
    return helpdata::hints().get(QStringLiteral("editPreRollOSCTrigger"));
}
// The trigger fields take no argument, so number and value keep one text whichever type is
// selected. The wording in the file has to suit all of the types.
const HelplineHint& HelplineText::editTriggerType()
{
    return helpdata::hints().get(QStringLiteral("editTriggerType"));
}
const HelplineHint& HelplineText::editTriggerChannel()
{
    return helpdata::hints().get(QStringLiteral("editTriggerChannel"));
}
const HelplineHint& HelplineText::editTriggerNumber()
{
    return helpdata::hints().get(QStringLiteral("editTriggerNumber"));
}
const HelplineHint& HelplineText::editTriggerValue()
{
    return helpdata::hints().get(QStringLiteral("editTriggerValue"));
}
const HelplineHint& HelplineText::editTriggerDuration()
{
    return helpdata::hints().get(QStringLiteral("editTriggerDuration"));
}
const HelplineHint& HelplineText::editPlaylistOutput()
{
    return helpdata::hints().get(QStringLiteral("editPlaylistOutput"));
}
const HelplineHint& HelplineText::editPlaylistCrossfade()
{
    return helpdata::hints().get(QStringLiteral("editPlaylistCrossfade"));
}
const HelplineHint& HelplineText::editPlaylistShuffle()
{
    return helpdata::hints().get(QStringLiteral("editPlaylistShuffle"));
}
const HelplineHint& HelplineText::editPlaylistRepeat()
{
    return helpdata::hints().get(QStringLiteral("editPlaylistRepeat"));
}
const HelplineHint& HelplineText::editPlaylistLoudnessMatch()
{
    return helpdata::hints().get(QStringLiteral("editPlaylistLoudnessMatch"));
}
const HelplineHint& HelplineText::editPlaylistTarget()
{
    return helpdata::hints().get(QStringLiteral("editPlaylistTarget"));
}
// The section entries describe single fields of one editor. Each field needs its own token when
// registered with the controller, because reusing a token replaces the earlier field's hint or
// frame.
const HelplineHint& HelplineText::editSectionName()
{
    return helpdata::hints().get(QStringLiteral("editSectionName"));
}
const HelplineHint& HelplineText::editSectionTime()
{
    return helpdata::hints().get(QStringLiteral("editSectionTime"));
}
const HelplineHint& HelplineText::editSectionHotkey()
{
    return helpdata::hints().get(QStringLiteral("editSectionHotkey"));
}
const HelplineHint& HelplineText::editSectionLength()
{
    return helpdata::hints().get(QStringLiteral("editSectionLength"));
}
const HelplineHint& HelplineText::editSectionColor()
{
    return helpdata::hints().get(QStringLiteral("editSectionColor"));
}
const HelplineHint& HelplineText::editDeleteSection()
{
    return helpdata::hints().get(QStringLiteral("editDeleteSection"));
}
const HelplineHint& HelplineText::editSectionJumpQuantize()
{
    return helpdata::hints().get(QStringLiteral("editSectionJumpQuantize"));
}
// A different record from editCountIn further down; the word Section is all that separates the two
// keys.
const HelplineHint& HelplineText::editSectionCountIn()
{
    return helpdata::hints().get(QStringLiteral("editSectionCountIn"));
}
const HelplineHint& HelplineText::editLoopExit()
{
    return helpdata::hints().get(QStringLiteral("editLoopExit"));
}
const HelplineHint& HelplineText::editLoopName()
{
    return helpdata::hints().get(QStringLiteral("editLoopName"));
}
const HelplineHint& HelplineText::editLoopEnabled()
{
    return helpdata::hints().get(QStringLiteral("editLoopEnabled"));
}
const HelplineHint& HelplineText::editLoopStart()
{
    return helpdata::hints().get(QStringLiteral("editLoopStart"));
}
const HelplineHint& HelplineText::editLoopEnd()
{
    return helpdata::hints().get(QStringLiteral("editLoopEnd"));
}
const HelplineHint& HelplineText::editLoopLength()
{
    return helpdata::hints().get(QStringLiteral("editLoopLength"));
}
const HelplineHint& HelplineText::editPlayCount()
{
    return helpdata::hints().get(QStringLiteral("editPlayCount"));
}
const HelplineHint& HelplineText::editLoopDucking()
{
    return helpdata::hints().get(QStringLiteral("editLoopDucking"));
}
// The two duck fades are apart from the fades of the track and of the lane, so a change to those
// texts does not reach this pair.
const HelplineHint& HelplineText::editLoopDuckFadeIn()
{
    return helpdata::hints().get(QStringLiteral("editLoopDuckFadeIn"));
}
const HelplineHint& HelplineText::editLoopDuckFadeOut()
{
    return helpdata::hints().get(QStringLiteral("editLoopDuckFadeOut"));
}
const HelplineHint& HelplineText::editDeleteLoop()
{
    return helpdata::hints().get(QStringLiteral("editDeleteLoop"));
}
const HelplineHint& HelplineText::editNoteName()
{
    return helpdata::hints().get(QStringLiteral("editNoteName"));
}
const HelplineHint& HelplineText::editNoteTime()
{
    return helpdata::hints().get(QStringLiteral("editNoteTime"));
}
const HelplineHint& HelplineText::editNoteBody()
{
    return helpdata::hints().get(QStringLiteral("editNoteBody"));
}
const HelplineHint& HelplineText::editDeleteNote()
{
    return helpdata::hints().get(QStringLiteral("editDeleteNote"));
}
// Name and delete entries exist in a plain and an OSC form, but editTriggerTime below has no OSC
// twin. Code that builds keys by inserting OSC would miss there.
const HelplineHint& HelplineText::editTriggerName()
{
    return helpdata::hints().get(QStringLiteral("editTriggerName"));
}
const HelplineHint& HelplineText::editDeleteTrigger()
{
    return helpdata::hints().get(QStringLiteral("editDeleteTrigger"));
}
const HelplineHint& HelplineText::editOSCTriggerName()
{
    return helpdata::hints().get(QStringLiteral("editOSCTriggerName"));
}
const HelplineHint& HelplineText::editDeleteOSCTrigger()
{
    return helpdata::hints().get(QStringLiteral("editDeleteOSCTrigger"));
}
const HelplineHint& HelplineText::editTriggerTime()
{
    return helpdata::hints().get(QStringLiteral("editTriggerTime"));
}
const HelplineHint& HelplineText::editLaneList()
{
    return helpdata::hints().get(QStringLiteral("editLaneList"));
}
const HelplineHint& HelplineText::editLaneListBadges()
{
    return helpdata::hints().get(QStringLiteral("editLaneListBadges"));
}
const HelplineHint& HelplineText::editLaneListMute()
{
    return helpdata::hints().get(QStringLiteral("editLaneListMute"));
}
// Hiding is spread over several keys: this one, editLaneHidden, editHideEmptyLanes and
// editHideGeneratedLane. Their word order differs, so copy the key instead of composing it.
const HelplineHint& HelplineText::editLaneListHide()
{
    return helpdata::hints().get(QStringLiteral("editLaneListHide"));
}
const HelplineHint& HelplineText::editAddLane()
{
    return helpdata::hints().get(QStringLiteral("editAddLane"));
}
const HelplineHint& HelplineText::editRoutingButton()
{
    return helpdata::hints().get(QStringLiteral("editRoutingButton"));
}
const HelplineHint& HelplineText::editHideEmptyLanes()
{
    return helpdata::hints().get(QStringLiteral("editHideEmptyLanes"));
}
const HelplineHint& HelplineText::editLaneName()
{
    return helpdata::hints().get(QStringLiteral("editLaneName"));
}
const HelplineHint& HelplineText::editLaneFile()
{
    return helpdata::hints().get(QStringLiteral("editLaneFile"));
}
const HelplineHint& HelplineText::editLaneLink()
{
    return helpdata::hints().get(QStringLiteral("editLaneLink"));
}
const HelplineHint& HelplineText::editLaneLength()
{
    return helpdata::hints().get(QStringLiteral("editLaneLength"));
}
const HelplineHint& HelplineText::editLaneFormat()
{
    return helpdata::hints().get(QStringLiteral("editLaneFormat"));
}
const HelplineHint& HelplineText::editLaneOutput()
{
    return helpdata::hints().get(QStringLiteral("editLaneOutput"));
}
// Start and end come twice for a lane, here and as editLaneTrimStart and editLaneTrimEnd. Leaving
// out Trim still gives a valid hint, only for another field, and no fallback text would reveal the
// slip.
const HelplineHint& HelplineText::editLaneStart()
{
    return helpdata::hints().get(QStringLiteral("editLaneStart"));
}
const HelplineHint& HelplineText::editLaneEnd()
{
    return helpdata::hints().get(QStringLiteral("editLaneEnd"));
}
const HelplineHint& HelplineText::editLanePlays()
{
    return helpdata::hints().get(QStringLiteral("editLanePlays"));
}
const HelplineHint& HelplineText::editLaneTrimStart()
{
    return helpdata::hints().get(QStringLiteral("editLaneTrimStart"));
}
const HelplineHint& HelplineText::editLaneTrimEnd()
{
    return helpdata::hints().get(QStringLiteral("editLaneTrimEnd"));
}
const HelplineHint& HelplineText::editLaneVolume()
{
    return helpdata::hints().get(QStringLiteral("editLaneVolume"));
}
const HelplineHint& HelplineText::editLaneMute()
{
    return helpdata::hints().get(QStringLiteral("editLaneMute"));
}
const HelplineHint& HelplineText::editLaneSolo()
{
    return helpdata::hints().get(QStringLiteral("editLaneSolo"));
}
const HelplineHint& HelplineText::editLaneHidden()
{
    return helpdata::hints().get(QStringLiteral("editLaneHidden"));
}
const HelplineHint& HelplineText::editLaneShowMode()
{
    return helpdata::hints().get(QStringLiteral("editLaneShowMode"));
}
const HelplineHint& HelplineText::editLaneFadeIn()
{
    return helpdata::hints().get(QStringLiteral("editLaneFadeIn"));
}
const HelplineHint& HelplineText::editLaneFadeOut()
{
    return helpdata::hints().get(QStringLiteral("editLaneFadeOut"));
}
const HelplineHint& HelplineText::editLaneBypassAutomation()
{
    return helpdata::hints().get(QStringLiteral("editLaneBypassAutomation"));
}
const HelplineHint& HelplineText::editLaneFadeCaption()
{
    return helpdata::hints().get(QStringLiteral("editLaneFadeCaption"));
}
const HelplineHint& HelplineText::editLaneReset()
{
    return helpdata::hints().get(QStringLiteral("editLaneReset"));
}
// The sixth and last of the editDelete keys, after section, loop, note, trigger and OSC trigger.
// They share no common text, so a general remark about deleting must be repeated in each record.
const HelplineHint& HelplineText::editDeleteLane()
{
    return helpdata::hints().get(QStringLiteral("editDeleteLane"));
}
const HelplineHint& HelplineText::editClickRate()
{
    return helpdata::hints().get(QStringLiteral("editClickRate"));
}
const HelplineHint& HelplineText::editCountIn()
{
    return helpdata::hints().get(QStringLiteral("editCountIn"));
}
const HelplineHint& HelplineText::editLiveClick()
{
    return helpdata::hints().get(QStringLiteral("editLiveClick"));
}
const HelplineHint& HelplineText::editClickSource()
{
    return helpdata::hints().get(QStringLiteral("editClickSource"));
}
const HelplineHint& HelplineText::editRemoveClickAudio()
{
    return helpdata::hints().get(QStringLiteral("editRemoveClickAudio"));
}
const HelplineHint& HelplineText::editGuideSwitch()
{
    return helpdata::hints().get(QStringLiteral("editGuideSwitch"));
}
const HelplineHint& HelplineText::editGuideLane()
{
    return helpdata::hints().get(QStringLiteral("editGuideLane"));
}
const HelplineHint& HelplineText::editGuideVoice()
{
    return helpdata::hints().get(QStringLiteral("editGuideVoice"));
}
const HelplineHint& HelplineText::editUpdateAllGuides()
{
    return helpdata::hints().get(QStringLiteral("editUpdateAllGuides"));
}
const HelplineHint& HelplineText::editGeneratedLaneStatus()
{
    return helpdata::hints().get(QStringLiteral("editGeneratedLaneStatus"));
}
// Nothing here checks the accessors against the file. Comparing these keys with names() shows
// which records are missing, or which ones are reachable only through named().
const HelplineHint& HelplineText::editHideGeneratedLane()
{
    return helpdata::hints().get(QStringLiteral("editHideGeneratedLane"));
}

} // namespace brevant
