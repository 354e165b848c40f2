/*
 * Checks the show document as a whole: defaults for missing keys, which malformed values are
 * tolerated and which fail the reading, and that written shows read back equal. Most tests pass
 * text through readShow and look at the resulting show or the exception. The writing tests cover
 * optional keys, sorted output, numbers that JSON cannot hold and independence from the locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>

#include "Models/Show/Show.h"

namespace brevant {
namespace {

Show readShow(const std::string& text)
{
    return readShowDocument(text);
}

TEST(ShowDocumentTest, EmptyObjectReadsAsNewShow)
{
    const Show show = readShow("{}");
    EXPECT_EQ(show.name, "Untitled Show");
    EXPECT_TRUE(show.tracks.empty());
    EXPECT_TRUE(show.laneLayout.empty());
    EXPECT_TRUE(show.mainRouted);
    EXPECT_EQ(show.playlistRouting, LaneRouting::mainMix());
    EXPECT_EQ(show.oscTriggerPort, 53000);
    EXPECT_TRUE(show.showNoteTimeline && show.showMidiTimeline && show.showOSCTimeline);
    EXPECT_FALSE(show.showSectionStrip);
    EXPECT_EQ(show.emptyLaneHidingScope, EmptyLaneHidingScope::show);
    EXPECT_EQ(show.guideVoice.rate, 1.05);
    // Comparing with a default show also covers the fields not listed above.
    EXPECT_EQ(show, Show{});
}

TEST(ShowDocumentTest, NewShowRoundTripsWithoutOptionalKeys)
{
    const std::string text = writeShowDocument(Show{});
    const json::Json written = json::Json::parse(text);
    // Optional values that are not set are left out of the document instead of being written as
    // null.
    for (const char* key : {"storedMainRoute", "routingDevice", "pendingBackupRouting", "activeSetlistID"})
        EXPECT_FALSE(written.contains(key)) << key;
    for (const char* key : {"name", "tracks", "laneLayout", "mainRouted", "guideVoice", "emptyLaneHidingScope"})
        EXPECT_TRUE(written.contains(key)) << key;
    EXPECT_EQ(readShow(text), Show{});
    // Pretty-printed with sorted keys.
    EXPECT_NE(text.find("\n  \"deviceRoutings\""), std::string::npos);
    // The two-space indent above shows the pretty printing, and this order shows the sorting.
    EXPECT_LT(text.find("\"deviceRoutings\""), text.find("\"emptyLaneHidingScope\""));
}

TEST(ShowDocumentTest, KeyRules)
{
    struct Case {
        const char* document;
        std::function<bool(const Show&)> holds;
    };
    const std::string setlist = R"({"id": "AAAAAAAA-0000-4000-8000-000000000001"})";
    // Null counts as a missing key, while an empty name is a value and is kept. An unknown hiding
    // scope falls back to the default without harming the rest of the document, and one bad field
    // in the guide voice resets the whole voice. An active setlist identifier is dropped when no
    // setlist in the document has it.
    const Case cases[] = {
        {R"({"name": ""})", [](const Show& s) { return s.name.empty(); }},
        {R"({"name": null})", [](const Show& s) { return s.name == "Untitled Show"; }},
        {R"({"oscTriggerPort": null})", [](const Show& s) { return s.oscTriggerPort == 53000; }},
        {R"({"emptyLaneHidingScope": "lanes", "name": "X"})",
         [](const Show& s) { return s.emptyLaneHidingScope == EmptyLaneHidingScope::show && s.name == "X"; }},
        {R"({"emptyLaneHidingScope": 3})",
         [](const Show& s) { return s.emptyLaneHidingScope == EmptyLaneHidingScope::show; }},
        {R"({"emptyLaneHidingScope": "cue"})",
         [](const Show& s) { return s.emptyLaneHidingScope == EmptyLaneHidingScope::cue; }},
        {R"({"guideVoice": 5})", [](const Show& s) { return s.guideVoice == GuideVoice{}; }},
        {R"({"guideVoice": {"rate": "fast"}})", [](const Show& s) { return s.guideVoice == GuideVoice{}; }},
        {R"({"activeSetlistID": "BBBBBBBB-0000-4000-8000-000000000002", "setlists": [{"id": "AAAAAAAA-0000-4000-8000-000000000001"}]})",
         [](const Show& s) { return !s.activeSetlistID && s.setlists.size() == 1; }},
        {R"({"activeSetlistID": "AAAAAAAA-0000-4000-8000-000000000001", "setlists": [{"id": "AAAAAAAA-0000-4000-8000-000000000001"}]})",
         [](const Show& s) { return s.activeSetlistID.has_value(); }},
        {R"({"keyMappings": {"A": "Q", "B": "  ", "C": "F5", "D": "\u0001"}})",
         [](const Show& s) {
             // Keys are put into lower case, so "Q" becomes "q". Blank entries and control
             // characters are dropped.
             return s.keyMappings == std::map<std::string, std::string>{{"A", "q"}, {"C", "f5"}};
         }},
        {R"({"lastMode": "show"})", [](const Show& s) { return s.lastMode == AppMode::show; }},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds(readShow(c.document))) << c.document;
}

TEST(ShowDocumentTest, WrongFormsFailTheDocument)
{
    // Unlike the tolerated values above, each of these fails the whole document, even when the
    // error sits deep inside one cue or device. The mode is matched with its letter case, so
    // "Show" fails where "show" is read. Older keys can fail it too, as the lane routing with a
    // text value does. The last entries are broken JSON, no text at all and bytes that are not
    // valid UTF-8.
    const char* documents[] = {
        "[]",
        "\"show\"",
        R"({"lastMode": "Show"})",
        R"({"name": 1})",
        R"({"tracks": {}})",
        R"({"tracks": [1]})",
        R"({"laneLayout": [{"id": 5}]})",
        R"({"midiTrackMappings": {"X": {"kind": "note", "channel": 1}}})",
        R"({"keyMappings": {"X": 1}})",
        R"({"deviceRoutings": [{"device": {"uid": 1}}]})",
        R"({"setlists": [{"trackIDs": [1]}]})",
        R"({"activeSetlistID": "x"})",
        R"({"oscTriggerPort": 1.5})",
        R"({"mainRouted": "yes"})",
        R"({"storedMainRoute": {"channel": "0"}})",
        R"({"pendingBackupRouting": []})",
        R"({"laneRouting": {"0": "2"}})",
        R"({"tracks": [{"url": 5}]})",
        R"({"tracks": [{"lanes": [{"name": 5}]}]})",
        "{",
        "",
        "\xff\xfe",
    };
    for (const char* document : documents)
        EXPECT_THROW(readShow(document), json::DecodeError) << document;
}

TEST(ShowDocumentTest, ErrorsNameTheReason)
{
    // Written as a try block because the message has to be examined. Reaching FAIL means that
    // nothing was thrown.
    try {
        readShow(R"({"lastMode": "Show"})");
        FAIL();
    } catch (const json::DecodeError& error) {
        EXPECT_NE(std::string(error.what()).find("lastMode"), std::string::npos) << error.what();
    }
}

TEST(ShowDocumentTest, CueWithMoreLanesThanTheLayoutGetsNewSlots)
{
    // The first cue has three lanes for one named slot. The layout grows to three instead of
    // cutting the cue, and the second cue is then padded to the same count.
    const Show show = readShow(R"({
        "laneLayout": [{"id": "AAAAAAAA-0000-4000-8000-000000000001", "name": "Drums"}],
        "tracks": [{"lanes": [{}, {}, {}]}, {}]
    })");
    ASSERT_EQ(show.laneLayout.size(), 3u);
    EXPECT_EQ(show.laneLayout[0].name, "Drums");
    EXPECT_NE(show.laneLayout[1].id, show.laneLayout[2].id);
    for (const Track& track : show.tracks) {
        ASSERT_EQ(track.lanes.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(track.lanes[i].id, show.laneLayout[i].id);
    }
}

TEST(ShowDocumentTest, FullShowRoundTrips)
{
    Show show;
    show.name = "Gala";
    show.laneLayout.resize(2);
    show.laneLayout[1].role = GeneratedAudio::Kind::click;
    show.laneLayout[1].routing = LaneRouting::channels(RowRoute{4, false});
    Track cue;
    cue.name = "Opening";
    cue.lanes.resize(2);
    cue.lanes[0].url = FileUrl::fromPath("/media/opening.wav");
    cue.lanes[0].fileDuration = 12.5;
    show.tracks.push_back(cue);
    // Reading gives lanes the identifiers of their slots, so the show must be in that state before
    // it is written, or the comparison would fail.
    show.normalizeLanes();
    show.storedMainRoute = RowRoute{2, true};
    show.routingDevice = DeviceKey{"uid-1", "Desk", 8};
    show.deviceRoutings.push_back(DeviceRouting{DeviceKey{"uid-2", "Backup", 2}, StoredRouting{}});
    show.pendingBackupRouting = StoredRouting{};
    show.midiTrackMappings[cue.id.toString()] = MidiKey{MidiKey::Kind::cc, 2, 20};
    // Already in lower case, because reading would change any other spelling.
    show.keyMappings[cue.id.toString()] = "num5";
    Setlist setlist;
    setlist.trackIDs = {show.tracks[0].id};
    show.setlists = {setlist};
    // It has to name a setlist of this show; reading drops an identifier that matches none.
    show.activeSetlistID = setlist.id;
    show.lastMode = AppMode::show;
    show.emptyLaneHidingScope = EmptyLaneHidingScope::cue;
    show.guideVoice.identifier = "voice";
    const std::string text = writeShowDocument(show);
    EXPECT_EQ(readShow(text), show);
    // Writing the show that was read must give the same text, so saving again without an edit
    // leaves the document unchanged.
    EXPECT_EQ(writeShowDocument(readShow(text)), text);
}

TEST(ShowDocumentTest, NonFiniteNumbersAreRefusedOnWriting)
{
    Show show;
    LaneSlot slot;
    // JSON has no form for NaN or infinity, so writing has to throw instead of producing a
    // document that cannot be read back.
    slot.matchTargetLufs = std::numeric_limits<double>::quiet_NaN();
    show.laneLayout.push_back(slot);
    EXPECT_THROW(writeShowDocument(show), json::EncodeError);
    show.laneLayout[0].matchTargetLufs = std::numeric_limits<double>::infinity();
    EXPECT_THROW(writeShowDocument(show), json::EncodeError);
}

TEST(ShowDocumentTest, NumbersAreWrittenWithAPointWhateverTheLocale)
{
    Show show;
    LaneSlot slot;
    slot.matchTargetLufs = -14.25;
    show.laneLayout.push_back(slot);
    // German uses a decimal comma, so number formatting that follows the locale would write
    // "-14,25" here. The call returns null when the locale is not installed, and the test then
    // runs with the current one.
    const char* previous = std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::string text = writeShowDocument(show);
    // The locale belongs to the whole process, so it is set back before later tests run.
    if (previous)
        std::setlocale(LC_ALL, "C");
    EXPECT_NE(text.find("-14.25"), std::string::npos);
}

TEST(ShowDocumentTest, LaneIsHiddenInShowMode)
{
    Show show;
    show.laneLayout.resize(1);
    show.laneLayout[0].hiddenInShowMode = true;
    EXPECT_TRUE(show.laneIsHiddenInShowMode(show.laneLayout[0].id));
    // An identifier without a slot counts as not hidden.
    EXPECT_FALSE(show.laneIsHiddenInShowMode(Uuid::random()));
}

} // namespace
} // namespace brevant
