/*
 * Checks what happens to a playlist cue's titles when files are added, re-read or measured
 * asynchronously. The calls return futures and their results reach the show through Qt events, so
 * a test has to run those events, with waitFor() or sendPostedEvents(), before it looks at the
 * show. PlaylistRig supplies a started state with one empty playlist cue. Measuring takes the
 * measuring function as an argument, which lets the tests hold promises and choose what happens
 * before a result arrives.
 */
#include <QPromise>
#include <cstdlib>
#include <fstream>

#include "App/AppTestSupport.h"

namespace brevant::testing {
namespace {

// Keeps processing events while it waits, because blocking this thread would also hold up events
// the work may depend on. The final sendPostedEvents() delivers what was posted just as the future
// finished. The future must finish at some point, as there is no timeout.
template <typename T>
void waitFor(QFuture<T> future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
}

// An m4a made by ffmpeg with the given tags.
std::filesystem::path taggedM4a(const std::filesystem::path& path, const std::string& title, const std::string& artist)
{
    // The single quotes keep the spaces around a tag intact through the shell, so neither the tags
    // nor the path may contain a single quote.
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.5 -c:a aac"
                                " -metadata title='"
                                + title + "' -metadata artist='" + artist + "' '" + path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << "ffmpeg is needed";
    return path;
}

struct PlaylistRig : AppRig {
    PlaylistRig()
    {
        start();
        Show show = showWithCues({"List"});
        // An engaged but empty playlist makes this a playlist cue and lets playlist() dereference
        // it without a check.
        show.tracks.update(0, [](Track& t) { t.playlist = Playlist{}; });
        edit(show);
        // Forgets the setup edit, so undoDepth() counts just the test's own steps.
        state->resetHistory();
        cue = state->show().tracks[0].id;
    }
    // Reads the current show on every call. Fetch it again after an edit, as the change may
    // replace the playlist behind an earlier reference.
    const Playlist& playlist() const { return *state->show().tracks[0].playlist; }
    std::filesystem::path wav(const std::string& name, double seconds, int channels = 2)
    {
        // The frame count is seconds times the 8000 Hz rate: 0.2 s gives 1600 frames, and 0 s
        // gives a file without any audio.
        return writeWav(folder.path() / name, 8000, channels, static_cast<std::int64_t>(seconds * 8000),
                        [](std::int64_t, int) { return 0.1f; });
    }
    Uuid cue;
};

TEST(AppStateTitleFiles, AddingReadsFilesInOrderAndListsTheUnreadable)
{
    PlaylistRig rig;
    AppState& state = *rig.state;
    const auto a = rig.wav("a.WAV", 1);
    const auto mono = rig.wav("mono.wav", 0.5, 1);
    const auto empty = rig.wav("empty.wav", 0);
    const auto text = rig.folder.path() / "text.wav";
    // The audio extension gets this file as far as being read, so it is reported as unreadable,
    // while notes.txt is passed over silently.
    std::ofstream(text) << "not audio";
    const auto notes = rig.folder.path() / "notes.txt";
    std::ofstream(notes) << "text";
    const auto tagged = taggedM4a(rig.folder.path() / "tagged.m4a", "  Song Title  ", "song title");
    const auto spaced = taggedM4a(rig.folder.path() / "spaced.m4a", "Other", "   ");

    rig.prompter.alertAnswers = {0};
    // Eight paths give five titles: notes.txt is skipped, empty.wav and text.wav are reported, and
    // a, mono, tagged, spaced and a again remain in that order.
    waitFor(state.addPlaylistTitles(rig.cue, {a, notes, empty, mono, text, tagged, spaced, a}, std::nullopt, nullptr));
    const auto& titles = rig.playlist().titles;
    ASSERT_EQ(titles.size(), 5u);
    EXPECT_EQ(titles[0].url, FileUrl::fromPath(a.string()));
    EXPECT_DOUBLE_EQ(titles[0].fileDuration, 1);
    EXPECT_EQ(titles[1].channelCount, 1);
    // The tag's outer spaces are trimmed. The artist differs from the title only in case, which
    // still counts as equal.
    EXPECT_EQ(titles[2].name, "Song Title");
    EXPECT_EQ(titles[2].artist, std::nullopt) << "an artist equal to the title is dropped";
    // A tag of nothing but spaces counts as no artist.
    EXPECT_EQ(titles[3].artist, std::nullopt);
    // Adding the same file twice makes two separate titles.
    EXPECT_NE(titles[4].id, titles[0].id);
    // The sum is 3.5 s; the margin allows for encoded files that do not last exactly half a
    // second.
    EXPECT_NEAR(state.show().tracks[0].duration, 1 + 0.5 + 0.5 + 0.5 + 1, 0.1);
    ASSERT_EQ(rig.prompter.alerts.size(), 1u);
    EXPECT_EQ(rig.prompter.alerts[0].message,
              "Could not read audio from:\nempty.wav\ntext.wav\n\nThe file may be empty, "
              "corrupted, or in an unsupported format.");
    // The whole batch is a single undo step.
    EXPECT_EQ(state.undoDepth(), 1u);

    // With nothing but a skipped file there is neither a new title nor a second alert.
    waitFor(state.addPlaylistTitles(rig.cue, {notes}, 0, nullptr));
    EXPECT_EQ(rig.playlist().titles.size(), 5u);
    EXPECT_EQ(rig.prompter.alerts.size(), 1u);
    rig.prompter.expectNothingPending();
}

TEST(AppStateTitleFiles, AddingAtAPositionThatShrankAppends)
{
    PlaylistRig rig;
    AppState& state = *rig.state;
    waitFor(
        state.addPlaylistTitles(rig.cue, {rig.wav("one.wav", 0.2), rig.wav("two.wav", 0.2)}, std::nullopt, nullptr));
    // Position 2 is the end of the list when the call is made. The removal leaves one title before
    // the read file is inserted, so the position then lies past the end.
    auto pending = state.addPlaylistTitles(rig.cue, {rig.wav("new.wav", 0.2)}, 2, nullptr);
    state.removePlaylistTitles(rig.cue, {rig.playlist().titles[1].id});
    waitFor(pending);
    ASSERT_EQ(rig.playlist().titles.size(), 2u);
    EXPECT_EQ(rig.playlist().titles[1].displayName(), "new");
}

TEST(AppStateTitleFiles, RereadingKeepsNamesAndClearsLostArtists)
{
    PlaylistRig rig;
    AppState& state = *rig.state;
    const auto path = rig.wav("plain.wav", 0.2);
    Show show = state.show();
    show.tracks.update(0, [&](Track& t) {
        PlaylistTitle title;
        title.url = FileUrl::fromPath(path.string());
        title.fileDuration = 0.2;
        title.name = "Old Name";
        title.artist = "Old Artist";
        PlaylistTitle gone = title;
        // The copy carries the first title's id, and two titles must not share one.
        gone.id = Uuid::random();
        gone.url = FileUrl::fromPath((rig.folder.path() / "gone.wav").string());
        t.playlist->titles = {title, gone};
    });
    rig.edit(show);
    waitFor(state.rereadPlaylistTags(rig.cue));
    EXPECT_EQ(rig.playlist().titles[0].name, "Old Name");
    // The file can be read but has no artist tag, so the old artist goes, whereas the name stays.
    EXPECT_EQ(rig.playlist().titles[0].artist, std::nullopt);
    EXPECT_EQ(rig.playlist().titles[1].artist, "Old Artist") << "a missing file keeps its values";
}

TEST(AppStateTitleFiles, MeasuringRunsOncePerCueAndStopsWhenSwitchedOff)
{
    PlaylistRig rig;
    AppState& state = *rig.state;
    const auto path = rig.wav("t.wav", 0.2);
    Show show = state.show();
    show.tracks.update(0, [&](Track& t) {
        t.playlist->loudnessMatch = true;
        // Has no duration set, and so is never handed to the measuring function.
        PlaylistTitle zero;
        zero.url = FileUrl::fromPath(path.string());
        PlaylistTitle missing;
        missing.url = FileUrl::fromPath((rig.folder.path() / "gone.wav").string());
        missing.fileDuration = 1;
        PlaylistTitle good;
        good.url = FileUrl::fromPath(path.string());
        good.fileDuration = 0.2;
        PlaylistTitle second = good;
        second.id = Uuid::random();
        t.playlist->titles = {zero, missing, good, second};
    });
    rig.edit(show);
    std::vector<std::shared_ptr<QPromise<std::optional<LoudnessMeasurement>>>> pending;
    const auto measure = [&](const LoudnessMatch::Mix& mix) {
        // Both measurable titles last 0.2 s, so this also catches the missing file, whose duration
        // is 1.
        EXPECT_EQ(mix.end, 0.2);
        // QPromise can't be copied, and destroying it unfinished cancels its future. Shared
        // ownership in pending keeps it alive until complete() is called.
        auto promise = std::make_shared<QPromise<std::optional<LoudnessMeasurement>>>();
        promise->start();
        pending.push_back(promise);
        return promise->future();
    };
    // Finishes one measurement and delivers the events that store its result and start the next
    // one.
    const auto complete = [&](std::size_t i, std::optional<LoudnessMeasurement> m) {
        pending.at(i)->addResult(m);
        pending.at(i)->finish();
        QCoreApplication::sendPostedEvents();
    };

    auto run = state.measurePlaylistTitles(rig.cue, measure);
    state.measurePlaylistTitles(rig.cue, measure);
    EXPECT_EQ(pending.size(), 1u) << "one run per cue";
    EXPECT_EQ(state.playlistMeasuring(), std::set<Uuid>{rig.cue});
    complete(0, LoudnessMeasurement{-14, -3, -2});
    ASSERT_EQ(pending.size(), 2u);
    // Switched off while the second good title is being measured: that result is still accepted,
    // and then the run ends.
    Show off = state.show();
    off.tracks.update(0, [](Track& t) { t.playlist->loudnessMatch = false; });
    state.setShow(off);
    complete(1, LoudnessMeasurement{-20, -6, -5});
    EXPECT_TRUE(run.isFinished());
    EXPECT_TRUE(state.playlistMeasuring().empty());
    const auto& titles = rig.playlist().titles;
    EXPECT_FALSE(titles[0].isMeasured());
    EXPECT_FALSE(titles[1].isMeasured());
    EXPECT_EQ(titles[2].lufs, -14);
    EXPECT_EQ(titles[3].truePeakDb, -5) << "the result of the title being measured is still stored";
}

TEST(AppStateTitleFiles, ACueDeletedWhileMeasuredDropsTheResult)
{
    PlaylistRig rig;
    AppState& state = *rig.state;
    const auto path = rig.wav("t.wav", 0.2);
    Show show = state.show();
    show.tracks.update(0, [&](Track& t) {
        t.playlist->loudnessMatch = true;
        PlaylistTitle good;
        good.url = FileUrl::fromPath(path.string());
        good.fileDuration = 0.2;
        t.playlist->titles = {good};
    });
    rig.edit(show);
    auto promise = std::make_shared<QPromise<std::optional<LoudnessMeasurement>>>();
    promise->start();
    auto run = state.measurePlaylistTitles(rig.cue, [&](const LoudnessMatch::Mix&) { return promise->future(); });
    state.removeTracks({rig.cue});
    // Taken after the deletion, so the late result must neither bring the cue back nor change
    // anything else.
    const Show after = state.show();
    promise->addResult(LoudnessMeasurement{-14, -3, -2});
    promise->finish();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(run.isFinished());
    EXPECT_EQ(state.show(), after);
    EXPECT_TRUE(state.playlistMeasuring().empty());
}

} // namespace
} // namespace brevant::testing
