/*
 * Drives WaveformStore from outside: the tests on the Store fixture ask for analyses of generated
 * tones and run the Qt event loop until the results are there. The store answers at once with what
 * it has, often a null pointer, while work goes on in the background, so a test asks, waits
 * through wait(), settle() or spinUntil(), and asks again. One temporary folder holds both the
 * audio and the disk cache, which lets a second store find what the first one saved. The last test
 * checks only the key text made from lanes.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/time.h>

#include <fstream>

#include "Audio/Analysis/AnalysisDiskCache.h"
#include "Audio/Analysis/TestSignals.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Models/Cue/Track.h"
#include "Platform/Core/BackgroundPool.h"

namespace brevant {
namespace {

// Event processing needs a QCoreApplication and a process may have only one, so it is a local
// static made on the first call. argc and argv are static too, because Qt refers to them for as
// long as the application object lives.
QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "test_analysis";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Runs the event loop until the condition holds (or 10 s pass).
template <class Condition>
bool spinUntil(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 10000)
            return false;
        // This can return at once when nothing is pending, so the loop polls. The condition is
        // tested before any events run: if it already holds, queued work stays undelivered.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Spins the event loop instead of blocking in waitForFinished(), because a future completed by a
// call queued to this thread would then never finish. Copies of a QFuture share one state, so
// passing by value watches the same work.
template <class T>
bool wait(QFuture<T> future)
{
    return spinUntil([&] { return future.isFinished(); });
}

// Teardown order matters here: stores are locals of the test body and go first, then TearDown()
// waits for the pool, and dir, a member, removes the folder last.
class Store : public ::testing::Test {
protected:
    void SetUp() override { app(); }
    // Cache writes still running must not race the removal of the temporary folder.
    void TearDown() override { backgroundPool().waitForDone(); }
    std::filesystem::path root() const { return std::filesystem::path(dir.path().toStdString()); }
    std::filesystem::path cacheFolder() const { return root() / "Analysis"; }
    // At 8000 Hz a 440 Hz cycle takes about 18 samples. A 16 s file has 32 frames per bucket, more
    // than a cycle, so its peaks lie close to the amplitude.
    std::filesystem::path tone(const std::string& name, double seconds = 1, double amplitude = 0.5, int rate = 8000)
    {
        const auto path = root() / name;
        testing::writeWav(path, {testing::sine(440, amplitude, seconds, rate)}, rate);
        return path;
    }
    // The duration is set by hand and not read from the file, so it has to match the seconds given
    // to tone() for the lane to line up with its peaks.
    static Lane laneFor(const std::filesystem::path& file, double fileDuration)
    {
        Lane lane;
        lane.url = FileUrl::fromPath(file.string());
        lane.fileDuration = fileDuration;
        return lane;
    }
    // An empty job list means that the analyses are done, not that their disk writes are. Tests
    // that look into the cache folder wait for the file separately.
    bool settle(WaveformStore& store)
    {
        return spinUntil([&] { return store.activity().jobs().empty(); });
    }
    QTemporaryDir dir;
};

TEST_F(Store, OneJobPerFileHoweverOftenAsked)
{
    WaveformStore store(cacheFolder());
    const auto a = tone("a.wav");
    store.prerender(a);
    store.prerender(std::vector<std::filesystem::path>{a, a});
    // Three requests for the same file, two of them in one list, share a job. The check comes
    // before the event loop runs, while that job is still listed.
    ASSERT_EQ(store.activity().jobs().at(BackgroundActivity::Kind::waveforms).total, 1);
    ASSERT_TRUE(settle(store));
    ASSERT_TRUE(store.peaks(a));
    EXPECT_EQ(store.peaks(a)->size(), 4000u);
    // Cached now: a list with it and a new file starts one job.
    const auto b = tone("b.wav");
    store.prerender(std::vector<std::filesystem::path>{b, a, b});
    EXPECT_EQ(store.activity().jobs().at(BackgroundActivity::Kind::waveforms).total, 1);
    // A cached file and one still in flight can be asked for together; b has its peaks once the
    // future ends.
    ASSERT_TRUE(wait(store.ensurePeaks({a, b})));
    EXPECT_TRUE(store.peaks(b));
}

TEST_F(Store, FailedFilesWaitForRetry)
{
    WaveformStore store(cacheFolder());
    const auto bad = root() / "bad.wav";
    std::ofstream(bad) << "not audio";
    // The future finishes for a failed file as well, so waiting on it says nothing about success;
    // isFailed() does.
    ASSERT_TRUE(wait(store.ensurePeaks({bad})));
    EXPECT_TRUE(store.isFailed(bad));
    // A known failure is skipped, which keeps a broken file from being analysed over and over.
    store.prerender(bad);
    EXPECT_TRUE(store.activity().jobs().empty());
    // The file becomes audio; a retry clears the failure and the next request analyses it.
    testing::writeWav(bad, {testing::sine(440, 0.5, 1, 8000)}, 8000);
    EXPECT_FALSE(store.retry(bad)); // neither cached nor in flight: nothing to refresh
    ASSERT_TRUE(wait(store.ensurePeaks({bad})));
    EXPECT_TRUE(store.peaks(bad));
}

TEST_F(Store, DiskCacheIsTriedFirstAndWrittenAfterAnalysis)
{
    const auto a = tone("a.wav");
    {
        WaveformStore store(cacheFolder());
        ASSERT_TRUE(wait(store.ensurePeaks({a})));
    }
    const auto print = AnalysisDiskCache::fingerprint(a);
    // The file name comes from the kind of result and the fingerprint of the audio. The audio is
    // left untouched from here on, so the second store arrives at the same name.
    const auto stored = cacheFolder() / AnalysisDiskCache::key(AnalysisDiskCache::Kind::peaks, *print);
    ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(stored); }));
    // Replace the stored result: a new store answers from disk without analysing.
    ASSERT_TRUE(AnalysisDiskCache::write(cacheFolder(), stored.filename().string(),
                                         AnalysisDiskCache::encode(Peaks(4000, 0.125f))));
    WaveformStore again(cacheFolder());
    ASSERT_TRUE(wait(again.ensurePeaks({a})));
    ASSERT_TRUE(again.peaks(a));
    // The tone itself peaks near 0.5 here, so 0.125 can only come from the replaced cache file.
    EXPECT_EQ((*again.peaks(a))[7], 0.125f);
}

TEST_F(Store, OverviewWaitsForPeaksThenCombines)
{
    WaveformStore store(cacheFolder());
    const auto a = tone("a.wav", 16); // 16 s at 250 per second: 4000 peaks
    Track track;
    track.duration = 16;
    track.lanes = {laneFor(a, 16)};
    // Null means not ready yet: the call starts the analysis of the lane's file, and the overview
    // can be combined only once those peaks exist.
    EXPECT_FALSE(store.overview(track, {}));
    EXPECT_FALSE(store.overview(track, {})); // asking again while it runs starts nothing new
    EXPECT_EQ(store.overviewMax(track, {}), 0.0f);
    EXPECT_EQ(store.activity().jobs().at(BackgroundActivity::Kind::waveforms).total, 1);
    ASSERT_TRUE(settle(store));
    const Peaks* overview = store.overview(track, {});
    ASSERT_TRUE(overview);
    EXPECT_EQ(*overview, *store.peaks(a)); // one lane, as many peaks as buckets: its own peaks
    EXPECT_NEAR(store.overviewMax(track, {}), 0.5f, 0.01f);
    // A request for 100 buckets is raised to 1000.
    EXPECT_EQ(store.overview(track, {}, 100)->size(), 1000u);
    // Excluding the lane: a new key, an overview of no sources.
    const Peaks* none = store.overview(track, {track.lanes[0].id});
    // An overview without sources is still a valid one, full of zeros. Null is different: it
    // stands for peaks that are not there yet or, at the end of this test, for a track without
    // duration.
    ASSERT_TRUE(none);
    EXPECT_EQ(none->size(), 4000u);
    EXPECT_EQ(store.overviewMax(track, {track.lanes[0].id}), 0.0f);
    // A lane field outside the fingerprint (volume) misses the memo but finds the same overview.
    track.lanes[0].volume = 0.5;
    EXPECT_EQ(store.overviewKey(track, {}),
              "cue:" + track.id.toString() + ":" + WaveformStore::laneFingerprint(track.lanes, 16));
    EXPECT_EQ(*store.overview(track, {}), *store.peaks(a));
    // Muting the only lane changes the overview lanes: an overview of nothing.
    track.lanes[0].muted = true;
    EXPECT_EQ(store.overviewMax(track, {}), 0.0f);
    track.duration = 0;
    EXPECT_FALSE(store.overview(track, {}));
}

TEST_F(Store, RefreshOfAMissingFileKeepsItsResults)
{
    WaveformStore store(cacheFolder());
    const auto a = tone("a.wav");
    ASSERT_TRUE(wait(store.ensurePeaks({a})));
    // With the file gone there is nothing new to analyse, so the refresh finishes and the old
    // peaks stay. A file the store has never seen gives no future at all.
    std::filesystem::remove(a);
    const auto refresh = store.refreshIfChanged(a);
    ASSERT_TRUE(refresh && wait(*refresh));
    EXPECT_TRUE(store.peaks(a));
    EXPECT_FALSE(store.refreshIfChanged(root() / "never-seen.wav"));
}

TEST_F(Store, PyramidsForTheLast24FilesDrawn)
{
    WaveformStore store(cacheFolder());
    std::vector<std::filesystem::path> files;
    // This makes one file more than the limit, so drawing them in order pushes out files[0] when
    // files[24] comes.
    for (int i = 0; i < 25; ++i)
        files.push_back(tone("f" + std::to_string(i) + ".wav", 0.1));
    ASSERT_TRUE(wait(store.ensurePeaks(files)));
    for (const auto& file : files)
        ASSERT_TRUE(store.peaks(file, 10));
    EXPECT_FALSE(store.hasPyramid(files[0]));
    EXPECT_TRUE(store.hasPyramid(files[1]));
    store.peaks(files[1], 10); // drawn again: moves to the end, evicts nothing
    EXPECT_TRUE(store.hasPyramid(files[2]));
    // files[2] is the oldest now that files[1] has moved to the end, so bringing files[0] back
    // pushes it out. hasPyramid() does not count as drawing, or the check just above would have
    // saved files[2].
    EXPECT_EQ(store.peaks(files[0], 9000)->size(), 4000u);
    EXPECT_TRUE(store.hasPyramid(files[0]));
    EXPECT_FALSE(store.hasPyramid(files[2]));
    // A file without peaks gives an empty optional, which keeps it apart from a silent one.
    EXPECT_EQ(store.loudPeak(root() / "unknown.wav"), std::nullopt);
    EXPECT_NEAR(*store.loudPeak(files[3]), 0.5f, 0.01f);
}

TEST_F(Store, EditedFileIsDroppedAndAnalysedAgain)
{
    WaveformStore store(cacheFolder());
    const auto a = tone("a.wav", 16, 0.5);
    Track track;
    track.duration = 16;
    track.lanes = {laneFor(a, 16)};
    store.setShownURLs({a});
    ASSERT_TRUE(wait(store.ensurePeaks({a})));
    ASSERT_TRUE(store.overview(track, {}));
    EXPECT_NEAR(store.overviewMax(track, {}), 0.5f, 0.01f);
    testing::writeWav(a, {testing::sine(440, 0.25, 16, 8000)}, 8000);
    // The new tone has the same length and format, so the file size does not give the edit away.
    // Times far ahead make it differ from the first version however coarse the file system's clock
    // is.
    const struct timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
    ::utimes(a.c_str(), later);
    int changed = 0;
    QObject::connect(&store, &WaveformStore::changed, [&] { ++changed; });
    const auto refresh = store.refreshIfChanged(a);
    ASSERT_TRUE(refresh);
    ASSERT_TRUE(wait(*refresh));
    // The new analysis has to end as well, or overviewMax() could still report 0 below.
    ASSERT_TRUE(settle(store));
    EXPECT_GE(changed, 2); // the drop and the new peaks, both on screen
    EXPECT_NEAR(store.overviewMax(track, {}), 0.25f, 0.01f);
    // Unchanged now: nothing dropped.
    const auto again = store.refreshIfChanged(a);
    ASSERT_TRUE(again && wait(*again));
    EXPECT_TRUE(store.peaks(a));
}

TEST_F(Store, BandPassCountsAndCancels)
{
    WaveformStore store(cacheFolder());
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 5; ++i)
        files.push_back(tone("b" + std::to_string(i) + ".wav", 2));
    store.ensureBands(files[0]);
    store.ensureBands(files[1]);
    ASSERT_TRUE(spinUntil([&] { return store.bands(files[0], 1) && store.bands(files[1], 1); }));
    // Two of the five files already have bands, so the pass counts only the other three.
    store.prerenderBands(files);
    EXPECT_EQ(store.activity().jobs().at(BackgroundActivity::Kind::spectral).total, 3);
    EXPECT_EQ(store.bandPassRemaining(), 3);
    // The pass takes the files one at a time in list order. At a count of 2, files[2] is done and
    // files[3] is under way, which is the moment to cancel.
    ASSERT_TRUE(spinUntil([&] { return store.bandPassRemaining() == 2; }));
    store.cancelBandPrerender();
    EXPECT_EQ(store.bandPassRemaining(), 0);
    EXPECT_EQ(store.activity().jobs().count(BackgroundActivity::Kind::spectral), 0u);
    // The file being analysed finishes; no further file of the cancelled pass starts.
    ASSERT_TRUE(spinUntil([&] { return store.bands(files[3], 1) != nullptr; }));
    // An absence cannot be waited for, so twenty more turns of the event loop give a late result
    // for files[4] the chance to arrive.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(store.bands(files[4], 1));
}

TEST_F(Store, BandOverviewOfOneOrSeveralLanes)
{
    WaveformStore store(cacheFolder());
    const auto a = tone("a.wav", 16);
    const auto b = tone("b.wav", 16);
    Track track;
    track.duration = 16;
    track.lanes = {laneFor(a, 16), Lane{}};
    EXPECT_FALSE(store.overviewBands(track, {}));
    store.ensureBands(a);
    ASSERT_TRUE(spinUntil([&] { return store.overviewBands(track, {}) != nullptr; }));
    // One colouring lane (the other has no file): the lane's own strip.
    const Bands* strip = store.overviewBands(track, {});
    ASSERT_EQ(strip->size(), 4000u);
    EXPECT_FLOAT_EQ((*strip)[100].mid, 1.0f);
    EXPECT_EQ(store.colouringURLs(track, {}), (std::vector<std::filesystem::path>{a}));
    // Two lanes: needs both files' peaks and bands.
    track.lanes[1] = laneFor(b, 16);
    // With a second file the result is no longer one lane's strip but a sum weighted by peaks, so
    // it is null again until b has been analysed.
    EXPECT_FALSE(store.overviewBands(track, {}));
    store.ensureBands(b);
    ASSERT_TRUE(wait(store.ensurePeaks({a, b})));
    ASSERT_TRUE(spinUntil([&] { return store.overviewBands(track, {}) != nullptr; }));
    const Bands* both = store.overviewBands(track, {});
    EXPECT_NEAR((*both)[100].mid, 2 * 0.5 * 0.5, 0.01); // each lane's mid 1 × peak²
    EXPECT_EQ(store.overviewBands(track, {}, 10)->size(), 1000u);
    // A lane trimmed to nothing: a strip of zeros.
    Lane trimmed = laneFor(a, 16);
    // 16 s less 10 at the start and 6 at the end leaves nothing audible.
    trimmed.trimStartSeconds = 10;
    trimmed.trimEndSeconds = 6;
    const Bands* silent = store.laneBandStrip(trimmed, track);
    ASSERT_TRUE(silent);
    EXPECT_EQ((*silent)[50], BandTriple{});
}

TEST_F(Store, LoudnessIsMeasuredOnceAndKeptOnDisk)
{
    const auto a = tone("a.wav", 3, 0.5, 48000);
    const LoudnessMatch::Mix mix{{{a, 0, 0, 1e300, 1}}, 0, 3};
    std::optional<LoudnessMeasurement> first;
    {
        WaveformStore store(cacheFolder());
        int changed = 0;
        QObject::connect(&store, &WaveformStore::loudnessCacheChanged, [&] { ++changed; });
        auto future = store.ensureLoudness(mix);
        ASSERT_TRUE(wait(future));
        first = future.result();
        ASSERT_TRUE(first);
        // The signal and the cache entry are both there when the future finishes, so a waiter can
        // read loudnessCache() at once.
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(store.loudnessCache().at(mix.key()), *first);
        const auto disk = cacheFolder() / *AnalysisDiskCache::loudnessKey(mix);
        ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(disk); }));
        // A retry of the file forgets the measurement.
        store.retry(a);
        EXPECT_TRUE(store.loudnessCache().empty());
    }
    WaveformStore again(cacheFolder());
    auto future = again.ensureLoudness(mix);
    ASSERT_TRUE(wait(future));
    EXPECT_EQ(future.result(), first);
    // Too short to measure: remembered as failed.
    const LoudnessMatch::Mix tooShort{{{a, 0, 0, 1e300, 1}}, 0, 0.2};
    auto failed = again.ensureLoudness(tooShort);
    ASSERT_TRUE(wait(failed));
    // A failed measurement is a finished future holding an empty optional, unlike the cancelled
    // future in the next test, which holds no result.
    EXPECT_FALSE(failed.result());
}

TEST_F(Store, WorkFinishingAfterTheStoreIsGoneIsDropped)
{
    // The long file at a high rate makes it likely that work is still running or queued when the
    // store is destroyed below.
    const auto a = tone("a.wav", 30, 0.5, 48000);
    const LoudnessMatch::Mix mix{{{a, 0, 0, 1e300, 1}}, 0, 30};
    auto store = std::make_unique<WaveformStore>(cacheFolder());
    store->prerender(a);
    store->ensureBands(a);
    auto loudness = store->ensureLoudness(mix);
    store.reset();
    // The question ends without an answer instead of hanging, and no measurement is started or
    // stored for a store that is gone.
    ASSERT_TRUE(wait(loudness));
    // A caller has to check this before taking result(), since a cancelled future has none to
    // give.
    EXPECT_TRUE(loudness.isCanceled());
    EXPECT_EQ(loudness.resultCount(), 0);
    // The pool runs dry first, then a turn of the loop delivers what its jobs queued for this
    // thread. Only after both does a missing cache file show that nothing was stored late.
    backgroundPool().waitForDone();
    QCoreApplication::processEvents();
    const auto diskKey = AnalysisDiskCache::loudnessKey(mix);
    ASSERT_TRUE(diskKey);
    EXPECT_FALSE(std::filesystem::exists(cacheFolder() / *diskKey));
}

TEST(StoreKeys, LaneFingerprint)
{
    Lane lane;
    lane.url = FileUrl::fromPath("/Audio/Vox.wav");
    lane.fileDuration = 182.5;
    // A lane gives its path, or a hyphen if it has none, and four numbers; semicolons join lanes,
    // and the track duration follows the @. Whole numbers keep one decimal, so 3 becomes 3.0. This
    // text is part of the overview key, so a change in one of these values leads to a different
    // overview.
    EXPECT_EQ(WaveformStore::laneFingerprint({lane}, 182.5), "/Audio/Vox.wav|0.0|182.5|0.0|0.0@182.5");
    EXPECT_EQ(WaveformStore::laneFingerprint({}, 3), "@3.0");
    EXPECT_EQ(WaveformStore::laneFingerprint({Lane{}, lane}, 1),
              "-|0.0|0.0|0.0|0.0;/Audio/Vox.wav|0.0|182.5|0.0|0.0@1.0");
}

} // namespace
} // namespace brevant
