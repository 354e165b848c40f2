#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowLoudness.h"
#include "Audio/Analysis/LoudnessMatch.h"
#include "Audio/Analysis/LoudnessMeasurement.h"

namespace brevant {

class SettingsStore;
class Timer;
class TimerSource;
class WaveformStore;

// What Match Levels asks of the analysis store.
class LoudnessStore {
public:
    virtual ~LoudnessStore() = default;
    virtual const std::map<std::string, LoudnessMeasurement>& loudnessCache() const = 0;
    virtual QFuture<std::optional<LoudnessMeasurement>> ensureLoudness(const LoudnessMatch::Mix& mix) = 0;
    // Forgets failures and measurements of mixes using the file.
    virtual void retry(const std::filesystem::path& file) = 0;
};

// The application's store.
class WaveformLoudnessStore final : public LoudnessStore {
public:
    explicit WaveformLoudnessStore(WaveformStore& store) : store_(store) {}
    const std::map<std::string, LoudnessMeasurement>& loudnessCache() const override;
    QFuture<std::optional<LoudnessMeasurement>> ensureLoudness(const LoudnessMatch::Mix& mix) override;
    void retry(const std::filesystem::path& file) override;
    WaveformStore& store() const { return store_; }

private:
    WaveformStore& store_;
};

// The texts of one table row.
struct LoudnessRowTexts {
    Uuid id;
    std::string name;
    bool selected = false;
    std::string loudness;
    std::string truePeak;
    std::string change;
    std::string newPeak;
    std::optional<std::string> note;
    bool noteWarns = false; // the limit notes; the main-mix note is secondary
    bool operator==(const LoudnessRowTexts&) const = default;
};

// "%.1f" (or "%+.1f") with a point, "-∞" for what is not finite.
std::string loudnessNumber(double value, bool sign = false);

// The Match Levels window's model: rows, target, measuring runs and applying. Main thread.
class LoudnessMatchModel : public QObject {
    Q_OBJECT
public:
    static constexpr double defaultTarget = -16.0;
    static constexpr double debounceSeconds = 0.6;
    static constexpr const char* targetKey = "loudnessTargetLufs";

    struct Row {
        const Track* track = nullptr;
        std::optional<LoudnessMatch::Mix> mix;
    };
    struct Slot {
        std::int64_t index = 0;
        LaneSlot slot;
    };

    // `notice` publishes the result of applying (the engine's notice in the application).
    LoudnessMatchModel(ShowHistory& state, LoudnessStore& store, SettingsStore& settings,
                       std::shared_ptr<TimerSource> timers, std::function<void(const std::string&)> notice,
                       QObject* parent = nullptr);
    ~LoudnessMatchModel() override;

    const ShowLoudness::LoudnessScope& scope() const { return scope_; }
    void setScope(const ShowLoudness::LoudnessScope& scope);
    bool isMeasuring() const { return measuring_; }
    bool remeasureQueued() const { return remeasureQueued_; }
    bool debouncePending() const;
    int runsStarted() const { return runs_; }

    std::vector<Row> rows() const;
    std::map<Uuid, LoudnessMeasurement> measurements() const;
    std::optional<Slot> laneSlot() const;
    std::vector<Slot> matchableSlots() const;
    double cueTargetLufs() const;
    double targetLufs() const;
    // A value that is not finite writes nothing.
    void setTarget(double value);

    std::vector<LoudnessRowTexts> rowTexts() const;
    std::string explanation() const;
    std::string statusText() const;

    // The first measuring: when the window's content first shows.
    void start();
    void measure();
    void remeasure();
    // The result message, also handed to the notice; none when nothing was applied.
    std::optional<std::string> apply(const std::set<Uuid>& ids);
    std::set<Uuid> allRowIDs() const;

    // The store's measurements changed.
    void storeChanged() { emit changed(); }

signals:
    // Anything shown may differ.
    void changed();

private:
    void showChanged();
    void runFinished();

    ShowHistory& state_;
    LoudnessStore& store_;
    SettingsStore& settings_;
    std::shared_ptr<TimerSource> timers_;
    std::function<void(const std::string&)> notice_;
    std::unique_ptr<Timer> debounce_;
    QFutureWatcher<std::map<Uuid, LoudnessMeasurement>> watcher_;
    ShowLoudness::LoudnessScope scope_;
    // Mixes whose measurement failed: a file of the cue could not be read.
    std::shared_ptr<std::set<std::string>> failed_ = std::make_shared<std::set<std::string>>();
    bool measuring_ = false;
    bool remeasureQueued_ = false;
    int runs_ = 0;
};

} // namespace brevant
