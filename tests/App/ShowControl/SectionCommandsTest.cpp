// The section commands on a real application state and engine (offline device).
#include <gtest/gtest.h>

#include "App/ShowControl/ShowControlTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using testing::ShowRig;
using K = ShowCommands;

// A section stores just its start. Its end follows from the next section's start or from the end
// of the cue, so the tests set no end.
Section sectionAt(const std::string& name, double start, std::optional<std::string> hotkey = {})
{
    Section section;
    section.name = name;
    section.timeSeconds = start;
    section.hotkey = std::move(hotkey);
    return section;
}

// The first cue lasts 20 s and has sections starting at 2, 10, 15 and 18 s, which leaves 2 s
// before A that belong to no section. Selecting it makes the loader load it, so tests can seek at
// once; it stays stopped until playCue.
struct SectionRig : ShowRig {
    SectionRig()
    {
        ids = addCues({"Song", "Other"});
        editTrack(ids[0], [](Track& t) {
            t.sections = {sectionAt("A", 2), sectionAt("B", 10), sectionAt("C", 15), sectionAt("D", 18)};
        });
        state().selection().setSelectedTrackID(ids[0]);
    }
    // Passes the rig's hand-stepped clock, so timing rules depend on advance() and not on real
    // time.
    bool step(int direction) { return K::stepSection(direction, state(), engine(), rig().clockSeconds); }
    // The jump the engine has accepted but not yet made: "to" is the target and "at" the position
    // where it is taken. It is empty when nothing waits.
    std::optional<CuePlan::Jump> pending() { return engine().transportIntent().jump; }
    std::vector<Uuid> ids;
};

TEST(SectionCommands, SteppingBackRestartsTheSectionOrGoesToThePreviousOne)
{
    struct Case {
        const char* name;
        double from;
        int direction;
        std::optional<double> lands; // none: nothing happens, false
    };
    // The limit between restarting and going back lies between 1.5 s and 3 s into the section: 13
    // is 3 s past B's start and returns to 10, while 11.5 is 1.5 s past it and goes to A at 2.
    const Case cases[] = {
        {"3 s into B: back to B's start", 13, -1, 10},
        {"1.5 s into B: back to A", 11.5, -1, 2},
        {"before the first section: nothing", 1, -1, std::nullopt},
        {"forward from inside A", 3, 1, 10},
        {"forward from the last section: nothing", 19, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SectionRig r;
        r.engine().seek(c.from); // stopped: the jump is a seek
        EXPECT_EQ(r.step(c.direction), c.lands.has_value()) << c.name;
        // When nothing happens the position must still be the one sought, so c.from stands in for
        // the missing target.
        EXPECT_NEAR(r.engine().currentTime(), c.lands.value_or(c.from), 1e-9) << c.name;
    }
}

TEST(SectionCommands, SteppingOnWhileAJumpWaitsGoesPastItsTarget)
{
    SectionRig r;
    r.playCue(r.ids[0]);
    r.engine().seek(3);
    // Lets the engine take up the seek before the step reads the position, so the step starts from
    // inside A.
    r.rig().advance(0.1);
    ASSERT_TRUE(r.step(1));
    ASSERT_TRUE(r.pending());
    EXPECT_DOUBLE_EQ(r.pending()->to, 10);
    EXPECT_NEAR(r.pending()->at, 10, 1e-6) << "a section-quantized jump waits for the section's end";
    // The playhead is still in A, near 3 s. Counting from there would give B at 10 again; counting
    // from the waiting target gives C at 15.
    ASSERT_TRUE(r.step(1));
    ASSERT_TRUE(r.pending());
    EXPECT_DOUBLE_EQ(r.pending()->to, 15) << "on from the waiting jump's target, not to B again";
}

TEST(SectionCommands, ASectionEndIsCappedAtTheCueOutPoint)
{
    SectionRig r;
    // The out point at 17 falls inside C, before D starts at 18, so a jump waiting for the
    // section's end must be taken at 17 or it would not come at all.
    r.editTrack(r.ids[0], [](Track& t) { t.endSeconds = 17; });
    r.playCue(r.ids[0]);
    r.engine().seek(15.5);
    r.rig().advance(0.1);
    // An integer argument is an index into the stored sections; a KeyStroke argument looks up a
    // hotkey instead.
    ASSERT_TRUE(K::jumpToSection(std::int64_t{0}, r.state(), r.engine()));
    ASSERT_TRUE(r.pending());
    EXPECT_NEAR(r.pending()->at, 17, 1e-6) << "C runs to 20, but the cue ends at 17";
    EXPECT_DOUBLE_EQ(r.pending()->to, 2);
}

TEST(SectionCommands, NumbersAndHotkeysPickSectionsOfTheWorkingCue)
{
    SectionRig r;
    // OSC counts from 1: index −1 (number 0) is ignored, index 0 is the first in stored order.
    EXPECT_FALSE(K::jumpToSection(std::int64_t{-1}, r.state(), r.engine()));
    // Four sections have indexes 0 to 3, so 4 is the first one past the end.
    EXPECT_FALSE(K::jumpToSection(std::int64_t{4}, r.state(), r.engine()));
    EXPECT_TRUE(K::jumpToSection(std::int64_t{0}, r.state(), r.engine()));
    EXPECT_NEAR(r.engine().currentTime(), 2, 1e-9);

    // A plain hotkey answers the keypad key too, unless a section has the keypad key itself.
    r.editTrack(r.ids[0], [](Track& t) { t.sections[1].hotkey = "5"; });
    EXPECT_TRUE(K::jumpToSection(KeyStroke("num5"), r.state(), r.engine()));
    EXPECT_NEAR(r.engine().currentTime(), 10, 1e-9);
    // B still has "5" and comes first in the list, yet C now answers the keypad key: an exact
    // match goes before the fallback.
    r.editTrack(r.ids[0], [](Track& t) { t.sections[2].hotkey = "num5"; });
    EXPECT_TRUE(K::jumpToSection(KeyStroke("num5"), r.state(), r.engine()));
    EXPECT_NEAR(r.engine().currentTime(), 15, 1e-9);
    EXPECT_TRUE(K::jumpToSection(KeyStroke("5"), r.state(), r.engine()));
    EXPECT_NEAR(r.engine().currentTime(), 10, 1e-9);
    EXPECT_FALSE(K::jumpToSection(KeyStroke("6"), r.state(), r.engine()));

    // Another cue loaded (and stopped) is the working cue: this cue's hotkeys do not answer.
    r.engine().load(r.track(r.ids[1]));
    // The selection is still the first cue, but the loaded one decides, and it has no sections.
    EXPECT_FALSE(K::jumpToSection(KeyStroke("5"), r.state(), r.engine()));
}

TEST(SectionCommands, SlavedStepsPublishTheNoticeAndMoveNothing)
{
    SectionRig r;
    r.engine().seek(3);
    r.engine().setChasing(true);
    // The step from 3 s finds B, so it counts as handled although the position stays.
    EXPECT_TRUE(r.step(1)) << "a section was reached, even though the jump was refused";
    EXPECT_NEAR(r.engine().currentTime(), 3, 1e-9);
    EXPECT_EQ(r.notices, std::vector<std::string>{testing::chasingNotice});
}

TEST(SectionCommands, InAPlayingPlaylistTheSectionKeysStepTitles)
{
    ShowRig r;
    const auto set = r.addPlaylist({"T1", "T2"});
    r.state().selection().setSelectedTrackID(set);
    // The playlist cue is selected and loaded here, so it is the missing playback that makes the
    // step fail.
    EXPECT_FALSE(K::stepSection(1, r.state(), r.engine(), r.rig().clockSeconds)) << "stopped: no sections";
    r.playCue(set);
    EXPECT_TRUE(K::stepSection(1, r.state(), r.engine(), r.rig().clockSeconds));
    ASSERT_TRUE(r.engine().playlistTitle());
    EXPECT_EQ(r.engine().playlistTitle()->name, "T2");
}

} // namespace
} // namespace brevant
