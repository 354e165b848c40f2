/*
 * Measures the loudness of cues and turns the results into new cue or lane volumes. A measurement
 * run collects one mix per cue, measures them one after another and delivers a map through a
 * future, while the progress of all runs is published as one sum. Matching is a separate step: the
 * caller passes the measurements back with a target, each becomes a proposal limited by peak and
 * by gain, and all changes go into one copy of the show. A scope with a slot works on that lane in
 * each cue; without one it works on the cue's whole mix.
 */
#include "App/AppState/ShowLoudness.h"

#include <QPromise>
#include <algorithm>
#include <cmath>

#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowHistory.h"
#include "App/AppState/PublishedValue.h"
#include "Audio/Analysis/BackgroundJob.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Models/Common/Constraint.h"

namespace brevant {
namespace {

constexpr double truePeakCeilingDb = -1.0;
// Bounds increases only; a reduction may be larger.
constexpr double largestChangeDb = 15.0;

// The position found is also the row of the slot's lane inside each cue.
std::optional<std::size_t> slotIndexOf(const Show& show, const Uuid& slotID)
{
    for (std::size_t i = 0; i < show.laneLayout.size(); ++i)
        if (show.laneLayout[i].id == slotID)
            return i;
    return std::nullopt;
}

// A lane with an output of its own: not through the main mix, and not the click or guide row.
bool hasOwnOutput(const Show& show, const OutputRouting& routing, std::size_t row)
{
    if (row == show.slotIndex(GeneratedAudio::Kind::click) || row == show.slotIndex(GeneratedAudio::Kind::guide))
        return false;
    // Without a main route every remaining row counts as having its own output, and so does a row
    // with no destination.
    if (!routing.mainRouted)
        return true;
    const auto destination = routing.destinationForLaneAt(static_cast<std::int64_t>(row));
    return !(destination && *destination == routing.mainRoute);
}

} // namespace

ShowLoudness::ShowLoudness(ShowHistory& state) : state_(state)
{}

ShowLoudness::~ShowLoudness() = default;

// The state of one measurement run, shared by its successive steps. Each pending continuation
// holds the shared pointer, which keeps the promise alive until the last job is done. `next` is
// both the index of the job to measure and the number already finished.
struct ShowLoudness::LoudnessRun {
    std::uint64_t id = 0;
    std::vector<std::pair<Uuid, LoudnessMatch::Mix>> jobs;
    std::size_t next = 0;
    std::map<Uuid, LoudnessMeasurement> results;
    MeasureLoudness measure;
    QPromise<std::map<Uuid, LoudnessMeasurement>> promise;
};

// None means the scope's slot is no longer in the show, and the cue is then left out of the run.
std::optional<LoudnessMatch::Mix> ShowLoudness::loudnessMix(const Track& track, const LoudnessScope& scope) const
{
    if (!scope.slotID)
        return LoudnessMatch::masterMix(track, state_.show(), state_.lanes().routingInUse());
    const auto index = slotIndexOf(state_.show(), *scope.slotID);
    if (!index)
        return std::nullopt;
    return LoudnessMatch::laneMix(track, static_cast<std::ptrdiff_t>(*index));
}

// The store is captured by reference and used at every step, so it must outlive the run.
QFuture<std::map<Uuid, LoudnessMeasurement>>
ShowLoudness::measureLoudness(const std::set<Uuid>& trackIDs, const LoudnessScope& scope, WaveformStore& store)
{
    return measureLoudness(trackIDs, scope,
                           [&store](const LoudnessMatch::Mix& mix) { return store.ensureLoudness(mix); });
}

QFuture<std::map<Uuid, LoudnessMeasurement>>
ShowLoudness::measureLoudness(const std::set<Uuid>& trackIDs, const LoudnessScope& scope, MeasureLoudness measure)
{
    auto run = std::make_shared<LoudnessRun>();
    run->measure = std::move(measure);
    for (const Track& track : state_.show().tracks) {
        if (!trackIDs.contains(track.id) || track.fileMissing())
            continue;
        // Results are keyed by cue identifier, so a repeated identifier is measured once, for its
        // first cue.
        if (std::any_of(run->jobs.begin(), run->jobs.end(), [&](const auto& job) { return job.first == track.id; }))
            continue;
        if (auto mix = loudnessMix(track, scope))
            run->jobs.emplace_back(track.id, std::move(*mix));
    }
    auto future = run->promise.future();
    run->promise.start();
    // With nothing to measure, the future is finished at once with an empty map and no progress is
    // published.
    if (run->jobs.empty()) {
        run->promise.addResult(std::map<Uuid, LoudnessMeasurement>{});
        run->promise.finish();
        return future;
    }
    run->id = ++loudnessRunCount_;
    // The run is registered with 0 done before its first step, so the total is visible from the
    // start.
    loudnessRuns_[run->id] = {0, static_cast<std::int64_t>(run->jobs.size())};
    publishLoudnessProgress();
    stepLoudnessRun(run);
    return future;
}

// Starts one measurement and calls itself from the continuation, so the jobs of a run never
// overlap. Separate runs can still be under way together.
void ShowLoudness::stepLoudnessRun(const std::shared_ptr<LoudnessRun>& run)
{
    if (run->next == run->jobs.size()) {
        // The progress entry goes before the promise finishes, so whoever waits on the future no
        // longer finds this run in the progress.
        loudnessRuns_.erase(run->id);
        publishLoudnessProgress();
        run->promise.addResult(run->results);
        run->promise.finish();
        return;
    }
    const Uuid id = run->jobs[run->next].first;
    thenOnMain(run->measure(run->jobs[run->next].second), this,
               [this, run, id](std::optional<LoudnessMeasurement> measured) {
                   // A cue that yields no measurement is missing from the results but still counts
                   // as done; otherwise the run would not reach its end.
                   if (measured)
                       run->results[id] = *measured;
                   ++run->next;
                   loudnessRuns_[run->id].done = static_cast<std::int64_t>(run->next);
                   publishLoudnessProgress();
                   stepLoudnessRun(run);
               });
}

void ShowLoudness::publishLoudnessProgress()
{
    // Runs under way at once publish their sum, so the first to end does not hide the others.
    std::optional<LoudnessProgress> progress;
    // Two runs at 2 of 5 and 1 of 3 show as 3 of 8. With no runs left the value becomes none
    // rather than 0 of 0.
    for (const auto& [id, run] : loudnessRuns_) {
        if (!progress)
            progress = LoudnessProgress{};
        progress->done += run.done;
        progress->total += run.total;
    }
    assignPublished(*this, loudnessProgress_, progress, &ShowLoudness::loudnessProgressChanged);
}

LoudnessMatch::Proposal ShowLoudness::loudnessProposal(const Track& track, const LoudnessMeasurement& measurement,
                                                       const LoudnessScope& scope, double targetLufs) const
{
    return loudnessProposal(track, measurement, scope, targetLufs, state_.lanes().routingInUse());
}

// Takes the routing as an argument so that applyLoudnessMatch can judge every cue by the same one.
LoudnessMatch::Proposal ShowLoudness::loudnessProposal(const Track& track, const LoudnessMeasurement& measurement,
                                                       const LoudnessScope& scope, double targetLufs,
                                                       const OutputRouting& routing) const
{
    double offset = 0;
    if (scope.slotID) {
        const auto index = slotIndexOf(state_.show(), *scope.slotID);
        // For a lane with its own output the cue's volume is added to the measured levels: a
        // volume of 0.5 lowers both by about 6 dB. A lane in the main mix is judged without it.
        if (index && hasOwnOutput(state_.show(), routing, *index)) {
            const double v = std::min(track.volume, Constraint::maxTrackAmplitude);
            // The floor of 1e-6 keeps a volume of 0 from giving minus infinity; it yields -120 dB,
            // the same as a negative or NaN volume.
            offset = v >= 0 ? 20 * std::log10(std::max(v, 1e-6)) : -120;
        }
    }
    const double lufs = measurement.lufs + offset;
    const double peak = measurement.truePeakDb + offset;
    const double need = targetLufs - lufs;
    const double room = truePeakCeilingDb - peak;
    LoudnessMatch::Proposal proposal;
    // With a target of -16, a loudness of -23 and a peak of -5, the need is 7 dB but the room only
    // 4. The change is then 4 dB, leaving the peak at -1 and the loudness at -19. A peak already
    // above -1 makes the room negative, so the level is lowered.
    proposal.peakLimited = room < need;
    const double change = proposal.peakLimited ? room : need;
    // Applied after the peak limit, so both flags can be set: a need of 26 dB with 19 dB of room
    // is peak limited and still cut to 15.
    proposal.atCeiling = change > largestChangeDb;
    proposal.gainDb = proposal.atCeiling ? largestChangeDb : change;
    const double gain = std::min(std::pow(10.0, proposal.gainDb / 20), Constraint::maxTrackAmplitude);
    proposal.gain = gain >= 0 ? gain : 0;
    proposal.resultingTruePeakDb = peak + proposal.gainDb;
    proposal.resultingLufs = lufs + proposal.gainDb;
    return proposal;
}

// Returns a message only when some level was held back. None covers a full match as well as the
// cases where nothing was changed: no measurements, a target that isn't finite, or a slot that is
// gone.
std::optional<std::string> ShowLoudness::applyLoudnessMatch(const std::map<Uuid, LoudnessMeasurement>& measurements,
                                                            double targetLufs, const LoudnessScope& scope)
{
    if (measurements.empty() || !std::isfinite(targetLufs))
        return std::nullopt;
    std::optional<std::size_t> slot;
    if (scope.slotID) {
        slot = slotIndexOf(state_.show(), *scope.slotID);
        if (!slot)
            return std::nullopt;
    }
    // A copy: the cached routing is dropped when the show is assigned below.
    const OutputRouting routing = state_.lanes().routingInUse();
    Show next = state_.show();
    int peakHeld = 0;
    int atCeiling = 0;
    for (std::size_t i = 0; i < next.tracks.size(); ++i) {
        const auto found = measurements.find(next.tracks[i].id);
        if (found == measurements.end())
            continue;
        const auto p = loudnessProposal(next.tracks[i], found->second, scope, targetLufs, routing);
        if (!std::isfinite(p.gain))
            continue;
        next.tracks.update(i, [&](Track& track) {
            if (slot) {
                // The row comes from the layout, so it is checked against this cue's own lanes
                // before use.
                if (*slot < track.lanes.size())
                    track.lanes[*slot].volume = p.gain;
                return;
            }
            const double old = std::clamp(track.volume, 0.0, Constraint::maxTrackAmplitude);
            // The proposed gain replaces the volume; it is not multiplied with the old one.
            track.volume = p.gain;
            // With either volume at 0 there is no ratio to carry over, and a new volume of 0 would
            // be a divisor below.
            if (!(old > 0 && p.gain > 0))
                return;
            // Lanes on outputs of their own keep the level they had there.
            for (std::size_t row = 0; row < track.lanes.size(); ++row) {
                Lane& lane = track.lanes[row];
                // With a cue volume going from 0.8 to 0.4, a lane at 0.5 goes to 1.0, so the
                // product stays 0.4. The clamp can hold it lower when the cue is turned down far.
                if (lane.url && hasOwnOutput(state_.show(), routing, row))
                    lane.volume = std::clamp(old * lane.volume / p.gain, 0.0, Constraint::maxTrackAmplitude);
            }
        });
        // One cue can add to both counts, since a proposal may carry both flags.
        peakHeld += p.peakLimited ? 1 : 0;
        atCeiling += p.atCeiling ? 1 : 0;
    }
    state_.setShow(std::move(next));
    std::vector<std::string> parts;
    if (peakHeld >= 1)
        parts.push_back(std::to_string(peakHeld) + " stayed below the target to keep the peaks under 1 dB of headroom");
    if (atCeiling >= 1)
        parts.push_back(std::to_string(atCeiling) + " hit the +15 dB level ceiling");
    if (parts.empty())
        return std::nullopt;
    std::string message = "Levels matched — " + parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i)
        message += ", " + parts[i];
    return message + ".";
}

// Passing none clears the slot's target.
void ShowLoudness::setLaneMatchTarget(const Uuid& slotID, std::optional<double> target)
{
    if (target && !std::isfinite(*target))
        return;
    const auto index = slotIndexOf(state_.show(), slotID);
    // An unchanged target returns here, so the show isn't assigned for nothing.
    if (!index || state_.show().laneLayout[*index].matchTargetLufs == target)
        return;
    Show next = state_.show();
    next.laneLayout[*index].matchTargetLufs = target;
    state_.setShow(std::move(next));
}

} // namespace brevant
