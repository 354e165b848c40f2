/*
 * Feeds oversized, out-of-range and malformed documents to the show reader and checks that they
 * are refused with a reason or brought into range, and that accepted shows can be written again.
 * The size limits covered are lane rows, lanes over all cues after padding, cues, and timeline
 * items. Documents are built by repeating small pieces up to or just past the constants of Show.
 * Some expected reasons hold literal numbers, so changing a limit means changing those texts too.
 */
#include <gtest/gtest.h>

#include <string>

#include "Models/Show/Show.h"
#include "Models/Show/ShowDocument.h"
#include "Models/Show/ShowMigration.h"

// Documents from outside: every one gives a show or an error naming its reason.
namespace brevant {
namespace {

// The separator goes between pieces and not after the last, so the result stays valid inside a
// JSON array; a count of 0 gives an empty string.
std::string repeated(const std::string& piece, std::size_t count, const std::string& separator = ",")
{
    std::string out;
    out.reserve((piece.size() + separator.size()) * count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            out += separator;
        out += piece;
    }
    return out;
}

TEST(ShowHostileTest, TooManyLaneRowsAreRefusedBeforeReadingCues)
{
    // One row past the limit, reached once through a cue's own lanes and once through the layout,
    // since either can set the number of rows.
    const std::string oneCue = R"({"tracks": [{"lanes": [)" + repeated("{}", Show::maxLaneSlots + 1) + "]}]}";
    EXPECT_THROW(readShowDocument(oneCue), json::DecodeError);
    const std::string layout = R"({"laneLayout": [)" + repeated("{}", Show::maxLaneSlots + 1) + "]}";
    EXPECT_THROW(readShowDocument(layout), json::DecodeError);
}

TEST(ShowHostileTest, LanesOfAllCuesAreBoundedWhetherHeldOrPadded)
{
    // Every cue gets one lane per row: a document is refused for the lanes it asks for, held or
    // padded, with the reason. A small file of empty lanes would otherwise take gigabytes.
    const std::string fullCue = R"({"lanes": [)" + repeated("{}", 1024) + "]}";
    // With maxLanes at 262144 this is 256, the number of full cues that reaches the bound exactly.
    const std::size_t fullCues = Show::maxLanes / 1024;
    // The total is cues times rows, because each cue is padded to the row count: one full cue and
    // 256 empty ones make 257 x 1024 = 263168, over 262144. The last two documents stay within
    // that bound and fail a second rule, which weighs the lanes against the document's size:
    // 262144 lanes from 789773 bytes is about 3 bytes per lane.
    const struct {
        const char* what;
        std::string document;
        const char* reason;
    } refused[] = {
        {"1,000 cues of 1,024 empty lanes (3 MB)", R"({"tracks": [)" + repeated(fullCue, 1000) + "]}",
         "the show has 1000 cues of 1024 lanes (1024000 lanes in all); at most 262144 lanes in all are supported"},
        {"one full cue padding empty ones", R"({"tracks": [)" + fullCue + ", " + repeated("{}", fullCues) + "]}",
         "lanes in all"},
        {"a full layout padding empty cues",
         R"({"laneLayout": [)" + repeated("{}", 1024) + R"(], "tracks": [)" + repeated("{}", fullCues + 1) + "]}",
         "lanes in all"},
        {"cues in step with their layout",
         R"({"tracks": [)" + repeated(R"({"lanes": [)" + repeated("{}", 1000) + "]}", 270) + "]}",
         "270 cues of 1000 lanes"},
        {"as many lanes as a show holds, from 790 KB", R"({"tracks": [)" + repeated(fullCue, fullCues) + "]}",
         "the show has 256 cues of 1024 lanes (262144 lanes in all), far more than a document of 789773 bytes holds"},
        {"few cues padded to a layout",
         R"({"laneLayout": [)" + repeated("{}", 1024) + R"(], "tracks": [)" + repeated("{}", 17) + "]}",
         "far more than a document of"},
    };
    for (const auto& c : refused) {
        try {
            readShowDocument(c.document);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const json::DecodeError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.what << ": " << error.what();
        }
    }

    // Up to the bound, whether held or padded.
    EXPECT_NO_THROW(
        showmigration::checkLaneBudget(json::parseDocument(R"({"tracks": [)" + repeated(fullCue, fullCues) + "]}")));
    // One full cue and 255 empty ones make 256 x 1024, exactly the bound. The check is called
    // directly on the parsed document, which carries no byte length, so the size rule that refused
    // 256 full cues above plays no part.
    EXPECT_NO_THROW(showmigration::checkLaneBudget(
        json::parseDocument(R"({"tracks": [)" + fullCue + ", " + repeated("{}", fullCues - 1) + "]}")));
    // 64 x 32 = 2048 lanes are few enough to be accepted although the text spends only about 3
    // bytes on each.
    const Show show =
        readShowDocument(R"({"tracks": [)" + repeated(R"({"lanes": [)" + repeated("{}", 32) + "]}", 64) + "]}");
    EXPECT_EQ(show.tracks.size(), 64u);
    EXPECT_EQ(show.tracks[63].lanes.size(), 32u);
    // Beyond the free lanes, lanes that name their files pay for themselves.
    const std::string lane = R"({"id": "6F1C1E1A-5B3D-4C2E-9A7F-0D1E2F3A4B5C", "url": "file:///shows/media/)"
                             R"(a-stem-recorded-for-this-cue.wav", "volume": 0.5, "channelCount": 2})";
    // The + 1 is the comma between lanes. If a lane were shorter than this, the document below
    // could be refused for its size.
    ASSERT_GE(lane.size() + 1, Show::documentBytesPerLane);
    const Show paid =
        readShowDocument(R"({"tracks": [)" + repeated(R"({"lanes": [)" + repeated(lane, 1024) + "]}", 17) + "]}");
    EXPECT_EQ(paid.tracks.size(), 17u);
    // 17 x 1024 = 17408. This keeps the case meaningful: with freeLanes at or above that number,
    // the lanes would no longer have to be paid for.
    EXPECT_GT(17u * 1024u, Show::freeLanes);
}

TEST(ShowHostileTest, LayoutNeverGrowsPastTheReadableSize)
{
    Show show;
    // Asks for 2^30 rows and stops at maxLaneSlots. Without the cap, a show could be saved that
    // the reader then refuses.
    show.ensureLaneCount(1 << 30);
    EXPECT_EQ(show.laneLayout.size(), Show::maxLaneSlots);
    EXPECT_NO_THROW(readShowDocument(writeShowDocument(show)));
}

TEST(ShowHostileTest, LargestAllowedLayoutStillReads)
{
    const std::string doc = R"({"tracks": [{"lanes": [)" + repeated("{}", Show::maxLaneSlots) + "]}, {}]}";
    const Show show = readShowDocument(doc);
    // The second cue holds no lanes of its own and is padded to the full row count.
    EXPECT_EQ(show.tracks[1].lanes.size(), Show::maxLaneSlots);
}

TEST(ShowHostileTest, ChannelsFromDocumentsStayInRange)
{
    // Channels enter through several keys, at both ends of the 64-bit range, in exponent form and
    // beyond a signed 32-bit integer. They are clamped and not refused, so the whole document
    // still reads.
    const Show show = readShowDocument(R"({
        "storedMainRoute": {"channel": 9223372036854775807, "stereo": true},
        "laneLayout": [{"routing": {"kind": "channels", "channel": -9223372036854775808}},
                       {"route": {"channel": 1e18}}],
        "playlistRouting": {"kind": "channels", "channel": 4000000000},
        "deviceRoutings": [{"device": {"channelCount": 9223372036854775807},
                            "routing": {"mainRoute": {"channel": -1}}}],
        "laneRouting": {"0": 9223372036854775807}
    })");
    const auto inRange = [](const RowRoute& r) { return r.channel >= 0 && r.channel <= RowRoute::maxChannel; };
    EXPECT_TRUE(inRange(*show.storedMainRoute));
    for (const LaneSlot& slot : show.laneLayout) {
        // A row may have no route of its own, and then there is no channel to check.
        if (auto route = slot.routing.route()) {
            EXPECT_TRUE(inRange(*route));
        }
    }
    EXPECT_TRUE(inRange(*show.playlistRouting.route()));
    EXPECT_TRUE(inRange(show.deviceRoutings[0].routing.mainRoute));
    // Every channel a device plays lies inside the device.
    const DeviceKey device{"x", "X", 2};
    // The stored routes may name channels far above 2, so this holds only if the routing is fitted
    // before it is played.
    for (const std::int64_t c : show.routingTable().playedRouting(device).occupiedChannels())
        EXPECT_TRUE(c >= 0 && c < 2) << c;
    EXPECT_NO_THROW(writeShowDocument(show));
}

TEST(ShowHostileTest, MidiMappingsOutsideTheMidiRangesAreDropped)
{
    // A sits at the top of both ranges, which count from 0; B and D are one past them and C is
    // below. Unlike an output channel, a bad mapping is not clamped but left out, and the rest is
    // still read.
    const Show show = readShowDocument(R"({"midiTrackMappings": {
        "A": {"kind": "note", "channel": 15, "number": 127},
        "B": {"kind": "note", "channel": 16, "number": 1},
        "C": {"kind": "cc", "channel": -1, "number": 1},
        "D": {"kind": "cc", "channel": 0, "number": 128}}})");
    EXPECT_EQ(show.midiTrackMappings, (std::map<std::string, MidiKey>{{"A", MidiKey{MidiKey::Kind::note, 15, 127}}}));
}

TEST(ShowHostileTest, DeepNestingAndGarbage)
{
    // The brackets are balanced, so only the depth is wrong; a reader recursing 100000 levels
    // without a limit could run out of stack.
    const std::string deep = R"({"tracks": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_THROW(readShowDocument(deep), json::DecodeError);
    // The length is passed because the text begins with a null byte; taken as a C string it would
    // be empty.
    const std::string bytes("\x00\x01{\"name\"", 9);
    EXPECT_THROW(readShowDocument(bytes), json::DecodeError);
    EXPECT_THROW(readShowDocument(R"({"name": "\ud800"})"), json::DecodeError);
}

TEST(ShowHostileTest, NumbersBeyondDoubleAreRefusedAndTheLargestFiniteOnesRoundTrip)
{
    // A number too large for a double must not leave a value that cannot be saved.
    try {
        // 1e400 is above the largest double, about 1.8e308, and would turn into infinity, which
        // JSON cannot write. The message has to quote the number as it was written.
        readShowDocument(R"({"laneLayout": [{"matchTargetLufs": 1e400}]})");
        FAIL() << "accepted";
    } catch (const json::DecodeError& error) {
        EXPECT_NE(std::string(error.what()).find("1e400"), std::string::npos) << error.what();
    }
    // The duration is the largest finite double: the limit is what the type can hold, not what
    // makes sense for a cue.
    const Show show = readShowDocument(R"({"tracks": [{"duration": 1.7976931348623157e308, "bpm": -1e308}]})");
    EXPECT_EQ(show.tracks[0].duration, 1.7976931348623157e308);
    EXPECT_EQ(readShowDocument(writeShowDocument(show)), show);
}

TEST(ShowHostileTest, CountsFarBeyondAnyShowAreRefusedWithTheirReason)
{
    // half and half + 1 together are one past the limit while each alone is within it, so these
    // cases are refused only if items are summed across kinds and across cues.
    const std::size_t half = Show::maxTimelineItems / 2;
    const struct {
        const char* what;
        std::string document;
        const char* reason;
    } cases[] = {
        {"empty cues", R"({"tracks": [)" + repeated("{}", Show::maxCues + 1) + "]}", "cues; at most"},
        {"loops and sections of one cue",
         R"({"tracks": [{"loops": [)" + repeated("{}", half) + R"(], "sections": [)" + repeated("{}", half + 1)
             + "]}]}",
         "at most 500000"},
        {"items spread over cues and playlists",
         R"({"tracks": [{"midiTriggers": [)" + repeated("{}", half) + "]}, " + R"({"playlist": {"titles": [)"
             + repeated("{}", half + 1) + "]}}]}",
         "at most 500000"},
    };
    for (const auto& c : cases) {
        // The limits must give the same reason on both paths, also when the cues are read apart.
        for (const auto splitting : {showdocument::Splitting::never, showdocument::Splitting::always}) {
            try {
                showdocument::read(c.document, splitting);
                ADD_FAILURE() << c.what << ": accepted";
            } catch (const json::DecodeError& error) {
                EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
                    << c.what << ": " << error.what();
            }
        }
    }
}

TEST(ShowHostileTest, LargestAllowedCueCountReadsWritesAndReadsBack)
{
    // Exactly maxCues must pass, and the text written from it must stay within the reader's
    // limits.
    const std::string doc = R"({"tracks": [)" + repeated("{}", Show::maxCues) + "]}";
    const Show show = readShowDocument(doc);
    ASSERT_EQ(show.tracks.size(), Show::maxCues);
    EXPECT_EQ(readShowDocument(writeShowDocument(show)), show);
}

} // namespace
} // namespace brevant
