/*
 * Goes through the tracks in show order and reports what would stop a cue from playing, being
 * heard or keeping time. A playlist cue is handed to its own checks. Any other cue passes a series
 * of steps in which missing audio, a missing file in a visible lane or an unreadable length ends
 * the checks early, because later steps rely on those facts. The played routing is resolved once
 * and passed to every cue, and the helpers append to one shared vector, so the order of calls is
 * the order of findings.
 */
#include <algorithm>

#include "App/ShowCheck/ShowCheckFamilies.h"
#include "Kit/TimeText.h"
#include "Models/Cue/RenderFingerprint.h"

namespace brevant::ShowCheck {

namespace {

// The shortest part of a cue worth playing; a hair of slack keeps an exact 0.05 s long enough
// whatever the binary fractions of the two points.
constexpr double shortestRegion = 0.05;
constexpr double regionSlack = 1e-9;

// Without an action of its own, a finding selects the cue it is about. The prefix is joined
// straight to the cue's name, so it must bring its own colon and space.
Finding cueFinding(Code code, Severity severity, const std::string& prefix, const Track& track, std::string detail,
                   std::optional<Action> action = std::nullopt)
{
    return Finding{code,
                   severity,
                   prefix + track.displayName(),
                   std::move(detail),
                   track.id,
                   action ? std::move(action) : std::optional<Action>(Fix::SelectTrack{track.id}),
                   std::nullopt};
}

// Plain comma list with no quotes and no limit, unlike names(); callers that need a limit cut the
// vector first.
std::string joinedNames(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i > 0 ? ", " : "") + items[i];
    return text;
}

bool reachesOutput(const OutputRouting& routing, std::size_t index)
{
    // A lane beyond the end of the routing list is treated as following the main mix. It then
    // reaches an output only if the main mix does, while a lane with channels of its own does not
    // depend on the main mix.
    const LaneRouting entry = index < routing.lanes.size() ? routing.lanes[index] : LaneRouting::mainMix();
    return entry.isChannels() || (entry.isMain() && routing.mainRouted);
}

// The click slot may be absent or lie beyond laneLayout, so both are tested before indexing. Only
// an unrouted lane fails: unlike reachesOutput, this does not ask whether the main mix has an
// output.
bool hasRoutedClickLane(const Show& show)
{
    const auto index = show.slotIndex(GeneratedAudio::Kind::click);
    return index && *index < show.laneLayout.size() && !show.laneLayout[*index].routing.isUnrouted();
}

// Adds an "s" for every count but 1, zero included, so it suits only nouns with a regular plural.
std::string plural(std::int64_t count, const std::string& singular)
{
    return decimal(count) + " " + singular + (count == 1 ? "" : "s");
}

// Pre-roll, count-in, section-jump and live-click checks.
void timingAidFindings(const Track& track, const Show& show, const Environment& env, std::vector<Finding>& found)
{
    const bool grid = track.beatGridUsable();
    const bool clickLane = hasRoutedClickLane(show);
    const double preRoll = track.effectivePreRollSeconds();
    // A pre-roll needs either a click or timecode to be of use during the wait. The warning is
    // given only when it has neither.
    if (preRoll > 0 && !track.playsPreRollClick() && !env.timecodeEnabled && !env.ltcEnabled)
        found.push_back(cueFinding(Code::preRollWithoutTimecode, Severity::warning,
                                   "Pre-roll without timecode: ", track,
                                   "GO waits " + oneDecimal(preRoll)
                                       + " s before the audio starts, but neither MIDI Timecode nor LTC is being sent "
                                         "\u2014 the wait is silent."));
    // Reads the two settings themselves rather than playsPreRollClick(), so it reports what was
    // asked for even though no click will sound.
    if (track.preRollClickEnabled && track.timecodePreRollEnabled && !grid)
        found.push_back(cueFinding(Code::preRollClickWithoutGrid, Severity::warning,
                                   "Count-in without a beat grid: ", track,
                                   "The pre-roll is set to click, but the beat grid is off, so it has no tempo and "
                                   "stays silent."));
    const auto quantize = track.sectionJumpQuantize;
    // Only the bar and beat settings depend on the grid, and a cue without sections has nothing to
    // jump to.
    if (!track.sections.empty() && (quantize == JumpQuantize::bar || quantize == JumpQuantize::beat) && !grid) {
        const std::string label = quantize == JumpQuantize::bar ? "next bar" : "next beat";
        found.push_back(cueFinding(Code::sectionJumpWithoutGrid, Severity::warning,
                                   "Section jumps land off the bar: ", track,
                                   "Jumps are set to the " + label
                                       + ", but this cue's beat grid is off, so a jump happens the moment it is asked "
                                         "for \u2014 mid-bar. Switch the beat grid on, or set Jumps to Immediately so "
                                         "the setting says what will happen."));
    }
    if (track.playsPreRollClick() && !clickLane)
        found.push_back(cueFinding(Code::preRollClickNoClickLane, Severity::warning, "Count-in is silent: ", track,
                                   "The show has no routed Click lane, so this cue's pre-roll runs without its "
                                   "count-in \u2014 the band hears nothing before the first beat. Route the Click "
                                   "lane to the in-ears."));
    if (track.liveClickEnabled) {
        // The grid is tested first and the Click lane only if the grid is usable, so a cue gets at
        // most one of these two findings.
        if (!grid)
            found.push_back(cueFinding(Code::liveClickWithoutGrid, Severity::warning,
                                       "Live click without a beat grid: ", track,
                                       "The live click is on, but the beat grid is off, so it has no tempo and "
                                       "stays silent."));
        else if (!clickLane)
            found.push_back(cueFinding(Code::liveClickNoClickLane, Severity::warning,
                                       "Live click has nowhere to play: ", track,
                                       "The live click plays on the show's Click lane, and there is no routed lane "
                                       "named Click. Add one and route it to the in-ears."));
    }
}

// Rendered lanes and switched-off triggers.
void renderAndTriggerFindings(const Track& track, const Show& show, const Environment& env, std::vector<Finding>& found)
{
    std::vector<std::string> stale;
    for (std::size_t i = 0; i < track.lanes.size(); ++i) {
        const Lane& lane = track.lanes[i];
        // Only lanes that hold a rendered file can be out of date; imported audio has no generated
        // entry.
        if (!lane.url || !lane.generated)
            continue;
        const GeneratedAudio& generated = *lane.generated;
        // Computes the fingerprint the render would have today, from its own settings, the show's
        // guide voice and the cue as it is now. A difference from the stored one means that
        // something the render was made from has changed.
        const std::string key =
            renderFingerprint(generated.kind, generated.countInBars, generated.sectionCountIns, show.guideVoice, track);
        const bool standIn = generated.standIn || env.standInRenders.contains(std::filesystem::path(lane.url->path()));
        if (key != generated.fingerprint || (standIn && env.guideVoiceInstalled))
            stale.push_back(laneName(i, track, show));
    }
    if (!stale.empty())
        found.push_back(cueFinding(Code::generatedLaneStale, Severity::warning, "Click or guide out of date: ", track,
                                   joinedNames(stale)
                                       + " was rendered before the beat grid, the sections or the guide voice changed, "
                                         "or in a stand-in voice. Update it in the Edit panel under Lanes \u2192 Click "
                                         "Lane or Guide Lane."));
    // Looks only at the cue's trigger list and its switch. The pre-roll trigger has its own switch
    // and is not affected by this one.
    if (!track.oscTriggers.empty() && !track.oscTriggersEnabled)
        found.push_back(cueFinding(Code::trackOSCTriggersOff, Severity::warning, "OSC triggers switched off: ", track,
                                   "This cue has "
                                       + plural(static_cast<std::int64_t>(track.oscTriggers.size()), "OSC trigger")
                                       + " that will not fire."));
    if (!track.midiTriggers.empty() && !track.midiTriggersEnabled)
        found.push_back(cueFinding(Code::trackTriggersOff, Severity::warning, "Triggers switched off: ", track,
                                   "This cue has "
                                       + plural(static_cast<std::int64_t>(track.midiTriggers.size()), "MIDI trigger")
                                       + " that will not fire."));
}

void cueFindings(const Track& track, const Show& show, const Environment& env, const OutputRouting& played,
                 std::vector<Finding>& found)
{
    // Returns before the lane checks, since a playlist's audio is in its titles.
    if (track.playlist) {
        auto playlist = playlistFindings(track, *track.playlist, show, env);
        found.insert(found.end(), playlist.begin(), playlist.end());
        return;
    }
    if (!track.hasAudio()) {
        found.push_back(cueFinding(Code::cueHasNoAudio, Severity::error, "Cue has no audio: ", track,
                                   "This cue was created empty and no audio has been added yet. Drop audio files "
                                   "onto its row in the show list, or remove the cue."));
        return;
    }
    // Each lane's file is looked at once per cue.
    std::vector<char> present(track.lanes.size(), 1);
    // Collects the path of every missing file, hidden lanes included, so one finding can name them
    // all. Lanes without a file keep their 1 in present and do not count as missing.
    std::string missing;
    for (std::size_t i = 0; i < track.lanes.size(); ++i) {
        const Lane& lane = track.lanes[i];
        if (lane.url && !audioFileExists(*lane.url)) {
            present[i] = 0;
            missing += (missing.empty() ? "" : ", ") + lane.url->path();
        }
    }
    // The first visible lane with a missing file produces one error for the whole cue and ends its
    // checks. If this loop finishes without returning, any path left in missing belongs to a
    // hidden lane.
    for (std::size_t i = 0; i < track.lanes.size(); ++i) {
        const Lane& lane = track.lanes[i];
        if (lane.hidden || !lane.url || present[i])
            continue;
        found.push_back(cueFinding(Code::fileMissing, Severity::error, "Missing audio file: ", track,
                                   "The file is no longer at " + missing
                                       + ". Relink it, or choose a folder to relink every missing file at once.",
                                   Fix::RelinkTrack{track.id}));
        return;
    }
    if (!missing.empty())
        found.push_back(
            cueFinding(Code::hiddenLaneFileMissing, Severity::warning, "Missing audio in a hidden lane: ", track,
                       missing + " is gone. The lane is excluded from this cue, so it would not play anyway.",
                       Fix::RelinkTrack{track.id}));

    // Lanes with a file that are not hidden, by index. Mute, solo and routing are left out on
    // purpose, because the steps below need to tell those causes apart.
    std::vector<std::size_t> audible;
    for (std::size_t i = 0; i < track.lanes.size(); ++i)
        if (track.lanes[i].url && !track.lanes[i].hidden)
            audible.push_back(i);
    // Given all lanes, not just those in audible, because a soloed lane without audio still
    // silences the others.
    const auto audibility = Track::laneAudibility(track.lanes);
    // The steps go from the broadest cause to the narrowest and at most one applies: all lanes
    // excluded, none routed, none both routed and audible, and last some silenced by solo.
    if (audible.empty()) {
        found.push_back(cueFinding(Code::cueSilent, Severity::error, "Cue is silent: ", track,
                                   "Every lane with audio is excluded from this cue, so it will play silence."));
    } else if (std::none_of(audible.begin(), audible.end(), [&](std::size_t i) { return reachesOutput(played, i); })) {
        found.push_back(cueFinding(Code::cuePlaysNowhere, Severity::error, "Cue has no output: ", track,
                                   "None of this cue's lanes is routed to an output, so GO will not start it. Route "
                                   "its lanes in the audio matrix.",
                                   Fix::OpenSettings{"Audio"}));
    } else if (std::none_of(audible.begin(), audible.end(), [&](std::size_t i) {
                   // Both must hold for the same lane. If lane 0 is routed but muted and lane 1 is
                   // audible but unrouted, each condition is met somewhere, yet nothing is heard.
                   return reachesOutput(played, i) && i < audibility.size() && audibility[i];
               })) {
        // Only chooses the wording, so that the user is sent to the empty soloed lane instead of
        // looking for a mute.
        const bool soloedEmpty = std::any_of(track.lanes.begin(), track.lanes.end(),
                                             [](const Lane& lane) { return !lane.hidden && lane.soloed && !lane.url; });
        found.push_back(cueFinding(Code::cueSilent, Severity::error, "Cue is silent: ", track,
                                   soloedEmpty ? "A lane with no audio is soloed, which silences every other lane of "
                                                 "this cue."
                                               : "Every lane with audio is muted or hidden, so this cue will play "
                                                 "silence."));
    } else {
        std::vector<std::string> soloed;
        for (const auto i : audible)
            if (track.lanes[i].soloed)
                soloed.push_back(laneName(i, track, show));
        // soloed is picked from audible, so the subtraction cannot wrap. Three lanes with one
        // soloed give "2 other lanes"; if all are soloed, others is 0 and nothing is reported.
        const auto others = static_cast<std::int64_t>(audible.size() - soloed.size());
        if (!soloed.empty() && others > 0)
            found.push_back(cueFinding(Code::laneLeftSoloed, Severity::warning, "Lane left soloed: ", track,
                                       joinedNames(soloed) + " " + (soloed.size() == 1 ? "is" : "are") + " soloed, so "
                                           + plural(others, "other lane") + " of this cue will not play."));
    }

    // Runs before the length check, so a cue with an unreadable length still gets its timing
    // findings.
    timingAidFindings(track, show, env, found);

    // Written as a negation so that NaN is caught as well as zero and negative lengths. The region
    // checks below need a usable duration.
    if (!(track.duration > 0)) {
        found.push_back(cueFinding(Code::trackUnreadable, Severity::error, "Unreadable audio: ", track,
                                   "Brevant could not read a playable length from this file."));
        return;
    }
    // An out point at or before the in point means there is none, so the cue runs to its full
    // length: in 10, out 0 and duration 200 give an end of 200.
    const double end = track.endSeconds > track.startSeconds ? track.endSeconds : track.duration;
    // In binary, 0.35 - 0.3 comes out slightly below 0.05; the slack keeps such a region from
    // being reported.
    if (end - track.startSeconds < shortestRegion - regionSlack) {
        found.push_back(cueFinding(Code::trackRegionTooShort, Severity::warning, "Nothing to play: ", track,
                                   "The in and out points leave less than " + timeString(shortestRegion).toStdString()
                                       + " of audio."));
    } else {
        std::vector<std::string> outside;
        for (const auto i : audible) {
            const Lane& lane = track.lanes[i];
            // Without a known file length the lane's end cannot be placed, so the lane is left out
            // rather than guessed at.
            if (!(lane.fileDuration > 0))
                continue;
            // The lane's sounding part on the cue's timeline. With offset 10, length 30, 2 trimmed
            // from the start and 5 from the end, it runs from 12 to 35. The max keeps the end from
            // falling before the start when the trims add up to more than the file.
            const double from = lane.offsetSeconds + lane.trimStartSeconds;
            const double to =
                lane.offsetSeconds + std::max(lane.fileDuration - lane.trimEndSeconds, lane.trimStartSeconds);
            // Touching counts as outside: a lane that ends exactly at the in point, or starts
            // exactly at the end, contributes no sound.
            if (to <= track.startSeconds || from >= end)
                outside.push_back(laneName(i, track, show));
        }
        if (!outside.empty()) {
            const bool one = outside.size() == 1;
            found.push_back(cueFinding(Code::laneOutsideRegion, Severity::info,
                                       "Lane outside the in/out points: ", track,
                                       joinedNames(outside) + " " + (one ? "lies" : "lie")
                                           + " entirely outside the part of this cue that plays, so "
                                           + (one ? "it is" : "they are") + " never heard."));
        }
    }
    // Reached only by cues with a playable length, since every earlier problem of that kind has
    // returned.
    renderAndTriggerFindings(track, show, env, found);
}

} // namespace

// Returns an empty string when every file of the cue is present, so callers can use the result as
// a test as well.
std::string missingPaths(const Track& track)
{
    std::vector<std::string> missing;
    for (const auto& url : track.audioURLs())
        if (!audioFileExists(url))
            missing.push_back(url.path());
    return joinedNames(missing);
}

// Prefers the name from the show's layout, then the lane's file name, then a number. The index is
// checked against each list separately, because either may be the shorter one.
std::string laneName(std::size_t index, const Track& track, const Show& show)
{
    if (index < show.laneLayout.size() && !show.laneLayout[index].name.empty())
        return show.laneLayout[index].name;
    if (index < track.lanes.size() && track.lanes[index].url)
        return track.lanes[index].url->baseName();
    return "Lane " + channelNumber(static_cast<std::int64_t>(index));
}

std::vector<Finding> playlistFindings(const Track& track, const Playlist& playlist, const Show& show,
                                      const Environment& env)
{
    std::vector<Finding> found;
    // Kept signed because decimal() and the comparison with m below work in int64.
    const auto n = static_cast<std::int64_t>(playlist.titles.size());
    if (n == 0) {
        found.push_back(cueFinding(Code::playlistEmpty, Severity::error, "Playlist has no titles: ", track,
                                   "This playlist cue holds no titles yet. Drop audio files onto its row or into its "
                                   "title list, or remove the cue."));
        return found;
    }
    std::vector<std::string> missing;
    // A title without a file counts as missing, the same as one whose file is gone.
    for (const auto& title : playlist.titles)
        if (!title.url || !audioFileExists(*title.url))
            missing.push_back(title.displayName());
    const auto m = static_cast<std::int64_t>(missing.size());
    if (m > 0) {
        // Names at most three titles; the min keeps the end iterator inside the vector. Five
        // missing out of eight give a warning with "5 of 8", three names and an ellipsis. If every
        // title is missing, it becomes an error.
        std::vector<std::string> shown(missing.begin(), missing.begin() + std::min<std::int64_t>(m, 3));
        found.push_back(
            cueFinding(Code::playlistTitleMissing, m < n ? Severity::warning : Severity::error,
                       std::string("Missing title") + (m == 1 ? "" : "s") + " in playlist: ", track,
                       decimal(m) + " of " + decimal(n) + " titles cannot be found (" + joinedNames(shown)
                           + (m > 3 ? ", \u2026" : "") + "). "
                           + (m < n ? "They are skipped; the rest plays." : "Nothing in this playlist can play."),
                       Fix::RelinkTrack{track.id}));
    }
    // The routing check follows even if every title is missing, so a playlist can get both
    // findings at once.
    const OutputRouting played = playedRouting(show, env);
    const bool viaMain = played.playlist.isMain();
    // A playlist that follows the main mix is only as good as the main mix, so it plays nowhere
    // either when unrouted itself or when the main mix has no output.
    if (played.playlist.isUnrouted() || (viaMain && !played.mainRouted))
        found.push_back(cueFinding(Code::playlistPlaysNowhere, Severity::error, "Playlist plays nowhere: ", track,
                                   std::string("The Playlist row of the audio matrix is routed to no channel")
                                       + (viaMain ? " \u2014 it follows a main mix that has no output." : ".")
                                       + " Route it in the audio matrix.",
                                   Fix::OpenSettings{"Audio"}));
    return found;
}

std::vector<Finding> trackFindings(const Show& show, const Environment& env)
{
    std::vector<Finding> found;
    // Resolved once before the loop because it depends on the show and the environment, not on the
    // cue.
    const OutputRouting played = playedRouting(show, env);
    for (const Track& track : show.tracks)
        cueFindings(track, show, env, played, found);
    return found;
}

} // namespace brevant::ShowCheck
