/*
 * Checks the list of events that a cue turns into, and the texts built for it. Most tests set up
 * one track, pass it through eventsOf() and compare kinds, times, bars and details; event times
 * count from the start of the audio, so a pre-roll is negative. The others call the helpers for
 * spans, groups and flow directly. Many checks use fixed positions in the list, so a new event
 * kind or another sort order shifts them.
 */
#include <gtest/gtest.h>

#include "App/CueSheet/CueSheet.h"
#include "CueSheetFixture.h"
#include "Models/Show/ShowTrackList.h"

namespace brevant::CueSheet {
namespace {

using testing::plainCue;
using Kind = Event::Kind;

// The track is measured as cue 1 of a list that holds nothing else, so no neighbouring cue affects
// the result. The defaults are all standard options at 25 fps.
std::vector<Event> eventsOf(const Track& track, const Options& options = {}, TimecodeRate rate = TimecodeRate::fps25)
{
    const TrackList order({track});
    return events(track, measures(track, 1, order), rate, options);
}

std::vector<Kind> kinds(const std::vector<Event>& list)
{
    std::vector<Kind> result;
    for (const Event& event : list)
        result.push_back(event.kind);
    return result;
}

TEST(CueSheetEvents, BareCueHasStartAndEnd)
{
    const auto list = eventsOf(plainCue("Bare", 30));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, Kind::start);
    EXPECT_EQ(list[0].name, "GO");
    EXPECT_EQ(list[0].time, 0);
    EXPECT_EQ(list[0].detail, "");
    // The cue has no beat grid, so the bar is absent rather than "1.1".
    EXPECT_FALSE(list[0].bar);
    EXPECT_EQ(list[0].timecode, "00:00:00:00");
    EXPECT_EQ(list[1].kind, Kind::end);
    EXPECT_EQ(list[1].time, 30);
    EXPECT_EQ(list[1].name, "Stops");
}

TEST(CueSheetEvents, PreRollAndItsTimecodeNote)
{
    struct Case {
        double start;
        double offset;
        bool timecode;
        QString detail;
    };
    // Timecode can run through the pre-roll when start plus offset covers its 4 s. With 0 + 1.5 it
    // is held at zero for the remaining 2.5 s; 0 + 4 and 2 + 2 are just enough. With timecode off
    // the remark is dropped.
    const Case cases[] = {
        {0, 1.5, true, "4.0 s \u00B7 held at 00:00:00:00 for 2.5 s"},
        {0, 4, true, "4.0 s \u00B7 timecode starts"},
        {2, 2, true, "4.0 s \u00B7 timecode starts"},
        {0, 0, false, "4.0 s"},
    };
    for (const Case& c : cases) {
        Track track = plainCue("Pre", 30);
        track.timecodePreRollEnabled = true;
        track.timecodePreRollSeconds = 4;
        track.startSeconds = c.start;
        track.timecodeStartSeconds = c.offset;
        Options options;
        options.timecode = c.timecode;
        const auto list = eventsOf(track, options);
        ASSERT_GE(list.size(), 3u);
        EXPECT_EQ(list[0].kind, Kind::preRoll);
        EXPECT_EQ(list[0].time, -4);
        // With a pre-roll, GO belongs to its beginning and the start event is renamed to "Audio
        // starts".
        EXPECT_EQ(list[0].name, "GO");
        EXPECT_EQ(list[0].detail, c.detail) << c.start << " " << c.offset;
        EXPECT_EQ(list[1].name, "Audio starts");
    }
}

TEST(CueSheetEvents, SectionsLoopsAndNotesAtTheEdgesOfThePlayedRange)
{
    Track track = plainCue("Edges", 100);
    track.startSeconds = 10;
    track.endSeconds = 50;
    Section before;
    before.name = "Before";
    before.timeSeconds = 7;
    // This section begins before the played range but reaches into it, so it is kept and moved to
    // time 0.
    before.endSeconds = 20;
    Section atEnd;
    atEnd.name = "At end";
    atEnd.timeSeconds = 50;
    Section pastEnd;
    pastEnd.name = "Past";
    // One millisecond past the out point is already outside, while the section exactly on it stays
    // in.
    pastEnd.timeSeconds = 50.001;
    track.sections = {before, atEnd, pastEnd};
    Note early;
    // A note 0.3 ms before the start is still accepted, one that is 1 ms before is not. The
    // tolerance absorbs tiny rounding differences in stored times.
    early.timeSeconds = 10 - 0.0003;
    Note tooEarly;
    tooEarly.timeSeconds = 10 - 0.001;
    track.timelineNotes = {early, tooEarly};
    Loop disabled;
    disabled.enabled = false;
    disabled.startSeconds = 20;
    disabled.endSeconds = 30;
    track.loops = {disabled};

    const auto list = eventsOf(track);
    std::vector<QString> names;
    for (const Event& event : list)
        names.push_back(event.name);
    // The accepted note keeps its slightly negative time and therefore sorts ahead of GO. The
    // disabled loop lies well inside the range but adds no event.
    EXPECT_EQ(names, (std::vector<QString>{"Note", "GO", "Before", "At end", "Stops"}));
    // Subtracting the 10 s start leaves a floating-point remainder, so an exact comparison could
    // fail.
    EXPECT_NEAR(list[0].time, -0.0003, 1e-9);
    EXPECT_EQ(list[2].time, 0);
    EXPECT_EQ(list[2].detail, "began before the start \u00B7 0:10.00");
    EXPECT_EQ(list[3].kind, Kind::section);
    EXPECT_EQ(list[3].time, 40);
}

TEST(CueSheetEvents, SpanInQuarterBarsOrTime)
{
    struct Case {
        double seconds;
        double bar;
        QString text;
    };
    // The length is divided by the bar length and rounded to quarter bars: 5 / 2 = 2.5, and 0.25 /
    // 2 = 0.125 rounds up to 0.25. 0.2 / 2 = 0.1 would round to no bars at all, so the time is
    // printed, as it is when the bar length is 0.
    const Case cases[] = {
        {8, 2, "4 bars"}, {5, 2, "2.5 bars"},    {0.2, 2, "0:00.20"}, {0.25, 2, "0.25 bars"},
        {2, 2, "1 bar"},  {1.5, 2, "0.75 bars"}, {8, 0, "0:08.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(span(c.seconds, c.bar), c.text) << c.seconds;
}

TEST(CueSheetEvents, LoopDetailsAndBars)
{
    Track track = plainCue("Loops", 120);
    track.beatgridEnabled = true;
    track.bpm = 120;
    Loop four;
    four.startSeconds = 8;
    four.endSeconds = 16;
    four.exitQuantize = JumpQuantize::beat;
    Loop half;
    half.name = "Half";
    half.startSeconds = 20;
    half.endSeconds = 25;
    half.playCountEnabled = true;
    half.playCount = 3;
    half.reduceVolumeEnabled = true;
    half.reduceVolumeDb = 6;
    half.exitQuantize = JumpQuantize::immediate;
    track.loops = {four, half};
    const auto list = eventsOf(track);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].name, "Loop");
    // Without a play count the loop repeats until GO. At 120 BPM a bar is 2 s, so 8 to 16 s is 4
    // bars, and the loop begins at bar 5.
    EXPECT_EQ(list[1].detail, "4 bars \u00B7 repeats until GO \u00B7 leaves on the next beat");
    EXPECT_EQ(list[1].bar, "5.1");
    EXPECT_EQ(list[2].detail, "2.5 bars \u00B7 plays 3\u00D7 \u00B7 leaves at once \u00B7 \u22126 dB inside");
    Options noAudio;
    noAudio.audio = false;
    // The volume reduction is part of the audio option, so only that piece of the text goes away.
    EXPECT_EQ(eventsOf(track, noAudio)[2].detail, "2.5 bars \u00B7 plays 3\u00D7 \u00B7 leaves at once");
}

TEST(CueSheetEvents, BarsCountFromBarOneWithAnEighthOfABeatEarly)
{
    struct Case {
        double start;
        double preRoll;
        QString preRollBar;
        QString startBar;
    };
    // 120 bpm: a beat is 0.5 s, a bar 2 s, bar lines at 0, 2, 4 ...
    const Case cases[] = {
        {4.0, 2.5, "-1.4", "1.1"}, // five beats before bar one
        {4.0, 0.5, "0.4", "1.1"}, // one beat before
        {2.04, 0.5, "0.4", "1.1"}, // the bar line 0.04 s before the start still counts
        {2.2, 0.5, "-1.4", "0.1"}, // 0.2 s is more than an eighth of a beat: bar one is at 4
    };
    for (const Case& c : cases) {
        Track track = plainCue("Bars", 60);
        track.beatgridEnabled = true;
        track.bpm = 120;
        track.startSeconds = c.start;
        track.timecodePreRollEnabled = true;
        track.timecodePreRollSeconds = c.preRoll;
        const auto list = eventsOf(track);
        EXPECT_EQ(list[0].bar, c.preRollBar) << c.start << " " << c.preRoll;
        EXPECT_EQ(list[1].bar, c.startBar) << c.start;
    }
}

TEST(CueSheetEvents, OptionsSwitchEventsOnAndOff)
{
    Track track = plainCue("Switches", 60);
    track.fade.fadeInSeconds = 1;
    track.fade.fadeOutSeconds = 2;
    track.timelineNotes = {Note{}};
    track.midiTriggers = {MidiTrigger{}};
    track.oscTriggers = {OSCTrigger{}};
    track.timecodePreRollEnabled = true;
    track.preRollMidiTriggerEnabled = true;
    track.preRollOSCTriggerEnabled = true;
    EXPECT_EQ(kinds(eventsOf(track)),
              (std::vector<Kind>{Kind::preRoll, Kind::preRollMidi, Kind::preRollOSC, Kind::start, Kind::fadeIn,
                                 Kind::note, Kind::midi, Kind::osc, Kind::fadeOut, Kind::end}));
    Options off;
    off.notes = off.midi = off.osc = off.audio = false;
    // Fades count as audio and go with that option. The pre-roll, start and end remain because
    // none of these four options covers them.
    EXPECT_EQ(kinds(eventsOf(track, off)), (std::vector<Kind>{Kind::preRoll, Kind::start, Kind::end}));
    // Volume automation replaces the fades, so neither is listed even with the audio option on.
    track.volumeAutomationEnabled = true;
    const auto automated = kinds(eventsOf(track));
    EXPECT_EQ(std::count(automated.begin(), automated.end(), Kind::fadeIn), 0);
    EXPECT_EQ(std::count(automated.begin(), automated.end(), Kind::fadeOut), 0);
}

TEST(CueSheetEvents, EqualTimesSortByKindAndStayStable)
{
    Track track = plainCue("Same time", 60);
    Section section;
    section.timeSeconds = 10;
    Loop loop;
    loop.startSeconds = 10;
    loop.endSeconds = 20;
    Note a;
    a.name = "A";
    a.timeSeconds = 10;
    Note b;
    b.name = "B";
    b.timeSeconds = 10;
    MidiTrigger midi;
    midi.timeSeconds = 10;
    OSCTrigger osc;
    osc.timeSeconds = 10;
    track.oscTriggers = {osc};
    track.midiTriggers = {midi};
    track.timelineNotes = {a, b};
    track.loops = {loop};
    track.sections = {section};
    track.fade.fadeInSeconds = 1;
    const auto list = eventsOf(track);
    // Five kinds share 10 s, and the order of the kinds breaks the tie. The start and the fade-in
    // at 0 s are settled in the same way.
    EXPECT_EQ(kinds(list), (std::vector<Kind>{Kind::start, Kind::fadeIn, Kind::section, Kind::loop, Kind::note,
                                              Kind::note, Kind::midi, Kind::osc, Kind::end}));
    // Both notes have the same time and kind, so a stable sort has to leave them in the order of
    // the track's list.
    EXPECT_EQ(list[4].name, "A");
    EXPECT_EQ(list[5].name, "B");
}

TEST(CueSheetEvents, GroupsByTypeOrOneUntitledGroup)
{
    Track track = plainCue("Groups", 60);
    Note a;
    a.timeSeconds = 5;
    track.timelineNotes = {a, a};
    const auto list = eventsOf(track);
    const auto byType = eventGroups(list, Options::Order::type);
    // Types without events get no group, so two headings remain. Start and end share one of them.
    ASSERT_EQ(byType.size(), 2u);
    EXPECT_EQ(byType[0].title, "Start & End");
    EXPECT_EQ(kinds(byType[0].events), (std::vector<Kind>{Kind::start, Kind::end}));
    EXPECT_EQ(byType[1].title, "Notes");
    const auto byTime = eventGroups(list, Options::Order::time);
    ASSERT_EQ(byTime.size(), 1u);
    EXPECT_FALSE(byTime[0].title);
    // Time order wraps the list unchanged in a single group without a title.
    EXPECT_EQ(byTime[0].events, list);
    // No events means no groups, not one empty group, so no heading is left standing alone.
    EXPECT_TRUE(eventGroups({}, Options::Order::time).empty());
    EXPECT_TRUE(eventGroups({}, Options::Order::type).empty());
    // A number outside the known kinds gives nullopt instead of an invalid enum value.
    EXPECT_EQ(kindFromRawValue(12), std::nullopt);
    EXPECT_EQ(kindFromRawValue(7), Kind::note);
}

TEST(CueSheetEvents, FlowTexts)
{
    Track stops = plainCue("Stops", 10);
    Track looping = plainCue("Looping", 10);
    looping.loopCue = true;
    Track autoplay = plainCue("Auto", 10);
    autoplay.autoplay = true;
    Track nextCue = plainCue("Next", 10);
    Track playlistCue = plainCue("", 0);
    Playlist list;
    list.titles.resize(3);
    list.shuffle = true;
    list.crossfadeEnabled = true;
    list.crossfadeSeconds = 3;
    list.repeats = false;
    playlistCue.playlist = list;
    // This copy keeps the crossfade length of 3 s but switches the crossfade off, which shows that
    // the flag decides whether the text mentions it. Its single title also checks the singular
    // form.
    Track quietPlaylist = playlistCue;
    quietPlaylist.playlist->crossfadeEnabled = false;
    quietPlaylist.playlist->shuffle = false;
    quietPlaylist.playlist->repeats = true;
    quietPlaylist.playlist->titles.resize(1);

    struct Case {
        const Track* track;
        const Track* next;
        QString shortText;
        QString longText;
    };
    // A null next track stands for the last cue. Only the autoplaying cue uses the next one in its
    // text; the others give the same words whatever follows.
    const Case cases[] = {
        {&stops, &nextCue, "Stops", "Stops"},
        {&looping, &nextCue, "Loops", "Loops back to its start until GO"},
        {&autoplay, &nextCue, "\u2192 Next", "Autoplays into Next"},
        {&autoplay, nullptr, "Autoplay", "Autoplay \u2014 last cue"},
        {&playlistCue, nullptr, "3 titles",
         "Plays 3 titles, shuffled, crossfading 3.0 s, then stops \u00B7 GO = next title"},
        {&quietPlaylist, nullptr, "1 title", "Plays 1 title, repeating until Return \u00B7 GO = next title"},
    };
    for (const Case& c : cases) {
        // The last argument picks between the short text for the cue row and the long text for the
        // page.
        EXPECT_EQ(flow(*c.track, c.next, false), c.shortText);
        EXPECT_EQ(flow(*c.track, c.next, true), c.longText);
    }

    Track skipped = plainCue("Skipped", 10);
    skipped.skip = true;
    const TrackList order({autoplay, skipped, nextCue});
    // The search starts after the given index, passes over the skipped cue at 1 and returns a
    // pointer into the list, so addresses are compared. After the last cue there is nothing to
    // point to.
    EXPECT_EQ(next(0, order), &order[2]);
    EXPECT_EQ(next(2, order), nullptr);
}

} // namespace
} // namespace brevant::CueSheet
