/*
 * Checks what the stage display says about the section being played and the one coming up.
 * StageSectionReadout::make takes the cue, the playhead, whether the cue is loaded and an optional
 * jump target. A target close enough to a section start replaces the natural next section and
 * drops the countdown; otherwise the next start after the playhead is used. Without a cue or
 * sections the result equals a default readout.
 */
#include <gtest/gtest.h>

#include "Models/StageDisplay/StageSectionReadout.h"

using namespace brevant;

namespace {

Section section(std::string name, double start, std::optional<std::string> colour = std::nullopt)
{
    Section s;
    s.name = std::move(name);
    s.timeSeconds = start;
    s.colorHex = std::move(colour);
    return s;
}

// The cue lasts 200 s, so the section starts and playheads used here lie inside it.
Track cueWith(std::vector<Section> sections)
{
    Track track;
    track.duration = 200;
    track.endSeconds = 200;
    track.sections = std::move(sections);
    return track;
}

TEST(StageSectionReadout, NaturalNextSection)
{
    // Sections out of order on purpose: both searches scan the whole list.
    const auto cue = cueWith(
        {section("Chorus", 60, "#00FF00"), section("Intro", 20, "#FF0000"), section("", 100), section("Bridge", 100)});
    struct Case {
        const char* name;
        double playhead;
        bool loaded;
        StageSectionReadout readout;
    };
    // The expected values are current name, current colour, next name, seconds to it, jump flag
    // and has-sections flag. At 8.5 the Intro is 20 - 8.5 = 11.5 s away; an unloaded cue loses
    // only that number. Two sections start at 100: the first listed is the one shown as next, but
    // the last listed becomes current. An empty name reads as Section.
    const std::vector<Case> cases{
        {"before the first", 8.5, true, {std::nullopt, std::nullopt, "Intro", 11.5, false, true}},
        {"not loaded", 8.5, false, {std::nullopt, std::nullopt, "Intro", std::nullopt, false, true}},
        {"inside with colour", 30, true, {"Intro", "#FF0000", "Chorus", 30, false, true}},
        {"tie ahead: earlier in the list, empty name", 70, true, {"Chorus", "#00FF00", "Section", 30, false, true}},
        {"inside the last", 150, true, {"Bridge", std::nullopt, std::nullopt, std::nullopt, false, true}},
        // (the cue's own section lookup already counts that section as current)
        {"0.0001 s ahead is not next", 59.9999, true, {"Chorus", "#00FF00", "Section", 40.0001, false, true}},
        {"0.0002 s ahead is next", 59.9998, true, {"Intro", "#FF0000", "Chorus", 0.0002, false, true}},
    };
    for (const auto& c : cases) {
        const auto r = StageSectionReadout::make(&cue, c.playhead, c.loaded, std::nullopt);
        EXPECT_EQ(r.current, c.readout.current) << c.name;
        EXPECT_EQ(r.currentColorHex, c.readout.currentColorHex) << c.name;
        EXPECT_EQ(r.next, c.readout.next) << c.name;
        // Stops the test on a mismatch, so that both values exist when they are dereferenced
        // below.
        ASSERT_EQ(r.secondsToNext.has_value(), c.readout.secondsToNext.has_value()) << c.name;
        if (r.secondsToNext) {
            EXPECT_NEAR(*r.secondsToNext, *c.readout.secondsToNext, 1e-9) << c.name;
        }
        EXPECT_EQ(r.nextIsJump, c.readout.nextIsJump) << c.name;
        EXPECT_TRUE(r.hasSections) << c.name;
    }
}

TEST(StageSectionReadout, NoSectionsOrNoCue)
{
    const Track empty = cueWith({});
    // A pending target has no effect when the cue has no sections.
    EXPECT_EQ(StageSectionReadout::make(&empty, 5, true, 10.0), StageSectionReadout{});
    EXPECT_EQ(StageSectionReadout::make(nullptr, 5, true, std::nullopt), StageSectionReadout{});
}

TEST(StageSectionReadout, PendingJumpNamesItsTarget)
{
    const auto cue = cueWith({section("Verse", 10), section("Chorus", 30), section("Outro", 50), section("Coda", 70)});
    struct Case {
        const char* name;
        double playhead;
        double target;
        std::optional<std::string> next;
        bool isJump;
    };
    // The target must lie within about 0.01 s of a section start. At 30.02 the name is still
    // Chorus, because that is also the natural next section, so only the flag shows that the jump
    // was not matched. A target of 60 is 10 s from both Outro and Coda and matches neither.
    const std::vector<Case> cases{
        {"within 0.01 s", 12, 30.005, "Chorus", true},
        {"backwards", 55, 30.005, "Chorus", true},
        {"0.02 s off: natural next", 12, 30.02, "Chorus", false},
        {"far off: natural next", 52, 40, "Coda", false},
        {"halfway: earlier candidate, no match", 12, 60, "Chorus", false},
    };
    for (const auto& c : cases) {
        const auto r = StageSectionReadout::make(&cue, c.playhead, true, c.target);
        EXPECT_EQ(r.next, c.next) << c.name;
        EXPECT_EQ(r.nextIsJump, c.isJump) << c.name;
        if (c.isJump) {
            // A jump reports no remaining time.
            EXPECT_FALSE(r.secondsToNext) << c.name;
        }
    }
    // The current section is still reported beside a jump.
    EXPECT_EQ(StageSectionReadout::make(&cue, 55, true, 30.0).current, "Outro");
}

} // namespace
