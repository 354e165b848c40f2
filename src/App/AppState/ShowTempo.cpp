/*
 * Detects a cue's tempo and writes the resulting beat grid into the show. A detection is numbered
 * and listed, its lanes are chosen and handed to the detector, and the continuation on the main
 * thread stores the grid with one assignment. Every way out after the listing must end the
 * detection, or its cue would stay published as being analysed. Outcomes reach the caller as an
 * optional message in the returned future.
 */
#include "App/AppState/ShowTempo.h"

#include <QPromise>
#include <algorithm>
#include <cmath>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/PublishedValue.h"
#include "Audio/Analysis/BackgroundJob.h"

namespace brevant {
namespace {

const char* const noStableTempo = "Couldn't detect a stable tempo.";
const char* const driftingTempo = "Tempo isn't quite constant — the grid drifts off the beat later in the track.";

// Gives early exits the same kind of future as a real analysis. Without finish(), destroying the
// promise would cancel the future.
QFuture<std::optional<std::string>> readyMessage(std::optional<std::string> message)
{
    QPromise<std::optional<std::string>> promise;
    auto future = promise.future();
    promise.start();
    promise.addResult(std::move(message));
    promise.finish();
    return future;
}

} // namespace

ShowTempo::ShowTempo(ShowHistory& state) : state_(state)
{}

ShowTempo::TempoDetector ShowTempo::TempoDetector::analyzer()
{
    return {[](const std::filesystem::path& url, std::optional<TempoAnalyzer::Range> range) {
                return TempoAnalyzer::detect(url, range);
            },
            [](const std::vector<TempoAnalyzer::LaneSource>& lanes, std::optional<TempoAnalyzer::Range> range) {
                return TempoAnalyzer::detect(lanes, range);
            }};
}

std::vector<Lane> ShowTempo::tempoLanes(const Track& track, const std::optional<std::set<Uuid>>& marked,
                                        const std::set<Uuid>& special)
{
    // An empty set of marks counts as no marks. With real marks the special lanes are not
    // excluded, so a marked one is used.
    const bool byMark = marked && !marked->empty();
    std::vector<Lane> lanes;
    for (const Lane& lane : track.visibleLanes()) {
        if (!lane.url || !lane.url->exists())
            continue;
        if (byMark ? marked->contains(lane.id) : !special.contains(lane.id))
            lanes.push_back(lane);
    }
    return lanes;
}

QFuture<std::optional<std::string>> ShowTempo::detectTempo(const Uuid& trackID,
                                                           std::optional<TempoAnalyzer::Range> range,
                                                           const std::optional<std::set<Uuid>>& laneIDs,
                                                           const TempoDetector& detector)
{
    const Track* track = state_.show().tracks.find(trackID);
    if (!track)
        return readyMessage(std::nullopt);
    // The number identifies the run, because the same cue can be under analysis more than once.
    const std::uint64_t detection = ++tempoDetectionCount_;
    tempoDetections_.emplace_back(detection, trackID);
    publishTempoDetection();

    std::set<Uuid> special;
    for (const auto kind : {GeneratedAudio::Kind::click, GeneratedAudio::Kind::guide})
        if (const auto slot = state_.show().slotIndex(kind))
            special.insert(state_.show().laneLayout[*slot].id);
    const std::vector<Lane> lanes = tempoLanes(*track, laneIDs, special);
    if (lanes.empty()) {
        endTempoDetection(detection);
        return readyMessage(noStableTempo);
    }
    QFuture<std::optional<TempoEstimate>> analysis;
    // Only a lone lane at offset 0, with no lane set passed, goes in as a plain file. A lane at
    // 2.5 s needs its offset, which only the lane sources carry; an empty set also takes that
    // route.
    if (lanes.size() == 1 && !laneIDs && lanes[0].offsetSeconds == 0) {
        analysis = detector.file(lanes[0].url->path(), range);
    } else {
        std::vector<TempoAnalyzer::LaneSource> sources;
        for (const Lane& lane : lanes)
            sources.push_back({lane.url->path(), lane.offsetSeconds, lane.trimStartSeconds, lane.trimEndSeconds});
        analysis = detector.lanes(sources, range);
    }

    // A QPromise cannot be copied, so the continuation shares it and keeps it alive after this
    // function has returned.
    auto promise = std::make_shared<QPromise<std::optional<std::string>>>();
    auto future = promise->future();
    promise->start();
    thenOnMain(analysis, this, [this, promise, trackID, detection](std::optional<TempoEstimate> estimate) {
        const auto finish = [&](std::optional<std::string> message) {
            // Ended before the result is delivered, so whoever waits on the future no longer finds
            // this run listed.
            endTempoDetection(detection);
            promise->addResult(std::move(message));
            promise->finish();
        };
        if (!estimate)
            return finish(noStableTempo);
        // The cue may have been deleted during the analysis; then nothing is written and no
        // message given.
        if (!state_.show().tracks.find(trackID))
            return finish(std::nullopt);
        // Copied now and not at the start, so edits made during the analysis are kept.
        Show next = state_.show();
        next.tracks.update(trackID, [&](Track& t) {
            // Limits the tempo to 40 to 300: 320 becomes 300 and 24 becomes 40. NaN is handled
            // apart because it would pass through both comparisons unchanged.
            t.bpm = std::isnan(estimate->bpm) ? 40 : std::min(std::max(estimate->bpm, 40.0), 300.0);
            const double anchor = std::isfinite(estimate->anchorSeconds) ? estimate->anchorSeconds : 0;
            // In a cue of 180 s, an anchor of -0.2 becomes 0 and one of 200 becomes 180.
            t.beatOffsetSeconds = std::max(std::min(anchor, t.duration), 0.0);
            t.beatgridEnabled = true;
        });
        state_.setShow(std::move(next));
        // A drifting grid is still written; the message only warns.
        finish(estimate->isDrifting ? std::optional<std::string>(driftingTempo) : std::nullopt);
    });
    return future;
}

// With run 1 on cue A and run 2 on cue B, ending run 2 publishes A again, while ending run 1 first
// leaves B published.
void ShowTempo::endTempoDetection(std::uint64_t detection)
{
    std::erase_if(tempoDetections_, [&](const auto& entry) { return entry.first == detection; });
    publishTempoDetection();
}

void ShowTempo::publishTempoDetection()
{
    // The most recently started detection still running; none when none is.
    assignPublished(*this, analyzingTempoTrackID_,
                    tempoDetections_.empty() ? std::nullopt : std::optional<Uuid>(tempoDetections_.back().second),
                    &ShowTempo::analyzingTempoTrackIDChanged);
}

} // namespace brevant
