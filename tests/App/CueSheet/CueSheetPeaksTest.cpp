/*
 * Checks the waveform overviews that are computed in the background for a show's cues. Real WAV
 * files are written into a temporary folder, a show with a music lane and a click lane refers to
 * them, and the result arrives through a future while the event loop runs. One cue has music, one
 * has just the click and one names a file that was never written.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>

#include "App/CueSheet/CueSheet.h"
#include "Audio/Analysis/TestSignals.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Platform/Core/BackgroundPool.h"
#include "CueSheetFixture.h"

namespace brevant::CueSheet {
namespace {

// Runs the event loop until the future is done (or a generous time passes).
template <class T>
bool wait(const QFuture<T>& future)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished()) {
        // Gives up after a minute, so a future that never finishes fails the test instead of
        // hanging it.
        if (timer.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

TEST(CueSheetPeaks, EachCueWithAudibleAudioGetsItsOverview)
{
    testing::ensureGuiApplication();
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString();
    const auto tone = root / "tone.wav";
    const auto click = root / "click.wav";
    testing::writeWav(tone, {testing::sine(440, 0.5, 2, 8000)}, 8000);
    testing::writeWav(click, {testing::sine(1000, 0.9, 2, 8000)}, 8000);

    Show show;
    LaneSlot music;
    LaneSlot clickSlot;
    clickSlot.name = "Click";
    clickSlot.role = GeneratedAudio::Kind::click;
    show.laneLayout = {music, clickSlot};
    Track song = testing::plainCue("Song", 2);
    song.lanes = {testing::fileLane(tone.string(), 2), Lane{}};
    // A lane belongs to the layout slot whose id it carries, so each lane takes over the id of its
    // slot.
    song.lanes[1].id = clickSlot.id;
    song.lanes[0].id = music.id;
    Track clickOnly = testing::plainCue("Click only", 2);
    clickOnly.lanes = {Lane{}, testing::fileLane(click.string(), 2)};
    clickOnly.lanes[0].id = music.id;
    clickOnly.lanes[1].id = clickSlot.id;
    Track missing = testing::plainCue("Missing", 2);
    missing.lanes = {testing::fileLane((root / "gone.wav").string(), 2), Lane{}};
    missing.lanes[0].id = music.id;
    missing.lanes[1].id = clickSlot.id;
    show.tracks = TrackList({song, clickOnly, missing});

    {
        WaveformStore store(root / "Analysis");
        const QFuture<PeakMap> future = peaks(show, store);
        ASSERT_TRUE(wait(future));
        const PeakMap result = future.result();
        EXPECT_EQ(result.count(missing.id), 0u) << "a file that cannot be read gives no entry";
        // The click cue may have no entry or one of zeros; both draw nothing.
        if (result.count(clickOnly.id)) {
            const auto& values = result.at(clickOnly.id);
            EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](float v) { return v == 0; }))
                << "the click lane is not drawn";
        }
        ASSERT_TRUE(result.count(song.id));
        // 2 seconds at 250 values a second make 500.
        EXPECT_GE(result.at(song.id).size(), 500u) << "at least 250 values a second over the cue";
        EXPECT_GT(*std::max_element(result.at(song.id).begin(), result.at(song.id).end()), 0.3f);
    }
    // Background work may still use files in the folder, so it must end before dir is destroyed
    // and removes them.
    backgroundPool().waitForDone();
}

} // namespace
} // namespace brevant::CueSheet
