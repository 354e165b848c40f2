/*
 * Exercises edits to the sections of a cue through TimelineEdits: adding, moving, colouring,
 * deleting and writing through a binding. A rig builds a show of two alike cues and empties the
 * undo history; the tests then edit the first cue by id and read the result back from the show.
 * Because the history starts empty, canUndo() tells a recorded edit from a refused or unchanged
 * one.
 */
#include <limits>

#include "App/AppTestSupport.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/TimelineEdits.h"

namespace brevant::testing {
namespace {

struct SectionSpec {
    double start;
    std::optional<double> end;
    std::string name = "Verse";
};

// Both cues are 60 s long, which is the upper limit in the range tests, and both get the same
// sections. The history is reset after the setup edit, so the setup itself cannot count as an undo
// step.
struct SectionRig : AppRig {
    explicit SectionRig(const std::vector<SectionSpec>& sections = {}, bool grid = false, double bpm = 120,
                        double bars = 0.25)
    {
        start();
        Show show = showWithCues({"Song", "Other"});
        const auto fill = [&](Track& t) {
            t.duration = 60;
            t.beatgridEnabled = grid;
            t.bpm = bpm;
            t.beatgridBars = bars;
            for (const auto& spec : sections) {
                Section section;
                section.name = spec.name;
                section.timeSeconds = spec.start;
                section.endSeconds = spec.end;
                t.sections.push_back(section);
            }
        };
        show.tracks.update(0, fill);
        show.tracks.update(1, fill);
        edit(show);
        state->resetHistory();
        cue = state->show().tracks[0].id;
    }
    const Track& track() const { return state->show().tracks[0]; }
    Uuid cue;
};

// A new section is 8 s long without a usable beat grid. With the grid on, 100 bpm and a bars value
// of 1 give 9.6 s, which is sixteen beats of 0.6 s; a zero tempo or bars value falls back to 8 s.
// The next section or the end of the cue cuts it short: a start at 10 before a section at 15 gives
// 10 to 15.
TEST(AppStateSections, AddingFindsRoomLengthAndName)
{
    struct Case {
        std::vector<SectionSpec> existing;
        bool grid;
        double bpm, bars;
        double at;
        std::optional<double> end;
        std::optional<std::pair<double, double>> want;
        std::string name;
    };
    const std::optional<double> none;
    // A section may start exactly where another ends, but not inside it. About 0.05 s of room
    // before the end of the cue is refused, 0.0625 s is enough. A start of -5 moves to 0 before
    // the length is added, so the result is 0 to 8, not 0 to 3.
    const Case cases[] = {
        {{}, false, 120, 0.25, 10, none, {{10, 18}}, "Intro"},
        {{}, true, 100, 1, 10, none, {{10, 19.6}}, "Intro"},
        {{}, true, 0, 1, 10, none, {{10, 18}}, "Intro"},
        {{}, true, 100, 0, 10, none, {{10, 18}}, "Intro"},
        {{{0, 10, "Verse"}}, false, 120, 0.25, 10, none, {{10, 18}}, "Chorus"},
        {{{0, 10, "Verse"}}, false, 120, 0.25, 5, none, std::nullopt, ""},
        {{{15, none, "Solo"}}, false, 120, 0.25, 10, none, {{10, 15}}, "Intro"},
        {{}, false, 120, 0.25, 59.96, none, std::nullopt, ""},
        {{}, false, 120, 0.25, 59.95, none, std::nullopt, ""},
        {{}, false, 120, 0.25, 59.9375, none, {{59.9375, 60}}, "Intro"},
        {{}, false, 120, 0.25, 30, 20.0, std::nullopt, ""},
        {{}, false, 120, 0.25, -5, none, {{0, 8}}, "Intro"},
        {{{0, 10, "chorus"}}, false, 120, 0.25, 10, none, {{10, 18}}, "Section"},
        {{}, false, 120, 0.25, std::numeric_limits<double>::quiet_NaN(), none, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SectionRig rig(c.existing, c.grid, c.bpm, c.bars);
        const auto id = TimelineEdits(*rig.state).addSection(rig.cue, c.at, c.end, std::nullopt);
        ASSERT_EQ(id.has_value(), c.want.has_value()) << c.at;
        EXPECT_EQ(rig.state->canUndo(), c.want.has_value());
        if (!id)
            continue;
        const Section* added = nullptr;
        for (const Section& s : rig.track().sections)
            if (s.id == *id)
                added = &s;
        ASSERT_TRUE(added);
        EXPECT_DOUBLE_EQ(added->timeSeconds, c.want->first) << c.at;
        EXPECT_NEAR(*added->endSeconds, c.want->second, 1e-9) << c.at;
        EXPECT_EQ(added->name, c.name) << c.at;
    }
    SectionRig rig;
    // An empty string counts as a given name; std::nullopt, as in the cases above, asks for a
    // generated one.
    const auto named = TimelineEdits(*rig.state).addSection(rig.cue, 1, std::nullopt, "");
    ASSERT_TRUE(named);
    EXPECT_EQ(rig.track().sections.at(0).name, "") << "a given name is used as it is";
}

// Each edge is trimmed on its own and the section is not shifted to keep its length. The second
// section asked for 5 to 40 becomes 10 to 40, because the first ends at 10; an end of 70 becomes
// 60. The first asked for 2 to 25 stops at 20, where the second starts.
TEST(AppStateSections, MovingStaysInsideTheGap)
{
    struct Case {
        int which;
        double start, end;
        std::pair<double, double> want;
    };
    const Case cases[] = {
        {1, 5, 40, {10, 40}},
        {1, 5, 70, {10, 60}},
        {0, 2, 25, {2, 20}},
    };
    for (const Case& c : cases) {
        SectionRig rig({{0, 10.0}, {20, 30.0}});
        const Uuid id = rig.track().sections[c.which].id;
        TimelineEdits(*rig.state).setSectionRange(rig.cue, id, c.start, c.end);
        const Section* moved = nullptr;
        for (const Section& s : rig.track().sections)
            if (s.id == id)
                moved = &s;
        EXPECT_EQ(std::make_pair(moved->timeSeconds, *moved->endSeconds), c.want) << c.start << "-" << c.end;
    }
}

TEST(AppStateSections, ColourDeleteAndUnchangedWrites)
{
    SectionRig rig({{0, 10.0}, {20, 30.0}});
    AppState& state = *rig.state;
    const Uuid first = rig.track().sections[0].id, second = rig.track().sections[1].id;
    // Neither call changes anything: the section has no colour yet and already runs from 0 to 10.
    TimelineEdits(state).setSectionColor(rig.cue, first, std::nullopt);
    TimelineEdits(state).setSectionRange(rig.cue, first, 0, 10);
    EXPECT_FALSE(state.canUndo());
    TimelineEdits(state).setSectionColor(rig.cue, first, "#FF0000");
    EXPECT_EQ(rig.track().sections[0].colorHex, "#FF0000");

    // The cue is selected first, because changing the cue clears the item selections.
    state.selection().setSelectedTrackID(rig.cue);
    state.selection().setSelectedSectionID(first);
    TimelineEdits(state).deleteSection(rig.cue, second);
    EXPECT_EQ(state.selection().selectedSectionID(), first);
    TimelineEdits(state).deleteSection(rig.cue, first);
    EXPECT_EQ(state.selection().selectedSectionID(), std::nullopt);
    EXPECT_TRUE(rig.track().sections.empty());
}

TEST(AppStateSections, BindingNormalizesAndTakesTheJumpKey)
{
    SectionRig rig({{0, 10.0}, {20, 30.0}});
    AppState& state = *rig.state;
    Show show = state.show();
    for (std::size_t i = 0; i < 2; ++i)
        show.tracks.update(i, [](Track& t) { t.sections[1].hotkey = "a"; });
    rig.edit(show);
    const Uuid first = rig.track().sections[0].id;
    const auto binding = TimelineEdits(state).sectionBinding(rig.cue, first);

    Section written = binding.get();
    // Blank text and text of two characters both end up as no key, and must not take "a" from the
    // section that holds it.
    for (const char* key : {"  ", "xy"}) {
        written.hotkey = key;
        binding.set(written);
        EXPECT_EQ(rig.track().sections[0].hotkey, std::nullopt) << key;
        EXPECT_EQ(rig.track().sections[1].hotkey, "a") << key;
    }
    // The key is trimmed and lowered to "a", which the second section holds. Within a cue a key
    // belongs to one section, so the second one loses it.
    written.hotkey = " A ";
    binding.set(written);
    EXPECT_EQ(rig.track().sections[0].hotkey, "a");
    EXPECT_EQ(rig.track().sections[1].hotkey, std::nullopt);
    EXPECT_EQ(state.show().tracks[1].sections[1].hotkey, "a") << "other cues keep their keys";

    const auto missing = TimelineEdits(state).sectionBinding(rig.cue, Uuid::random());
    // Each read through a binding to an unknown section yields a new default section with its own
    // id, so two reads differ.
    EXPECT_NE(missing.get().id, missing.get().id);
    const Show before = state.show();
    missing.set(written);
    // A start that is not finite refuses the whole write, so the show still equals the copy taken
    // before.
    written.timeSeconds = std::numeric_limits<double>::infinity();
    binding.set(written);
    EXPECT_EQ(state.show(), before);
}

} // namespace
} // namespace brevant::testing
