#pragma once

#include <QFuture>
#include <QObject>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "App/AppState/LoudnessProposal.h"
#include "App/AppState/MeasureLoudness.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class ShowHistory;
class WaveformStore;
struct OutputRouting;
struct Track;

// Loudness matching of the open show: measures cues or one lane row in every cue, proposes the
// level that meets a target under the true-peak ceiling, and applies the proposals as one
// change of the show. Owned by the application state; lives on the main thread.
class ShowLoudness : public QObject {
    Q_OBJECT

public:
    // A lane slot's row in every cue, or (none) each cue's main mix.
    struct LoudnessScope {
        std::optional<Uuid> slotID;
        static LoudnessScope cues() { return {}; }
        static LoudnessScope lane(const Uuid& slot) { return {slot}; }
        bool operator==(const LoudnessScope&) const = default;
    };
    struct LoudnessProgress {
        std::int64_t done = 0;
        std::int64_t total = 0;
        bool operator==(const LoudnessProgress&) const = default;
    };

    explicit ShowLoudness(ShowHistory& state);
    ~ShowLoudness() override;
    ShowLoudness(const ShowLoudness&) = delete;
    ShowLoudness& operator=(const ShowLoudness&) = delete;

    std::optional<LoudnessMatch::Mix> loudnessMix(const Track& track, const LoudnessScope& scope) const;
    // Measures the cues one after another; the result is keyed by cue. Runs under way at once
    // publish the sum of their progress.
    QFuture<std::map<Uuid, LoudnessMeasurement>> measureLoudness(const std::set<Uuid>& trackIDs,
                                                                 const LoudnessScope& scope, WaveformStore& store);
    QFuture<std::map<Uuid, LoudnessMeasurement>> measureLoudness(const std::set<Uuid>& trackIDs,
                                                                 const LoudnessScope& scope, MeasureLoudness measure);
    LoudnessMatch::Proposal loudnessProposal(const Track& track, const LoudnessMeasurement& measurement,
                                             const LoudnessScope& scope, double targetLufs) const;
    // One assignment; a message when some cue was held back by the peak or the ceiling.
    std::optional<std::string> applyLoudnessMatch(const std::map<Uuid, LoudnessMeasurement>& measurements,
                                                  double targetLufs, const LoudnessScope& scope);
    void setLaneMatchTarget(const Uuid& slotID, std::optional<double> target);
    const std::optional<LoudnessProgress>& loudnessProgress() const { return loudnessProgress_; }

signals:
    void loudnessProgressChanged();

private:
    struct LoudnessRun;
    LoudnessMatch::Proposal loudnessProposal(const Track& track, const LoudnessMeasurement& measurement,
                                             const LoudnessScope& scope, double targetLufs,
                                             const OutputRouting& routing) const;
    void stepLoudnessRun(const std::shared_ptr<LoudnessRun>& run);
    void publishLoudnessProgress();

    ShowHistory& state_;
    std::optional<LoudnessProgress> loudnessProgress_;
    // The progress of each measuring run under way.
    std::map<std::uint64_t, LoudnessProgress> loudnessRuns_;
    std::uint64_t loudnessRunCount_ = 0;
};

} // namespace brevant
