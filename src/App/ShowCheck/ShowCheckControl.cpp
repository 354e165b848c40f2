/*
 * Turns the control side of a show (MIDI triggers, MIDI Clock, timecode, OSC, the web remote and
 * timecode chase) into findings that carry a settings tab or a cue to jump to. Each finding
 * function builds its own vector from the show and the Environment it is given, so they share no
 * state and can run in any order. Connection state is read from Environment fields rather than
 * probed here, and the one check that touches the file system is the one for start timecodes.
 * Timecode overlaps are worked out by one helper as positions in the track list, then served in
 * two forms: as tracks and as findings.
 */
#include <algorithm>
#include <cmath>

#include "App/ShowCheck/ShowCheckFamilies.h"
#include "Audio/Timecode/Chase/ChasePolicy.h"

namespace brevant::ShowCheck {

namespace {

// Leaves the track ID empty, so Finding::id() writes "-" in the track's place. Two findings with
// the same code and no subject would therefore share an id, which is why each code should be
// raised at most once per check.
Finding settingsFinding(Code code, Severity severity, std::string title, std::string detail, std::string tab)
{
    return Finding{code,
                   severity,
                   std::move(title),
                   std::move(detail),
                   std::nullopt,
                   Action{Fix::OpenSettings{std::move(tab)}},
                   std::nullopt};
}

// The pre-roll trigger has its own switch, so a cue with midiTriggersEnabled off or an empty
// trigger list still counts as firing when preRollMidiTriggerEnabled is on.
bool firesMidi(const Track& track)
{
    return (track.midiTriggersEnabled && !track.midiTriggers.empty()) || track.preRollMidiTriggerEnabled;
}

// Looser than firesMidi: triggers count here even when the cue's own switch is off. It decides
// whether a show needs somewhere to send MIDI, not whether something will be sent.
bool hasMidi(const Track& track)
{
    return !track.midiTriggers.empty() || track.preRollMidiTriggerEnabled;
}

// Same rule as firesMidi, with the OSC list, its switch and the OSC pre-roll trigger.
bool firesOSC(const Track& track)
{
    return (track.oscTriggersEnabled && !track.oscTriggers.empty()) || track.preRollOSCTriggerEnabled;
}

// A start within a sixtieth of a second of 3600 s is not taken as a start of the cue's own:
// 3600.01 returns false here, while 3600.02 goes on to the file test. A cue that plays a pre-roll
// click goes on whatever its start is.
bool needsTimecode(const Track& track)
{
    if (track.isPlaylist())
        return false;
    // The file test last: it asks the file system.
    if (std::abs(track.timecodeStartSeconds - 3600.0) < 1.0 / 60.0 && !track.playsPreRollClick())
        return false;
    // One missing file rules the cue out. Lanes without a file pass, and so does a cue with no
    // lanes, because all_of is true for an empty range.
    return std::all_of(track.lanes.begin(), track.lanes.end(),
                       [](const Lane& lane) { return !lane.url || audioFileExists(*lane.url); });
}

// std::set_difference needs both ranges sorted by the same order, which std::set guarantees. The
// names come out ascending, so the end() hint keeps each insertion cheap.
std::set<std::string> missingNames(const std::set<std::string>& selected, const std::set<std::string>& present)
{
    std::set<std::string> missing;
    std::set_difference(selected.begin(), selected.end(), present.begin(), present.end(),
                        std::inserter(missing, missing.end()));
    return missing;
}

// An empty selection gives false, so choosing no destination counts the same as choosing only
// unconnected ones.
bool anyPresent(const std::set<std::string>& selected, const std::set<std::string>& present)
{
    return std::any_of(selected.begin(), selected.end(),
                       [&](const std::string& name) { return present.contains(name); });
}

// One output's destination checks: the missing ones, then nowhere at all.
void destinationFindings(const std::set<std::string>& selected, bool virtualPort, bool nowhereApplies,
                         const Environment& env, Code missingCode, const std::string& missingTitle,
                         const std::string& purpose, Code nowhereCode, const std::string& nowhereTitle,
                         const std::string& tab, std::vector<Finding>& found)
{
    // Both findings can come from one call. With A and B selected and only B connected, A is
    // reported missing and nothing more; with neither connected, the nowhere finding follows as
    // well; with nothing selected, only the nowhere finding can appear.
    const auto missing = missingNames(selected, env.midiDestinationNames);
    if (!missing.empty())
        found.push_back(settingsFinding(missingCode, Severity::warning, missingTitle,
                                        list(missing) + " " + (missing.size() == 1 ? "is" : "are") + " selected for "
                                            + purpose + " but not connected.",
                                        tab));
    // The virtual port is enough of a destination by itself, so it suppresses this finding but not
    // the missing-name one above.
    if (nowhereApplies && !virtualPort && !anyPresent(selected, env.midiDestinationNames))
        found.push_back(settingsFinding(nowhereCode, Severity::warning, nowhereTitle,
                                        "The virtual port is off and no connected destination is selected.", tab));
}

// Text made only of whitespace becomes empty. Otherwise both searches succeed: for " a b " first
// is 1 and last is 3, so three characters are kept and the inner space survives.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\n\r\f\v");
    return text.substr(first, last - first + 1);
}

} // namespace

std::vector<Finding> midiFindings(const Show& show, const Environment& env)
{
    std::vector<Finding> found;
    // One firing cue is enough. This uses firesMidi, so a show whose triggers are all switched off
    // at the cue draws no warning about the output switch.
    const auto firing = std::find_if(show.tracks.begin(), show.tracks.end(), firesMidi);
    if (firing != show.tracks.end() && !env.midiTriggersEnabled)
        found.push_back(settingsFinding(Code::midiTriggerOutputOff, Severity::warning, "MIDI trigger output is off",
                                        "Cues in this show fire MIDI triggers, but MIDI trigger output is switched "
                                        "off, so none of them will be sent.",
                                        "MIDI"));
    // Destinations are looked at only while the output is on, so this block and the warning above
    // exclude each other.
    if (env.midiTriggersEnabled) {
        // Feeds only the nowhere check. A selected destination that is not connected is reported
        // even if no cue holds a trigger.
        const bool anyTriggers = std::any_of(show.tracks.begin(), show.tracks.end(), hasMidi);
        destinationFindings(env.midiTriggerDestinations, env.midiTriggerVirtualPort, anyTriggers, env,
                            Code::midiTriggerDestinationMissing, "MIDI trigger destination not connected", "triggers",
                            Code::midiTriggersNowhere, "MIDI triggers have nowhere to go", "MIDI", found);
    }
    // Clock does not depend on what the cues hold, so the nowhere check applies whenever it is
    // enabled.
    if (env.midiClockEnabled)
        destinationFindings(env.midiClockDestinations, env.midiClockVirtualPort, true, env,
                            Code::midiClockDestinationMissing, "MIDI Clock destination not connected", "MIDI clock",
                            Code::midiClockNowhere, "MIDI Clock has nowhere to go", "Timecode", found);
    // The cheap switches come first, so the cues' files are looked up only when chase, MIDI
    // Timecode and LTC are all off. While chasing, this warning is not given.
    if (env.chaseSource == "off" && !env.timecodeEnabled && !env.ltcEnabled && !show.tracks.empty()
        && std::any_of(show.tracks.begin(), show.tracks.end(), needsTimecode))
        found.push_back(settingsFinding(Code::timecodeOutputOff, Severity::warning, "Timecode output is off",
                                        "Cues in this show have a start timecode of their own or a timecode "
                                        "pre-roll, but MIDI Timecode and LTC are both switched off, so no timecode "
                                        "is sent.",
                                        "Timecode"));
    if (env.timecodeEnabled)
        destinationFindings(env.timecodeDestinations, env.timecodeVirtualPort, true, env,
                            Code::timecodeDestinationMissing, "MIDI Timecode destination not connected", "timecode",
                            Code::timecodeNowhere, "MIDI Timecode has nowhere to go", "Timecode", found);
    return found;
}

std::vector<Finding> oscFindings(const Show& show, const Environment& env)
{
    std::vector<Finding> found;
    if (std::any_of(show.tracks.begin(), show.tracks.end(), firesOSC)) {
        // Holds the first reason that applies. The output switch is tested before the host, so the
        // user is told about the switch even if the host is blank too. Trimming makes a host of
        // spaces count as not set.
        std::optional<std::string> reason;
        if (!env.oscTriggerOutputEnabled)
            reason = "OSC trigger output is switched off";
        else if (trimmed(env.oscTriggerHost).empty())
            reason = "no trigger host is set";
        if (reason)
            found.push_back(settingsFinding(
                Code::oscTriggersNowhere, Severity::warning, "OSC triggers have nowhere to go",
                "Cues in this show fire OSC triggers, but " + *reason + ", so none of them will be sent.", "OSC"));
    }
    // Compares what the user asked for with what is running: a listener that is switched off is no
    // problem, one that is on but not listening is. remoteProblem, when present, replaces the
    // general explanation.
    if (env.remoteEnabled && !env.remoteListening)
        found.push_back(settingsFinding(Code::remoteListenerDown, Severity::warning, "The web remote is not listening",
                                        env.remoteProblem.value_or("Its port could not be opened \u2014 another "
                                                                   "application may be using it."),
                                        "Remote"));
    if (env.oscEnabled && !env.oscListening)
        found.push_back(settingsFinding(Code::oscListenerDown, Severity::warning, "OSC is not listening",
                                        "The command port could not be opened \u2014 another application may be "
                                        "using it.",
                                        "OSC"));
    // Does not ask whether a cue fires OSC triggers; an enabled output with a host that is not
    // ready is enough.
    if (env.oscTriggerOutputEnabled && !env.oscTriggerHost.empty() && !env.oscTriggerReady)
        found.push_back(
            settingsFinding(Code::oscTriggerOutputDown, Severity::warning, "OSC trigger output is not connected",
                            "Timeline OSC triggers to " + env.oscTriggerHost + " are not going out.", "OSC"));
    if (env.oscFeedbackEnabled && !env.oscFeedbackHost.empty() && !env.oscFeedbackReady)
        found.push_back(settingsFinding(Code::oscFeedbackDown, Severity::warning, "OSC feedback is not connected",
                                        "Status updates to " + env.oscFeedbackHost
                                            + " are not going out; button LEDs will not follow the show.",
                                        "OSC"));
    return found;
}

std::vector<Finding> chaseFindings(const Show&, const Environment& env)
{
    std::vector<Finding> found;
    // Any value other than "off" counts as chasing, here and in the other checks that read
    // chaseSource.
    if (env.chaseSource == "off")
        return found;
    // Reported even when the chase input is fine, because following timecode changes how GO and
    // the other transport features behave.
    found.push_back(settingsFinding(Code::chasing, Severity::info, "Following timecode",
                                    "This computer plays whatever the incoming timecode says. GO, pre-roll, "
                                    "crossfades and auto-advance are off while it chases.",
                                    "Timecode"));
    // An app that is not running is only a warning, while an unavailable input is an error. Within
    // the error, "mtc" picks the MIDI title and any other source the LTC one.
    if (!env.chaseInputAvailable) {
        if (env.chaseFromApp)
            found.push_back(settingsFinding(Code::chaseAppNotRunning, Severity::warning,
                                            env.chaseAppName ? *env.chaseAppName + " is not running"
                                                             : std::string("No app chosen to follow"),
                                            "Timecode chase listens to another app's LTC. Nothing will play until "
                                            "that app runs and sends timecode.",
                                            "Timecode"));
        else
            found.push_back(settingsFinding(Code::chaseInputMissing, Severity::error,
                                            env.chaseSource == "mtc" ? "Chase MIDI source not connected"
                                                                     : "Chase LTC input not connected",
                                            "Timecode chase is on, but the input it listens to is not available, so "
                                            "nothing will play.",
                                            "Timecode"));
    }
    return found;
}

namespace {

// For each cue with earlier overlapping cues: its position and theirs, in show order.
std::vector<std::pair<std::size_t, std::vector<std::size_t>>> overlapPositions(const TrackList& tracks)
{
    // Each window is computed once here, so the pairwise loop below only compares numbers. The
    // vector stays index-aligned with tracks; a cue without a window holds an empty entry and
    // takes no part.
    std::vector<std::optional<ChaseWindow>> windows;
    windows.reserve(tracks.size());
    for (const Track& track : tracks)
        windows.push_back(ChasePolicy::window(track));
    std::vector<std::pair<std::size_t, std::vector<std::size_t>>> overlaps;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (!windows[i])
            continue;
        std::vector<std::size_t> earlier;
        // Looking only at j below i reports each pair once, on the later cue. The strict
        // comparisons let windows touch: 10 to 20 and 20 to 30 do not overlap, since 20 < 20
        // fails, but 10 to 20 and 15 to 25 do.
        for (std::size_t j = 0; j < i; ++j)
            if (windows[j] && windows[i]->lower < windows[j]->upper && windows[j]->lower < windows[i]->upper)
                earlier.push_back(j);
        // Cues without an overlap are left out, so an entry's place in the result is not its
        // position in the show; the position is the pair's first member.
        if (!earlier.empty())
            overlaps.emplace_back(i, std::move(earlier));
    }
    return overlaps;
}

} // namespace

// Takes no Environment, so unlike timecodeOverlapFindings it reports overlaps whether or not
// timecode is being chased or sent.
std::vector<TimecodeOverlap> timecodeOverlaps(const TrackList& tracks)
{
    std::vector<TimecodeOverlap> overlaps;
    for (const auto& [position, earlier] : overlapPositions(tracks)) {
        TimecodeOverlap overlap{tracks[position], {}};
        for (const auto j : earlier)
            overlap.earlier.push_back(tracks[j]);
        overlaps.push_back(std::move(overlap));
    }
    return overlaps;
}

std::vector<Finding> timecodeOverlapFindings(const Show& show, const Environment& env)
{
    std::vector<Finding> found;
    const bool chasing = env.chaseSource != "off";
    // Shared timecode matters only if this computer follows timecode or sends it, so with all
    // three off the pairwise comparison is skipped.
    if (!chasing && !env.timecodeEnabled && !env.ltcEnabled)
        return found;
    auto timecode = [&env](double seconds) { return env.timecodeRate.string(seconds); };
    for (const auto& [position, earlier] : overlapPositions(show.tracks)) {
        const Track& track = show.tracks[position];
        // overlapPositions lists only cues that had a window, so the 0 used below when there is
        // none is just a fallback for reading the optional.
        const auto window = ChasePolicy::window(track);
        std::vector<std::string> earlierNames;
        // Display names are built only for the three cues that will be shown.
        for (std::size_t k = 0; k < earlier.size() && k < 3; ++k)
            earlierNames.push_back(show.tracks[earlier[k]].displayName());
        // Blank entries stand for the rest, so that names() gets the right total. With five
        // earlier cues the list holds three names and two blanks, and the text ends in "and 2
        // more".
        for (std::size_t k = 3; k < earlier.size(); ++k)
            earlierNames.emplace_back();
        const std::string consequence =
            chasing ? std::string("While chasing, the shared timecode always plays ")
                          + (earlier.size() == 1 ? "that cue" : "the first of them")
                          + ", so this cue is never reached there."
                    : std::string("Anything following Brevant's timecode sees the same time in both, so it can't "
                                  "tell the cues apart.");
        // Overlap is a warning while chasing, because the later cue cannot be reached by timecode,
        // and only information when sending.
        found.push_back(Finding{Code::timecodeOverlap, chasing ? Severity::warning : Severity::info,
                                "Timecode overlaps: " + track.displayName(),
                                "Its timecode (" + timecode(window ? window->lower : 0) + "\u2013"
                                    + timecode(window ? window->upper : 0) + ") overlaps " + names(earlierNames, 3)
                                    + ". " + consequence + " Give it its own start timecode in the Edit panel.",
                                track.id, Action{Fix::SelectTrack{track.id}}, std::nullopt});
    }
    return found;
}

} // namespace brevant::ShowCheck
