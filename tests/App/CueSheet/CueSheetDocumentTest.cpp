/*
 * Checks the document that is built from a show before it is drawn or exported: the title, totals,
 * cue rows, lane layout and the facts on the cue pages. The tests build a show, call document()
 * with a rate and options, and compare the resulting texts. The largest one uses the shared
 * fixture show, so a change to that fixture changes the numbers expected here. The smaller ones
 * build their own shows for edges such as trimming, missing mappings and matched loudness.
 */
#include <gtest/gtest.h>

#include "App/CueSheet/CueSheet.h"
#include "CueSheetFixture.h"

namespace brevant::CueSheet {
namespace {

using testing::fixtureShow;
using testing::plainCue;

// Returns the value of the first fact with this label. A missing fact gives nullopt, which is
// different from a fact with empty text, so the tests can check that a line was left out.
std::optional<QString> fact(const CuePage& page, const QString& label)
{
    for (const Fact& f : page.facts)
        if (f.label == label)
            return f.value;
    return std::nullopt;
}

TEST(CueSheetDocument, EmptyShow)
{
    Show show;
    show.name = "";
    const Document doc = document(show, TimecodeRate::fps25, {});
    // An empty show name falls back to the word "Show", so the sheet still has a title.
    EXPECT_EQ(doc.title, "Show");
    EXPECT_TRUE(doc.cues.empty());
    EXPECT_TRUE(doc.pages.empty());
    EXPECT_EQ(doc.totalLength, 0);
    EXPECT_FALSE(doc.setlist);
    EXPECT_FALSE(doc.oscTarget);
}

TEST(CueSheetDocument, RateLabels)
{
    const Show show;
    const std::pair<TimecodeRate, QString> cases[] = {{TimecodeRate::fps24, "24 fps"},
                                                      {TimecodeRate::fps25, "25 fps"},
                                                      {TimecodeRate::fps2997df, "29.97 fps drop"},
                                                      {TimecodeRate::fps30, "30 fps"}};
    for (const auto& [rate, text] : cases)
        EXPECT_EQ(document(show, rate, {}).rateLabel, text);
    // 60.06 s is exactly 1800 frames at 30000/1001 fps. Drop-frame counting skips the labels ;00
    // and ;01 at the first minute, so that frame is called ;02.
    EXPECT_EQ(TimecodeRate(TimecodeRate::fps2997df).string(60.06), "00:01:00;02");
    EXPECT_EQ(TimecodeRate(TimecodeRate::fps25).string(3723.16), "01:02:03:04");
    // 90000 s is 25 hours; the clock wraps after 24 and shows one hour.
    EXPECT_EQ(TimecodeRate(TimecodeRate::fps25).string(90000), "01:00:00:00");
    // An hour holds 107892 whole frames, which is 108000 less the 108 labels dropped in it, so the
    // label comes out even.
    EXPECT_EQ(TimecodeRate(TimecodeRate::fps2997df).string(3600), "01:00:00;00");
}

TEST(CueSheetDocument, FixtureRowsAndTotals)
{
    const Show show = fixtureShow();
    const Document doc = document(show, TimecodeRate::fps25, {});
    ASSERT_EQ(doc.cues.size(), 4u);
    EXPECT_EQ(doc.title, "Tour 24");
    // Opener 180 s and Held 90 s; the skipped cue and the playlist are not counted.
    EXPECT_EQ(doc.totalLength, 270);
    const CueRow& opener = doc.cues[0];
    EXPECT_EQ(opener.flow, "\u2192 Held") << "the skipped cue is passed over";
    EXPECT_EQ(opener.fire, "A \u00B7 N60");
    EXPECT_EQ(opener.tempo, "120");
    EXPECT_EQ(opener.preRoll, "4.0 s");
    // The start at 10 s plus the offset of 1.5 s is 11.5 s. Half a second is 12.5 frames at 25
    // fps, and the fraction is cut off to give frame 12.
    EXPECT_EQ(opener.timecode, "00:00:11:12");
    EXPECT_EQ(doc.cues[1].flow, "Skipped");
    EXPECT_TRUE(doc.cues[1].skip);
    EXPECT_EQ(doc.cues[3].name, "Playlist");
    EXPECT_EQ(doc.cues[3].timecode, "");
    EXPECT_EQ(doc.oscTarget, "10.0.0.5:53000");

    ASSERT_EQ(doc.layout.size(), 3u);
    EXPECT_EQ(doc.layout[0].output, "Main Mix");
    // The slot has no name, so its position supplies one. Routes count channels from 0 and the
    // sheet from 1: channel 2 prints as Ch 3, and the pair starting at 6 as Ch 7-8.
    EXPECT_EQ(doc.layout[1].name, "Lane 2");
    EXPECT_EQ(doc.layout[1].output, "Ch 3");
    EXPECT_EQ(doc.layout[2].role, "Click");
    EXPECT_EQ(doc.layout[2].output, "Ch 7-8");

    const CuePage& page = doc.pages[0];
    EXPECT_EQ(fact(page, "Fired by"), "Key A \u00B7 MIDI N60 Ch 1");
    EXPECT_EQ(fact(page, "Tempo"), "120 BPM \u00B7 4/4");
    EXPECT_EQ(fact(page, "Click"), "Off");
    // This fact appears because the cue plays 10 to 190 s of a 200 s file.
    EXPECT_EQ(fact(page, "File"), "Plays 0:10.00 \u2013 3:10.00");
    EXPECT_EQ(fact(page, "Then"), "Autoplays into Held");
    EXPECT_EQ(fact(page, "Level"), "0.0 dB");
    EXPECT_EQ(fact(page, "Timecode"), "00:00:11:12 \u2013 00:03:11:12");
    // GO comes 4 s before the audio: 11.5 - 4 = 7.5 s, again with frame 12.
    EXPECT_EQ(fact(page, "TC at GO"), "00:00:07:12");
    EXPECT_EQ(page.contents,
              (std::vector<QString>{"2 sections", "2 loops", "2 notes", "1 MIDI trigger", "1 OSC trigger"}));
    ASSERT_EQ(page.stems.size(), 2u) << "the empty click lane is left out";
    EXPECT_EQ(page.stems[1].slot, "Lane 2");
    EXPECT_EQ(page.stems[1].file, "opener-keys");
    // A volume of 0.5 is 20 * log10(0.5), about -6.02 dB. The level is still shown although the
    // lane is muted.
    EXPECT_EQ(page.stems[1].level, "-6.0 dB");
    EXPECT_EQ(page.stems[1].state, "Muted");
    EXPECT_EQ(page.stems[1].output, "Ch 3");
    ASSERT_EQ(page.timeline.sections.size(), 2u);
    // Timeline positions count from the start of the cue. The intro runs from 7 to 30 s in the
    // file and is clipped at 10 s, giving 0 to 20. The verse has no end of its own and runs to the
    // end of the cue at 180.
    EXPECT_EQ(page.timeline.sections[0].start, 0);
    EXPECT_EQ(page.timeline.sections[0].end, 20);
    EXPECT_EQ(page.timeline.sections[1].end, 180);
    EXPECT_EQ(page.timeline.notes, (std::vector<double>{10, 15}));

    const CuePage& held = doc.pages[2];
    EXPECT_EQ(fact(held, "TC at GO"), "00:00:00:00 \u00B7 held for 4.0 s");
    EXPECT_FALSE(fact(held, "File"));

    const CuePage& playlist = doc.pages[3];
    EXPECT_FALSE(fact(playlist, "Timecode"));
    ASSERT_EQ(playlist.stems.size(), 2u);
    EXPECT_EQ(playlist.stems[0].file, "Walk-in");
    // The fixture gives this title a path that does not exist, while the first title points at
    // "/", which does.
    EXPECT_EQ(playlist.stems[1].file, "Gone (missing)");
    EXPECT_EQ(playlist.stems[1].level, "0.0 dB") << "unmeasured titles play at unity gain";
    // For a playlist title the state column holds its length, here 120 s.
    EXPECT_EQ(playlist.stems[1].state, "2:00.00");
}

TEST(CueSheetDocument, OptionsLeaveOutTheirParts)
{
    Options options;
    options.audio = false;
    options.control = false;
    options.osc = false;
    options.timecode = false;
    const Document doc = document(fixtureShow(), TimecodeRate::fps25, options);
    EXPECT_TRUE(doc.layout.empty());
    EXPECT_FALSE(doc.oscTarget);
    // The opener has both a key and a MIDI mapping, so the empty text comes from the control
    // option.
    EXPECT_EQ(doc.cues[0].fire, "");
    for (const CuePage& page : doc.pages) {
        EXPECT_TRUE(page.stems.empty());
        EXPECT_FALSE(fact(page, "Level"));
        EXPECT_FALSE(fact(page, "Fired by"));
        EXPECT_FALSE(fact(page, "Timecode"));
    }
}

TEST(CueSheetDocument, MappingsAndOscTargetEdgeCases)
{
    Show show;
    Track cue = plainCue("Cue", 10);
    cue.oscTriggers = {OSCTrigger{}};
    show.tracks = TrackList({cue});
    show.keyMappings[cue.id.toString()] = "   "; // no key in it
    // This id belongs to no cue, so the mapping must not show up anywhere.
    show.midiTrackMappings["nonsense"] = MidiKey{MidiKey::Kind::cc, 1, 7};
    show.oscTriggerHost = "";
    Document doc = document(show, TimecodeRate::fps25, {});
    EXPECT_EQ(doc.cues[0].fire, "");
    // The OSC target needs both a host and a cue that sends OSC. Here the trigger is there but the
    // host is empty; further down the host is set but the triggers are switched off.
    EXPECT_FALSE(doc.oscTarget) << "no host";
    show.oscTriggerHost = "host";
    show.tracks.update(0, [](Track& t) { t.oscTriggersEnabled = false; });
    EXPECT_FALSE(document(show, TimecodeRate::fps25, {}).oscTarget) << "no cue sends OSC";
    show.midiTrackMappings[cue.id.toString()] = MidiKey{MidiKey::Kind::cc, 1, 7};
    doc = document(show, TimecodeRate::fps25, {});
    EXPECT_EQ(doc.cues[0].fire, "CC7");
    // The stored MIDI channel counts from 0, so 1 is shown as Ch 2.
    EXPECT_EQ(fact(doc.pages[0], "Fired by"), "MIDI CC7 Ch 2");
}

TEST(CueSheetDocument, FileFactAtTheEdgeOfTrimming)
{
    struct Case {
        double start;
        double end;
        std::optional<QString> file;
    };
    // An end of 0 means no out point. A cut of 0.004 s at either side counts as untrimmed and
    // gives no fact, while 0.006 s at the start or 0.01 s at the end is reported.
    const Case cases[] = {
        {0.004, 0, std::nullopt},
        {0.006, 0, QString("Plays 0:00.00 \u2013 1:00.00")},
        {0, 59.996, std::nullopt},
        {0, 59.99, QString("Plays 0:00.00 \u2013 0:59.99")},
        {30, 20, QString("Plays 0:30.00 \u2013 1:00.00")}, // an out point before the in point: the duration
    };
    for (const Case& c : cases) {
        Show show;
        Track cue = plainCue("Cue", 60);
        cue.startSeconds = c.start;
        cue.endSeconds = c.end;
        show.tracks = TrackList({cue});
        EXPECT_EQ(fact(document(show, TimecodeRate::fps25, {}).pages[0], "File"), c.file) << c.start << " " << c.end;
    }
}

TEST(CueSheetDocument, LevelsAndMatchedLoudness)
{
    Show show;
    show.laneLayout = {LaneSlot{}, LaneSlot{}};
    Track cue = plainCue("Cue", 60);
    cue.lanes = {testing::fileLane("/a.wav", 60), testing::fileLane("/b.wav", 60)};
    cue.lanes[0].volume = 0;
    Track list = plainCue("List", 0);
    Playlist playlist;
    PlaylistTitle measured;
    measured.lufs = -20;
    measured.peakDb = -3;
    measured.truePeakDb = -2; // min(-16 + 20, -1 + 2) = 1 dB
    PlaylistTitle loud;
    // For this title min(-16 + 5, -1 - 0) = -11 dB, so loudness sets the gain; for the one before,
    // the true peak sets it.
    loud.lufs = -5;
    loud.peakDb = -0.1;
    loud.truePeakDb = 0;
    playlist.titles = {measured, loud};
    playlist.loudnessMatch = true;
    list.playlist = playlist;
    show.tracks = TrackList({cue, list});
    const Document doc = document(show, TimecodeRate::fps25, {});
    // A volume of 0 has no finite level in decibels, so it prints as minus infinity.
    EXPECT_EQ(doc.pages[0].stems[0].level, "-\u221E");
    EXPECT_EQ(doc.pages[0].stems[1].level, "0.0 dB");
    EXPECT_EQ(doc.pages[1].stems[0].level, "1.0 dB");
    EXPECT_EQ(doc.pages[1].stems[1].level, "-11.0 dB");
}

} // namespace
} // namespace brevant::CueSheet
