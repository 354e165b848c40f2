// The show list's rules as plain functions: lengths, row contents, taps, deletes, drags, drops,
// the setlist menu and row equality.
#include <gtest/gtest.h>

#include <cmath>

#include "Kit/TimeText.h"
#include "Views/ShowListView/ShowListLogic.h"
#include "Views/ShowListView/TrackRowDelegate.h"

namespace brevant::showlist {
namespace {

// An end of 0 stands for no out-point, so the cue plays to the end of its duration.
Track cue(double start, double end, double duration)
{
    Track t;
    t.startSeconds = start;
    t.endSeconds = end;
    t.duration = duration;
    return t;
}

// The titles are default ones; the tests using this helper depend only on how many there are and
// on the repeat flag.
Track playlistCue(std::size_t titles, bool repeats = true)
{
    Track t;
    t.playlist = Playlist{};
    t.playlist->repeats = repeats;
    t.playlist->titles.resize(titles);
    return t;
}

TEST(ShowListLogic, PlayedLengthAndRunningTotal)
{
    struct Case {
        double start, end, duration;
        double length;
        const char* shown;
    };
    // The length is end minus start, or duration minus start if the end does not lie after the
    // start: 20 to 20 of 100 seconds gives 80, not 0. A start past the duration (120 of 100) and a
    // duration that is not a number both give 0 and never a negative or undefined length.
    const Case cases[] = {
        {10, 0, 100, 90, "1:30.00"}, {120, 0, 100, 0, "0:00.00"},  {12, 0, 200, 188, "3:08.00"},
        {5, 20, 100, 15, "0:15.00"}, {20, 20, 100, 80, "1:20.00"}, {0, 0, std::nan(""), 0, "0:00.00"},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(playedLength(cue(c.start, c.end, c.duration)), c.length) << c.start << " " << c.end;
        EXPECT_EQ(timeString(playedLength(cue(c.start, c.end, c.duration))).toStdString(), c.shown);
    }

    // Skipped cues stay out of the total, and a skipped playlist does not set the playlist flag
    // either, so only the 90 seconds of the first cue remain.
    Track skipped = cue(0, 0, 50);
    skipped.skip = true;
    Track skippedPlaylist = playlistCue(2);
    skippedPlaylist.skip = true;
    EXPECT_EQ(runningTotal(TrackList{cue(10, 0, 100), skipped, skippedPlaylist}), (RunningTotal{90, false}));
    // A playlist that is not skipped adds no seconds; it only sets the flag that puts "+ Playlist"
    // behind the total.
    EXPECT_EQ(runningTotal(TrackList{cue(10, 0, 100), playlistCue(3)}), (RunningTotal{90, true}));
    EXPECT_EQ(runningTotal(TrackList{}), (RunningTotal{0, false}));

    // The second argument chooses the label: Set when true, Total when false.
    EXPECT_EQ(totalText({0, true}, false).toStdString(), "Total: 0:00.00 + Playlist");
    EXPECT_EQ(totalText({62.5, false}, true).toStdString(), "Set: 1:02.50");
    // From an hour on the hours lead, the rest written as a row's length is.
    struct TotalCase {
        double seconds;
        const char* text;
    };
    // Hundredths are cut off and not rounded: 3599.999 stays at 59:59.99 and does not jump to an
    // hour, and 36005.256 ends in 05.25. For 9170 seconds, two hours leave 1970, which is 32
    // minutes and 50 seconds. Negative and undefined values show as zero.
    for (const auto& c : std::vector<TotalCase>{{3599.999, "59:59.99"},
                                                {3600, "1:00:00.00"},
                                                {9170, "2:32:50.00"},
                                                {36005.256, "10:00:05.25"},
                                                {-1, "0:00.00"},
                                                {std::nan(""), "0:00.00"}})
        EXPECT_EQ(totalTimeString(c.seconds).toStdString(), c.text) << c.seconds;
    EXPECT_EQ(totalText({9170, true}, false).toStdString(), "Total: 2:32:50.00 + Playlist");
}

TEST(ShowListLogic, PreRollLoopAndContentSummary)
{
    struct PreRoll {
        bool preRoll, crossfade;
        double crossfadeSeconds;
        bool playlist;
        FlagState state;
    };
    // A crossfade overrides the pre-roll only if it is switched on and longer than 0 seconds, so
    // the first row with its length of 0 stays active. The last row shows that a playlist cue
    // counts as inactive even with its pre-roll flag set.
    const PreRoll preRolls[] = {
        {true, true, 0, false, FlagState::active},   {true, true, 2, false, FlagState::overridden},
        {true, false, 2, false, FlagState::active},  {false, true, 2, false, FlagState::inactive},
        {true, false, 0, true, FlagState::inactive},
    };
    for (const auto& c : preRolls) {
        Track t = c.playlist ? playlistCue(1) : Track{};
        t.timecodePreRollEnabled = c.preRoll;
        t.crossfadeEnabled = c.crossfade;
        t.crossfadeInSeconds = c.crossfadeSeconds;
        EXPECT_EQ(preRollState(t), c.state) << c.preRoll << c.crossfade << c.crossfadeSeconds << c.playlist;
    }

    Track plain;
    EXPECT_FALSE(loopLit(plain));
    plain.loopCue = true;
    EXPECT_TRUE(loopLit(plain));
    // Having a loop is not enough to light the button; the loop must also be enabled.
    Track withLoop;
    withLoop.loops.resize(1);
    withLoop.loops[0].enabled = false;
    EXPECT_FALSE(loopLit(withLoop));
    withLoop.loops[0].enabled = true;
    EXPECT_TRUE(loopLit(withLoop));
    // For a playlist the cue's own loop flag is set against the repeat flag in both directions, to
    // prove that it is ignored.
    Track repeating = playlistCue(1, true);
    repeating.loopCue = false;
    EXPECT_TRUE(loopLit(repeating));
    Track once = playlistCue(1, false);
    once.loopCue = true; // the playlist's flag decides
    EXPECT_FALSE(loopLit(once));

    using Kind = ContentSummary::Kind;
    // The last field tells a playlist's summary from a lane summary. An empty cue of either kind
    // gets a hint on what to drop instead of a count.
    EXPECT_EQ(contentSummary(playlistCue(0), 0), (ContentSummary{Kind::text, "Drop titles here", {}, {}, true}));
    EXPECT_EQ(contentSummary(playlistCue(1), 1).tooltip.toStdString(), "1 title");
    EXPECT_EQ(contentSummary(playlistCue(2), 2),
              (ContentSummary{Kind::count, "2", "music.note.list", "2 titles", true}));
    Track one = Track{};
    one.lanes.resize(1);
    one.lanes[0].url = FileUrl::fromPath("/tmp/a.wav");
    // One file is the ordinary case for a cue, so its row shows no summary at all.
    EXPECT_EQ(contentSummary(one, 1).kind, Kind::none);
    EXPECT_EQ(contentSummary(Track{}, 0), (ContentSummary{Kind::text, "Drop audio here", {}, {}, false}));
    // The cue still has a single lane, yet the summary says three: the number comes from the
    // second argument and is not counted from the track.
    EXPECT_EQ(contentSummary(one, 3),
              (ContentSummary{Kind::count, "3", "square.stack.3d.up", "3 lanes with audio", false}));
}

// Checks reduceTap as a chain in which the first matching rule wins: map modes, then show mode,
// then ctrl, then shift, then the plain click. Several cases satisfy more than one rule on
// purpose, so changing the order of the rules makes them fail.
TEST(ShowListLogic, TapReducerFollowsTheRulesInOrder)
{
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), d = Uuid::random(), e = Uuid::random();
    const std::vector<Uuid> order{a, b, c, d, e};
    using Kind = TapOutcome::Kind;
    struct Case {
        const char* name;
        TapInput input;
        TapOutcome expected;
    };
    // The fourth argument is the primary selection, which also serves as the anchor for shift; the
    // fifth is the whole selected set. The running order is the same for all cases.
    auto in = [&](Uuid id, bool command, bool shift, std::optional<Uuid> selected, std::set<Uuid> ids) {
        TapInput t;
        t.id = id;
        t.command = command;
        t.shift = shift;
        t.selected = selected;
        t.selectedIDs = std::move(ids);
        t.order = order;
        return t;
    };
    TapInput bothMaps = in(b, false, false, a, {a});
    bothMaps.midiMapMode = bothMaps.keyMapMode = true;
    TapInput keyMap = in(b, false, false, a, {a});
    keyMap.keyMapMode = true;
    // Learning comes before the check for show mode, so a tap in a map mode still learns when
    // nothing can be edited.
    TapInput showLearn = keyMap;
    showLearn.editable = false;
    // Ctrl and shift are both held here, and show mode has to ignore them and just pick the cue.
    TapInput show = in(b, true, true, a, {a});
    show.editable = false;
    TapInput outsideOrder = in(b, false, true, Uuid::random(), {});
    // Each outcome holds the kind, the resulting ids and whether a rename starts. A shift range
    // runs from the primary to the clicked cue in either direction and replaces the old set: with
    // e and a selected, shift on b gives b to e and drops a. Ctrl on the primary does nothing, so
    // the primary cannot be taken out of its own selection.
    const Case cases[] = {
        {"both map modes learn MIDI", bothMaps, {Kind::learnMidi, {}, false}},
        {"key map learns a key", keyMap, {Kind::learnKey, {}, false}},
        {"show mode learns first", showLearn, {Kind::learnKey, {}, false}},
        {"show mode picks", show, {Kind::pick, {}, false}},
        {"ctrl on primary", in(a, true, false, a, {a, b}), {Kind::nothing, {}, false}},
        {"ctrl removes", in(b, true, false, a, {a, b}), {Kind::setSelection, {a}, false}},
        {"ctrl adds", in(c, true, false, a, {a, b}), {Kind::setSelection, {a, b, c}, false}},
        {"ctrl+shift is plain", in(c, true, true, a, {a, b}), {Kind::select, {c}, false}},
        {"shift without selection is plain", in(c, false, true, std::nullopt, {}), {Kind::select, {c}, false}},
        {"shift 2nd to 5th", in(e, false, true, b, {b}), {Kind::setSelection, {b, c, d, e}, false}},
        {"shift 5th back to 2nd", in(b, false, true, e, {e, a}), {Kind::setSelection, {b, c, d, e}, false}},
        {"shift anchor outside the order", outsideOrder, {Kind::select, {b}, false}},
        {"plain on the single selected renames", in(a, false, false, a, {a}), {Kind::collapse, {a}, true}},
        {"plain on primary of three collapses", in(a, false, false, a, {a, b, c}), {Kind::collapse, {a}, false}},
        {"plain on another selects", in(b, false, false, a, {a}), {Kind::select, {b}, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reduceTap(c.input), c.expected) << c.name;
}

TEST(ShowListLogic, OffsetsReorderMovesAndDropIndices)
{
    Track a, b, c;
    const TrackList order{a, b, c};
    // Offsets outside the list are passed over: of 2, 0, 7 and -1 only the first two name cues. If
    // none is valid the set is empty.
    EXPECT_EQ(idsAtOffsets(order, {2, 0, 7, -1}), (std::set<Uuid>{a.id, c.id}));
    EXPECT_TRUE(idsAtOffsets(order, {5}).empty());

    const Uuid dragged = Uuid::random();
    struct Reorder {
        bool hasFiles;
        std::optional<Uuid> dragging;
        std::optional<DragSource> source;
        bool editable;
        bool expected;
    };
    // Only the first row is a reorder. Each of the others differs from it in one condition: files
    // in the drag, no editing, no drag under way, another cue's id, a title instead of a cue, or
    // no source at all.
    const Reorder reorders[] = {
        {false, dragged, DragSource::cue(dragged), true, true},
        {true, dragged, DragSource::cue(dragged), true, false},
        {false, dragged, DragSource::cue(dragged), false, false},
        {false, std::nullopt, DragSource::cue(dragged), true, false},
        {false, dragged, DragSource::cue(Uuid::random()), true, false},
        {false, dragged, DragSource::title(dragged), true, false},
        {false, dragged, std::nullopt, true, false},
    };
    for (const auto& r : reorders)
        EXPECT_EQ(isReorder(r.hasFiles, r.dragging, r.source, r.editable), r.expected);

    // The target is a gap counted before the row is taken out. Moving row 1 down past row 2 means
    // gap 3, while moving row 3 up to row 1 means gap 1.
    EXPECT_EQ(moveOffset(1, 2), 3);
    EXPECT_EQ(moveOffset(3, 1), 1);
    const Uuid w = Uuid::random(), x = Uuid::random(), y = Uuid::random(), z = Uuid::random();
    const std::vector<Uuid> ids{w, x, y, z};
    // Dragged down, a cue goes after the row it is over; dragged up, before it. The second move
    // starts from the result of the first, as happens while a drag passes over several rows.
    const auto down1 = liveMove(ids, x, y);
    ASSERT_TRUE(down1);
    EXPECT_EQ(*down1, (std::vector<Uuid>{w, y, x, z}));
    EXPECT_EQ(*liveMove(*down1, x, z), (std::vector<Uuid>{w, y, z, x}));
    EXPECT_EQ(*liveMove(ids, y, w), (std::vector<Uuid>{y, w, x, z}));
    // No value means there is nothing to move: the cue is over itself, or its id is not in the
    // order.
    EXPECT_FALSE(liveMove(ids, x, x));
    EXPECT_FALSE(liveMove(ids, Uuid::random(), x));

    // The second argument is the height within the row: at 10 and 20 the title goes before row 3,
    // at 30 after it.
    EXPECT_EQ(titleInsertIndex(3, 10), 3);
    EXPECT_EQ(titleInsertIndex(3, 20), 3);
    EXPECT_EQ(titleInsertIndex(3, 30), 4);

    // The mended index beside the rows: from the geometry, scrolled or not.
    struct Drop {
        double y, scroll, row;
        int count, expected;
    };
    // The index is position plus scroll, divided by the row height, rounded to the nearest
    // boundary and held between 0 and the count. So 52 / 35 = 1.49 gives 1 and 53 / 35 = 1.51
    // gives 2; scrolled, (290 + 760) / 35 = 30 is the end and (10 + 700) / 35 = 20.3 gives 20. Far
    // below five rows, 28.6 is cut to 5.
    const Drop drops[] = {
        {-10, 0, 35, 5, 0}, // on the header
        {200, 0, 35, 0, 0}, // empty list
        {1000, 0, 35, 5, 5}, // far below the last row
        {52, 0, 35, 5, 1}, // nearest boundary
        {53, 0, 35, 5, 2},     {290, 760, 35, 30, 30}, // scrolled to the end: below the last row is the end
        {10, 700, 35, 30, 20}, // scrolled by 20 rows: at the top of the view
    };
    for (const auto& d : drops)
        EXPECT_EQ(dropIndexBeside(d.y, d.scroll, d.row, d.count), d.expected) << d.y << " " << d.scroll;
}

TEST(ShowListLogic, SetlistMenuAndMemberships)
{
    using Kind = SetlistMenuEntry::Kind;
    // Reduces a menu to its entry kinds, so that structure and order can be compared apart from
    // titles and check marks.
    auto kinds = [](const std::vector<SetlistMenuEntry>& menu) {
        std::vector<Kind> k;
        for (const auto& e : menu)
            k.push_back(e.kind);
        return k;
    };
    Show show;
    EXPECT_EQ(kinds(setlistMenu(show, AppMode::edit)),
              (std::vector<Kind>{Kind::allCues, Kind::divider, Kind::newSetlist}));
    // With no active setlist the check mark belongs to the entry for all cues.
    EXPECT_TRUE(setlistMenu(show, AppMode::edit)[0].checked);
    EXPECT_EQ(kinds(setlistMenu(show, AppMode::show)), (std::vector<Kind>{Kind::allCues}));
    EXPECT_EQ(runningOrderName(show).toStdString(), "Show");

    // The first cue is in both setlists and the second only in the untitled one, so the membership
    // check at the end gets one of each answer.
    Track a, b;
    show.tracks = TrackList{a, b};
    Setlist first{Uuid::random(), "Early", {a.id}};
    Setlist untitled{Uuid::random(), "", {a.id, b.id}};
    show.setlists = {first, untitled};
    show.activeSetlistID = untitled.id;
    // With an active setlist, edit mode also offers to rename, duplicate and remove it. The
    // positions used below follow from the kinds: 0 is all cues, 2 and 3 are the setlists, 6 is
    // rename.
    const auto edit = setlistMenu(show, AppMode::edit);
    EXPECT_EQ(kinds(edit), (std::vector<Kind>{Kind::allCues, Kind::divider, Kind::setlist, Kind::setlist, Kind::divider,
                                              Kind::newSetlist, Kind::rename, Kind::duplicate, Kind::remove}));
    EXPECT_FALSE(edit[0].checked);
    EXPECT_FALSE(edit[2].checked);
    EXPECT_TRUE(edit[3].checked);
    EXPECT_EQ(edit[3].title.toStdString(), "Untitled Setlist");
    EXPECT_EQ(edit[6].title.toStdString(), "Rename Setlist…");
    EXPECT_EQ(runningOrderName(show).toStdString(), "Untitled Setlist");
    // In show mode the setlists are still listed for choosing, but every entry that would change
    // them is gone, along with the second divider.
    EXPECT_EQ(kinds(setlistMenu(show, AppMode::show)),
              (std::vector<Kind>{Kind::allCues, Kind::divider, Kind::setlist, Kind::setlist}));

    // The memberships of a cue name every setlist, including those it is not in, each with a flag
    // for whether it contains the cue. An empty name is replaced by the same text as in the menu.
    const auto index = SetlistIndex::of(show);
    EXPECT_EQ(index.memberships(b.id),
              (std::vector<SetlistMembership>{{first.id, "Early", false}, {untitled.id, "Untitled Setlist", true}}));
}

TEST(ShowListLogic, RowEqualityCoversEveryInputButClosures)
{
    RowInputs base;
    base.track = std::make_shared<const Track>();
    base.number = 3;
    base.removeLabel = "Remove from Show";
    base.setlists = {{Uuid::random(), "A", false}};
    RowInputs copy = base;
    copy.track = std::make_shared<const Track>(*base.track); // equal value, other pointer
    EXPECT_TRUE(sameRow(base, copy));

    // Each entry changes one input. If sameRow left that input out, the changed row would pass as
    // equal and the check would fail under the entry's name.
    std::vector<std::pair<const char*, std::function<void(RowInputs&)>>> changes{
        {"cue",
         [](RowInputs& r) {
             // The track is shared with the base row and is const, so it is copied, changed and
             // replaced; the base row keeps its own value.
             Track t = *r.track;
             t.name = "x";
             r.track = std::make_shared<const Track>(t);
         }},
        {"number", [](RowInputs& r) { r.number = 4; }},
        {"selected", [](RowInputs& r) { r.isSelected = true; }},
        {"preselected", [](RowInputs& r) { r.isPreselected = true; }},
        {"editing", [](RowInputs& r) { r.isEditing = true; }},
        {"canRemove", [](RowInputs& r) { r.canRemove = true; }},
        {"removeLabel", [](RowInputs& r) { r.removeLabel = "Remove from Setlist"; }},
        {"setlists", [](RowInputs& r) { r.setlists[0].contains = true; }},
        {"midi label", [](RowInputs& r) { r.mapKeyLabel = "N60"; }},
        {"key label", [](RowInputs& r) { r.mapComputerKey = "A"; }},
    };
    for (const auto& [name, change] : changes) {
        // Each change starts from a fresh copy, since an earlier difference would otherwise hide
        // an input that is not compared.
        RowInputs changed = base;
        change(changed);
        EXPECT_FALSE(sameRow(base, changed)) << name;
    }
}

TEST(ShowListLogic, DerivedRowTextsTintsAndTooltips)
{
    struct Case {
        std::optional<std::string> hex;
        bool tinted;
    };
    // Six hex digits give a tint with or without the leading #. A colour name, five digits or no
    // colour leave the row untinted.
    for (const Case& c : {Case{"#FF3B30", true}, Case{"FF9500", true}, Case{"blue", false}, Case{"#12345", false},
                          Case{std::nullopt, false}}) {
        Track t;
        t.colorHex = c.hex;
        RowInputs row;
        row.track = std::make_shared<const Track>(t);
        deriveRow(row);
        EXPECT_EQ(row.tint.has_value(), c.tinted) << c.hex.value_or("none");
    }

    Track missing;
    missing.lanes.resize(2);
    missing.lanes[0].url = FileUrl::fromPath("/nonexistent/a.wav");
    missing.lanes[1].url = FileUrl::fromPath("/nonexistent/b.wav");
    // In-point 12 of 200 seconds leaves 188, shown as 3:08.00. The missing files do not matter for
    // this, as the length comes from the track's own fields.
    missing.startSeconds = 12;
    missing.duration = 200;
    // Pre-roll together with a crossfade of 2 seconds is the overridden state, which the clock's
    // tooltip has to explain.
    missing.timecodePreRollEnabled = true;
    missing.crossfadeEnabled = true;
    missing.crossfadeInSeconds = 2;
    RowInputs row;
    row.track = std::make_shared<const Track>(missing);
    deriveRow(row);
    EXPECT_TRUE(row.fileMissing);
    // The cue is given no name here, so the row shows the first lane's file name without its
    // extension. Both lanes count in the summary although neither file exists.
    EXPECT_EQ(row.displayName.toStdString(), "a");
    EXPECT_EQ(row.lengthText.toStdString(), "3:08.00");
    EXPECT_EQ(row.summary.tooltip.toStdString(), "2 lanes with audio");

    // A part of the row without an explanation, such as the name, gives an empty text.
    const std::pair<RowHit, const char*> tips[] = {
        {RowHit::missingFile, "File not found – click to re-link a file, or a whole folder"},
        {RowHit::summary, "2 lanes with audio"},
        {RowHit::clock, "Timecode pre-roll set, but the crossfade overrides it"},
        {RowHit::crossfade, "Crossfade in from the previous cue"},
        {RowHit::chipLoopCue, "Loop – repeat the whole cue from out-point to in-point until the loop is left"},
        {RowHit::chipAutoplay, "Autoplay – start automatically when auto-selected"},
        {RowHit::chipSkip, "Skip – skip this song during auto-advance"},
        {RowHit::name, ""},
    };
    for (const auto& [hit, text] : tips)
        EXPECT_EQ(rowTooltip(row, hit).toStdString(), text);
    missing.timecodePreRollEnabled = false;
    // The row is not derived again after the track is replaced, and the clock's tooltip still
    // changes, so that text is worked out from the track when it is asked for.
    row.track = std::make_shared<const Track>(missing);
    EXPECT_EQ(rowTooltip(row, RowHit::clock).toStdString(), "Timecode pre-roll active");
}

TEST(ShowListLogic, NamesAndCounts)
{
    // A name of nothing but spaces and tabs counts as not entered and the old one stays. Any other
    // input is kept exactly as typed, outer spaces included.
    EXPECT_EQ(committedName("   ", "Intro"), "Intro");
    EXPECT_EQ(committedName("\t \t", "Intro"), "Intro");
    EXPECT_EQ(committedName("", "Intro"), "Intro");
    EXPECT_EQ(committedName("  Outro ", "Intro"), "  Outro ");
    EXPECT_EQ(trimSpacesAndTabs(" \tSet A\t "), "Set A");
    // Only spaces and tabs are trimmed; a line break at either end stays.
    EXPECT_EQ(trimSpacesAndTabs("\nSet\n"), "\nSet\n");
    EXPECT_EQ(trimSpacesAndTabs("   "), "");
    // The number of cues to add is held between 1 and 100, so zero and negative input still add
    // one.
    EXPECT_EQ(clampedAddCount(0), 1);
    EXPECT_EQ(clampedAddCount(-5), 1);
    EXPECT_EQ(clampedAddCount(42), 42);
    EXPECT_EQ(clampedAddCount(1000), 100);
}

} // namespace
} // namespace brevant::showlist
