#include "App/AppState/ShowLanes.h"
#include "App/AppTestSupport.h"

namespace brevant::testing {
namespace {

// A show of `cues` cues on `rows` lane rows, cheap however many: cue "Full" has a file on every
// lane, cue "List" is a playlist of one title, and the rest share one empty cue.
Show showOf(std::size_t cues, std::size_t rows, const std::filesystem::path& song)
{
    Show show;
    show.ensureLaneCount(static_cast<std::int64_t>(rows));
    Track list = namedCue("List");
    list.playlist = Playlist{};
    PlaylistTitle title;
    title.name = "Song";
    title.url = FileUrl::fromPath(song.string());
    title.fileDuration = 0.1;
    list.playlist->titles.push_back(title);
    show.tracks = {namedCue("Full"), list, namedCue("Filler")};
    show.normalizeLanes();
    show.tracks.update(0, [&](Track& full) {
        for (Lane& lane : full.lanes) {
            lane.url = FileUrl::fromPath(song.string());
            lane.fileDuration = 0.1;
        }
    });
    while (show.tracks.size() < cues)
        show.tracks.pushShared(show.tracks.shared(2));
    return show;
}

struct Adding {
    const char* name;
    std::size_t cues; // the show grows by
    std::size_t rows; // the layout grows by
    std::function<void(AppState&, const std::filesystem::path& song)> add;
};

const std::vector<Adding>& addingPaths()
{
    static const std::vector<Adding> paths{
        {"Add Track(s)", 1, 0, [](AppState& s, const auto& song) { s.addTracks({song}, std::nullopt); }},
        {"a new cue", 1, 0, [](AppState& s, const auto&) { s.addEmptyCue(std::nullopt, "New Cue"); }},
        {"two new cues", 2, 0, [](AppState& s, const auto&) { s.addEmptyCues(2, 0, "New Cue"); }},
        {"a playlist cue", 1, 0, [](AppState& s, const auto&) { s.addPlaylistCue(std::nullopt, "Playlist"); }},
        {"duplicate", 1, 0, [](AppState& s, const auto&) { s.duplicateTrack(s.show().tracks[0].id); }},
        {"a title dragged out of its playlist", 1, 0,
         [](AppState& s, const auto&) {
             const Track& list = s.show().tracks[1];
             s.addCuesFromTitles({list.playlist->titles[0].id}, list.id, std::nullopt);
         }},
        {"a lane", 0, 1, [](AppState& s, const auto&) { s.lanes().addLaneSlot("New Lane"); }},
        {"a file onto a cue with no free lane", 0, 1,
         [](AppState& s, const auto& song) { s.lanes().addLanes(s.show().tracks[0].id, {song}, std::nullopt); }},
    };
    return paths;
}

const std::string tooManyCues = "A show holds at most 10,000 cues.";
const std::string tooManyLanes =
    "A show holds at most 262,144 lanes in all: every cue has one for each lane row. Remove cues or lane rows first.";

// Whatever way a cue or a lane is added, the show never grows past what it could be opened with
// again; the operator is told why, and nothing changes.
TEST(AppStateShowLimits, AddingStopsAtWhatAShowCanHold)
{
    struct Size {
        const char* name;
        std::size_t cues, rows;
    };
    // 8,192 cues of 32 lanes are 262,144 lanes.
    for (const Size size : {Size{"10,000 cues", Show::maxCues, 2}, Size{"all lanes", 8192, 32},
                            Size{"a cue's lanes short of all", 8191, 32}}) {
        for (const Adding& path : addingPaths()) {
            SCOPED_TRACE(std::string(size.name) + ", adding " + path.name);
            AppRig rig;
            AppState& state = rig.start();
            const auto song =
                writeWav(rig.folder.path() / "Song.wav", 48000, 1, 4800, [](std::int64_t, int) { return 0.f; });
            rig.edit(showOf(size.cues, size.rows, song));
            state.resetHistory();
            const Show before = state.show();
            const std::size_t cues = size.cues + path.cues;
            const std::size_t rows = size.rows + path.rows;
            const bool fits = cues <= Show::maxCues && cues * rows <= Show::maxLanes;
            rig.prompter.alertAnswers = {0};

            path.add(state, song);

            if (fits) {
                EXPECT_TRUE(rig.prompter.alerts.empty());
                EXPECT_EQ(state.show().tracks.size(), cues);
                EXPECT_EQ(state.show().laneLayout.size(), rows);
                continue;
            }
            ASSERT_EQ(rig.prompter.alerts.size(), 1u);
            EXPECT_EQ(rig.prompter.alerts[0].title, "The show is full.");
            EXPECT_EQ(rig.prompter.alerts[0].message, cues > Show::maxCues ? tooManyCues : tooManyLanes);
            EXPECT_TRUE(state.show() == before);
            EXPECT_FALSE(state.canUndo());
        }
    }
}

// A count asked for far past the limit is refused before any cue is made.
TEST(AppStateShowLimits, ACountPastTheLimitMakesNothing)
{
    AppRig rig;
    AppState& state = rig.start();
    rig.prompter.alertAnswers = {0};
    EXPECT_TRUE(state.addEmptyCues(std::numeric_limits<std::int64_t>::max(), std::nullopt, "New Cue").empty());
    ASSERT_EQ(rig.prompter.alerts.size(), 1u);
    EXPECT_EQ(rig.prompter.alerts[0].message, tooManyCues);
    EXPECT_TRUE(state.show().tracks.empty());
}

} // namespace
} // namespace brevant::testing
