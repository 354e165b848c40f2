/*
 * Checks the show itself: whether there is a cue to play, whether boosted cues can clip, whether
 * the guide voice is installed and whether the show was ever saved. showFindings runs these checks
 * one after another and appends what it finds. They don't depend on one another, so an empty show
 * that was never saved gets both findings. The helpers above it work out whether a cue plays
 * louder than 0 dB.
 */
#include <algorithm>

#include "App/ShowCheck/ShowCheckFamilies.h"
#include "Models/Common/Constraint.h"

namespace brevant::ShowCheck {

namespace {

// A gain of 1 is 0 dB. The small margin keeps rounding in the product of two gains from making a
// cue at exactly 0 dB look boosted.
constexpr double boostThreshold = 1.0001;

Finding showFinding(Code code, Severity severity, std::string title, std::string detail,
                    std::optional<Action> action = std::nullopt)
{
    return Finding{code, severity, std::move(title), std::move(detail), std::nullopt, std::move(action), std::nullopt};
}

double clampedGain(double gain)
{
    // Written as a negation so that NaN ends up as 0 too; a test for gain <= 0 would let it
    // through.
    if (!(gain > 0))
        return 0;
    return std::min(gain, Constraint::maxTrackAmplitude);
}

// Tests each lane on its own, as cue gain times lane gain, without adding lanes up. With a cue at
// 1.2, a lane at 0.8 gives 0.96 and passes, while one at 0.9 gives 1.08 and counts as boosted,
// provided the maximum amplitude allows 1.2.
bool boosted(const Track& track)
{
    // One visible soloed lane silences the lanes that are not soloed. Solo also wins over mute, so
    // a lane with both set counts as sounding. A hidden soloed lane has no effect.
    const bool soloMode = std::any_of(track.lanes.begin(), track.lanes.end(),
                                      [](const Lane& lane) { return !lane.hidden && lane.soloed; });
    for (const Lane& lane : track.lanes) {
        if (!lane.url || lane.hidden)
            continue;
        const bool sounds = soloMode ? lane.soloed : !lane.muted;
        if (sounds && clampedGain(track.volume) * clampedGain(lane.volume) > boostThreshold)
            return true;
    }
    return false;
}

} // namespace

std::vector<Finding> showFindings(const Show& show, const Environment& env)
{
    std::vector<Finding> found;
    if (show.tracks.empty()) {
        found.push_back(
            showFinding(Code::showEmpty, Severity::warning, "The show is empty", "There are no cues to play."));
    } else {
        const TrackList order = show.playOrder();
        // Has to come before the skip test, because all_of is true for an empty range and an empty
        // setlist would be reported as all cues skipped.
        if (order.empty()) {
            const auto setlist = show.activeSetlist();
            found.push_back(showFinding(Code::showEmpty, Severity::warning, "The setlist is empty",
                                        "The setlist \u201C" + (setlist ? setlist->name : std::string())
                                            + "\u201D has no cues to play."));
        } else if (std::all_of(order.begin(), order.end(), [](const Track& track) { return track.skip; })) {
            found.push_back(showFinding(Code::allTracksSkipped, Severity::warning, "Every cue is set to skip",
                                        "Auto-advance will not find a cue to play."));
        }
    }

    if (!env.limiterEnabled) {
        std::vector<std::string> loud;
        for (const Track& track : show.tracks)
            if (boosted(track))
                loud.push_back(track.displayName());
        if (!loud.empty()) {
            const auto n = loud.size();
            std::string text;
            // Names at most three cues and counts the rest: five boosted cues read "A, B, C and 2
            // more". From n = 4 on, n - 3 is at least 1, so "0 more" cannot appear.
            for (std::size_t i = 0; i < n && i < 3; ++i)
                text += (i > 0 ? ", " : "") + loud[i];
            if (n >= 4)
                text += " and " + decimal(static_cast<std::int64_t>(n - 3)) + " more";
            found.push_back(showFinding(Code::limiterOffWithBoost, Severity::warning,
                                        "Boosted cues with the limiter off",
                                        text + " " + (n == 1 ? "plays" : "play")
                                            + " above 0 dB and the master limiter is switched off, so loud passages "
                                              "can clip.",
                                        Fix::OpenSettings{"Audio"}));
        }
    }

    if (!env.guideVoiceInstalled && !show.tracks.empty()) {
        // A generated guide lane counts only once it has a url. One that has no audio yet does not
        // raise the finding.
        const bool rendered = std::any_of(show.tracks.begin(), show.tracks.end(), [](const Track& track) {
            return std::any_of(track.lanes.begin(), track.lanes.end(), [](const Lane& lane) {
                return lane.generated && lane.generated->kind == GeneratedAudio::Kind::guide && lane.url;
            });
        });
        if (rendered) {
            const std::string voice =
                show.guideVoice.name ? *show.guideVoice.name : std::string("The show's guide voice");
            found.push_back(showFinding(
                Code::guideVoiceMissing, Severity::warning, "Guide voice not on this computer: " + voice,
                "A guide lane rendered here would speak in " + env.guideVoiceStandIn.value_or("another voice")
                    + " instead. Install that espeak-ng voice on this computer, or choose "
                      "another under Settings \u2192 Show.",
                Fix::OpenSettings{"Show"}));
        }
    }

    if (!env.showIsSaved)
        found.push_back(showFinding(Code::showNeverSaved, Severity::info, "The show has never been saved",
                                    "Save it so a crash can be recovered to a file, not just to the autosave.",
                                    Fix::SaveShow{}));
    return found;
}

} // namespace brevant::ShowCheck
