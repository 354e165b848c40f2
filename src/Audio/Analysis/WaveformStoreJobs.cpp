// The waveform store's background work: peak and band analysis, loudness measurement, the
// show-wide band pass, refresh of changed files and retry of failed ones. Every continuation
// runs on the main thread with the store as its context, so work that ends after the store is
// gone is dropped.
#include <QPromise>
#include <QtCore/qfuture.h>

#include <algorithm>
#include <chrono>

#include "Audio/Analysis/AnalysisDiskCache.h"
#include "Audio/Analysis/CueMixRenderer.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Platform/Core/Environment.h"
#include "Platform/Core/Logging.h"
#include "Platform/Core/NumberText.h"

namespace brevant {

// One run over a list of files, loaded one after another. The continuation of the running load
// shares ownership, so a pass that was replaced still exists when that load ends, and `cancelled`
// tells it to stop.
struct WaveformStore::BandPass {
    std::vector<File> pending;
    std::size_t next = 0;
    bool cancelled = false;
};

namespace {

using Clock = std::chrono::steady_clock;

// What a background lookup hands to the main thread. Without a result the file has to be analysed;
// without a fingerprint the analysis is kept in memory but not written to disk.
template <class Result>
struct Looked {
    std::optional<std::string> fingerprint;
    std::optional<Result> result;
};

void timingLine(const char* what, const std::filesystem::path& file, Clock::time_point started)
{
    if (!isAutomatedRun())
        return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    devLog(formatC("%s %s: %.0f ms", what, file.filename().string().c_str(), ms));
}

// Writes a per-file result only when the file still has the fingerprint it was analysed under.
template <class Payload>
void startWrite(const std::filesystem::path& folder, const std::filesystem::path& file, AnalysisDiskCache::Kind kind,
                Payload payload, std::optional<std::string> fingerprint)
{
    // Empty means the analysis failed. Failures are remembered only in the failed sets in memory,
    // not on disk.
    if (payload.empty() || !fingerprint)
        return;
    runInBackground(
        [folder, file, kind, payload = std::move(payload), fingerprint = std::move(*fingerprint)] {
            // The fingerprint passed in dates from before the analysis. If the file changed since,
            // the result may describe the old contents and is left unwritten.
            if (AnalysisDiskCache::fingerprint(file) != fingerprint)
                return false;
            return AnalysisDiskCache::write(folder, AnalysisDiskCache::key(kind, fingerprint),
                                            AnalysisDiskCache::encode(payload));
        },
        JobPriority::utility);
}

QFuture<void> finished()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

} // namespace

// Skips a file whose peaks are cached, running or failed. A failed file stays skipped until
// retry() clears it, so repeated calls do not repeat a hopeless analysis.
void WaveformStore::prerender(const File& file)
{
    if (cache_.count(file) || inFlight_.count(file) || failedPeaks_.count(file))
        return;
    // Counted before the job starts, because complete() ignores a kind without an open job and an
    // earlier report would be lost.
    activity_->add(BackgroundActivity::Kind::waveforms, 1);
    startPeakJob(file);
}

void WaveformStore::prerender(const std::vector<File>& files)
{
    for (const File& file : files)
        prerender(file);
}

// Tries the disk cache first and analyses the file only if that gives nothing. Both ways end in
// the same order: leave inFlight_, apply the result, finish the promise. Whoever waits on the
// future therefore finds the file in cache_ or failedPeaks_.
void WaveformStore::startPeakJob(const File& file)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    inFlight_[file] = done->future();
    const auto started = Clock::now();
    const auto folder = diskCache_;
    const auto end = [this, file, done, started] {
        timingLine("peaks", file, started);
        activity_->complete(BackgroundActivity::Kind::waveforms, 1);
        done->finish();
    };
    thenOnMain(runInBackground([file, folder] {
                   Looked<Peaks> looked;
                   // Read before the analysis, so that a file which changes meanwhile keeps the
                   // older fingerprint and refreshIfChanged() sees the difference. Read
                   // afterwards, it would mark old data as current.
                   looked.fingerprint = AnalysisDiskCache::fingerprint(file);
                   looked.result = AnalysisDiskCache::peaks(file, folder);
                   return looked;
               }),
               this, [this, file, folder, end](Looked<Peaks> looked) {
                   if (looked.result) {
                       inFlight_.erase(file);
                       applyPeaks(file, std::move(*looked.result), looked.fingerprint);
                       end();
                       return;
                   }
                   thenOnMain(WaveformLoader::loadPeaks(file), this,
                              [this, file, folder, end, fingerprint = looked.fingerprint](Peaks peaks) {
                                  // Takes its own copy of the peaks, so it has to come before they
                                  // are moved into applyPeaks().
                                  startWrite(folder, file, AnalysisDiskCache::Kind::peaks, peaks, fingerprint);
                                  inFlight_.erase(file);
                                  applyPeaks(file, std::move(peaks), fingerprint);
                                  end();
                              });
               });
}

// Empty peaks count as a failure: the file goes into failedPeaks_ and cache_ stays as it was.
void WaveformStore::applyPeaks(const File& file, Peaks peaks, const std::optional<std::string>& fingerprint)
{
    if (peaks.empty()) {
        failedPeaks_.insert(file);
        return;
    }
    if (shownURLs_.count(file))
        emit changed();
    cache_[file] = std::move(peaks);
    // Without a fingerprint the old entry has to go, or the new peaks would be judged by the
    // fingerprint of earlier ones. refreshIfChanged() treats a result without an entry as stale.
    if (fingerprint)
        peaksAnalysedAs_[file] = *fingerprint;
    else
        peaksAnalysedAs_.erase(file);
}

void WaveformStore::applyBands(const File& file, Bands bands, const std::optional<std::string>& fingerprint)
{
    if (bands.empty()) {
        failedBands_.insert(file);
        return;
    }
    if (shownURLs_.count(file))
        emit changed();
    bandCache_[file] = std::move(bands);
    if (fingerprint)
        bandsAnalysedAs_[file] = *fingerprint;
    else
        bandsAnalysedAs_.erase(file);
}

// The future finishes once the peak work running for these files has ended, failures included.
// Files already cached or failed add nothing to wait for, and duplicates collapse in the set.
QFuture<void> WaveformStore::ensurePeaks(const std::vector<File>& files)
{
    const std::set<File> distinct(files.begin(), files.end());
    for (const File& file : distinct)
        prerender(file);
    QList<QFuture<void>> waits;
    for (const File& file : distinct)
        if (const auto it = inFlight_.find(file); it != inFlight_.end())
            waits.append(it->second);
    if (waits.isEmpty())
        return finished();
    return QtFuture::whenAll(waits.begin(), waits.end()).then([](const QList<QFuture<void>>&) {});
}

void WaveformStore::ensureBands(const File& file)
{
    // The band work itself is recorded in bandsInFlight_; nothing to keep here.
    loadBandsIfNeeded(file, JobPriority::userInitiated);
}

// The future covers only work started by this call. It is already finished when the bands are
// cached or failed, and also while an earlier load of the file still runs; to wait for that one,
// take its future from bandsInFlight_, as refreshIfChanged() does.
QFuture<void> WaveformStore::loadBandsIfNeeded(const File& file, JobPriority priority)
{
    if (bandCache_.count(file) || bandsInFlight_.count(file) || failedBands_.count(file))
        return finished();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    bandsInFlight_[file] = done->future();
    const auto started = Clock::now();
    const auto folder = diskCache_;
    // Leaves activity_ alone, unlike the peak job: runBandPass() does the counting, so a load
    // asked for by ensureBands() is not counted.
    const auto end = [file, done, started] {
        timingLine("bands", file, started);
        done->finish();
    };
    thenOnMain(runInBackground([file, folder] {
                   Looked<Bands> looked;
                   looked.fingerprint = AnalysisDiskCache::fingerprint(file);
                   looked.result = AnalysisDiskCache::bands(file, folder);
                   return looked;
               }),
               this, [this, file, folder, priority, end](Looked<Bands> looked) {
                   if (looked.result) {
                       bandsInFlight_.erase(file);
                       applyBands(file, std::move(*looked.result), looked.fingerprint);
                       end();
                       return;
                   }
                   thenOnMain(WaveformLoader::loadBands(file, priority), this,
                              [this, file, folder, end, fingerprint = looked.fingerprint](Bands bands) {
                                  startWrite(folder, file, AnalysisDiskCache::Kind::bands, bands, fingerprint);
                                  bandsInFlight_.erase(file);
                                  applyBands(file, std::move(bands), fingerprint);
                                  end();
                              });
               });
    return done->future();
}

// Replaces the pass under way with one over the files that still need bands. For {a, b, a, c} with
// b cached, pending becomes {a, c} and 2 files are announced.
void WaveformStore::prerenderBands(const std::vector<File>& files)
{
    // Has to come first: it settles the old pass's share of activity_ from bandPassRemaining_,
    // which is overwritten below.
    cancelBandPrerender();
    auto pass = std::make_shared<BandPass>();
    std::set<File> seen;
    for (const File& file : files) {
        if (!seen.insert(file).second || bandCache_.count(file) || bandsInFlight_.count(file)
            || failedBands_.count(file))
            continue;
        pass->pending.push_back(file);
    }
    bandPassRemaining_ = static_cast<int>(pass->pending.size());
    activity_->add(BackgroundActivity::Kind::spectral, bandPassRemaining_);
    bandPrerender_ = pass;
    runBandPass(pass);
}

// Starts one file and calls itself again from the continuation, so a pass has at most one load of
// its own running. A file that got its bands since the list was made gives a finished future and
// is merely counted.
void WaveformStore::runBandPass(const std::shared_ptr<BandPass>& pass)
{
    if (pass->cancelled || pass->next >= pass->pending.size())
        return;
    const File file = pass->pending[pass->next++];
    thenOnMain(loadBandsIfNeeded(file, JobPriority::utility), this, [this, pass] {
        // cancelBandPrerender() has already reported this file, and bandPassRemaining_ may now
        // belong to a newer pass, so a cancelled pass must not count any more.
        if (pass->cancelled)
            return;
        --bandPassRemaining_;
        activity_->complete(BackgroundActivity::Kind::spectral, 1);
        runBandPass(pass);
    });
}

// Stops the chain but not the load in progress, whose bands are still applied when they arrive.
// Files not yet counted are reported as complete so that the job closes: with 5 announced and 2
// done, 3 are reported. A remainder of 0 is ignored by complete().
void WaveformStore::cancelBandPrerender()
{
    if (bandPrerender_)
        bandPrerender_->cancelled = true;
    bandPrerender_.reset();
    activity_->complete(BackgroundActivity::Kind::spectral, bandPassRemaining_);
    bandPassRemaining_ = 0;
}

void WaveformStore::setLoudness(std::map<std::string, LoudnessMeasurement> cache)
{
    loudnessCache_ = std::move(cache);
    emit loudnessCacheChanged();
}

// Asks memory, the known failures, the disk and finally the renderer, in that order. The answer is
// std::nullopt when the mix could not be measured, and stays so until retry() is called for a file
// named in its key.
QFuture<std::optional<LoudnessMeasurement>> WaveformStore::ensureLoudness(const LoudnessMatch::Mix& mix)
{
    using Answer = std::optional<LoudnessMeasurement>;
    const std::string key = mix.key();
    auto answer = std::make_shared<QPromise<Answer>>();
    answer->start();
    QFuture<Answer> future = answer->future();
    const auto give = [answer](Answer value) {
        answer->addResult(value);
        answer->finish();
    };
    if (const auto it = loudnessCache_.find(key); it != loudnessCache_.end()) {
        give(it->second);
        return future;
    }
    if (failedLoudness_.count(key)) {
        give(std::nullopt);
        return future;
    }
    const auto folder = diskCache_;
    struct Lookup {
        Answer measurement;
        std::optional<std::string> diskKey;
    };
    thenOnMain(runInBackground([mix, folder] {
                   return Lookup{AnalysisDiskCache::loudness(mix, folder), AnalysisDiskCache::loudnessKey(mix)};
               }),
               this, [this, mix, key, folder, give](Lookup lookup) {
                   if (lookup.measurement) {
                       auto cache = loudnessCache_;
                       cache[key] = *lookup.measurement;
                       setLoudness(std::move(cache));
                       give(lookup.measurement);
                       return;
                   }
                   thenOnMain(CueMixRenderer::measure(mix), this,
                              [this, mix, key, folder, give, diskKey = lookup.diskKey](Answer measured) {
                                  if (!measured) {
                                      failedLoudness_.insert(key);
                                      give(std::nullopt);
                                      return;
                                  }
                                  auto cache = loudnessCache_;
                                  cache[key] = *measured;
                                  setLoudness(std::move(cache));
                                  if (diskKey) {
                                      runInBackground(
                                          [mix, folder, diskKey = *diskKey, m = *measured] {
                                              // Worked out again after the measurement. If it
                                              // differs from the key taken at the lookup, the
                                              // measurement no longer belongs to that key and is
                                              // not written.
                                              if (AnalysisDiskCache::loudnessKey(mix) != diskKey)
                                                  return false;
                                              return AnalysisDiskCache::write(folder, diskKey,
                                                                              AnalysisDiskCache::encode(m));
                                          },
                                          JobPriority::utility);
                                  }
                                  give(measured);
                              });
               });
    return future;
}

// Forgets the file's failures and the loudness of mixes that name it, then checks its results.
// With no peaks or bands cached or running this starts nothing and returns std::nullopt; the
// cleared failures let the next prerender() or ensureBands() try again.
std::optional<QFuture<void>> WaveformStore::retry(const File& file)
{
    failedPeaks_.erase(file);
    failedBands_.erase(file);
    // The bar closes the path, so the tag "/a/kick.wav|" is not found in a key that holds
    // "/a/kick.wave|".
    const std::string tag = file.string() + "|";
    std::erase_if(failedLoudness_, [&](const std::string& key) { return key.find(tag) != std::string::npos; });
    auto cache = loudnessCache_;
    std::erase_if(cache, [&](const auto& entry) { return entry.first.find(tag) != std::string::npos; });
    setLoudness(std::move(cache));
    return refreshIfChanged(file);
}

// Lets running peak work end, then running band work, and only then compares fingerprints, so that
// fresh results are judged too. std::nullopt means there was nothing to check. The future waits
// for a band reload but not for a peak reload; ensurePeaks() waits for that.
std::optional<QFuture<void>> WaveformStore::refreshIfChanged(const File& file)
{
    if (!cache_.count(file) && !bandCache_.count(file) && !inFlight_.count(file) && !bandsInFlight_.count(file))
        return std::nullopt;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Guarded by count(), since operator[] on a missing file would insert an entry and make the
    // file look in flight.
    auto peakJob = inFlight_.count(file) ? inFlight_[file] : finished();
    thenOnMain(peakJob, this, [this, file, done] {
        auto bandJob = bandsInFlight_.count(file) ? bandsInFlight_[file] : finished();
        thenOnMain(bandJob, this, [this, file, done] {
            thenOnMain(runInBackground([file] { return AnalysisDiskCache::fingerprint(file); }, JobPriority::utility),
                       this, [this, file, done](std::optional<std::string> now) {
                           // With no fingerprint to compare, the results held stay in place.
                           if (!now) {
                               done->finish();
                               return;
                           }
                           const auto stale = [&](const auto& results, const std::map<File, std::string>& analysedAs) {
                               if (!results.count(file))
                                   return false;
                               const auto it = analysedAs.find(file);
                               return it == analysedAs.end() || it->second != *now;
                           };
                           const bool peaksStale = stale(cache_, peaksAnalysedAs_);
                           const bool bandsStale = stale(bandCache_, bandsAnalysedAs_);
                           if (!peaksStale && !bandsStale) {
                               done->finish();
                               return;
                           }
                           if (shownURLs_.count(file))
                               emit changed();
                           // Dropping comes before reloading, because prerender() and
                           // loadBandsIfNeeded() skip a file that still has a result.
                           if (peaksStale)
                               dropPeaks(file);
                           if (bandsStale)
                               dropBands(file);
                           dropDerived(file);
                           if (peaksStale)
                               prerender(file);
                           if (!bandsStale) {
                               done->finish();
                               return;
                           }
                           thenOnMain(loadBandsIfNeeded(file, JobPriority::userInitiated), this,
                                      [done] { done->finish(); });
                       });
        });
    });
    return done->future();
}

} // namespace brevant
