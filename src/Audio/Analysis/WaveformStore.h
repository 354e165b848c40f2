#pragma once

#include <QFuture>
#include <QObject>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Audio/Analysis/BackgroundJob.h"
#include "Audio/Analysis/LoudnessMatch.h"
#include "Audio/Analysis/LoudnessMeasurement.h"
#include "Audio/Analysis/WaveformLoader.h"
#include "Audio/Common/BackgroundActivity.h"
#include "Models/Cue/Lane.h"
#include "Models/Common/Uuid.h"

namespace brevant {

struct Track;

// The one analysis store: peaks, spectral bands, cue overviews and loudness measurements, in
// memory and (through the disk cache) between runs. Main thread only. Lookups never block and
// never analyse; they answer none until the background work has filled the caches. Background
// work computes off the main thread and applies its result here; work that finishes after the
// store is gone is dropped.
//
// Arrays are handed out as pointers into the store, valid until the store next changes.
class WaveformStore : public QObject {
    Q_OBJECT
public:
    using File = std::filesystem::path;
    using PeakPyramid = PeakMips::PeakPyramid;
    using BandPyramid = PeakMips::BandPyramid;

    explicit WaveformStore(std::filesystem::path diskCache, QObject* parent = nullptr);

    // --- Lookups (caches and lookups) ---
    const Peaks* peaks(const File& file) const;
    const Peaks* peaks(const File& file, double columns);
    const Bands* bands(const File& file, double columns);
    std::optional<float> loudPeak(const File& file);
    const Peaks* overview(const Track& track, const std::set<Uuid>& excluding);
    const Peaks* overview(const Track& track, const std::set<Uuid>& excluding, double columns);
    float overviewMax(const Track& track, const std::set<Uuid>& excluding);
    const std::map<std::string, LoudnessMeasurement>& loudnessCache() const { return loudnessCache_; }
    BackgroundActivity& activity() { return *activity_; }
    // The files whose waveforms are on screen; only their changes are signalled.
    void setShownURLs(std::set<File> files) { shownURLs_ = std::move(files); }

    // --- Spectral band overviews ---
    const Bands* overviewBands(const Track& track, const std::set<Uuid>& excluding);
    const Bands* overviewBands(const Track& track, const std::set<Uuid>& excluding, double columns);
    const Bands* laneBandStrip(const Lane& lane, const Track& track);
    std::vector<File> colouringURLs(const Track& track, const std::set<Uuid>& excluding) const;

    // --- Background analysis and refresh ---
    void prerender(const File& file);
    void prerender(const std::vector<File>& files);
    // Finishes once every listed file's peak job (started now or earlier) has ended.
    QFuture<void> ensurePeaks(const std::vector<File>& files);
    void ensureBands(const File& file);
    void prerenderBands(const std::vector<File>& files);
    void cancelBandPrerender();
    QFuture<std::optional<LoudnessMeasurement>> ensureLoudness(const LoudnessMatch::Mix& mix);
    // Forgets the file's failures and measurements and refreshes it when it changed on disk.
    std::optional<QFuture<void>> retry(const File& file);
    std::optional<QFuture<void>> refreshIfChanged(const File& file);

    // Keys, open to tests.
    static std::string laneFingerprint(const std::vector<Lane>& lanes, double duration);
    std::string overviewKey(const Track& track, const std::set<Uuid>& excluding);
    // Whether the show-wide band pass is running, and how many of its files are left.
    int bandPassRemaining() const { return bandPassRemaining_; }
    bool isFailed(const File& file) const { return failedPeaks_.count(file) > 0; }
    bool hasPyramid(const File& file) const { return mipCache_.count(file) > 0; }

signals:
    // Sent just before the peaks or bands of a file on screen are stored or dropped.
    void changed();
    // Sent on every change of the loudness measurements.
    void loudnessCacheChanged();

private:
    struct Memo {
        Uuid id;
        std::vector<Lane> lanes;
        double duration = 0;
        std::set<Uuid> special;
        std::string key;
        Peaks peaks;
    };
    struct BandMemo {
        Uuid id;
        std::vector<Lane> lanes;
        double duration = 0;
        std::vector<std::int64_t> counts;
        std::set<Uuid> special;
        Bands bands;
    };
    struct BandPass;

    // Caches and lookups.
    static std::optional<File> touch(const File& file, std::deque<File>& order);
    const Memo* memoized(const Track& track, const std::set<Uuid>& excluding) const;
    const Peaks* combined(const std::vector<Lane>& lanes, double cueDuration, const std::string& key);
    void evictSiblings(const std::string& key);
    void dropPeaks(const File& file);
    void dropBands(const File& file);
    void dropDerived(const File& file);
    const Bands* combinedBands(const std::vector<Lane>& lanes, const Track& track);

    // Background work.
    void startPeakJob(const File& file);
    void applyPeaks(const File& file, Peaks peaks, const std::optional<std::string>& fingerprint);
    void applyBands(const File& file, Bands bands, const std::optional<std::string>& fingerprint);
    QFuture<void> loadBandsIfNeeded(const File& file, JobPriority priority);
    void runBandPass(const std::shared_ptr<BandPass>& pass);
    void setLoudness(std::map<std::string, LoudnessMeasurement> cache);

    std::map<File, Peaks> cache_;
    std::map<File, Bands> bandCache_;
    std::set<File> shownURLs_;
    std::map<std::string, LoudnessMeasurement> loudnessCache_;
    std::map<File, QFuture<void>> inFlight_;
    std::map<File, QFuture<void>> bandsInFlight_;
    std::map<File, std::string> peaksAnalysedAs_;
    std::map<File, std::string> bandsAnalysedAs_;
    const std::filesystem::path diskCache_;
    BackgroundActivity* activity_; // a child of the store
    std::shared_ptr<BandPass> bandPrerender_;
    int bandPassRemaining_ = 0;
    std::set<File> failedPeaks_;
    std::set<File> failedBands_;
    std::set<std::string> failedLoudness_;
    std::map<std::string, Peaks> overviewCache_;
    std::map<std::string, Bands> laneBandCache_;
    std::map<std::string, float> overviewMaxCache_;
    std::map<File, PeakPyramid> mipCache_;
    std::map<File, BandPyramid> bandMipCache_;
    std::deque<File> mipOrder_;
    std::deque<File> bandMipOrder_;
    std::map<std::string, PeakPyramid> overviewMipCache_;
    std::optional<std::pair<std::string, BandPyramid>> lastBandMip_;
    std::map<File, float> loudPeakCache_;
    std::optional<Memo> memo_;
    std::optional<BandMemo> bandMemo_;
};

} // namespace brevant
