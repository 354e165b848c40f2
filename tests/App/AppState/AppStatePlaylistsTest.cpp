/*
 * Covers playlist cues: adding them, editing their titles and turning titles into cues of their
 * own. Edits go through AppState, which sets the cue's duration to the sum of the titles that are
 * not skipped and moves a stored out point along with it. An edit that changes nothing leaves no
 * undo step. The tests build titles with lengths given by hand, so most of them need no audio
 * files.
 */
#include "App/AppTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// Without a file the title has no url but still counts with the given seconds.
PlaylistTitle title(const std::string& name, double seconds, std::optional<std::filesystem::path> file = {})
{
    PlaylistTitle t;
    t.name = name;
    t.fileDuration = seconds;
    if (file)
        t.url = FileUrl::fromPath(file->string());
    return t;
}

// Reads the titles in stored order. The track has to have a playlist, as it is dereferenced
// unchecked.
std::vector<std::string> titleNames(const Track& track)
{
    std::vector<std::string> names;
    for (const auto& t : track.playlist->titles)
        names.push_back(t.displayName());
    return names;
}

TEST(AppStatePlaylists, NewPlaylistCuesArePlacedAndSelected)
{
    struct Case {
        std::optional<std::int64_t> at;
        std::size_t index;
    };
    // In a show of two cues, -3 is brought up to 0 and 7 down to 2, the end. No position at all
    // also means the end.
    for (const Case& c : {Case{-3, 0}, Case{7, 2}, Case{std::nullopt, 2}}) {
        AppRig rig;
        AppState& state = rig.start();
        rig.edit(showWithCues({"A", "B"}));
        const Uuid id = *state.addPlaylistCue(c.at, "Playlist");
        const Track& cue = state.show().tracks[c.index];
        EXPECT_EQ(cue.id, id);
        EXPECT_EQ(state.selection().selectedTrackID(), id);
        ASSERT_TRUE(cue.playlist);
        EXPECT_EQ(*cue.playlist, Playlist{});
        EXPECT_EQ(cue.duration, 0);
    }
    // A show without cues has no lanes either: the first playlist cue has to bring one, in the
    // layout and in its own track alike.
    AppRig rig;
    AppState& state = rig.start();
    state.addPlaylistCue(std::nullopt, "Playlist");
    ASSERT_EQ(state.show().laneLayout.size(), 1u);
    EXPECT_EQ(state.show().tracks[0].lanes.size(), 1u);
}

TEST(AppStatePlaylists, EditingKeepsTheDurationAndSkipsUnchangedEdits)
{
    AppRig rig;
    AppState& state = rig.start();
    Show show = showWithCues({"List"});
    show.tracks.update(0, [](Track& t) {
        t.playlist = Playlist{};
        t.playlist->titles = {title("A", 10), title("B", 20), title("C", 30), title("D", 40)};
        // The titles add up to 10 + 20 + 30 + 40 = 100.
        t.duration = 5; // stale
    });
    rig.edit(show);
    // Clears the step left by the setup, so that canUndo below can only speak of the playlist
    // edit.
    state.resetHistory();
    const Uuid cue = show.tracks[0].id;
    const auto track = [&] { return state.show().tracks[0]; };

    // The callback changes nothing, but correcting the duration is a change in itself and gets an
    // undo step. The same call further down finds the duration right and adds none.
    state.editPlaylist(cue, [](Playlist&) {});
    EXPECT_EQ(track().duration, 100) << "a stale duration is corrected";
    EXPECT_TRUE(state.canUndo());
    rig.timers->advance(1);
    const auto depth = state.undoDepth();
    state.editPlaylist(cue, [](Playlist&) {});
    state.removePlaylistTitles(cue, {});
    state.removePlaylistTitles(cue, {Uuid::random()});
    // Neither 9 nor -1 is an index among four titles, so nothing is left to move.
    state.movePlaylistTitles(cue, {9, -1}, 2);
    EXPECT_EQ(state.undoDepth(), depth);

    state.editPlaylist(cue, [](Playlist& p) { p.titles[1].skip = true; });
    // B is skipped: 100 - 20 = 80.
    EXPECT_EQ(track().duration, 80);
    state.editPlaylist(cue, [](Playlist& p) { p.titles[1].skip = false; });
    EXPECT_EQ(track().duration, 100);

    // The target is a gap in the list as it was before the move. Moving A from 0 to 3 puts it
    // before D, which was at 3, and gives B, C, A, D.
    struct Move {
        std::set<std::int64_t> from;
        std::int64_t to;
        std::vector<std::string> want;
    };
    // Several titles keep their order among themselves: {0, 2} to 4 takes out A and C and puts
    // them behind B and D. Indexes outside the list (17, -5) are ignored, while a target outside
    // it is brought to the nearest end, 99 to 4 and -2 to 0.
    const Move moves[] = {
        {{0}, 3, {"B", "C", "A", "D"}},         {{3}, 0, {"D", "A", "B", "C"}},      {{0, 2}, 4, {"B", "D", "A", "C"}},
        {{0, 2, 17}, 99, {"B", "D", "A", "C"}}, {{-5, 1}, -2, {"B", "A", "C", "D"}},
    };
    for (const Move& m : moves) {
        const Show before = state.show();
        state.movePlaylistTitles(cue, m.from, m.to);
        EXPECT_EQ(titleNames(track()), m.want) << m.to;
        // Puts the old order back, so that the next case starts from A, B, C, D again.
        state.setShow(before);
    }
    state.removePlaylistTitles(cue, {track().playlist->titles[0].id});
    EXPECT_EQ(titleNames(track()), (std::vector<std::string>{"B", "C", "D"}));
    // Without A, 20 + 30 + 40 remain.
    EXPECT_EQ(track().duration, 90);
}

TEST(AppStatePlaylists, AnOutPointStoredWithAPlaylistCueFollowsItsLength)
{
    struct Case {
        double storedEnd;
        double wantEnd;
    };
    // 0 is no out point and stays so; one at, before or past the old total follows the new one.
    for (const Case& c : {Case{0, 0}, Case{18, 12}, Case{7, 12}, Case{40, 12}}) {
        AppRig rig;
        AppState& state = rig.start();
        Show show = showWithCues({"List"});
        show.tracks.update(0, [&](Track& t) {
            t.playlist = Playlist{};
            t.playlist->titles = {title("A", 6), title("B", 6), title("C", 6)};
            t.duration = 18;
            t.endSeconds = c.storedEnd;
        });
        rig.edit(show);
        // Skipping one of three titles of 6 seconds takes the total from 18 to 12.
        state.editPlaylist(show.tracks[0].id, [](Playlist& p) { p.titles[1].skip = true; });
        const Track& cue = state.show().tracks[0];
        EXPECT_EQ(cue.duration, 12) << c.storedEnd;
        EXPECT_EQ(cue.endSeconds, c.wantEnd) << c.storedEnd;
    }
}

// Follows titles into cues: where they are placed, what they are called, which lane plays them,
// and what becomes of titles whose file is gone.
TEST(AppStatePlaylists, TitlesBecomeCuesOnTheirPlayingLane)
{
    AppRig rig;
    AppState& state = rig.start();
    TempFolder folder;
    // 4800 frames at 48000 per second last 0.1 seconds, the out point expected of the new cue
    // below.
    const auto song = writeWav(folder.path() / "Song.wav", 48000, 1, 4800, [](std::int64_t, int) { return 0.f; });
    Show show = showWithCues({"List", "After"});
    show.ensureLaneCount(3);
    // One lane is marked as click by its name and the next as guide by its role, which leaves lane
    // 2 as the first to play music.
    show.laneLayout[0].name = "CLICK";
    show.laneLayout[1].role = GeneratedAudio::Kind::guide;
    show.tracks.update(0, [&](Track& t) {
        t.playlist = Playlist{};
        t.playlist->titles = {title("One", 0.1, song), title("Gone", 3, folder.path() / "gone.wav"),
                              title("", 0.1, song), title("   ", 0.1, song)};
        // A title with no name takes its cue's name from the file, "Song". The blank name of the
        // fourth title counts as a name and is kept as it is.
        t.playlist->titles[2].name.reset();
    });
    show.normalizeLanes();
    rig.edit(show);
    // Refers to the local show and not to the one in the state, so the ids stay readable while the
    // state changes.
    const auto& titles = show.tracks[0].playlist->titles;

    // Five ids give four cues: "Gone" is left out because its file does not exist, and the first
    // title, asked for twice, is added twice. They go in at index 1 in the order asked for.
    const auto result = state.addCuesFromTitles({titles[0].id, titles[1].id, titles[2].id, titles[3].id, titles[0].id},
                                                show.tracks[0].id, 1);
    ASSERT_EQ(result.added.size(), 4u);
    EXPECT_EQ(result.missing, std::vector<std::string>{"Gone"});
    std::vector<std::string> order;
    for (const Track& t : state.show().tracks)
        order.push_back(t.name);
    EXPECT_EQ(order, (std::vector<std::string>{"List", "One", "Song", "   ", "One", "After"}));
    const Track& made = state.show().tracks[1];
    EXPECT_FALSE(made.lanes[0].url);
    EXPECT_EQ(made.lanes[2].url, FileUrl::fromPath(song.string())) << "the first lane that is neither click nor guide";
    EXPECT_DOUBLE_EQ(made.endSeconds, 0.1);
    // Both cues come from the same title, yet each needs an id of its own.
    EXPECT_NE(state.show().tracks[1].id, state.show().tracks[4].id);
    EXPECT_EQ(state.selection().selectedTrackID(), result.added[0]);
    EXPECT_EQ(state.show().tracks[0], show.tracks[0]) << "the playlist keeps its titles";

    rig.prompter.alertAnswers = {0};
    state.reportMissingTitles(result.missing);
    ASSERT_EQ(rig.prompter.alerts.size(), 1u);
    EXPECT_EQ(rig.prompter.alerts[0],
              (Prompter::Alert{
                  "Title not added",
                  "The file was not found for:\nGone\n\nRelink it from the playlist cue's row, then drag it again.",
                  {"OK"}}));
    const auto none = state.addCuesFromTitles({titles[1].id}, show.tracks[0].id, 0);
    EXPECT_TRUE(none.added.empty());
    // The cue "After" has no playlist, so the id is not found there. An unknown title is passed
    // over and not reported as a missing file.
    EXPECT_TRUE(state.addCuesFromTitles({titles[0].id}, show.tracks[1].id, 0).missing.empty());

    // An automated run opens no alert even when titles are missing.
    AppRig automated;
    automated.automatedRun = true;
    automated.start().reportMissingTitles({"a", "b"});
    EXPECT_TRUE(automated.prompter.alerts.empty());
}

} // namespace
} // namespace brevant::testing
