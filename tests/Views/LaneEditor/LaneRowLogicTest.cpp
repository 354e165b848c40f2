/*
 * Checks the rules of a lane row as plain function calls, without building a widget: header texts,
 * sizes, where a press grabs a lane, how far a move or a fade may go, what a drag means to a row
 * and what the popover offers. Many inputs sit just either side of a threshold, so a moved limit
 * or a >= turned into > makes a test fail. laneAt builds the lanes for the geometry tests, which
 * work mainly at one scale of 10 DIPs a second. The drop test carries its state from step to step,
 * so the order of its steps matters.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Views/LaneEditor/LaneRowLogic.h"
#include "Views/Theme/Glyphs.h"

namespace brevant {
namespace {

using namespace lanerow;

TEST(LaneHeaderTexts, LevelsTooltipsAndShowSizes)
{
    // The level is 20 x log10(volume) with one decimal: 0.99 gives -0.087, shown as -0.1, and 2.0
    // gives 6.02, shown as 6.0 with no plus sign. A level that would round to zero is left out
    // altogether. 0.0001 is -80 dB and already reads as minus infinity, the same as a true 0.
    const struct {
        double volume;
        QString line;
    } levels[] = {
        {0.0001, QStringLiteral("Ch 1 \u00B7 -\u221E")},
        {0.0, QStringLiteral("Ch 1 \u00B7 -\u221E")},
        {1.0, QStringLiteral("Ch 1")},
        {0.999, QStringLiteral("Ch 1")}, // about -0.009 dB: never "-0.0 dB"
        {0.99, QStringLiteral("Ch 1 \u00B7 -0.1 dB")},
        {2.0, QStringLiteral("Ch 1 \u00B7 6.0 dB")},
    };
    for (const auto& c : levels)
        EXPECT_EQ(detailLine(QStringLiteral("Ch 1"), c.volume), c.line) << c.volume;

    // The second argument is the lane's own mute and picks the verb. The first adds its note only
    // when the lane is not muted, because that is when the silence would otherwise have no visible
    // cause.
    EXPECT_EQ(muteTooltip(false, false), "Mute lane");
    EXPECT_EQ(muteTooltip(false, true), "Unmute lane");
    EXPECT_EQ(muteTooltip(true, true), "Unmute lane");
    EXPECT_EQ(muteTooltip(true, false), "Mute lane (silent while its switch in the Lanes panel is off)");

    // File and route disagree when exactly one of them is mono. As one flag says mono and the
    // other says stereo, that is the case where the two flags are equal.
    const struct {
        bool mono, stereoRoute, disagree;
        const char* tooltip;
    } formats[] = {
        {true, true, true, "Audio file is mono; lane is routed as stereo"},
        {true, false, false, "Audio file is mono; lane is routed as mono"},
        {false, true, false, "Audio file is stereo; lane is routed as stereo"},
        {false, false, true, "Audio file is stereo; lane is routed as mono"},
    };
    for (const auto& f : formats) {
        EXPECT_EQ(formatTooltip(f.mono, f.stereoRoute), QString::fromUtf8(f.tooltip));
        EXPECT_EQ(formatDisagrees(f.mono, f.stereoRoute), f.disagree) << f.tooltip;
    }

    // The limit belongs to the taller side: 44 DIPs already has room for the second line of text,
    // 43.9 does not.
    EXPECT_FALSE(showsDetailRow(43.9));
    EXPECT_TRUE(showsDetailRow(44));
    // 20 belongs to the upper step in the same way, and below it the second value drops to 0
    // instead of shrinking gradually.
    EXPECT_EQ(showNameSize(19.9), (ShowNameSize{9, 0}));
    EXPECT_EQ(showNameSize(20), (ShowNameSize{10, 12}));
    EXPECT_EQ(showNameSize(44), (ShowNameSize{13, 15}));
    EXPECT_EQ(showNameSize(80), (ShowNameSize{16, 18}));

    // Exactly one of Ctrl and Shift changes the selection; both is a plain click.
    EXPECT_FALSE(selectionModifiers(false, false).selects());
    EXPECT_TRUE(selectionModifiers(true, false).add);
    EXPECT_TRUE(selectionModifiers(false, true).extend);
    EXPECT_FALSE(selectionModifiers(true, true).selects());
}

// Builds a lane from the four times that the geometry depends on and leaves its other fields at
// their defaults. The trims are lengths cut from either end of the file, so the audible part runs
// from offset + trimStart to offset + fileDuration - trimEnd.
Lane laneAt(double offset, double fileDuration, double trimStart = 0, double trimEnd = 0)
{
    Lane lane;
    lane.offsetSeconds = offset;
    lane.fileDuration = fileDuration;
    lane.trimStartSeconds = trimStart;
    lane.trimEndSeconds = trimEnd;
    return lane;
}

TEST(LaneGrabZones, EdgesClassificationAndRowTargets)
{
    // 100 s over 1,000 DIPs: 10 DIPs a second.
    const ColumnMapping map{1000, 0, 100};
    // At 10 DIPs a second these two lanes are 23.9 and 24 DIPs wide, either side of the width from
    // which a lane has edges to grab.
    const Lane narrow = laneAt(10, 2.39);
    const Lane wide = laneAt(10, 2.4);
    EXPECT_EQ(grabZone(narrow, 100, map, true), LaneEdit::move) << "23.9 DIPs has no edges";
    // The wide lane covers 100 to 124 DIPs, so these two presses land exactly on its first and
    // last positions.
    EXPECT_EQ(grabZone(wide, 100, map, true), LaneEdit::trimStart);
    EXPECT_EQ(grabZone(wide, 124, map, true), LaneEdit::trimEnd);
    // This lane covers 100 to 200 DIPs, wide enough for the reach of the start edge to be measured
    // on its own.
    const Lane region = laneAt(10, 10);
    EXPECT_EQ(grabZone(region, 108, map, true), LaneEdit::trimStart) << "exactly 8 DIPs";
    EXPECT_EQ(grabZone(region, 108.1, map, true), LaneEdit::move) << "8.1 DIPs";
    EXPECT_EQ(grabZone(region, 100, map, false), LaneEdit::move) << "not editable";
    // A lane with no file length has no width either, so even a press right on its start must not
    // begin a trim.
    EXPECT_EQ(grabZone(laneAt(10, 0), 100, map, true), LaneEdit::move) << "no duration";

    // The arguments are dx, dy, the height of the press within the row and the row height. 10 x
    // 1.2 = 12 still counts as horizontal, while 12.1 is vertical. Both presses are at 30 of 40,
    // in the lower half.
    EXPECT_EQ(classifyDrag(10, 12, 30, 40), DragKind::geometry) << "|dx| x 1.2 = |dy| is horizontal";
    EXPECT_EQ(classifyDrag(10, 12.1, 30, 40), DragKind::audioMove);
    EXPECT_EQ(classifyDrag(10, 0, 20, 40), DragKind::geometry) << "at half height";
    // The same horizontal drag begun in the upper half draws a marquee instead; 20 of 40 still
    // counts as the lower half.
    EXPECT_EQ(classifyDrag(10, 0, 19.9, 40), DragKind::marquee);

    // Rows are 40 DIPs high with a gap of 1, so one step from row to row is 41.
    const double pitch = 41;
    // The distance is rounded to whole rows: 1.4 rows from index 1 is one step, to 2, and 1.5 rows
    // is two steps, to 3.
    EXPECT_EQ(audioMoveIndex(1, 1.4 * pitch, 40, 4), 2u);
    EXPECT_EQ(audioMoveIndex(1, 1.5 * pitch, 40, 4), 3u);
    // Twenty rows either way is held to the first or last of the four lanes, so the result can be
    // used as an index.
    EXPECT_EQ(audioMoveIndex(1, 20 * pitch, 40, 4), 3u);
    EXPECT_EQ(audioMoveIndex(1, -20 * pitch, 40, 4), 0u);
}

TEST(LaneGrabZones, MovedAudioStartStaysOnTheCueWithOrWithoutSnapping)
{
    // The file is placed at 2 s with its first second trimmed, so its sound begins at 3 s. The
    // limits apply to that audible start, not to the offset.
    const Lane lane = laneAt(2, 10, 1, 0);
    const auto none = [](double t) { return t; };
    // Far past the cue's end without snapping: the audible start stops at the end (the mend).
    EXPECT_DOUBLE_EQ(movedOffset(lane, 2, 500, 60, none) + lane.trimStartSeconds, 60);
    // Left of the start: the audible part begins at 0 s.
    EXPECT_DOUBLE_EQ(movedOffset(lane, 2, -50, 60, none), -1);
    // Snapping to whole seconds lands the audible start on a line.
    const auto grid = [](double t) { return std::round(t); };
    // 2 + 4.3 + 1 puts the audible start at 7.3 s, which rounds to 7 and leaves an offset of 6.
    EXPECT_DOUBLE_EQ(movedOffset(lane, 2, 4.3, 60, grid) + lane.trimStartSeconds, 7);
}

TEST(LaneFadeFlagsLogic, FlagsHitTestsAndClamps)
{
    // The lane runs from 10 to 30 s, which is 100 to 300 DIPs in this mapping.
    const ColumnMapping map{1000, 0, 100};
    Lane lane = laneAt(10, 20);
    lane.fade.fadeInSeconds = 2;
    // The pole stands at the end of the fade-in (12 s), the flag beside it.
    const FadeFlags flags = fadeFlags(lane, 2, 0, false, map, 1000);
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(flags.in);
    // The pole at 12 s is at 120 DIPs, and the flag is 4 DIPs further into the lane.
    EXPECT_DOUBLE_EQ(*flags.in, 124);
    EXPECT_FALSE(flags.out) << "a fade of 0 shows its flag only on hover";
    const FadeFlags hovered = fadeFlags(lane, 2, 0, true, map, 1000);
    ASSERT_TRUE(hovered.out);
    // With no fade-out the pole is at the lane's end, 300 DIPs, and its flag is 4 DIPs inwards
    // again, at 296.
    EXPECT_DOUBLE_EQ(*hovered.out, 296);
    EXPECT_TRUE(hovered.outDimmed);
    // The answer is true for the fade-in's flag and nullopt for a miss. The flag can still be hit
    // 4 DIPs above its top, but no longer at 15.1 below it.
    EXPECT_EQ(fadeFlagAt(flags, 124, -4), std::optional<bool>(true));
    EXPECT_EQ(fadeFlagAt(flags, 124, 15.1), std::nullopt);
    // 4 DIPs or more beyond the column: not built.
    const FadeFlags off = fadeFlags(lane, 2, 0, true, ColumnMapping{1000, 128, 100}, 1000);
    // Shifted by 128, the flag at 124 comes to -4, exactly on the limit, and hovering does not
    // bring it back.
    EXPECT_FALSE(off.in);

    lane.fade.fadeOutSeconds = 5;
    // 20 s are audible and the fade-out takes the last 5, which leaves 15 for the fade-in.
    EXPECT_DOUBLE_EQ(clampedLaneFade(lane, 30, true), 15) << "stops where the fade-out begins";
    EXPECT_DOUBLE_EQ(clampedLaneFade(lane, -3, true), 0);
    // 2 s less a trim of 1 s at either end leaves 0, so the fade is 0 as well and never negative.
    EXPECT_DOUBLE_EQ(clampedLaneFade(laneAt(0, 2, 1, 1), 1, true), 0) << "nothing audible";
    // A pointer time becomes a length measured from the nearer end of the lane: 13 - 10 = 3 for
    // the fade-in, 30 - 25 = 5 for the fade-out.
    EXPECT_DOUBLE_EQ(fadeLengthAt(lane, 13, true), 3);
    EXPECT_DOUBLE_EQ(fadeLengthAt(lane, 25, false), 5);
}

TEST(LaneRowDropPhases, EachKindReadsAndClearsTheSharedStates)
{
    const Uuid row = Uuid::random();
    const Uuid other = Uuid::random();
    // These three stand for the state that the rows share. The delegate works on these very
    // variables, not on copies: the test changes them after building it and reads its changes back
    // here.
    std::optional<Uuid> dragging, audio, drop;
    std::vector<std::pair<Uuid, Uuid>> moves;
    std::vector<QList<QUrl>> dropped;
    std::vector<std::pair<Uuid, Uuid>> audioMoves;
    // Builds a delegate for the row. The callbacks only record their arguments, so the test can
    // count the calls.
    const auto make = [&](bool editable) {
        return LaneRowDropDelegate(row, editable, {dragging, audio, drop},
                                   {[&](const Uuid& a, const Uuid& b) { moves.emplace_back(a, b); },
                                    [&](const Uuid&, const QList<QUrl>& f) { dropped.push_back(f); },
                                    [&](const Uuid& a, const Uuid& b) { audioMoves.emplace_back(a, b); }});
    };
    auto d = make(true);

    // Reorder: valid, moves on entering, tidies on release.
    dragging = other;
    // The first argument says whether the drag carries files, the second is the lane id it
    // carries. A reorder needs that id as well as the shared dragging state.
    auto kind = d.kind(false, other);
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->kind, DropKind::Kind::reorder);
    EXPECT_TRUE(d.validate(kind));
    d.entered(kind);
    // The reorder happens on entering, so the release that follows only has to clear the state.
    EXPECT_EQ(moves.size(), 1u);
    d.exited();
    EXPECT_EQ(dragging, other) << "leaving a row mid-reorder clears nothing";
    EXPECT_TRUE(d.perform(kind, {}));
    EXPECT_FALSE(dragging);

    // A left-over lane drag with another drag in flight is none of the row's business.
    dragging = other;
    // The drag in flight carries no lane id, so the state left in dragging must not turn it into a
    // reorder. validate also has to accept the resulting nullopt and refuse it.
    EXPECT_FALSE(d.kind(false, std::nullopt));
    EXPECT_FALSE(d.validate(d.kind(false, std::nullopt)));
    dragging.reset();

    // Audio move: marks the row, moves on release to another lane only.
    audio = other;
    kind = d.kind(false, std::nullopt);
    EXPECT_EQ(kind->kind, DropKind::Kind::moveAudio);
    d.entered(kind);
    EXPECT_EQ(drop, row);
    EXPECT_TRUE(d.perform(kind, {}));
    EXPECT_EQ(audioMoves.size(), 1u);
    EXPECT_FALSE(audio);
    EXPECT_FALSE(drop);
    // Dropping audio on the lane it came from would change nothing, so validate refuses it.
    audio = row;
    EXPECT_FALSE(d.validate(d.kind(false, std::nullopt))) << "its own row";

    // Files: clear left-overs, mark, filter by extension, capitals accepted.
    audio.reset();
    // An abandoned reorder is left in place on purpose: entering with files has to clear it.
    dragging = other;
    kind = d.kind(true, std::nullopt);
    EXPECT_EQ(kind->kind, DropKind::Kind::file);
    d.entered(kind);
    EXPECT_FALSE(dragging);
    EXPECT_EQ(drop, row);
    // One file that passes, one with the wrong extension and one with a fitting extension that is
    // not a local file.
    const QList<QUrl> files{QUrl::fromLocalFile("/m/DRUMS.WAV"), QUrl::fromLocalFile("/m/notes.txt"),
                            QUrl(QStringLiteral("https://example.com/a.wav"))};
    EXPECT_TRUE(d.perform(kind, files));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], QList<QUrl>{QUrl::fromLocalFile("/m/DRUMS.WAV")});
    EXPECT_TRUE(d.perform(kind, {QUrl::fromLocalFile("/m/notes.txt")})) << "performed, nothing called";
    EXPECT_EQ(dropped.size(), 1u);

    // Leaving a row whose marking already moved on leaves the new marking.
    drop = other;
    // Stands for the next row having marked itself before this one hears of the exit. exited may
    // clear the marking only while it still names its own row.
    d.exited();
    EXPECT_EQ(drop, other);

    // Show mode: refused, nothing marked.
    drop.reset();
    // A second delegate on the same shared state, this time not editable.
    auto shown = make(false);
    kind = shown.kind(true, std::nullopt);
    EXPECT_FALSE(shown.validate(kind));
    shown.entered(kind);
    EXPECT_FALSE(drop);
}

TEST(LanePopoverEntries, CasesTargetsAndNouns)
{
    // Reduces the entries to their titles, so one comparison covers both which entries appear and
    // their order.
    const auto titles = [](const PopoverFacts& f) {
        QStringList out;
        for (const auto& e : popoverEntries(f))
            out << e.title;
        return out;
    };
    PopoverFacts a;
    a.targets = 2;
    a.empty = true; // case A ignores the clicked lane's file
    EXPECT_EQ(popoverTitle(2), "2 lanes selected");
    EXPECT_EQ(titles(a), (QStringList{"Exclude from This Cue", "Reset Lanes", "Remove Audio", "Delete Lanes"}));
    // targets keeps its default here and the nouns come out singular. A missing file can be
    // relinked or removed but not copied.
    PopoverFacts b;
    b.fileMissing = true;
    b.clipboard = true;
    EXPECT_EQ(titles(b), (QStringList{"Relink Audio\u2026", "Paste Audio", "Remove Audio", "Delete Lane"}));
    PopoverFacts c;
    c.empty = true;
    EXPECT_EQ(titles(c), (QStringList{"Link Audio\u2026", "Delete Lane"}));
    EXPECT_TRUE(popoverTitle(1).isEmpty());
    // The excluded and hidden flags turn their entries round, to Include and Show.
    PopoverFacts d;
    d.excluded = true;
    d.offersShowMode = true;
    d.hiddenInShowMode = true;
    d.timeSelection = true;
    EXPECT_EQ(titles(d),
              (QStringList{"Create Loop", "Detect Tempo from Selection", "Replace Audio\u2026", "Copy Audio",
                           "Include in This Cue", "Show in Show Mode", "Reset Lane", "Remove Audio", "Delete Lane"}));
    const auto entries = popoverEntries(d);
    // Entry 1 is the last of the two that act on the time selection, so the divider separates them
    // from the lane's own entries.
    EXPECT_TRUE(entries[1].dividerAfter);
    EXPECT_TRUE(entries.back().warning);
    EXPECT_EQ(entries.back().symbol, "trash");
}

// Each entry carries its symbol, and the registry draws it (an unknown name draws nothing).
TEST(LanePopoverEntries, EachEntryHasItsSymbolAndItIsDrawn)
{
    const std::map<QString, QString> symbols{
        {"Create Loop", "repeat"},
        {"Detect Tempo from Selection", "wand.and.stars"},
        {"Replace Audio\u2026", "arrow.triangle.2.circlepath"},
        {"Copy Audio", "doc.on.doc"},
        {"Link Audio\u2026", "arrow.down.doc"},
        {"Relink Audio\u2026", "arrow.down.doc"},
        {"Paste Audio", "doc.on.clipboard"},
        {"Include in This Cue", "eye"},
        {"Exclude from This Cue", "eye.slash"},
        {"Show in Show Mode", "play.rectangle"},
        {"Hide in Show Mode", "rectangle.slash"},
        {"Reset Lane", "arrow.counterclockwise"},
        {"Reset Lanes", "arrow.counterclockwise"},
        {"Remove Audio", "xmark.circle"},
        {"Delete Lane", "trash"},
        {"Delete Lanes", "trash"},
    };
    std::set<QString> seen;
    // Two target counts, three file states and two flag settings make 12 menus, which together
    // must produce all 16 titles above.
    for (const std::size_t targets : {1u, 2u})
        for (const int state : {0, 1, 2}) // file present, missing, empty
            for (const bool flags : {false, true}) {
                PopoverFacts f;
                f.targets = targets;
                f.fileMissing = state == 1;
                f.empty = state == 2;
                f.clipboard = f.timeSelection = f.offersShowMode = true;
                f.excluded = f.hiddenInShowMode = flags;
                for (const auto& e : popoverEntries(f)) {
                    // An ASSERT, because symbols.at would throw on a title that the map lacks.
                    ASSERT_EQ(symbols.count(e.title), 1u) << e.title.toStdString();
                    EXPECT_EQ(e.symbol, symbols.at(e.title)) << e.title.toStdString();
                    EXPECT_TRUE(Glyphs::contains(e.symbol)) << e.symbol.toStdString();
                    EXPECT_EQ(e.warning, e.title == "Remove Audio" || e.title.startsWith("Delete "));
                    seen.insert(e.title);
                }
            }
    // The loop proves that each title shown is in the map; equal sizes prove the reverse, that no
    // title in the map has gone out of use.
    EXPECT_EQ(seen.size(), symbols.size()) << "every entry came up";
    for (const bool missing : {false, true})
        for (const bool liveClick : {false, true})
            for (const bool editable : {false, true})
                EXPECT_TRUE(Glyphs::contains(placeholderSymbol(missing, liveClick, editable)));
    EXPECT_EQ(placeholderSymbol(false, false, true), "arrow.down.doc");
    EXPECT_EQ(placeholderSymbol(false, false, false), "minus.circle");
    // A live click lane keeps its own symbol even where it cannot be edited.
    EXPECT_EQ(placeholderSymbol(false, true, false), "metronome");
}

TEST(LanePlaceholderTexts, EmptyLiveClickAndMissing)
{
    // The tempo is rounded to whole beats, 127.6 to 128, and the text is the same whether or not
    // the lane can be edited.
    EXPECT_EQ(emptyLaneText(true, true, 127.6), "Live click \u00B7 128 BPM");
    EXPECT_EQ(emptyLaneText(true, false, 120), "Live click \u00B7 120 BPM");
    EXPECT_EQ(emptyLaneText(false, true, 120), "Drop an audio file here, or click to link");
    EXPECT_EQ(emptyLaneText(false, false, 120), "No audio in this lane");
    EXPECT_EQ(missingLaneText("Drums.wav", true), "Missing: Drums.wav \u2014 click or drop to relink");
    EXPECT_EQ(missingLaneText("Drums.wav", false), "Missing: Drums.wav");
}

} // namespace
} // namespace brevant
