// The playlist editor's rules without widgets: clicks, menu, gain readout, renames, drags.
#include <gtest/gtest.h>

#include <cmath>

#include "Support/CommaLocale.h"
#include "Views/PlaylistEditorView/PlaylistEditorLogic.h"

namespace brevant::testing {
namespace {

using namespace playlisteditor;

// Builds titles named T0, T1 and so on by index, and sets nothing else. The tests tell titles
// apart by the id a default-made title has, so those ids have to differ.
std::vector<PlaylistTitle> titles(int count)
{
    std::vector<PlaylistTitle> list(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        list[static_cast<std::size_t>(i)].name = "T" + std::to_string(i);
    return list;
}

// Covers both ways a width comes about. A divider position has 64 taken off and is then held
// between 120 and 1200, while a stored width is taken as it is or replaced by 360.
TEST(PlaylistEditorColumn, WidthFromTheDividerAndFromStore)
{
    // Pairs of divider x and resulting width. 424 gives 424 - 64 = 360; 184 lands exactly on the
    // lower limit of 120 and 185 is the first to pass it with 121; 1264 lands exactly on the upper
    // limit of 1200.
    const std::pair<double, double> drags[] = {{424, 360},   {100, 120},   {184, 120}, {185, 121},
                                               {5000, 1200}, {1264, 1200}, {-50, 120}};
    for (const auto& [x, width] : drags)
        EXPECT_EQ(titleColumnWidthAt(x), width) << x;
    // A stored width that is missing, zero, negative, not a number or infinite falls back to 360.
    // Other values skip the drag limits, so 80 stays below 120 and 3000 stays above 1200.
    const std::pair<std::optional<double>, double> stored[] = {{std::nullopt, 360},
                                                               {500, 500},
                                                               {80, 80},
                                                               {3000, 3000}, // used as stored until a drag
                                                               {0, 360},
                                                               {-5, 360},
                                                               {std::nan(""), 360},
                                                               {INFINITY, 360}};
    for (const auto& [value, width] : stored)
        EXPECT_EQ(storedTitleColumnWidth(value), width);
}

// Runs a table of clicks through tap(), which returns the action, the new selection, the new
// anchor and a flag in one value. The flag is true in the edit mode rows and false in the show
// mode rows, where selection and anchor come back unchanged.
TEST(PlaylistEditorTap, EveryModifierPath)
{
    const auto list = titles(10);
    const auto id = [&](int i) { return list[static_cast<std::size_t>(i)].id; };
    // Turns row numbers into a set of ids, so that the table can be read by row.
    const auto ids = [&](std::initializer_list<int> is) {
        std::set<Uuid> s;
        for (int i : is)
            s.insert(id(i));
        return s;
    };
    using A = Tap::Action;
    // An id that belongs to no title in the list. It stands in for an anchor whose title has been
    // removed, where a Shift click has no range to span and has to act as a plain click.
    const Uuid gone = Uuid::random();
    // The context reads as edit mode, something playing, this cue playing, selection, anchor. A
    // Shift click adds to the selection and keeps the anchor: with anchor 5, a click on 2 gives 2
    // to 5, and a click on 8 after that gives 2 to 8, not 5 to 8. A Ctrl click moves the anchor to
    // the clicked title even when it takes that title out of the selection.
    struct Case {
        const char* name;
        TapContext context;
        int tapped;
        Qt::KeyboardModifiers modifiers;
        Tap expected;
    } cases[] = {
        {"plain selects, anchors and plays",
         {true, false, false, {}, {}},
         2,
         Qt::NoModifier,
         {A::play, ids({2}), id(2), true}},
        {"plain on the only selected renames",
         {true, false, false, ids({2}), id(2)},
         2,
         Qt::NoModifier,
         {A::rename, ids({2}), id(2), true}},
        {"plain on one of several collapses and plays",
         {true, false, false, ids({2, 3}), id(3)},
         2,
         Qt::NoModifier,
         {A::play, ids({2}), id(2), true}},
        {"ctrl adds",
         {true, false, false, ids({2}), id(2)},
         4,
         Qt::ControlModifier,
         {A::none, ids({2, 4}), id(4), true}},
        {"ctrl on the only selected empties and anchors",
         {true, false, false, ids({2}), id(2)},
         2,
         Qt::ControlModifier,
         {A::none, {}, id(2), true}},
        {"ctrl wins over shift",
         {true, false, false, ids({5}), id(5)},
         2,
         Qt::ControlModifier | Qt::ShiftModifier,
         {A::none, ids({2, 5}), id(2), true}},
        {"shift adds the range upward, anchor stays",
         {true, false, false, ids({5}), id(5)},
         2,
         Qt::ShiftModifier,
         {A::none, ids({2, 3, 4, 5}), id(5), true}},
        {"shift grows from the same anchor",
         {true, false, false, ids({2, 3, 4, 5}), id(5)},
         8,
         Qt::ShiftModifier,
         {A::none, ids({2, 3, 4, 5, 6, 7, 8}), id(5), true}},
        {"shift without an anchor is plain",
         {true, false, false, {}, {}},
         3,
         Qt::ShiftModifier,
         {A::play, ids({3}), id(3), true}},
        {"shift after the anchor went is plain",
         {true, false, false, ids({1}), gone},
         3,
         Qt::ShiftModifier,
         {A::play, ids({3}), id(3), true}},
        {"alt and meta are not looked at",
         {true, false, false, ids({1}), id(1)},
         3,
         Qt::AltModifier | Qt::MetaModifier,
         {A::play, ids({3}), id(3), true}},
        {"show mode plays",
         {false, false, false, ids({1}), id(1)},
         3,
         Qt::ControlModifier,
         {A::play, ids({1}), id(1), false}},
        {"show mode, another cue playing: plays",
         {false, true, false, {}, {}},
         3,
         Qt::NoModifier,
         {A::play, {}, {}, false}},
        {"show mode while this cue plays: marks",
         {false, true, true, {}, {}},
         3,
         Qt::ShiftModifier,
         {A::preselect, {}, {}, false}},
    };
    // The whole result is compared at once, so a right action with a wrong anchor or flag still
    // fails. The case name in the message tells which row it was.
    for (const auto& c : cases)
        EXPECT_EQ(tap(c.context, list, id(c.tapped), c.modifiers), c.expected) << c.name;
}

// Checks the menu's items and their order for both modes, then which titles a removal or a move
// covers. Both turn on whether the clicked title belongs to the selection.
TEST(PlaylistEditorMenu, ItemsPerModeAndRemovalTargets)
{
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    using K = MenuItem::Kind;
    // Reduces the items to pairs of kind and title, so that one comparison covers which items
    // there are, their wording and their order.
    const auto kinds = [](const std::vector<MenuItem>& items) {
        std::vector<std::pair<K, std::string>> out;
        for (const auto& item : items)
            out.emplace_back(item.kind, item.title.toStdString());
        return out;
    };
    using L = std::vector<std::pair<K, std::string>>;
    // In show mode the item for playing next needs both the second and the third flag. With either
    // one alone the menu offers nothing but playing the title.
    EXPECT_EQ(kinds(menu({false, false, true, false, {}}, a)), (L{{K::play, "Play This Title"}}));
    EXPECT_EQ(kinds(menu({false, true, false, false, {}}, a)), (L{{K::play, "Play This Title"}}));
    EXPECT_EQ(kinds(menu({false, true, true, false, {}}, a)),
              (L{{K::play, "Play This Title"}, {K::preselect, "Play Next"}}));
    EXPECT_EQ(kinds(menu({false, true, true, true, {}}, a)),
              (L{{K::play, "Play This Title"}, {K::preselect, "Unmark as Next"}}));
    // Edit mode gives these four items whatever the playing and marking flags say, so a title
    // marked as next gets no item for it here.
    const L editOne{
        {K::play, "Play This Title"}, {K::rename, "Rename"}, {K::rereadTags, "Reread Tags"}, {K::remove, "Remove"}};
    EXPECT_EQ(kinds(menu({true, true, true, true, {a, b}}, c)), editOne); // outside the selection
    EXPECT_EQ(kinds(menu({true, false, false, false, {a}}, a)), editOne);
    // A click inside a selection of several changes just the wording of the last item. Renaming
    // and rereading tags stay on offer.
    auto editSeveral = editOne;
    editSeveral.back().second = "Remove Selected";
    EXPECT_EQ(kinds(menu({true, false, false, false, {a, b}}, a)), editSeveral);

    // A clicked title inside the selection stands for the whole selection, and one outside it
    // stands for itself alone. With a and b selected, removing from a covers both, and removing
    // from c covers c.
    EXPECT_EQ(removalIDs({a, b}, a), (std::set<Uuid>{a, b}));
    EXPECT_EQ(removalIDs({a, b}, c), (std::set<Uuid>{c}));
    // With nothing selected, the dragged title moves alone.
    EXPECT_EQ(movingIDs({}, c), (std::set<Uuid>{c}));
}

// The arguments are edit mode, the selection, the title that was playing and the one that plays
// now. A result holds the new selection and anchor; no value means that both are left as they are.
TEST(PlaylistEditorFollow, SelectionFollowsPlayOnlyWhileItWasTheOldTitleOrEmpty)
{
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    // An empty selection follows even when nothing was playing before.
    EXPECT_EQ(followPlaying(true, {}, std::nullopt, b), (Follow{{b}, b}));
    EXPECT_EQ(followPlaying(true, {a}, a, b), (Follow{{b}, b}));
    EXPECT_EQ(followPlaying(true, {a, c}, a, b), std::nullopt); // a Ctrl-click stopped the following
    EXPECT_EQ(followPlaying(true, {c}, a, b), std::nullopt);
    // No title was playing before, so the selected one cannot have been following playback. It
    // counts as the user's own choice and stays.
    EXPECT_EQ(followPlaying(true, {a}, std::nullopt, b), std::nullopt);
    EXPECT_EQ(followPlaying(false, {}, a, b), std::nullopt); // show mode leaves it
}

// Checks the text, flags and tooltip of the gain readout. The gain is target less loudness, cut
// back where the true peak would pass -1 or the gain would pass +15.
TEST(PlaylistEditorGain, ReadoutCases)
{
    // The arguments are loudness, peak and true peak in that order, each of which may be missing.
    const auto title = [](std::optional<double> lufs, std::optional<double> peak, std::optional<double> truePeak) {
        PlaylistTitle t;
        t.lufs = lufs;
        t.peakDb = peak;
        t.truePeakDb = truePeak;
        return t;
    };
    Playlist playlist;
    // With a target of -16, a title at -20 asks for +4, but its true peak of -3 leaves room for +2
    // up to the ceiling of -1, so it reads +2.0 and counts as held. A title at -18 asks for
    // exactly that +2 and is not held.
    playlist.targetLufs = -16;
    // Readouts must not follow the locale's decimal comma.
    const CommaLocale comma;
    // Without the locale the decimal comma would never come into play and the texts would match
    // for the wrong reason, so the test stops here.
    ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 is needed (scripts/install-deps)";
    // Further rows: -40 asks for +24 and gets +15 without counting as held, since the limit there
    // is not the true peak. -15.96 gives -0.04, which keeps its minus sign as -0.0. A missing
    // loudness or peak means not measured, even when the other values are known. The row without a
    // playlist still reads +4.0, so -16 is also the target used then.
    struct Case {
        PlaylistTitle title;
        bool measuring;
        const Playlist* playlist;
        const char* text;
        bool measured, held;
        const char* tooltip;
    } cases[] = {
        {title(-20, -4, -3), false, &playlist, "+2.0 dB", true, true,
         "Held below the target: the true peak would exceed the ceiling"},
        {title(-10, -2, -1.5), false, &playlist, "-6.0 dB", true, false,
         "Level the loudness match applies to this title"},
        {title(-40, -31, -30), false, &playlist, "+15.0 dB", true, false,
         "Level the loudness match applies to this title"},
        {title(-18, -4, -3), false, &playlist, "+2.0 dB", true, false,
         "Level the loudness match applies to this title"},
        {title(-15.96, -4, -3), false, &playlist, "-0.0 dB", true, false,
         "Level the loudness match applies to this title"},
        {title(-16, -4, -3), false, &playlist, "+0.0 dB", true, false,
         "Level the loudness match applies to this title"},
        {title(-20, std::nullopt, -3), true, &playlist, "measuring…", false, false, ""},
        {title(-20, std::nullopt, -3), false, &playlist, "—", false, false, ""},
        {title(std::nullopt, -1, -1), true, &playlist, "measuring…", false, false, ""},
        {title(-20, -10, -10), false, nullptr, "+4.0 dB", true, false,
         "Level the loudness match applies to this title"},
    };
    // Several rows share the text +2.0 dB, so a failed flag may have to be told apart by its
    // expected value.
    for (const auto& c : cases) {
        const GainReadout readout = gainReadout(c.title, c.measuring, c.playlist);
        EXPECT_EQ(readout.text.toStdString(), c.text);
        EXPECT_EQ(readout.measured, c.measured) << c.text;
        EXPECT_EQ(readout.held, c.held) << c.text;
        EXPECT_EQ(readout.tooltip.toStdString(), c.tooltip) << c.text;
    }
}

// Covers what a rename stores for typed texts, that it touches one title alone, and that it does
// nothing for an unknown id. Flipping the skip mark is checked at the end.
TEST(PlaylistEditorRename, CommitTrimsAndCleans)
{
    // No value means that nothing is stored, which differs from an empty string. The artist is
    // compared with the name without regard to case, so INTRO under Intro is dropped, and a lone
    // line break counts as blank.
    struct Case {
        const char *name, *artist;
        std::optional<std::string> storedName, storedArtist;
    } cases[] = {
        {"  Intro  ", " Band ", "Intro", "Band"},
        {"", "Band", std::nullopt, "Band"}, // an empty name stores none; any artist stays
        {"   ", "  ", std::nullopt, std::nullopt},
        {"Intro", "INTRO", "Intro", std::nullopt}, // the artist equal to the name is none
        {"Intro", "\n", "Intro", std::nullopt},
    };
    for (const auto& c : cases) {
        Playlist playlist;
        playlist.titles = titles(2);
        // An artist is already there, so the rows that expect none prove that the old one was
        // cleared and not just left unset.
        playlist.titles[1].artist = "Old";
        const Uuid id = playlist.titles[1].id;
        applyRename(playlist, id, QString::fromUtf8(c.name), QString::fromUtf8(c.artist));
        EXPECT_EQ(playlist.titles[1].name, c.storedName) << c.name;
        EXPECT_EQ(playlist.titles[1].artist, c.storedArtist) << c.name;
        // The neighbour has to keep its name, as the rename finds its title by id.
        EXPECT_EQ(playlist.titles[0].name, "T0");
    }
    Playlist playlist;
    playlist.titles = titles(2);
    // A full copy taken beforehand, so that the comparison would also show a title added at the
    // end or any other field changed.
    const Playlist before = playlist;
    applyRename(playlist, Uuid::random(), "X", "Y"); // a title removed meanwhile is not recreated
    EXPECT_EQ(playlist, before);
    // Two flips bring the mark back to where it began.
    flipSkip(playlist, playlist.titles[1].id);
    EXPECT_TRUE(playlist.titles[1].skip);
    flipSkip(playlist, playlist.titles[1].id);
    EXPECT_FALSE(playlist.titles[1].skip);
}

// First decides when a drag over the list counts as a reorder, then checks where a dragged group
// lands.
TEST(PlaylistEditorDrag, ReorderTestAndBlockMovesBothWays)
{
    const Uuid t = Uuid::random();
    const auto title = std::optional<DragSource>(DragSource::title(t));
    // A reorder needs all of these at once: no files, edit mode, a title this editor is dragging,
    // and a drag record for that same title. Each row after the first breaks one of them.
    struct Case {
        bool hasFiles;
        std::optional<Uuid> dragging;
        std::optional<DragSource> source;
        bool editable, reorder;
    } cases[] = {
        {false, t, title, true, true},
        {true, t, title, true, false}, // files are never a reorder
        {false, t, title, false, false}, // show mode
        {false, std::nullopt, title, true, false},
        {false, t, std::nullopt, true, false}, // the drag record was cleared
        {false, t, DragSource::cue(t), true, false}, // a cue from the show list
        {false, t, DragSource::title(Uuid::random()), true, false}, // another editor's title
    };
    // A failure names no row here; the values in the table have to be matched by hand.
    for (const auto& c : cases)
        EXPECT_EQ(isReorder(c.hasFiles, c.dragging, c.source, c.editable), c.reorder);

    const auto list = titles(6);
    const auto id = [&](int i) { return list[static_cast<std::size_t>(i)].id; };
    // Moves a group onto a target row in a fresh copy and returns the order as digits, or a dash
    // when there is no move to make. One digit a title is enough for six titles.
    const auto moved = [&](std::set<Uuid> group, int target) {
        auto copy = list;
        // The move is worked out first and applied as a second step, so a move that would change
        // nothing can be told by its missing value.
        const auto move = Playlist::blockMove(group, id(target), copy);
        if (!move)
            return std::string("-");
        Playlist::applyBlockMove(copy, *move);
        std::string order;
        // Drops the leading T of the name, so T3 adds a 3.
        for (const auto& t : copy)
            order += t.name->substr(1);
        return order;
    };
    // Taking out 1 and 3 leaves 0245. The block goes in after 4, which gives 024135, and the gap
    // between the two titles closes.
    EXPECT_EQ(moved({id(1), id(3)}, 4), "024135"); // downward: right after the target, in list order
    EXPECT_EQ(moved({id(3), id(5)}, 1), "035124"); // upward: right before it
    EXPECT_EQ(moved({id(1)}, 1), "-"); // onto itself
    EXPECT_EQ(moved({id(1), id(2)}, 2), "-"); // onto its own group
    // Next to the group the target still counts: 1 stands just above 2 and 3, so the block goes
    // before it and 1 ends up below them.
    EXPECT_EQ(moved({id(2), id(3)}, 1), "023145");
    // The same downward: 0 and 1 go in right after 2, so 2 comes first.
    EXPECT_EQ(moved({id(0), id(1)}, 2), "201345");
}

} // namespace
} // namespace brevant::testing
