/*
 * Checks how a cue answers questions about its sections: where one ends, which one covers or
 * precedes a time, where a step lands, and how far one may be moved. The fixture is built anew for
 * each test, so sections that a test appends do not reach the next. Times such as 9.99995 probe
 * the tolerance with which starts and ends are compared, and the last tests use cues of their own
 * with overlapping or crowded sections.
 */
#include <gtest/gtest.h>

#include "Models/Cue/Track.h"

using namespace brevant;

namespace {

Section sectionFrom(const char* name, double start, std::optional<double> end = std::nullopt)
{
    Section s;
    s.name = name;
    s.timeSeconds = start;
    s.endSeconds = end;
    return s;
}

// 100 s with A from 10 s (open), B from 30 s to 50 s, C from 60 s (open).
class SectionNavigation : public ::testing::Test {
protected:
    SectionNavigation()
    {
        cue.duration = 100;
        cue.sections = {sectionFrom("A", 10), sectionFrom("B", 30, 50), sectionFrom("C", 60)};
    }
    // Copies the name out, so a time without a section compares as nullopt instead of being
    // dereferenced.
    std::optional<std::string> nameAt(double t) const
    {
        const auto s = cue.sectionAt(t);
        return s ? std::optional<std::string>(s->name) : std::nullopt;
    }
    const Section& A() const { return cue.sections[0]; }
    const Section& B() const { return cue.sections[1]; }
    const Section& C() const { return cue.sections[2]; }

    Track cue;
};

} // namespace

TEST_F(SectionNavigation, EndsOfSections)
{
    // A is open and runs to B's start at 30, B keeps its explicit 50, and C has no successor and
    // runs to the duration, 100.
    EXPECT_EQ(cue.endOf(A()), 30);
    EXPECT_EQ(cue.endOf(B()), 50);
    EXPECT_EQ(cue.endOf(C()), 100);
    // A start within the tolerance of its own does not count as later.
    cue.sections.push_back(sectionFrom("D", 29.99995));
    EXPECT_EQ(cue.endOf(cue.sections.back()), 60);
    // An explicit end before the start gives the start.
    EXPECT_EQ(cue.endOf(sectionFrom("E", 20, 15)), 20);
    // An open section past the cue's end ends at its own start.
    EXPECT_EQ(cue.endOf(sectionFrom("F", 120)), 120);
}

TEST_F(SectionNavigation, SectionAtTimes)
{
    struct Case {
        double t;
        std::optional<std::string> name;
    };
    // 55 falls between B's end and C's start. 49.99995 is so close to B's end that B already
    // counts as over, just as 9.99995 already counts as A.
    for (const Case& c : {Case{9.99995, "A"}, Case{29.99995, "B"}, Case{55, std::nullopt}, Case{49.99995, std::nullopt},
                          Case{99, "C"}, Case{99.99995, std::nullopt}})
        EXPECT_EQ(nameAt(c.t), c.name) << c.t;

    for (const auto& [t, number] : {std::pair{35.0, 2u}, std::pair{70.0, 3u}, std::pair{55.0, 0u}})
        EXPECT_EQ(cue.sectionNumber(t), number) << t;

    // Only starts matter here: B ended at 50 and is still the section before 55.
    EXPECT_EQ(cue.sectionBefore(55)->name, "B");
    EXPECT_EQ(cue.sectionBefore(9.99995)->name, "A");
    EXPECT_EQ(cue.sectionBefore(5), std::nullopt);
}

TEST_F(SectionNavigation, SectionBeforeBreaksTiesByListOrder)
{
    cue.sections.push_back(sectionFrom("B2", 30));
    EXPECT_EQ(cue.sectionBefore(40)->name, "B");
}

TEST_F(SectionNavigation, Steps)
{
    struct Case {
        double from;
        std::int64_t direction;
        std::optional<double> lands;
    };
    // Going back, 31 is less than the 2 s of the last argument into B and lands on A, while 35 is
    // further in and returns to B's own start. Direction 0 acts like -1 here, and 7 lands where 1
    // does.
    for (const Case& c :
         {Case{35, 1, 60}, Case{59.99995, 1, std::nullopt}, Case{31, -1, 10}, Case{35, -1, 30}, Case{55, -1, 30},
          Case{11, -1, std::nullopt}, Case{5, -1, std::nullopt}, Case{5, 1, 10}, Case{35, 0, 30}, Case{35, 7, 60}})
        EXPECT_EQ(cue.sectionStep(c.from, c.direction, 2), c.lands) << c.from << " " << c.direction;
    EXPECT_EQ(Track{}.sectionStep(5, 1, 2), std::nullopt);
}

TEST_F(SectionNavigation, RoomForANewSection)
{
    EXPECT_EQ(cue.sectionRoom(55), (TimeBounds{50, 60}));
    EXPECT_EQ(cue.sectionRoom(5), (TimeBounds{0, 10}));
    EXPECT_EQ(cue.sectionRoom(35), std::nullopt);
    Track empty;
    empty.duration = 42;
    EXPECT_EQ(empty.sectionRoom(17), (TimeBounds{0, 42}));
}

TEST_F(SectionNavigation, GapsAndMoves)
{
    EXPECT_EQ(cue.sectionGap(B().id), (TimeBounds{30, 60}));
    EXPECT_EQ(cue.sectionGap(A().id), (TimeBounds{0, 30}));
    EXPECT_EQ(cue.sectionGap(C().id), (TimeBounds{50, 100}));
    EXPECT_EQ(cue.sectionGap(std::nullopt), (TimeBounds{0, 10}));

    // B is 20 s long in a gap of 30 to 60, so its start can lie between 30 and 40: 45 becomes 40
    // and 20 becomes 30.
    EXPECT_EQ(cue.clampedSectionMove(B().id, 45), (TimeSpan{40, 60}));
    EXPECT_EQ(cue.clampedSectionMove(B().id, 20), (TimeSpan{30, 50}));
    EXPECT_EQ(cue.clampedSectionMove(B().id, 41), (TimeSpan{40, 60}));
    EXPECT_EQ(cue.clampedSectionMove(Uuid::random(), 41), std::nullopt);
}

TEST(SectionNavigationMove, ALongSectionIsCutToItsGap)
{
    Track cue;
    cue.duration = 100;
    cue.sections = {sectionFrom("Before", 0, 30), sectionFrom("Long", 30, 50), sectionFrom("After", 40, 60)};
    // The gap of "Long" is (30, 40); its length is 20.
    EXPECT_EQ(cue.sectionGap(cue.sections[1].id), (TimeBounds{30, 40}));
    EXPECT_EQ(cue.clampedSectionMove(cue.sections[1].id, 35), (TimeSpan{30, 40}));
}

// The gap is 0.01 s wide, yet the span keeps 0.05 s and so reaches past the start of "After".
TEST(SectionNavigationMove, NeverShorterThanTheMinimum)
{
    Track cue;
    cue.duration = 100;
    cue.sections = {sectionFrom("Before", 0, 30), sectionFrom("Moved", 30, 50), sectionFrom("After", 30.01)};
    const auto span = cue.clampedSectionMove(cue.sections[1].id, 30);
    ASSERT_TRUE(span);
    EXPECT_NEAR(span->end - span->start, 0.05, 1e-9);
    EXPECT_EQ(span->start, 30);
}
