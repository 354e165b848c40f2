/*
 * Checks how missing audio files are paired with found ones, and which files a folder scan offers
 * for that. The matching test works on path strings alone, with no files behind them, and expects
 * one result entry for a missing file that has a match. The scan test builds a real folder tree in
 * which most entries are there to be left out.
 */
#include <fstream>
#include <sys/stat.h>

#include "App/AppTestSupport.h"
#include "App/Files/RelinkMatcher.h"

namespace brevant::testing {
namespace {

namespace fs = std::filesystem;
using RelinkMatcher::Match;
using RelinkMatcher::MatchKind;

TEST(RelinkMatcher, PicksByKindThenNearnessThenPath)
{
    // Kind outranks nearness: in the third case /F/Deep/Er/Song.wav wins over the shallower
    // /F/song.wav because its case agrees. Within one kind the shallower path wins, and at equal
    // depth the one that sorts first, so /F/A/x.wav beats /F/B/x.wav.
    const struct {
        const char* missing;
        std::vector<fs::path> candidates;
        std::optional<Match> expected;
    } cases[] = {
        {"/old/Song.wav", {"/F/Sub/Song.wav", "/F/Song.wav"}, Match{"/F/Song.wav", MatchKind::exact}},
        {"/old/x.wav", {"/F/B/x.wav", "/F/A/x.wav"}, Match{"/F/A/x.wav", MatchKind::exact}},
        {"/old/Song.wav", {"/F/song.wav", "/F/Deep/Er/Song.wav"}, Match{"/F/Deep/Er/Song.wav", MatchKind::exact}},
        {"/old/Song.wav", {"/F/Song.aiff", "/F/a/SONG.wav"}, Match{"/F/a/SONG.wav", MatchKind::caseInsensitive}},
        {"/old/song.wav", {"/F/song.WAV"}, Match{"/F/song.WAV", MatchKind::caseInsensitive}},
        {"/old/Song.wav", {"/F/Song.mp3"}, Match{"/F/Song.mp3", MatchKind::differentExtension}},
        {"/old/Song", {"/F/song.wav"}, Match{"/F/song.wav", MatchKind::differentExtension}},
        {"/old/Song.final.wav", {"/F/song.final.mp3"}, Match{"/F/song.final.mp3", MatchKind::differentExtension}},
        {"/old/Song.final.wav", {"/F/song.mp3"}, std::nullopt},
        {"/old/Song.wav", {}, std::nullopt},
        // A precomposed letter and the same letter with a combining mark are one name.
        {"/old/Caf\u00e9.wav", {"/F/Cafe\u0301.wav"}, Match{"/F/Cafe\u0301.wav", MatchKind::exact}},
        {"/old/\u00c9t\u00e9.wav",
         {"/F/e\u0301te\u0301.WAV"},
         Match{"/F/e\u0301te\u0301.WAV", MatchKind::caseInsensitive}},
    };
    for (const auto& c : cases) {
        const auto result = RelinkMatcher::match({c.missing}, c.candidates);
        // Without a match the missing file has no entry in the result at all, rather than an entry
        // with an empty match.
        if (!c.expected) {
            EXPECT_TRUE(result.empty()) << c.missing;
            continue;
        }
        ASSERT_EQ(result.size(), 1u) << c.missing;
        EXPECT_EQ(result.begin()->second, *c.expected) << c.missing;
    }
    EXPECT_TRUE(RelinkMatcher::match({}, {"/F/a.wav"}).empty());
    // One found file answers missing files of the same name from different folders.
    const auto shared = RelinkMatcher::match({"/a/Kick.wav", "/b/Kick.wav"}, {"/F/Kick.wav"});
    EXPECT_EQ(shared.size(), 2u);
}

TEST(RelinkMatcher, ScanKeepsVisibleAudioFilesUpToTheLimit)
{
    AppTempFolder folder;
    const fs::path root = folder.path() / "F";
    auto touch = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    };
    for (const char* name :
         {"a.WAV", "b.wave", "c.txt", ".d.wav", "e.aif", ".hidden/f.wav", "Sub/Deep/g.flac", "noext"})
        touch(root / name);
    // The folder, the links and the pipe carry an audio extension or lead to an audio file, yet
    // none is a regular file of this tree, so the scan must pass over them.
    fs::create_directories(root / "folder.wav");
    fs::create_symlink(root / "a.WAV", root / "link.wav");
    fs::create_directory_symlink(folder.path() / "Outside", root / "Linked");
    touch(folder.path() / "Outside" / "out.wav");
    ::mkfifo((root / "pipe.wav").c_str(), 0600);

    auto found = RelinkMatcher::audioFiles(root, 20000);
    // The test does not rely on the scan's order. Capitals sort before small letters, which puts
    // Sub ahead of a.WAV.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<fs::path>{root / "Sub/Deep/g.flac", root / "a.WAV", root / "e.aif"}));
    // Three files qualify, so a limit of 2 shows that the scan really stops there.
    EXPECT_EQ(RelinkMatcher::audioFiles(root, 2).size(), 2u);
    EXPECT_TRUE(RelinkMatcher::audioFiles(folder.path() / "Nowhere", 10).empty());
}

} // namespace
} // namespace brevant::testing
