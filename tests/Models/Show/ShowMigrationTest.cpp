/*
 * Feeds hand-written JSON to the show reader and checks how keys of older documents turn into
 * layout slots, lanes, routings and key mappings. Most tests look at one older key: what it
 * becomes, which newer key takes precedence over it, and whether a malformed value is ignored or
 * fails the reading. The last two compare whole shows: an older document against its current
 * spelling, and a current document against itself after writing and reading.
 */
#include <gtest/gtest.h>

#include "Models/Show/Show.h"

// Older documents, written by hand from their description, read into the same values as
// their current form.
namespace brevant {
namespace {

// Fixed identifiers, so that the expected maps can name the same slots and cues as the documents.
const char* const A = "AAAAAAAA-0000-4000-8000-000000000001";
const char* const B = "BBBBBBBB-0000-4000-8000-000000000002";
const char* const C = "CCCCCCCC-0000-4000-8000-000000000003";

Show read(const std::string& text)
{
    return readShowDocument(text);
}

TEST(ShowMigrationTest, SingleFileCueGetsOneLaneAndOneSlot)
{
    // The file keys sit on the cue itself. They move to a new lane, with the duration 12.5
    // becoming its file duration, while channel count and volume take their defaults. The cue's
    // name does not become the slot's name.
    const Show show = read(R"({"tracks": [{"name": "Intro", "url": "file:///show/intro.wav",
                                           "relativePath": "Media/intro.wav", "duration": 12.5}]})");
    ASSERT_EQ(show.laneLayout.size(), 1u);
    ASSERT_EQ(show.tracks.size(), 1u);
    const Track& cue = show.tracks[0];
    ASSERT_EQ(cue.lanes.size(), 1u);
    const Lane& lane = cue.lanes[0];
    EXPECT_EQ(lane.url, FileUrl::fromPath("/show/intro.wav"));
    EXPECT_EQ(lane.relativePath, "Media/intro.wav");
    EXPECT_EQ(lane.fileDuration, 12.5);
    EXPECT_EQ(lane.channelCount, 2);
    EXPECT_EQ(lane.volume, 1.0);
    EXPECT_EQ(lane.id, show.laneLayout[0].id);
    EXPECT_EQ(show.laneLayout[0].name, "");
}

TEST(ShowMigrationTest, EmptyLanesArrayIsASingleFileCueButLanesWin)
{
    // An empty array counts as having no lanes, so the cue's own file is still used. With one lane
    // present, the cue's url is dropped and no second lane is made from it.
    const Show empty = read(R"({"tracks": [{"url": "file:///a.wav", "lanes": []}]})");
    ASSERT_EQ(empty.tracks[0].lanes.size(), 1u);
    EXPECT_EQ(empty.tracks[0].lanes[0].url, FileUrl::fromPath("/a.wav"));

    const Show withLanes = read(R"({"tracks": [{"url": "file:///a.wav", "lanes": [{"url": "file:///b.wav"}]}]})");
    ASSERT_EQ(withLanes.tracks[0].lanes.size(), 1u);
    EXPECT_EQ(withLanes.tracks[0].lanes[0].url, FileUrl::fromPath("/b.wav"));
}

TEST(ShowMigrationTest, SlotNamesFromTheLanesOfOlderCues)
{
    struct Case {
        const char* tracks;
        const char* name;
    };
    // The most frequent name in a row wins, and a tie goes to the one met first: B then A gives
    // "B". Case counts: in a, B, A, B the two spellings of A are separate, so B leads with two.
    // Empty and missing names are not counted, and a row without any name stays unnamed.
    const Case cases[] = {
        {R"([{"lanes": [{"name": "A"}]}, {"lanes": [{"name": "A"}]}, {"lanes": [{"name": "B"}]}])", "A"},
        {R"([{"lanes": [{"name": "B"}]}, {"lanes": [{"name": "A"}]}])", "B"},
        {R"([{"lanes": [{"name": "a"}]}, {"lanes": [{"name": "B"}]}, {"lanes": [{"name": "A"}]}, {"lanes": [{"name": "B"}]}])",
         "B"},
        {R"([{"lanes": [{"name": ""}]}, {"lanes": [{}]}, {"lanes": [{"name": "Bass"}]}])", "Bass"},
        {R"([{"lanes": [{}]}])", ""},
    };
    for (const Case& c : cases) {
        const Show show = read(std::string(R"({"tracks": )") + c.tracks + "}");
        ASSERT_EQ(show.laneLayout.size(), 1u) << c.tracks;
        EXPECT_EQ(show.laneLayout[0].name, c.name) << c.tracks;
    }
}

TEST(ShowMigrationTest, ClickSlotFromNamesGetsItsRoleAndSwitchesTheLiveClickOn)
{
    // The first cue has click audio and says nothing about the live click, so it is switched on.
    // The second also has click audio, but its explicit false is kept. The third has no click
    // file, so it stays off.
    const Show show = read(R"({"tracks": [
        {"lanes": [{"name": "Music", "url": "file:///m.wav"}, {"name": "Click", "url": "file:///c.wav"}]},
        {"lanes": [{"name": "Music"}, {"name": "Click", "url": "file:///c2.wav"}], "liveClickEnabled": false},
        {"lanes": [{"name": "Music"}, {"name": "Click"}]}
    ]})");
    ASSERT_EQ(show.laneLayout.size(), 2u);
    EXPECT_EQ(show.laneLayout[1].role, GeneratedAudio::Kind::click);
    EXPECT_TRUE(show.tracks[0].liveClickEnabled);
    EXPECT_FALSE(show.tracks[1].liveClickEnabled);
    EXPECT_FALSE(show.tracks[2].liveClickEnabled);
}

TEST(ShowMigrationTest, LaneRoutingByRowNumber)
{
    // The older routing is keyed by the row number written as text. A null layout routing means
    // that the document has no layout of its own.
    struct Case {
        const char* laneRouting;
        const char* lanes;
        const char* layoutRouting;
        LaneRouting expected;
    };
    // The width follows the file: a mono file gives a mono route, while a lane without a file
    // gives a stereo one whatever its channel count says. Keys that are no number, negative, too
    // large or beyond the single row are skipped, leaving the main mix, but "+0" is read as row 0.
    // A routing stored in the layout wins over the older key, and channel -5 is raised to 0.
    const Case cases[] = {
        {R"({"0": 2})", R"([{"url": "file:///m.wav", "channelCount": 1}])", nullptr,
         LaneRouting::channels(RowRoute{2, false})},
        {R"({"0": 2})", R"([{"url": "file:///s.wav", "channelCount": 2}])", nullptr,
         LaneRouting::channels(RowRoute{2, true})},
        {R"({"0": 2})", R"([{"channelCount": 1}])", nullptr, LaneRouting::channels(RowRoute{2, true})},
        {R"({"x": 2, "": 3, "-1": 4, "1": 5, "99999999999999999999": 6})", R"([{}])", nullptr, LaneRouting::mainMix()},
        {R"({"+0": 3})", R"([{}])", nullptr, LaneRouting::channels(RowRoute{3, true})},
        {R"({"0": 2})", R"([{}])", R"({"kind": "unrouted", "stereo": false})", LaneRouting::unrouted(false)},
        {R"({"0": -5})", R"([{}])", nullptr, LaneRouting::channels(RowRoute{0, true})},
    };
    for (const Case& c : cases) {
        std::string doc =
            std::string(R"({"laneRouting": )") + c.laneRouting + R"(, "tracks": [{"lanes": )" + c.lanes + "}]";
        if (c.layoutRouting)
            doc += std::string(R"(, "laneLayout": [{"routing": )") + c.layoutRouting + "}]";
        doc += "}";
        const Show show = read(doc);
        ASSERT_EQ(show.laneLayout.size(), 1u) << doc;
        EXPECT_EQ(show.laneLayout[0].routing, c.expected) << doc;
    }
}

TEST(ShowMigrationTest, NumberMappingsBecomeDigitKeys)
{
    // Only a number that is a single digit can become a key: 3 gives "3", while 12 and -1 are
    // dropped.
    const std::string numbers =
        std::string(R"("numberMappings": {")") + A + R"(": 3, ")" + B + R"(": 12, ")" + C + R"(": -1})";
    EXPECT_EQ(read("{" + numbers + "}").keyMappings, (std::map<std::string, std::string>{{A, "3"}}));
    // Newer key mappings replace the older numbers as a whole; the two are not merged.
    EXPECT_EQ(read("{" + numbers + R"(, "keyMappings": {"X": "q"}})").keyMappings,
              (std::map<std::string, std::string>{{"X", "q"}}));
    // Malformed number mappings are skipped without failing the document, whether one entry or the
    // whole value has the wrong type.
    EXPECT_TRUE(read(R"({"numberMappings": {"X": "3"}})").keyMappings.empty());
    EXPECT_TRUE(read(R"({"numberMappings": 7})").keyMappings.empty());
}

TEST(ShowMigrationTest, BackupRoutingOfOlderDocuments)
{
    // Only the second slot has a backup routing of its own. The first must come out as main mix in
    // the pending routing.
    const std::string layout = std::string(R"("laneLayout": [{"id": ")") + A + R"("}, {"id": ")" + B
                               + R"(", "backupRouting": {"kind": "unrouted", "stereo": false}}])";
    const std::string backup =
        R"("backupRoutingLinked": false, "backupStoredMainRoute": {"channel": 4, "stereo": true})";

    const Show show = read("{" + layout + ", " + backup + R"(, "backupMainRouted": false})");
    ASSERT_TRUE(show.pendingBackupRouting.has_value());
    const StoredRouting& pending = *show.pendingBackupRouting;
    EXPECT_EQ(pending.mainRoute, (RowRoute{4, true}));
    EXPECT_FALSE(pending.mainRouted);
    EXPECT_EQ(pending.lanes,
              (std::map<std::string, LaneRouting>{{A, LaneRouting::mainMix()}, {B, LaneRouting::unrouted(false)}}));
    EXPECT_EQ(pending.playlist, LaneRouting::mainMix());

    // A pending routing needs both an explicit false for the link and a stored main route. Each of
    // these three documents lacks one of them.
    EXPECT_FALSE(read("{" + layout + R"(, "backupStoredMainRoute": {"channel": 4}})").pendingBackupRouting);
    EXPECT_FALSE(
        read("{" + layout + R"(, "backupRoutingLinked": true, "backupStoredMainRoute": {}})").pendingBackupRouting);
    EXPECT_FALSE(read("{" + layout + R"(, "backupRoutingLinked": false})").pendingBackupRouting);
    // A document with a pending routing ignores the older keys, even malformed ones.
    const Show current =
        read("{" + layout + R"(, "pendingBackupRouting": {"mainRouted": false}, "backupRoutingLinked": "x"})");
    // Keys missing from the pending routing take their defaults: the default main route, no lanes
    // and the playlist on the main mix.
    EXPECT_EQ(current.pendingBackupRouting, (StoredRouting{RowRoute{}, false, {}, LaneRouting::mainMix()}));
    // Malformed older keys fail only when they are read.
    EXPECT_THROW(read(R"({"backupRoutingLinked": "no"})"), json::DecodeError);
    // The same malformed playlist routing fails here, where the backup is unlinked and has a main
    // route, but passes below, where the link means that it is not read.
    EXPECT_THROW(read("{" + backup + R"(, "backupPlaylistRouting": 3})"), json::DecodeError);
    EXPECT_NO_THROW(read(R"({"backupRoutingLinked": true, "backupPlaylistRouting": 3})"));
}

TEST(ShowMigrationTest, UnreadableBackupRecordsOfTheLayoutAreIgnored)
{
    // The backup reading sees a malformed backupRouting, the slot reading does not read it.
    const Show show = read(std::string(R"({"laneLayout": [{"id": ")") + A
                           + R"(", "backupRouting": 7}], "backupRoutingLinked": false, "backupStoredMainRoute": {}})");
    // An empty main route object is enough to count as present, so a pending routing is still
    // made.
    ASSERT_TRUE(show.pendingBackupRouting.has_value());
    // The malformed record leaves no lanes at all; the slot does not even get the main mix entry
    // that a slot without a record gets.
    EXPECT_TRUE(show.pendingBackupRouting->lanes.empty());
}

TEST(ShowMigrationTest, OlderDocumentReadsAsItsCurrentForm)
{
    // The trigger identifiers are written out and shared by both documents, so the comparison does
    // not depend on identifiers made while reading.
    const std::string preRolls = R"("preRollMidiTrigger": {"id": "11111111-0000-4000-8000-000000000001"},
        "preRollOSCTrigger": {"id": "11111111-0000-4000-8000-000000000002"})";
    const std::string t1 = std::string(R"("id": ")") + A + "\"";
    const std::string t2 = std::string(R"("id": ")") + B + "\"";
    // Several conversions meet here: a number mapping, a routing by row, a single-file cue next to
    // one with two lanes, and a fade of 2 seconds under its older key.
    const Show older = read(R"({"name": "Old", "numberMappings": {")" + std::string(A)
                            + R"(": 1}, "laneRouting": {"0": 4},
        "tracks": [
          {)" + t1 + R"(, "name": "A", "url": "file:///a.wav", "relativePath": "Media/a.wav", "duration": 10,
           "crossfadeOutSeconds": 2, )"
                            + preRolls + R"(},
          {)" + t2 + R"(, "name": "B", )"
                            + preRolls + R"(, "lanes": [
             {"name": "Music", "url": "file:///b.wav", "channelCount": 1, "fileDuration": 5},
             {"name": "Click", "url": "file:///c.wav"}]}
        ]})");
    ASSERT_EQ(older.laneLayout.size(), 2u);
    // The older document names no slots, so their identifiers exist only after reading it. The
    // current form is therefore built afterwards from these values.
    const std::string s0 = older.laneLayout[0].id.toString();
    const std::string s1 = older.laneLayout[1].id.toString();

    // Row 0 is mono on channel 4: the first cue's file states no channel count, and the second
    // cue's states 1. The first cue gets an empty click lane and keeps its live click off, while
    // the second has a click file and gets it on. The older fade shows up as an enabled crossfade
    // of 2 seconds.
    const Show current = read(R"({"name": "Old", "keyMappings": {")" + std::string(A) + R"(": "1"},
        "laneLayout": [
          {"id": ")" + s0 + R"(", "name": "Music", "routing": {"kind": "channels", "channel": 4, "stereo": false}},
          {"id": ")" + s1 + R"(", "name": "Click", "role": "click"}],
        "tracks": [
          {)" + t1 + R"(, "name": "A", "duration": 10, "crossfadeEnabled": true, "crossfadeInSeconds": 2,
           "liveClickEnabled": false, )"
                              + preRolls + R"(, "lanes": [
             {"id": ")" + s0 + R"(", "url": "file:///a.wav", "relativePath": "Media/a.wav", "fileDuration": 10},
             {"id": ")" + s1 + R"("}]},
          {)" + t2 + R"(, "name": "B", "liveClickEnabled": true, )"
                              + preRolls + R"(, "lanes": [
             {"id": ")" + s0 + R"(", "url": "file:///b.wav", "channelCount": 1, "fileDuration": 5},
             {"id": ")" + s1 + R"(", "url": "file:///c.wav"}]}
        ]})");
    EXPECT_EQ(older, current);
    // Equal values must also give the same text, so nothing of the older form is left in the
    // written document.
    EXPECT_EQ(writeShowDocument(older), writeShowDocument(current));
}

TEST(ShowMigrationTest, CurrentDocumentPassesUnchanged)
{
    Show show;
    show.laneLayout.resize(2);
    // A click row with audio and the live click off is just what would switch it on in an older
    // document. A current one has to keep the false it was written with, or saving and opening a
    // show would change it.
    show.laneLayout[1].name = "Click";
    show.laneLayout[1].role = GeneratedAudio::Kind::click;
    Track cue;
    cue.lanes.resize(2);
    cue.lanes[1].url = FileUrl::fromPath("/click.caf");
    show.tracks.push_back(cue);
    show.normalizeLanes();
    const Show again = read(writeShowDocument(show));
    EXPECT_EQ(again, show);
    EXPECT_FALSE(again.tracks[0].liveClickEnabled);
}

} // namespace
} // namespace brevant
