/*
 * Checks the playlist model: the names a PlaylistTitle shows, the cleaning of its artist, the
 * totals over a Playlist, its JSON form and the dragging of titles. Reading fills gaps with
 * defaults, derives the crossfade switch when its key is absent, and fails as a whole if one title
 * has a wrong form. Dragging takes two steps: blockMove works out source indexes and a destination
 * from ids, and applyBlockMove carries the move out on a list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Models/Cue/Playlist.h"

using namespace brevant;
using json::Json;
using json::parseDocument;

namespace {

PlaylistTitle title(std::optional<std::string> name, std::optional<std::string> path = std::nullopt)
{
    PlaylistTitle t;
    t.name = std::move(name);
    if (path)
        t.url = FileUrl::fromPath(*path);
    return t;
}

} // namespace

TEST(PlaylistTitle, DisplayAndFullNames)
{
    // An empty name counts as none, so the file's base name steps in; with no file either, the
    // fixed word "Title" is shown.
    EXPECT_EQ(title("", "/Music/Intro Music.wav").displayName(), "Intro Music");
    EXPECT_EQ(title(std::nullopt, "/Music/Song.final.wav").displayName(), "Song.final");
    EXPECT_EQ(title(std::nullopt).displayName(), "Title");
    EXPECT_EQ(title("Song", "/Music/x.wav").displayName(), "Song");

    PlaylistTitle song = title("Song");
    song.artist = "";
    EXPECT_EQ(song.fullName(), "Song");
    song.artist = "Band";
    EXPECT_EQ(song.fullName(), "Song \u2013 Band");
    song.artist = " Band ";
    // The artist is joined on untrimmed, which gives two spaces after the dash; trimming is left
    // to cleanArtist.
    EXPECT_EQ(song.fullName(), "Song \u2013  Band ");
}

TEST(PlaylistTitle, CleanArtist)
{
    struct Case {
        std::optional<std::string> artist;
        std::optional<std::string> title;
        std::optional<std::string> kept;
    };
    // The artist is trimmed, then dropped if it is blank or equals the title regardless of case: "
    // song  " becomes "song", which matches "Song" and says nothing new.
    const Case cases[] = {
        {"  song  ", "Song", std::nullopt},
        {"   ", std::nullopt, std::nullopt},
        {"\n\t ", "x", std::nullopt},
        {"  Band  ", std::nullopt, "Band"},
        {"\u00A0Band\u3000\n", "Song", "Band"},
        {std::nullopt, "Song", std::nullopt},
        {"Song", " Song", "Song"}, // the title is compared untrimmed
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaylistTitle::cleanArtist(c.artist, c.title), c.kept) << c.artist.value_or("<none>");
}

TEST(PlaylistTitle, FileMissing)
{
    // A title without a url counts as missing, unlike a Lane, where that state is merely empty.
    EXPECT_TRUE(title("x").fileMissing());
    const auto folder = std::filesystem::temp_directory_path() / ("playlist-test-" + Uuid::random().toString());
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "a.wav") << "x";
    EXPECT_FALSE(title("x", (folder / "a.wav").string()).fileMissing());
    EXPECT_TRUE(title("x", (folder / "b.wav").string()).fileMissing());
    std::filesystem::remove_all(folder);
}

TEST(Playlist, TotalsAndMeasuredCount)
{
    Playlist playlist;
    EXPECT_EQ(playlist.totalDuration(), 0);
    PlaylistTitle a = title("a");
    a.fileDuration = 60;
    a.lufs = -14;
    a.peakDb = -1;
    a.truePeakDb = -0.5;
    a.skip = true;
    PlaylistTitle b = title("b");
    b.fileDuration = 30;
    b.lufs = -20;
    PlaylistTitle c = title("c");
    c.fileDuration = 15;
    playlist.titles = {a, b, c};
    // The skipped 60 s are left out: 30 + 15 = 45.
    EXPECT_EQ(playlist.totalDuration(), 45);
    // Two titles carry a loudness, but one counts: a has all its readings and is skipped, b is
    // played and has no peaks.
    EXPECT_EQ(playlist.measuredCount(), 1u);
    playlist.titles[1].skip = playlist.titles[2].skip = true;
    EXPECT_EQ(playlist.totalDuration(), 0);
}

TEST(Playlist, CrossfadeRuleAndDefaults)
{
    struct Case {
        const char* json;
        bool enabled;
        double seconds;
    };
    // Without the switch, a positive length turns crossfading on, and zero or less leaves it off
    // with the default 3.0. A stored switch wins over the length, which is then kept but raised to
    // 0 if negative, so -2 reads as 0.
    const Case cases[] = {
        {R"({})", false, 3.0},
        {R"({"crossfadeSeconds": 5})", true, 5},
        {R"({"crossfadeSeconds": 0})", false, 3.0},
        {R"({"crossfadeSeconds": -1})", false, 3.0},
        {R"({"crossfadeEnabled": true})", true, 3.0},
        {R"({"crossfadeEnabled": false, "crossfadeSeconds": 4})", false, 4},
        {R"({"crossfadeEnabled": true, "crossfadeSeconds": 0})", true, 0},
        {R"({"crossfadeEnabled": true, "crossfadeSeconds": -2})", true, 0},
    };
    for (const Case& c : cases) {
        const Playlist playlist = Playlist::fromJson(parseDocument(c.json));
        EXPECT_EQ(playlist.crossfadeEnabled, c.enabled) << c.json;
        EXPECT_EQ(playlist.crossfadeSeconds, c.seconds) << c.json;
    }
    const Playlist empty = Playlist::fromJson(Json::object());
    EXPECT_EQ(empty, Playlist{});
    EXPECT_TRUE(empty.repeats);
    EXPECT_EQ(empty.targetLufs, -16.0);
    EXPECT_THROW(Playlist::fromJson(parseDocument(R"({"shuffle": "on"})")), json::DecodeError);
    EXPECT_THROW(Playlist::fromJson(parseDocument(R"({"titles": [{"lufs": "loud"}]})")), json::DecodeError);
}

TEST(Playlist, TitlesReadDefaultsAndRoundTrip)
{
    const Json doc = parseDocument(R"({"name": "Walk-in"})");
    const PlaylistTitle a = PlaylistTitle::fromJson(doc);
    EXPECT_EQ(a.channelCount, 2);
    EXPECT_NE(a.id, PlaylistTitle::fromJson(doc).id);
    EXPECT_EQ(a.toJson().size(), 5u); // id, fileDuration, channelCount, name, skip

    PlaylistTitle full = title("Walk-in", "/Music/Walk in.flac");
    full.relativePath = "Media/Walk in.flac";
    full.fileDuration = 212.5;
    full.channelCount = 2;
    full.artist = "Band";
    full.lufs = -14.2;
    full.peakDb = -0.8;
    full.truePeakDb = -0.3;
    Playlist playlist;
    // One title has its optional fields set and the other leaves most unset, so both forms pass
    // through the text.
    playlist.titles = {full, a};
    playlist.shuffle = true;
    playlist.repeats = false;
    playlist.loudnessMatch = true;
    playlist.targetLufs = -18;
    playlist.crossfadeEnabled = true;
    playlist.crossfadeSeconds = 2.5;
    EXPECT_EQ(Playlist::fromJson(parseDocument(json::writeDocument(playlist.toJson()))), playlist);

    Json hostile = Json::object();
    hostile["relativePath"] = "../../secret.wav";
    EXPECT_EQ(PlaylistTitle::fromJson(hostile).relativePath, std::nullopt);
}

TEST(Playlist, BlockMoves)
{
    std::vector<PlaylistTitle> titles;
    for (const char* name : {"A", "B", "C", "D", "E"})
        titles.push_back(title(name));
    const auto id = [&](std::size_t i) { return titles[i].id; };
    // Each move is applied to a copy, so the expected orders all start from ABCDE and the ids stay
    // valid for the next case.
    const auto namesAfter = [&](const Playlist::BlockMove& move) {
        std::vector<PlaylistTitle> moved = titles;
        Playlist::applyBlockMove(moved, move);
        std::string names;
        for (const PlaylistTitle& t : moved)
            names += *t.name;
        return names;
    };

    const auto down = Playlist::blockMove({id(0)}, id(2), titles);
    ASSERT_TRUE(down);
    // The destination is a gap counted before the block is taken out. Moving down, the block lands
    // behind the target: A dropped on C (index 2) goes to gap 3, giving BCADE.
    EXPECT_EQ(*down, (Playlist::BlockMove{{0}, 3}));
    EXPECT_EQ(namesAfter(*down), "BCADE");

    const auto up = Playlist::blockMove({id(3)}, id(1), titles);
    ASSERT_TRUE(up);
    // Moving up, the block lands in front of the target, so D dropped on B goes to gap 1.
    EXPECT_EQ(*up, (Playlist::BlockMove{{3}, 1}));
    EXPECT_EQ(namesAfter(*up), "ADBCE");

    const auto split = Playlist::blockMove({id(1), id(3)}, id(2), titles);
    ASSERT_TRUE(split);
    // With dragged titles on both sides of the target, the block goes behind it and closes up in
    // list order: B and D dropped on C give ACBDE.
    EXPECT_EQ(*split, (Playlist::BlockMove{{1, 3}, 3}));
    EXPECT_EQ(namesAfter(*split), "ACBDE");

    const auto last = Playlist::blockMove({id(0)}, id(4), titles);
    ASSERT_TRUE(last);
    // Dropping on the last title must put the block at the very end, past the last valid index.
    EXPECT_EQ(namesAfter(*last), "BCDEA");

    EXPECT_EQ(Playlist::blockMove({id(1), id(2)}, id(2), titles), std::nullopt); // target dragged
    // An id that is not in the list, as target or as dragged title, gives no move, and neither
    // does an empty list.
    EXPECT_EQ(Playlist::blockMove({id(1)}, Uuid::random(), titles), std::nullopt);
    EXPECT_EQ(Playlist::blockMove({Uuid::random()}, id(1), titles), std::nullopt);
    EXPECT_EQ(Playlist::blockMove({id(1)}, id(1), {}), std::nullopt);
}
