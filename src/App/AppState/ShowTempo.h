#pragma once

#include <QFuture>
#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Analysis/TempoAnalyzer.h"
#include "Models/Cue/Lane.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class ShowHistory;
struct Track;

// Tempo detection of the open show: writes a cue's beat grid from its audio, off the main thread,
// and publishes which cue is being analysed. Owned by the application state; lives on the main
// thread.
class ShowTempo : public QObject {
    Q_OBJECT

public:
    // How audio is analysed: one file in file time, or lanes mixed on the cue timeline.
    struct TempoDetector {
        std::function<QFuture<std::optional<TempoEstimate>>(const std::filesystem::path&,
                                                            std::optional<TempoAnalyzer::Range>)>
            file;
        std::function<QFuture<std::optional<TempoEstimate>>(const std::vector<TempoAnalyzer::LaneSource>&,
                                                            std::optional<TempoAnalyzer::Range>)>
            lanes;
        static TempoDetector analyzer();
    };

    explicit ShowTempo(ShowHistory& state);
    ShowTempo(const ShowTempo&) = delete;
    ShowTempo& operator=(const ShowTempo&) = delete;

    // The visible lanes with an existing file: the marked ones, else all but the special ones.
    static std::vector<Lane> tempoLanes(const Track& track, const std::optional<std::set<Uuid>>& marked,
                                        const std::set<Uuid>& special);
    // Writes the cue's beat grid from its audio; a message for the operator, or none.
    QFuture<std::optional<std::string>> detectTempo(const Uuid& trackID, std::optional<TempoAnalyzer::Range> range,
                                                    const std::optional<std::set<Uuid>>& laneIDs,
                                                    const TempoDetector& detector = TempoDetector::analyzer());
    // The cue of the most recently started detection still running; none when none is.
    const std::optional<Uuid>& analyzingTempoTrackID() const { return analyzingTempoTrackID_; }

signals:
    void analyzingTempoTrackIDChanged();

private:
    void endTempoDetection(std::uint64_t detection);
    void publishTempoDetection();

    ShowHistory& state_;
    // The detections under way, oldest first.
    std::vector<std::pair<std::uint64_t, Uuid>> tempoDetections_;
    std::uint64_t tempoDetectionCount_ = 0;
    std::optional<Uuid> analyzingTempoTrackID_;
};

} // namespace brevant
