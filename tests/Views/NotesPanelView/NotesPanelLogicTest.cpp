// The notes panel's reading, next title and texts, without widgets.
#include <gtest/gtest.h>

#include <limits>

#include "Audio/Engine/Playlist/PlaylistSession.h"
#include "Views/NotesPanelView/NotesPanelLogic.h"

namespace brevant::testing {
namespace {

using namespace notespanel;

// Only the name and the time are set. The tests tell items apart by the id each one is constructed
// with, not by its name.
Note note(const std::string& name, double at)
{
    Note n;
    n.name = name;
    n.timeSeconds = at;
    return n;
}

MidiTrigger midi(double at)
{
    MidiTrigger t;
    t.timeSeconds = at;
    return t;
}

// The address is the same for all of them, since the reading tests look only at the time and the
// id.
OSCTrigger osc(double at)
{
    OSCTrigger t;
    t.timeSeconds = at;
    t.address = "/go";
    return t;
}

TEST(NotesPanelReading, ReachesTheLatestItemAtOrBeforeThePlayhead)
{
    Track cue;
    // Two notes share 5 to show how a tie is settled, and the last entry is earlier than most, so
    // an answer taken from list order instead of time would fail.
    cue.timelineNotes = {note("a", 0.0001), note("b", 5), note("c", 5), note("d", 9), note("early", 0.0002)};
    cue.midiTriggers = {midi(2), midi(7)};
    cue.oscTriggers = {osc(8)};
    cue.midiTriggersEnabled = false; // switched-off triggers still count as fired
    const auto& n = cue.timelineNotes;
    // An empty optional means that nothing of that kind has been reached yet. An item counts once
    // its time is at most t plus 0.1 ms: at 4.9998 the limit is 4.9999 and the note at 5 is still
    // ahead, at 4.9999 it is reached.
    struct Case {
        double t;
        std::optional<Uuid> note, midi, osc;
    } cases[] = {
        {0, n[0].id, {}, {}}, // 0.0001 is reached at 0, 0.0002 is not
        {0.0002, n[4].id, {}, {}}, // the latest reached, wherever it stands in the list
        {4.9998, n[4].id, cue.midiTriggers[0].id, {}},
        {4.9999, n[1].id, cue.midiTriggers[0].id, {}}, // within 0.1 ms; the tie goes to the first in the list
        {7.5, n[1].id, cue.midiTriggers[1].id, {}},
        {100, n[3].id, cue.midiTriggers[1].id, cue.oscTriggers[0].id}, // fired long ago, still the last
    };
    for (const auto& c : cases) {
        // The cue has no playlist, so the window is left empty, the countdown stays unset and
        // atStart stays true at every time tried.
        const Reading r = readAt(&cue, c.t, {});
        EXPECT_EQ(r.noteID, c.note) << c.t;
        EXPECT_EQ(r.midiTriggerID, c.midi) << c.t;
        EXPECT_EQ(r.oscTriggerID, c.osc) << c.t;
        EXPECT_FALSE(r.playlistRemaining) << c.t;
        EXPECT_TRUE(r.atStart) << c.t;
    }
    // Moving back makes the earlier item the answer again.
    EXPECT_EQ(readAt(&cue, 6, {}).noteID, n[1].id);
    // Even the earliest note, at 0.0001, is ahead of −1, so there is no answer rather than the
    // first item.
    EXPECT_EQ(readAt(&cue, -1, {}).noteID, std::nullopt);
    // No cue at all gives the same reading as a default-constructed one.
    EXPECT_EQ(readAt(nullptr, 5, {}), Reading{});
}

TEST(NotesPanelReading, PlaylistCuesCountWholeSecondsLeftAndTheStart)
{
    Track cue;
    cue.playlist = Playlist{};
    // Due at 0, so a regular cue would report it in most of these rows; the loop checks that a
    // playlist cue reports no note or trigger.
    cue.timelineNotes = {note("ignored", 0)};
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The window holds the title's start and end on the same clock as t. What is left is end minus
    // t, rounded up and never below 0: at 12.01 it is 7.99, shown as 8. The start has a small
    // tolerance, which takes in 12.01 but not 12.02. An endless window or a NaN time gives no
    // count, and a span too large for the integer stops at its maximum.
    struct Case {
        double t;
        Window window;
        std::optional<std::int64_t> remaining;
        bool atStart;
    } cases[] = {
        {17.8, {12, 20}, 3, false}, // 2.2 s left gives 3
        {17, {12, 20}, 3, false}, // exactly 3
        {19.8, {12, 20}, 1, false}, // 0.2 gives 1
        {20, {12, 20}, 0, false},
        {25, {12, 20}, 0, false}, // past the end
        {12.01, {12, 20}, 8, true},
        {12.02, {12, 20}, 8, false},
        {3, {12, 20}, 17, true}, // before the title's start
        {0, {0, 30}, 30, true}, // not loaded: from 0
        {1, {0, inf}, std::nullopt, false},
        {nan, {0, 30}, std::nullopt, false},
        {-1e300, {0, 1e300}, std::numeric_limits<std::int64_t>::max(), true},
    };
    for (const auto& c : cases) {
        const Reading r = readAt(&cue, c.t, c.window);
        EXPECT_EQ(r.playlistRemaining, c.remaining) << c.t;
        EXPECT_EQ(r.atStart, c.atStart) << c.t;
        EXPECT_FALSE(r.noteID || r.midiTriggerID || r.oscTriggerID);
    }
}

TEST(NotesPanelReading, ReadingsDifferInAnyOneField)
{
    // The fields in order are the note, MIDI and OSC ids, the seconds left and atStart.
    const Reading base{Uuid::random(), Uuid::random(), Uuid::random(), 4, false};
    EXPECT_EQ(base, base);
    // Each change below starts from a fresh copy of base, so that one field alone accounts for the
    // difference.
    Reading r = base;
    r.playlistRemaining = 3;
    EXPECT_NE(r, base);
    r = base;
    r.atStart = true;
    EXPECT_NE(r, base);
    r = base;
    r.oscTriggerID.reset();
    EXPECT_NE(r, base);
}

TEST(NotesPanelTexts, TriggersNotesAndLabels)
{
    MidiTrigger kick;
    kick.name = "Kick";
    kick.type = MidiTriggerType::noteOn;
    kick.number = 60;
    kick.value = 127;
    kick.channel = 1;
    MidiTrigger fader;
    fader.name = "Fader";
    fader.type = MidiTriggerType::cc;
    fader.number = 7;
    fader.value = 100;
    fader.channel = 2;
    MidiTrigger unnamed = kick;
    unnamed.name.clear();
    OSCTrigger lights;
    lights.name = "Lights";
    lights.address = "/cue/1/go";
    lights.argumentKind = OSCArgumentKind::int32;
    lights.argumentText = "5";
    // The argument text "5" is still set here, yet the summary leaves it out: the kind decides
    // whether an argument is shown, not the text.
    OSCTrigger bare = lights;
    bare.argumentKind = OSCArgumentKind::none;
    OSCTrigger untitled = bare;
    untitled.name.clear();
    // Both sides are compared as UTF-8, so the dashes and middle dots must match exactly.
    const std::pair<QString, const char*> texts[] = {
        {triggerSummary(kick), "Kick — Note 60 vel 127 · Ch 1"},
        {triggerSummary(fader), "Fader — CC 7 = 100 · Ch 2"},
        {triggerSummary(unnamed), "Untitled Trigger — Note 60 vel 127 · Ch 1"},
        {oscTriggerSummary(lights), "Lights — /cue/1/go 5"},
        {oscTriggerSummary(bare), "Lights — /cue/1/go"},
        {oscTriggerSummary(untitled), "Untitled Trigger — /cue/1/go"},
        {noteTitle(note("", 0)), "Untitled Note"},
        {noteTitle(note("Verse", 0)), "Verse"},
        {positionText(3, 12), "Title 3 of 12"},
        {nextLabel(false), "First Up"},
        {nextLabel(true), "Up Next"},
    };
    for (const auto& [text, expected] : texts)
        EXPECT_EQ(text.toStdString(), expected);

    // A cue that is not current reads Not Started even while something plays. For the current cue
    // playing comes first, and only when it is stopped does atStart choose between Ready and
    // Paused.
    struct Status {
        bool current, playing, atStart;
        const char *symbol, *label;
        bool tinted;
    } statuses[] = {
        {false, true, true, "music.note.list", "Not Started", false},
        {true, true, false, "speaker.wave.2.fill", "Playing", true},
        {true, false, true, "play.fill", "Ready", false},
        {true, false, false, "pause.fill", "Paused", false},
    };
    for (const auto& s : statuses) {
        const StatusLabel label = statusLabel(s.current, s.playing, s.atStart);
        EXPECT_EQ(label.symbol.toStdString(), s.symbol);
        EXPECT_EQ(label.text.toStdString(), s.label);
        EXPECT_EQ(label.tinted, s.tinted);
    }

    // Shuffled is the answer when shuffle is on and the list either repeats or is not the current
    // cue. A shuffled list that is current and does not repeat has truly run out, so it reads as
    // the end.
    struct NoNext {
        bool shuffle, repeats, current;
        const char* text;
    } noNext[] = {
        {false, false, false, "End of the list"}, {false, true, true, "End of the list"},
        {true, true, true, "Shuffled"},           {true, true, false, "Shuffled"},
        {true, false, false, "Shuffled"},         {true, false, true, "End of the list"},
    };
    for (const auto& c : noNext)
        EXPECT_EQ(noNextText(c.shuffle, c.repeats, c.current).toStdString(), c.text);
}

// A playlist cue with four titles, T0 to T3, and a session that plays them in list order.
class NextTitleTable : public ::testing::Test {
protected:
    NextTitleTable()
    {
        cue.playlist = Playlist{};
        for (int i = 0; i < 4; ++i) {
            PlaylistTitle title;
            title.name = "T" + std::to_string(i);
            cue.playlist->titles.push_back(title);
        }
        // The session is tied to the cue by this id; its order holds title ids, and its index is a
        // position in that order.
        session.cueID = cue.id;
        for (const auto& t : cue.playlist->titles)
            session.order.push_back(t.id);
    }
    Uuid id(int i) const { return cue.playlist->titles[static_cast<std::size_t>(i)].id; }
    // Marks the title in the cue only. The session's order still lists it, so nextTitle has to
    // consult the flag itself.
    void skip(int i) { cue.playlist->titles[static_cast<std::size_t>(i)].skip = true; }
    // Reduces the result to the title's id and whether it was picked by hand; empty means there is
    // no next title.
    std::optional<std::pair<Uuid, bool>> next(const PlaylistSession* s, std::optional<Uuid> picked = {}) const
    {
        const auto result = nextTitle(cue, s, picked);
        if (!result)
            return std::nullopt;
        return std::pair{result->title.id, result->marked};
    }
    Track cue;
    PlaylistSession session;
};

TEST_F(NextTitleTable, PickedThenSessionThenListOrder)
{
    using R = std::optional<std::pair<Uuid, bool>>;
    // The skips and the repeat and shuffle switches carry over from step to step, so the checks
    // depend on their order.
    skip(1);
    session.index = 0;
    EXPECT_EQ(next(&session), R(std::pair{id(2), false})); // skipped titles are passed over
    EXPECT_EQ(next(&session, id(1)), R(std::pair{id(1), true})); // a picked title shows even when skipped
    EXPECT_EQ(next(&session, Uuid::random()), R(std::pair{id(2), false})); // another playlist's pick is ignored
    EXPECT_EQ(next(nullptr, id(3)), R(std::pair{id(3), true})); // picked before the cue is loaded
    EXPECT_EQ(next(nullptr), R(std::pair{id(0), false})); // no session: the first not skipped

    // Nothing has set repeats yet, so the wrap expected next relies on a new Playlist having it
    // on.
    session.index = 3; // the last entry
    EXPECT_EQ(next(&session), R(std::pair{id(0), false})); // repeating: wraps
    cue.playlist->repeats = false;
    EXPECT_EQ(next(&session), R()); // not repeating: the end
    cue.playlist->repeats = true;
    cue.playlist->shuffle = true;
    EXPECT_EQ(next(&session), R()); // shuffled: no wrap
    EXPECT_EQ(next(nullptr), R()); // shuffled, no session

    // Every other title skipped: the current one comes again, unless it is skipped too.
    cue.playlist->shuffle = false;
    // T1 has been skipped since the start, so with T0 and T2 gone only T3 is left. The search from
    // index 3 passes the other three and comes back to it.
    skip(0);
    skip(2);
    EXPECT_EQ(next(&session), R(std::pair{id(3), false}));
    skip(3);
    EXPECT_EQ(next(&session), R());
    EXPECT_EQ(next(nullptr), R());

    PlaylistSession empty;
    EXPECT_EQ(next(&empty), R());
    // Taken before the titles are cleared, because id() indexes into them. Afterwards both the
    // session's order and the pick name titles that no longer exist, and neither may be returned.
    const Uuid first = id(0);
    cue.playlist->titles.clear();
    EXPECT_EQ(next(&session, first), R());
}

} // namespace
} // namespace brevant::testing
