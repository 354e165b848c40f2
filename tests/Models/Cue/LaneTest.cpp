/*
 * Checks a Lane's trim clamping, its view of its audio file on disk, and its JSON form. Reading is
 * strict about forms, so a value of the wrong type fails the whole lane, but a path leading out of
 * the project folder or a level out of range is mended. Trims are read as stored, and clampedTrim
 * brings them into range when asked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Models/Common/Constraint.h"
#include "Models/Cue/Lane.h"

using namespace brevant;
using json::Json;
using json::parseDocument;

namespace {

Lane laneOfLength(double seconds)
{
    Lane lane;
    lane.fileDuration = seconds;
    return lane;
}

} // namespace

TEST(Lane, ClampedTrimKeepsFiftyMillisecondsWithTheEndTrimFirst)
{
    struct Case {
        double file;
        std::optional<double> start;
        std::optional<double> end;
        double wantStart;
        double wantEnd;
    };
    // The end trim is settled first, then the start gets what is left less 0.05 s: with 10 s and
    // an end of 2, a start of 9 becomes 10 - 2 - 0.05 = 7.95. An end of 12 is itself cut to 9.95,
    // which leaves 0 for the start. Negative trims rise to 0, and a 0.03 s file has no room for
    // any trim.
    const Case cases[] = {
        {10, 9, 2, 7.95, 2}, {10, 3, 9, 0.95, 9}, {10, 3, 12, 0, 9.95}, {10, -1, -4, 0, 0}, {0.03, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const Lane::Trims trims = laneOfLength(c.file).clampedTrim(c.start, c.end);
        EXPECT_NEAR(trims.start, c.wantStart, 1e-12) << c.file << " " << *c.start << " " << *c.end;
        EXPECT_NEAR(trims.end, c.wantEnd, 1e-12) << c.file << " " << *c.start << " " << *c.end;
    }

    Lane lane = laneOfLength(10);
    lane.trimStartSeconds = 4;
    lane.trimEndSeconds = 8;
    // A missing proposal keeps the current trim, then clamped.
    EXPECT_NEAR(lane.clampedTrim(std::nullopt, 3).start, 4, 1e-12);
    EXPECT_NEAR(lane.clampedTrim(1, std::nullopt).end, 8, 1e-12);
    // The stored 4 and 8 overrun 10 s together, so the end stays at 8 and the start falls to 10 -
    // 8 - 0.05 = 1.95.
    EXPECT_NEAR(lane.clampedTrim(std::nullopt, std::nullopt).start, 1.95, 1e-12);

    // Unknown length: the current trims, whatever is proposed.
    Lane unknown = laneOfLength(0);
    unknown.trimStartSeconds = -1;
    unknown.trimEndSeconds = 3;
    // Without a length there is no range to clamp to, so even the negative start comes back
    // unchanged.
    EXPECT_EQ(unknown.clampedTrim(5, 5), (Lane::Trims{-1, 3}));
}

TEST(Lane, EmptyAndMissingFiles)
{
    const Lane empty;
    EXPECT_TRUE(empty.isEmpty());
    // A lane without a url is empty, which does not count as a missing file.
    EXPECT_FALSE(empty.fileMissing());

    // The random part keeps runs at the same time from sharing, and deleting, one folder.
    const auto folder = std::filesystem::temp_directory_path() / ("lane-test-" + Uuid::random().toString());
    std::filesystem::create_directories(folder);
    const auto file = folder / "Song.wav";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // lane looks for it.
    std::ofstream(file) << "x";
    Lane lane;
    lane.url = FileUrl::fromPath(file.string());
    EXPECT_FALSE(lane.isEmpty());
    EXPECT_FALSE(lane.fileMissing());
    std::filesystem::remove_all(folder);
    // The same lane object now answers differently, so the answer has to come from the disk and
    // not from a stored result.
    EXPECT_TRUE(lane.fileMissing());
}

TEST(Lane, ReadsDefaultsAndValuesAsTheyStand)
{
    const Json doc = parseDocument(R"({"trimStartSeconds": -1})");
    const Lane a = Lane::fromJson(doc);
    const Lane b = Lane::fromJson(doc);
    // A document without an id gets a fresh one at each reading, so two lanes read from it never
    // compare equal as a whole.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.channelCount, 2);
    EXPECT_EQ(a.volume, 1.0);
    EXPECT_EQ(a.trimStartSeconds, -1);
    EXPECT_EQ(a.url, std::nullopt);
    EXPECT_EQ(a.fade, FadeSettings{});
    EXPECT_EQ(a.generated, std::nullopt);
}

TEST(Lane, WrongFormsFailTheLane)
{
    // An unknown kind inside generated fails the lane too; only an unreadable voice within it is
    // forgiven.
    for (const char* text : {R"({"id": "x"})", R"({"muted": "yes"})", R"({"channelCount": 2.5})",
                             R"({"generated": {"kind": "metronome"}})", R"({"url": 5})",
                             R"({"url": "http://host/a.wav"})", R"({"fade": []})"})
        EXPECT_THROW(Lane::fromJson(parseDocument(text)), json::DecodeError) << text;
}

TEST(Lane, RoundTripsWithOptionalKeysOnlyWhenSet)
{
    Lane lane;
    Json written = lane.toJson();
    // Twelve keys are written whatever their values; url, relativePath and generated bring the
    // count to 15 further down.
    EXPECT_EQ(written.size(), 12u);
    EXPECT_FALSE(written.contains("url"));
    EXPECT_FALSE(written.contains("relativePath"));
    EXPECT_FALSE(written.contains("generated"));

    lane.url = FileUrl::fromPath("/Shows/My Show/Media/Bass & Keys #2.wav");
    lane.relativePath = "Media/Bass & Keys #2.wav";
    lane.fileDuration = 183.25;
    lane.channelCount = 1;
    lane.offsetSeconds = 1.5;
    lane.trimStartSeconds = 0.25;
    lane.trimEndSeconds = 2;
    lane.volume = 0.5;
    lane.muted = true;
    lane.hidden = true;
    lane.fade = {0.5, 1};
    lane.bypassMainAutomation = true;
    lane.generated = GeneratedAudio{GeneratedAudio::Kind::guide, std::nullopt, false, "guide|x", GuideVoice{}, true};
    written = lane.toJson();
    EXPECT_EQ(written.size(), 15u);
    EXPECT_EQ(written["url"], "file:///Shows/My%20Show/Media/Bass%20&%20Keys%20%232.wav");
    EXPECT_EQ(Lane::fromJson(parseDocument(json::writeDocument(written))), lane);
}

// Hostile documents: paths that would leave the project folder are read as none, and levels
// stay within what the forms allow.
TEST(Lane, HostileValuesAreMendedAtReading)
{
    struct Case {
        const char* path;
        bool kept;
    };
    // A ".." is refused as a whole path component, even in "Media/..", which would not leave the
    // folder, while "..hidden.wav" is an ordinary name. A refused path leaves the rest of the lane
    // readable.
    for (const Case& c : {Case{"Media/a.wav", true}, Case{"Media/Generated/Click 1A2B3C4D.caf", true},
                          Case{"Media/../../etc/passwd", false}, Case{"/etc/passwd", false}, Case{"..", false},
                          Case{"Media/..", false}, Case{"", false}, Case{"Media/..hidden.wav", true}}) {
        Json doc = Json::object();
        doc["relativePath"] = c.path;
        EXPECT_EQ(Lane::fromJson(doc).relativePath.has_value(), c.kept) << c.path;
    }

    struct Level {
        double stored;
        double read;
    };
    // Finite levels are clamped to the nearest bound, but infinity and NaN read as the default
    // 1.0, not as the maximum.
    for (const Level l : {Level{1e300, Constraint::maxTrackAmplitude}, Level{-2, 0}, Level{0.5, 0.5},
                          Level{std::numeric_limits<double>::infinity(), 1.0}, Level{std::nan(""), 1.0}}) {
        Json doc = Json::object();
        doc["volume"] = l.stored;
        EXPECT_EQ(Lane::fromJson(doc).volume, l.read) << l.stored;
    }
}
