/*
 * Checks the list that travels with a backup package and the decisions based on it. A manifest is
 * built or read from JSON, where damaged text, wrong kinds and paths leading out of the package
 * are refused with a readable reason. It is then compared with the sizes and digests found in a
 * folder, which gives an ordered list of issues. These parts work on values in memory. The last
 * tests create real folders, because deciding whether a package may replace a folder has to follow
 * symbolic links.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Models/Backup/BackupPackage.h"
#include "Models/Common/Json.h"

namespace brevant {
namespace {

using namespace std::chrono;
using BackupPackage::Found;
using BackupPackage::Issue;
using BackupPackage::IssueKind;
namespace fs = std::filesystem;

// 64 characters is the length of a SHA-256 digest in hex. Two different ones are enough to tell a
// match from a mismatch.
const std::string digestA(64, 'a');
const std::string digestB(64, 'b');

// The files are given out of order on purpose. make() sorts them by path into Bass, Generated and
// Intro, and the tests below that use an index or expect an order of issues rely on that.
BackupManifest sampleManifest()
{
    return BackupManifest::make("1.4", sys_days(2025y / March / 1) + 19h + 30min, {"Show.bv", 100, digestA, false},
                                {{"Media/Intro.wav", 10, digestA, false},
                                 {"Media/Generated/A Click 0a1b2c3d.caf", 20, digestB, true},
                                 {"Media/Bass.wav", 30, digestB, false}});
}

// What a scan of an intact package would find, with the sizes and digests of sampleManifest().
// Tests change a copy, so the two functions have to be kept in step.
std::map<std::string, Found> allFound()
{
    return {{"Show.bv", {100, digestA}},
            {"Media/Intro.wav", {10, digestA}},
            {"Media/Generated/A Click 0a1b2c3d.caf", {20, digestB}},
            {"Media/Bass.wav", {30, digestB}}};
}

TEST(BackupManifestTest, NewManifestsSortFilesStablyAndWriteFormatOne)
{
    // Two entries share the path "a" and differ in size. They must stay in the order given, 2
    // before 3, which an unstable sort would not promise.
    const auto manifest =
        BackupManifest::make("1", {}, {}, {{"b", 1, "", false}, {"a", 2, "", false}, {"a", 3, "", false}});
    EXPECT_EQ(manifest.format, 1);
    ASSERT_EQ(manifest.files.size(), 3u);
    EXPECT_EQ(manifest.files[0].size, 2);
    EXPECT_EQ(manifest.files[1].size, 3);
    EXPECT_EQ(manifest.files[2].path, "b");
}

TEST(BackupManifestTest, WritesSortedPrettyTextWithUnescapedSlashesAndWholeSecondDate)
{
    const std::string text = sampleManifest().encode();
    EXPECT_NE(text.find("\"createdAt\": \"2025-03-01T19:30:00Z\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"Media/Generated/A Click 0a1b2c3d.caf\""), std::string::npos);
    // Slashes stay plain in this file, unlike in the link's messages, where they are escaped.
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    const auto order = {"\"appVersion\"", "\"createdAt\"", "\"files\"", "\"format\"", "\"show\""};
    // Starting at 0 works because the text opens with a brace, so even the first key is found at a
    // later position.
    std::size_t last = 0;
    for (const char* key : order) {
        const auto at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_LT(text.find("\"generated\""), text.find("\"path\""));
    EXPECT_LT(text.find("\"sha256\""), text.find("\"size\""));
    EXPECT_EQ(BackupManifest::decode(text), sampleManifest());
}

TEST(BackupManifestTest, ReadingFillsMissingKeysAndKeepsTheFormatNumber)
{
    // An empty object is a valid manifest: each missing key takes its default, and the format is
    // then taken to be 1.
    const auto empty = BackupManifest::decode("{}");
    EXPECT_EQ(empty.format, 1);
    EXPECT_EQ(empty.appVersion, "");
    EXPECT_EQ(empty.createdAt, sys_seconds{});
    EXPECT_EQ(empty.show, BackupManifest::Entry{});
    EXPECT_TRUE(empty.files.empty());

    // An unknown format number is kept as read and not refused here, so the caller can decide
    // about it. The time 20:30 at +01:00 is stored as 19:30 UTC, and the unknown key is skipped.
    const auto other = BackupManifest::decode(
        R"({"format": 7, "extra": [1], "files": [{"path": "Media/b"}, {"path": "Media/a"}],
            "createdAt": "2025-03-01T20:30:00+01:00"})");
    EXPECT_EQ(other.format, 7);
    ASSERT_EQ(other.files.size(), 2u);
    EXPECT_EQ(other.files[0].path, "Media/b"); // read order is kept
    EXPECT_EQ(other.createdAt, sys_days(2025y / March / 1) + 19h + 30min);
}

TEST(BackupManifestTest, WrongKindsBadDatesAndHostilePathsFailWithAReason)
{
    // Dates must be whole seconds in ISO form with a zone. 2025-02-30 has the right shape but is
    // no real day, and the last of the dates lacks both the T and the zone. The show's path must
    // be a plain name at the top of the package, so even Media/Show.bv is refused.
    const std::vector<std::string> refused = {
        "not json",
        "[]",
        R"({"format": "1"})",
        R"({"appVersion": 3})",
        R"({"createdAt": 0})",
        R"({"createdAt": "2025-03-01T19:30:00.5Z"})",
        R"({"createdAt": "2025-02-30T19:30:00Z"})",
        R"({"createdAt": "2025-03-01 19:30:00"})",
        R"({"files": {}})",
        R"({"files": [{"size": "12", "path": "Media/a"}]})",
        R"({"files": [{"generated": 1, "path": "Media/a"}]})",
        R"({"show": {"path": 5}})",
        // Paths that would leave the package or name nothing.
        R"({"files": [{"path": "../../.ssh/x"}]})",
        R"({"files": [{"path": "/etc/x"}]})",
        R"({"files": [{"path": "Media/../../x"}]})",
        R"({"files": [{"path": "Media//x"}]})",
        R"({"files": [{"path": "Media/./x"}]})",
        R"({"files": [{"path": "Media/x/"}]})",
        R"({"files": [{"path": ""}]})",
        R"({"files": [{}]})",
        R"({"files": [{"path": "Media/a\u0000b"}]})",
        R"({"show": {"path": "Media/Show.bv"}})",
        R"({"show": {"path": ".."}})",
        R"({"show": {"path": "/etc/passwd"}})",
    };
    for (const auto& text : refused) {
        // Only DecodeError is caught. Another exception type would leave the loop and fail the
        // test, so a library error can't slip through as a refusal.
        try {
            BackupManifest::decode(text);
            ADD_FAILURE() << "read: " << text;
        } catch (const json::DecodeError& failure) {
            const std::string reason = failure.what();
            EXPECT_FALSE(reason.empty()) << text;
            // The reader's own words, never the JSON library's.
            for (const char* foreign : {"json", "exception", "parse_error", "type_error", "syntax error"})
                EXPECT_EQ(reason.find(foreign), std::string::npos) << text << ": " << reason;
        }
    }
    // The path checks return a reason or nothing, so false means accepted. Spaces in names are
    // fine.
    EXPECT_FALSE(BackupManifest::entryPathRefusal("Media/Generated/a b.caf"));
    EXPECT_FALSE(BackupManifest::showPathRefusal("Tour Backup.bv"));
}

TEST(BackupManifestTest, ReasonsSayWhatIsWrongWithTheFile)
{
    struct Case {
        std::string text;
        std::string reason;
    };
    // Bytes are counted from 1. "not json" fails at byte 2, because n could still begin null and o
    // can't follow it. The second text has 11 bytes and ends too early, which is reported as byte
    // 12. The same wrong kind is worded differently for a listed file and for the show file, so
    // the reader knows which entry to look at.
    const Case cases[] = {
        {"not json", "the file is damaged at byte 2"},
        {R"({"files": [)", "the file is damaged at byte 12"},
        {"", "the file is damaged at byte 1"},
        {"[1, 2]", "the file is not a package manifest"},
        {R"({"appVersion": 3})", "the value of \u201CappVersion\u201D is of the wrong kind"},
        {R"({"files": [{"size": "12"}]})", "the value of \u201Csize\u201D of a listed file is of the wrong kind"},
        {R"({"show": {"generated": 1}})", "the value of \u201Cgenerated\u201D of the show file is of the wrong kind"},
        {R"({"show": []})", "the entry of the show file is not a file entry"},
        {R"({"files": {}})", "its list of files is not a list"},
        {R"({"createdAt": "yesterday"})",
         "its date \u201Cyesterday\u201D is not a date and time in whole seconds, such as 2025-03-01T19:30:00Z"},
        // A long text from the file is not repeated.
        {R"({"createdAt": ")" + std::string(5000, 'x') + "\"}",
         "its date is not a date and time in whole seconds, such as 2025-03-01T19:30:00Z"},
    };
    for (const auto& c : cases) {
        try {
            BackupManifest::decode(c.text);
            ADD_FAILURE() << "read: " << c.text;
        } catch (const json::DecodeError& failure) {
            // Compares the full sentence, since it is meant to be shown as it is. The failure text
            // is cut to 40 characters because one input is longer than 5,000.
            EXPECT_EQ(std::string(failure.what()), c.reason) << c.text.substr(0, 40);
        }
    }
}

TEST(BackupPackageCompareTest, JudgesEachEntryInManifestOrderThenUnexpectedMedia)
{
    const auto manifest = sampleManifest();
    // Each case changes a complete set of found files, then lists the issues in the exact order
    // expected. The two flags of an issue say whether the file is generated and whether it is the
    // show file.
    struct Case {
        const char* name;
        std::function<void(std::map<std::string, Found>&)> change;
        std::vector<Issue> issues;
    };
    // A file matches when size and digest both agree, so a missing digest counts as changed even
    // if the size is right, and so does size 31 with the right digest. Extra files are reported
    // only under Media, and not in Media/Generated. The order is the show, the listed files by
    // path, then the unexpected ones by path.
    const std::vector<Case> cases = {
        {"all match, extra render and top-level file ignored",
         [](auto& found) {
             found["Media/Generated/x.caf"] = {1, digestA};
             found["notes.txt"] = {1, digestA};
             found["Brevant Package.json"] = {1, digestA};
         },
         {}},
        {"show missing comes first",
         [](auto& found) {
             found.erase("Show.bv");
             found.erase("Media/Bass.wav");
         },
         {{IssueKind::missing, "Show.bv", false, true}, {IssueKind::missing, "Media/Bass.wav", false, false}}},
        {"same size without digest, other size with the right digest, wrong digest",
         [](auto& found) {
             found["Media/Intro.wav"].sha256.reset();
             found["Media/Bass.wav"].size = 31;
             found["Media/Generated/A Click 0a1b2c3d.caf"].sha256 = digestA;
         },
         {{IssueKind::changed, "Media/Bass.wav", false, false},
          {IssueKind::changed, "Media/Generated/A Click 0a1b2c3d.caf", true, false},
          {IssueKind::changed, "Media/Intro.wav", false, false}}},
        {"unexpected media in ascending order after the rest",
         [](auto& found) {
             found["Media/Zed.wav"] = {1, digestA};
             found["Media/Extra.wav"] = {1, std::nullopt};
             found.erase("Media/Intro.wav");
         },
         {{IssueKind::missing, "Media/Intro.wav", false, false},
          {IssueKind::unexpected, "Media/Extra.wav", false, false},
          {IssueKind::unexpected, "Media/Zed.wav", false, false}}},
    };
    for (const auto& c : cases) {
        auto found = allFound();
        c.change(found);
        const auto report = BackupPackage::compare(manifest, found);
        EXPECT_EQ(report.issues, c.issues) << c.name;
        // Counts what the manifest lists, the show and three files, whatever was found on disk.
        EXPECT_EQ(report.fileCount, 4) << c.name;
        EXPECT_EQ(report.createdAt, manifest.createdAt);
        EXPECT_EQ(report.appVersion, "1.4");
    }
}

TEST(BackupPackageCompareTest, UpperCaseManifestDigestsMatchAndFiltersLeaveOutTheShow)
{
    auto manifest = sampleManifest();
    // Hex digits mean the same in either case, so a manifest written with capitals must not make
    // an intact file look changed.
    manifest.files[0].sha256 = std::string(64, 'B'); // Media/Bass.wav after sorting
    EXPECT_TRUE(BackupPackage::compare(manifest, allFound()).issues.empty());

    auto found = allFound();
    found.erase("Show.bv");
    found.erase("Media/Generated/A Click 0a1b2c3d.caf");
    found["Media/Extra.wav"] = {1, digestA};
    // Three issues: the show and the generated click are missing, and Extra.wav is unexpected. The
    // filter for missing files that are not generated still comes back empty, because it leaves
    // the show out. Callers have to look for the show's issue in the full list.
    const auto report = BackupPackage::compare(manifest, found);
    ASSERT_EQ(report.issues.size(), 3u);
    EXPECT_TRUE(report.issuesOf(IssueKind::missing, false).empty());
    EXPECT_EQ(report.issuesOf(IssueKind::missing, true),
              (std::vector<Issue>{{IssueKind::missing, "Media/Generated/A Click 0a1b2c3d.caf", true, false}}));
    EXPECT_EQ(report.issuesOf(IssueKind::unexpected, false).size(), 1u);

    // With no listed files and nothing found the count is still 1, for the show itself.
    const auto none = BackupPackage::compare(BackupManifest::make("", {}, {"S.bv", 0, "", false}, {}), {});
    EXPECT_EQ(none.fileCount, 1);
}

TEST(BackupPackageCheckTest, EqualWhenCaseAndPayloadAgree)
{
    using BackupPackage::Check;
    // Two checks are equal when they are in the same state and carry the same value, so a progress
    // step from 3 to 4 counts as a change.
    EXPECT_EQ(Check::checking(3), Check::checking(3));
    EXPECT_NE(Check::checking(3), Check::checking(4));
    EXPECT_NE(Check::failed("x"), Check::checking(0));
    EXPECT_EQ(Check::done({}).report()->fileCount, 0);
    EXPECT_EQ(Check::failed("why").message(), "why");
}

// Sets up real folders: a show folder, a sibling whose name begins the same way, and a link to the
// first. The process id in the path keeps test runs going on at the same time apart.
class ReplaceRefusalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("brevant-refusal-" + std::to_string(::getpid()));
        // Clears what an aborted run with the same process id may have left, since creating the
        // link fails if it is already there.
        fs::remove_all(root);
        fs::create_directories(root / "Shows" / "Tour");
        fs::create_directories(root / "Shows" / "Tour 2");
        fs::create_directory_symlink(root / "Shows" / "Tour", root / "Link");
    }
    // Removing the tree deletes the link itself and doesn't follow it.
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(ReplaceRefusalTest, RefusesFoldersTheOpenShowNeedsOnly)
{
    // Kept in one place because several cases expect the same sentence, compared word for word.
    const std::string showText =
        "The package can't replace the folder the open show is in. Choose another name or place.";
    const fs::path tour = root / "Shows" / "Tour";
    // Neither this file nor Show.bv is ever created, so the answer must not depend on the files
    // being on disk.
    const fs::path song = tour / "Intro.wav";
    struct Case {
        const char* name;
        fs::path target;
        std::optional<fs::path> showFile;
        std::vector<fs::path> sources;
        std::optional<std::string> answer;
    };
    // The show's folder is checked before the audio, so the first case gets the show's sentence
    // although a song is inside too. Paths are compared by whole components after resolving dots
    // and links: "Tour 2" begins with "Tour" but is not inside it, while Link leads into the
    // show's folder and is refused. With no show file and no sources there is nothing to protect
    // and no refusal.
    const std::vector<Case> cases = {
        {"show file inside wins over sources", tour, tour / "Show.bv", {song}, showText},
        {"target is the show file", tour / "Show.bv", tour / "Show.bv", {}, showText},
        {"dot components", root / "Shows" / "." / "Tour", tour / "x" / ".." / "Show.bv", {}, showText},
        {"audio inside",
         root / "Shows" / "Tour",
         std::nullopt,
         {root / "else.wav", song},
         "The package can't replace \u201CTour\u201D: it holds audio the show plays (Intro.wav). Choose another name "
         "or place."},
        {"name-prefix sibling",
         root / "Shows" / "Tour",
         root / "Shows" / "Tour 2" / "Show.bv",
         {root / "Shows" / "Tour 2" / "a.wav"},
         std::nullopt},
        {"link into the show's folder", root / "Link", tour / "Show.bv", {}, showText},
        {"nothing given", tour, std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupPackage::replaceRefusal(c.target, c.showFile, c.sources), c.answer) << c.name;
}

} // namespace
} // namespace brevant
