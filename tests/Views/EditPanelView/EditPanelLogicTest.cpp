// The edit panel's pure parts: the subject, the slider taper and unity mark, the write rules of
// the cue's fields and the texts of the forms.
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "Models/Common/Constraint.h"
#include "Views/EditPanelView/EditPanelLogic.h"
#include "Views/EditPanelView/EditRows.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

// Supplies one cue with an unnamed note, a named note, a loop and two lanes, and a second cue that
// owns a note of its own. The tests rely on default-built items having ids that differ, since they
// tell the notes and lanes apart by id alone.
struct SubjectFixture {
    SubjectFixture()
    {
        cue.name = "Opener";
        cue.duration = 180;
        // 75.5 s is 1 min 15.5 s, which the subject test expects as "1:15.50" because this note
        // has no name to show.
        note.timeSeconds = 75.5;
        namedNote.name = "Band in";
        loop.startSeconds = 12;
        loop.endSeconds = 20;
        // The cue takes copies here, so the notes have to be filled in before this line. The
        // copies keep their ids, which is why the tests can select by `note.id` and still hit the
        // cue's own note.
        cue.timelineNotes = {note, namedNote};
        cue.loops = {loop};
        Lane a;
        Lane b;
        cue.lanes = {a, b};
        // Gives the second cue a note whose id does not occur in the first, for the case where a
        // stale or foreign id is selected.
        other.timelineNotes = {Note{}};
    }
    // Builds the lane callbacks over this fixture's cue. The first callback captures `this`, so
    // the fixture has to outlive the lookup. The label counts from 1 and the slot from 0, so slot
    // 1 reads "Lane 2".
    LaneLookup lanes()
    {
        // Searches the cue's lanes in order and answers with the slot. An id that is not among
        // them gives no slot, and the resolver then treats the lane as not selectable.
        return LaneLookup{[this](const Uuid& id) -> std::optional<std::size_t> {
                              for (std::size_t i = 0; i < cue.lanes.size(); ++i)
                                  if (cue.lanes[i].id == id)
                                      return i;
                              return std::nullopt;
                          },
                          [](const Track&, std::size_t i) { return QStringLiteral("Lane %1").arg(i + 1); },
                          [](std::size_t) { return QColor(Qt::red); }};
    }
    Track cue;
    Track other;
    Note note;
    Note namedNote;
    Loop loop;
};

// Runs a table of selections through `resolveSubject` and checks title, subtitle, colour, nesting
// and content kind together. The rows pin the order of the rules: no cue first, then note before
// loop, then a single marked lane, and last the page, where a playlist ignores the lanes page.
TEST(EditPanelSubject, RulesInPriorityOrder)
{
    SubjectFixture f;
    // The variants are copies of the fixture's cue, so their notes, loops and lanes keep the same
    // ids and just the tested property differs.
    Track playlist = f.cue;
    playlist.playlist = Playlist{};
    Track blank = f.cue;
    blank.name = "   ";
    Track unnamed = f.cue;
    unnamed.name.clear();
    const Uuid lane0 = f.cue.lanes[0].id;
    const Uuid lane1 = f.cue.lanes[1].id;

    // `what` is streamed into each failed check, so a failure names its row. An absent subtitle
    // and an empty one are different results here: "no cue" expects no value, an unnamed cue
    // expects an empty string.
    struct Case {
        const char* what;
        EditSelections selections;
        QString title;
        std::optional<QString> subtitle;
        QColor colour;
        bool nested;
        EditContentKind kind;
    };
    // Starts from default selections, sets the cue and lets the row change the rest in place. The
    // selections hold a pointer to the cue, so the cues above must stay alive until the loop below
    // has finished.
    const auto with = [](const Track* cue, auto&& change) {
        EditSelections s;
        s.cue = cue;
        change(s);
        return s;
    };
    const std::vector<Case> cases{
        {"no cue, whatever else is selected",
         with(nullptr,
              [&](EditSelections& s) {
                  // Both an item and a page are set although there is no cue. The expected "No
                  // Selection" shows that the missing cue is tested before either of them.
                  s.noteID = f.note.id;
                  s.page = EditPanelSection::lanes;
              }),
         "No Selection", std::nullopt, Color::secondaryLabel(), false, EditContentKind::empty},
        {"cue on the track page", with(&f.cue, [](EditSelections&) {}), "Track", "Opener", Color::accent(), false,
         EditContentKind::track},
        {"cue on the lanes page", with(&f.cue, [](EditSelections& s) { s.page = EditPanelSection::lanes; }), "Lanes",
         "Opener", Color::lane(), false, EditContentKind::lanes},
        {"playlist on the lanes page", with(&playlist, [](EditSelections& s) { s.page = EditPanelSection::lanes; }),
         "Playlist", "Opener", Color::playlist(), false, EditContentKind::playlist},
        {"unnamed note at 75.5 s", with(&f.cue, [&](EditSelections& s) { s.noteID = f.note.id; }), "Note", "1:15.50",
         Color::marker(), true, EditContentKind::note},
        {"named note with a loop: the note wins",
         with(&f.cue,
              [&](EditSelections& s) {
                  // A note and a loop are selected at once, and the expected kind is note, so the
                  // two checks cannot swap places without this row failing.
                  s.noteID = f.namedNote.id;
                  s.loopID = f.loop.id;
              }),
         "Note", "Band in", Color::marker(), true, EditContentKind::note},
        {"unnamed loop: its start", with(&f.cue, [&](EditSelections& s) { s.loopID = f.loop.id; }), "Loop", "0:12.00",
         Color::loopGreen(), true, EditContentKind::loop},
        {"one marked lane",
         with(&f.cue,
              [&](EditSelections& s) {
                  // A lane becomes the subject when it is the selected lane and the marked set
                  // holds just that one. Compare the next row, where the set holds two.
                  s.laneID = lane1;
                  s.laneIDs = {lane1};
              }),
         "Lane", "Lane 2", QColor(Qt::red), true, EditContentKind::lane},
        {"two marked lanes: the page decides",
         with(&f.cue,
              [&](EditSelections& s) {
                  // `laneID` is still set, but with two lanes marked there is no single lane to
                  // edit. The subject falls back to what the page says, which is Track by default.
                  s.laneID = lane1;
                  s.laneIDs = {lane0, lane1};
              }),
         "Track", "Opener", Color::accent(), false, EditContentKind::track},
        {"another cue's note", with(&f.cue, [&](EditSelections& s) { s.noteID = f.other.timelineNotes[0].id; }),
         "Track", "Opener", Color::accent(), false, EditContentKind::track},
        {"empty name", with(&unnamed, [](EditSelections&) {}), "Track", QString(), Color::accent(), false,
         EditContentKind::track},
        {"blank name shown as it is", with(&blank, [](EditSelections&) {}), "Track", "   ", Color::accent(), false,
         EditContentKind::track},
    };
    // The checks are EXPECT, not ASSERT, so one wrong row does not hide the rows after it.
    for (const Case& c : cases) {
        const EditSubject subject = resolveSubject(c.selections, f.lanes());
        EXPECT_EQ(subject.title, c.title) << c.what;
        EXPECT_EQ(subject.subtitle, c.subtitle) << c.what;
        EXPECT_EQ(subject.color, c.colour) << c.what;
        EXPECT_EQ(subject.nested, c.nested) << c.what;
        EXPECT_EQ(subject.content.kind, c.kind) << c.what;
    }
}

// Covers a lane id that the lookup cannot place, then the same selection with a working lookup.
// The two halves differ in the lookup alone, so the different results come from the slot.
TEST(EditPanelSubject, LaneWithoutSlotFallsThroughAndCarriesItsIdentifiers)
{
    SubjectFixture f;
    EditSelections s;
    s.cue = &f.cue;
    s.laneID = f.cue.lanes[0].id;
    // The marked set has to agree with `laneID`. With an empty or larger set the lane rule would
    // not apply, and the first check would pass for the wrong reason.
    s.laneIDs = {*s.laneID};
    LaneLookup noSlots = f.lanes();
    // Replaces just the index callback of a copy. The name and colour callbacks stay usable, so
    // the fall-through to the track content is due to the missing slot.
    noSlots.index = [](const Uuid&) { return std::nullopt; };
    EXPECT_EQ(resolveSubject(s, noSlots).content.kind, EditContentKind::track);

    const EditSubject lane = resolveSubject(s, f.lanes());
    // The content key holds the kind, the cue's id and the item's id. The cue's id is part of it
    // so that the same lane in another cue gives a different key.
    EXPECT_EQ(lane.content, (EditContentKey{EditContentKind::lane, f.cue.id, s.laneID}));
}

// Checks the place of the 0 dB mark and the curve between gain and slider position. The expected
// positions fit the fourth root of gain divided by the maximum: at unity, 15 dB below the top,
// that is 10^(-15/80) = 0.6494.
TEST(LevelSlider, UnityTickAndTaper)
{
    // The numbers fit a track inset by 10 at both ends: 10 + 0.6494 * (200 - 20) = 126.9.
    EXPECT_NEAR(levelslider::unityTickX(200), 126.9, 0.05);
    // At a width of 20 the two insets use up the whole width, so the mark sits on the left inset.
    // At 5 the travel would be negative, and the mark must still stay at 10.
    EXPECT_DOUBLE_EQ(levelslider::unityTickX(20), 10);
    EXPECT_DOUBLE_EQ(levelslider::unityTickX(5), 10);
    EXPECT_DOUBLE_EQ(levelslider::unityTickY(22), 7.5);
    EXPECT_NEAR(levelslider::sliderPosition(1.0), 0.6494, 0.0001);

    // Decibels in, slider position out. The positions are rounded to three digits, for example -20
    // dB: 10^(-35/80) = 0.365.
    struct Case {
        double db;
        double position;
    };
    for (const Case c : {Case{-6, 0.546}, Case{-20, 0.365}, Case{-60, 0.115}, Case{15, 1.0}}) {
        // Amplitude gain from decibels, hence the divisor 20: -20 dB is a gain of 0.1.
        const double gain = std::pow(10.0, c.db / 20);
        EXPECT_NEAR(levelslider::sliderPosition(gain), c.position, 0.001) << c.db;
        // The round trip has a far tighter tolerance than the line above, because the two
        // functions must be inverses of each other while the table merely holds rounded positions.
        EXPECT_NEAR(levelslider::sliderGain(levelslider::sliderPosition(gain)), gain, 1e-9) << c.db;
    }
    // Out of range and not-a-number gains and positions stay on the slider.
    EXPECT_DOUBLE_EQ(levelslider::sliderPosition(20), 1);
    // A negative gain has no real fourth root and a not-a-number gain has no order, so both must
    // be caught before the curve is applied. They land at the left end.
    EXPECT_DOUBLE_EQ(levelslider::sliderPosition(-1), 0);
    EXPECT_DOUBLE_EQ(levelslider::sliderPosition(std::nan("")), 0);
    // A position past the right end gives the top gain instead of extrapolating the curve, which
    // rises steeply there.
    EXPECT_DOUBLE_EQ(levelslider::sliderGain(1.5), Constraint::maxTrackAmplitude);
    EXPECT_DOUBLE_EQ(levelslider::sliderGain(-0.5), 0);
}

// Each writer returns a changed copy and leaves its argument alone, so all rows can start from the
// same few cues. The table covers single fields of the track; the nested fade, trigger and
// playlist fields follow one by one.
TEST(TrackRules, ClampsOfEveryWrite)
{
    Track cue;
    cue.duration = 180;
    // Starts at 30 s and has no out point of its own, so its end is the duration.
    Track late = cue;
    late.startSeconds = 30;
    // Plays from 30 s to 40 s, a range of 10 s that the fade checks below use as their limit.
    Track ranged = cue;
    ranged.startSeconds = 30;
    ranged.endSeconds = 40;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    using namespace trackrules;
    // The pointer to member says which number of the resulting track a row is about, so start,
    // end, crossfade, timecode and volume rows share one check.
    struct Case {
        const char* what;
        Track result;
        double Track::*field;
        double expected;
    };
    // A start must stay 0.05 s before the out point, so 200 becomes 180 - 0.05 = 179.95; an end
    // must stay 0.05 s after the start, so 10 becomes 30 + 0.05 = 30.05. The two pre-roll rows
    // that write nothing expect 2, the value a new track has.
    const std::vector<Case> cases{
        {"start past the out point", withStart(cue, 200), &Track::startSeconds, 179.95},
        {"negative start", withStart(cue, -3), &Track::startSeconds, 0},
        {"end before the start", withEnd(late, 10), &Track::endSeconds, 30.05},
        {"end past the duration", withEnd(late, 500), &Track::endSeconds, 180},
        {"crossfade above 30", withCrossfadeIn(cue, 45), &Track::crossfadeInSeconds, 30},
        {"crossfade below 0", withCrossfadeIn(cue, -2), &Track::crossfadeInSeconds, 0},
        {"crossfade kept", withCrossfadeIn(cue, 2.5), &Track::crossfadeInSeconds, 2.5},
        {"crossfade at 30", withCrossfadeIn(cue, 30), &Track::crossfadeInSeconds, 30},
        {"negative timecode start", withTimecodeStart(cue, -5), &Track::timecodeStartSeconds, 0},
        {"negative pre-roll", withPreRollSeconds(cue, -2), &Track::timecodePreRollSeconds, 0},
        {"not-a-number pre-roll writes nothing", withPreRollSeconds(cue, nan), &Track::timecodePreRollSeconds, 2},
        {"infinite pre-roll writes nothing", withPreRollSeconds(cue, inf), &Track::timecodePreRollSeconds, 2},
        {"level above +15 dB", withVolume(cue, 20), &Track::volume, Constraint::maxTrackAmplitude},
        {"slider at its left end", withSliderPosition(cue, 0), &Track::volume, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.result.*(c.field), c.expected, 1e-9) << c.what;

    // A fade is held to the playing range: 40 - 30 = 10 s, so 15 becomes 10.
    EXPECT_DOUBLE_EQ(withFadeIn(ranged, 15).fade.fadeInSeconds, 10);
    // Writing the fade-out leaves the fade-in at 10 although the two together then exceed the
    // range of 10 s. The limit applies to a fade by itself, not to their sum.
    EXPECT_DOUBLE_EQ(withFadeOut(withFadeIn(ranged, 15), 10).fade.fadeInSeconds, 10);
    EXPECT_DOUBLE_EQ(withFadeOut(ranged, -1).fade.fadeOutSeconds, 0);
    // The note length is held between 0.01 s and 300 s, so a length of 0 still leaves time between
    // note on and note off.
    EXPECT_DOUBLE_EQ(withPreRollNoteDuration(cue, 0).preRollMidiTrigger.durationSeconds, 0.01);
    EXPECT_DOUBLE_EQ(withPreRollNoteDuration(cue, 1000).preRollMidiTrigger.durationSeconds, 300);
    EXPECT_DOUBLE_EQ(withTitleCrossfade(cue, 45).playlist->crossfadeSeconds, 30);
    EXPECT_DOUBLE_EQ(withTitleCrossfade(cue, -1).playlist->crossfadeSeconds, 0);
    // The loudness target is held between -30 and -6, so -40 rises to the lower bound and 0 falls
    // to the upper one.
    EXPECT_DOUBLE_EQ(withTargetLufs(cue, -40).playlist->targetLufs, -30);
    EXPECT_DOUBLE_EQ(withTargetLufs(cue, 0).playlist->targetLufs, -6);
    // Bounds at 0 and at the duration win over the 0.05 s gap.
    Track tiny = cue;
    // With 0.02 s of duration the 0.05 s gap cannot fit. The latest start would be 0.02 - 0.05 =
    // -0.03, which the bound at 0 lifts to 0. The earliest end would be 0.05, which the duration
    // cuts to 0.02.
    tiny.duration = 0.02;
    EXPECT_DOUBLE_EQ(withStart(tiny, 1).startSeconds, 0);
    EXPECT_DOUBLE_EQ(withEnd(tiny, 0).endSeconds, 0.02);
    // An end at or before the start stands for the duration.
    EXPECT_DOUBLE_EQ(outPoint(late), 180);
    // Length is measured to the resolved out point, 180 - 30 = 150, and not to the stored end.
    EXPECT_DOUBLE_EQ(playingLength(late), 150);
}

// The bars read-out takes the place of the seconds field when a bar count is stored and the beat
// grid is on. The steps change one flag at a time on the same cue, so their order matters.
TEST(EditTexts, PreRollRowAndReadout)
{
    Track cue;
    cue.bpm = 120;
    cue.timecodePreRollBars = 2;
    cue.beatgridEnabled = true;
    EXPECT_TRUE(edittexts::showsPreRollReadout(cue));
    // The read-out is still shown while the pre-roll is off, but its time is 0: the switch decides
    // the value, not which row appears.
    EXPECT_EQ(edittexts::preRollTimeText(cue), "0.00 s"); // pre-roll off
    cue.timecodePreRollEnabled = true;
    // At 120 bpm a beat lasts 0.5 s, so two bars of four beats make 2 * 4 * 0.5 = 4 s.
    EXPECT_EQ(edittexts::preRollTimeText(cue), "4.00 s");
    cue.beatgridEnabled = false; // bars kept, grid off: the seconds field
    EXPECT_FALSE(edittexts::showsPreRollReadout(cue));
    cue.beatgridEnabled = true;
    // Grid on but no bar count: the length is then given in seconds, so the read-out stays away
    // again.
    cue.timecodePreRollBars.reset();
    EXPECT_FALSE(edittexts::showsPreRollReadout(cue));
    EXPECT_EQ(edittexts::preRollBarsLabel(1), "1 Bar");
    EXPECT_EQ(edittexts::preRollBarsLabel(4), "4 Bars");
}

// Texts for counts, measuring progress and the playlist's output. Later checks change the same
// playlist and routing, so each block starts from the state the one before left.
TEST(EditTexts, NotesTitlesMeasuredAndOutput)
{
    EXPECT_EQ(edittexts::triggerCountNote(0), "None");
    EXPECT_EQ(edittexts::triggerCountNote(3), "3 on timeline");

    Playlist playlist;
    for (int i = 0; i < 12; ++i) {
        PlaylistTitle title;
        // The first two of twelve titles are skipped. The first number of the text counts them
        // too: "12 (2 skipped)", not 10.
        title.skip = i < 2;
        playlist.titles.push_back(title);
    }
    EXPECT_EQ(edittexts::playlistTitlesText(playlist), "12 (2 skipped)");
    // The flag stands for a measurement in progress and adds the ellipsis. None of the twelve
    // titles has been measured, and skipped titles count in the total.
    EXPECT_EQ(edittexts::measuredText(playlist, true), QString::fromUtf8("0 of 12\u2026"));
    EXPECT_EQ(edittexts::measuredText(playlist, false), "0 of 12");
    // Shrinking keeps the first five titles, and the two skipped ones are among them. The loop
    // below clears their flags, so that the text without a bracket can be checked.
    playlist.titles.resize(5);
    for (auto& title : playlist.titles)
        title.skip = false;
    EXPECT_EQ(edittexts::playlistTitlesText(playlist), "5");

    // A new routing goes to the main output. The second member of the label is true in the cases
    // where nothing will be heard.
    OutputRouting routing;
    EXPECT_EQ(edittexts::playlistOutputLabel(routing), (edittexts::OutputLabel{"Main Mix", false}));
    routing.mainRouted = false;
    EXPECT_EQ(edittexts::playlistOutputLabel(routing), (edittexts::OutputLabel{"No output", true}));
    // The playlist's own route comes before the main one: unrouted here gives "No output" even
    // though `mainRouted` is true again.
    routing.playlist = LaneRouting::unrouted(true);
    routing.mainRouted = true;
    EXPECT_EQ(edittexts::playlistOutputLabel(routing), (edittexts::OutputLabel{"No output", true}));
    // Channel 2 counts from 0 and the flag asks for a pair, so the label, which counts from 1,
    // reads "Ch 3-4".
    routing.playlist = LaneRouting::channels(RowRoute{2, true});
    EXPECT_EQ(edittexts::playlistOutputLabel(routing), (edittexts::OutputLabel{"Ch 3-4", false}));
}

// The row texts and readers do not follow the process locale.
class ValueRowTexts : public ::testing::Test {
protected:
    // Switches the process to a locale that writes a decimal comma, so a formatter or reader that
    // follows the C locale would give "15,0" or misread "3.5". If the locale is not installed,
    // `setlocale` changes nothing and the cases run under the saved one.
    void SetUp() override
    {
        // The returned pointer refers to storage that the next `setlocale` call may overwrite, so
        // the name is copied into a string before the switch.
        saved_ = std::setlocale(LC_ALL, nullptr);
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
    // The locale belongs to the whole process, so it has to be put back or later tests would run
    // under the German one.
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_;
};

// Checks both directions of the value fields: gain to text, and text to gain, time and timecode.
// Unreadable text gives no value, which the caller can tell from a valid 0.
TEST_F(ValueRowTexts, ShownAndRead)
{
    struct Shown {
        double gain;
        const char* text;
    };
    // 0.5 is 20 * log10(0.5) = -6.02 dB, shown as "-6.0". 0.0001 is -80 dB and already shows as
    // minus infinity, the same as a gain of 0.
    for (const Shown s : {Shown{1.0, "0.0"}, Shown{0.5, "-6.0"}, Shown{0.0001, "-\u221E"}, Shown{0, "-\u221E"},
                          Shown{Constraint::maxTrackAmplitude, "15.0"}})
        EXPECT_EQ(edittexts::dbFieldText(s.gain), QString::fromUtf8(s.text)) << s.gain;

    struct Read {
        const char* text;
        std::optional<double> gain;
    };
    // The reader limits as well as parses: "20" gives the top gain, not 10. A comma counts as a
    // decimal point, so "-3,5" is -3.5 dB. A unit, an empty text or "nan" is refused as a whole
    // instead of being read in part.
    for (const Read r :
         {Read{"3", std::pow(10.0, 3.0 / 20)}, Read{"20", Constraint::maxTrackAmplitude}, Read{"-inf", 0.0},
          Read{"-INF", 0.0}, Read{"-\u221E", 0.0}, Read{"-3,5", std::pow(10.0, -3.5 / 20)}, Read{"abc", std::nullopt},
          Read{"6 dB", std::nullopt}, Read{"", std::nullopt}, Read{"nan", std::nullopt}}) {
        const auto gain = valuerows::readDb(QString::fromUtf8(r.text));
        // ASSERT and not EXPECT, because the comparison below dereferences both values and needs
        // them to agree on having one.
        ASSERT_EQ(gain.has_value(), r.gain.has_value()) << r.text;
        if (gain) {
            EXPECT_NEAR(*gain, *r.gain, 1e-12) << r.text;
        }
    }

    struct Time {
        const char* text;
        std::optional<double> seconds;
    };
    // "1:30" is 1 * 60 + 30 = 90, the same as plain "90". A negative time is passed on, since
    // limiting it is the job of the write rules. Three parts are refused rather than read as
    // hours.
    for (const Time t :
         {Time{"1:30", 90.0}, Time{"90", 90.0}, Time{"1,5", 1.5}, Time{"-5", -5.0}, Time{"1:2:3", std::nullopt},
          Time{"inf", std::nullopt}, Time{"nan", std::nullopt}, Time{"", std::nullopt}})
        EXPECT_EQ(valuerows::readTime(QString::fromUtf8(t.text)), t.seconds) << t.text;

    // At 25 frames a second the frame part runs from 0 to 24 and the hour from 0 to 23, so
    // "00:00:01:25" and "24:00:00:00" are both refused instead of carried over or wrapped.
    const TimecodeRate fps25(TimecodeRate::fps25);
    EXPECT_EQ(valuerows::readTimecode("01:00:00:00", fps25), 3600.0);
    EXPECT_EQ(valuerows::readTimecode("24:00:00:00", fps25), std::nullopt);
    EXPECT_EQ(valuerows::readTimecode("00:00:01:25", fps25), std::nullopt);
    EXPECT_EQ(valuerows::timecodeText(3600, fps25), "01:00:00:00");
}

} // namespace
} // namespace brevant
