// What becomes of the commands of one read turn: acted, superseded by the next, or too late.
#include <gtest/gtest.h>

#include "App/ShowControl/OscCommandInbox.h"

namespace brevant {
namespace {

using Fate = OSCCommandFate;
using Inbox = OSCCommandInbox<int>;

// The expected fates stand in the order in which the inbox reports them, one for each entry
// pushed.
struct Case {
    const char* what;
    std::vector<Inbox::Entry> entries; // command numbers 0, 1, ... in order
    double now;
    std::vector<Fate> fates;
};

// An empty kind keeps a command from superseding or being superseded; kept exempts it from both
// superseding and the deadline.
Inbox::Entry entry(int command, double arrivedAt, std::optional<int> kind, bool kept = false)
{
    return {command, arrivedAt, kind, kept};
}

TEST(OSCCommandInbox, EachCommandActsOrIsDroppedForItsReason)
{
    constexpr double deadline = 0.1;
    // With a deadline of 0.1, a command that arrived at 1.0 is in time at 1.05 and late at 1.2.
    // Only the entry directly after can supersede, so kinds 7, 3, 7 all act.
    const std::vector<Case> cases{
        {"one in time acts", {entry(0, 1.0, 7)}, 1.05, {Fate::acted}},
        {"one past the deadline is late", {entry(0, 1.0, 7)}, 1.2, {Fate::late}},
        {"a run of one kind: only the last acts",
         {entry(0, 1.0, 7), entry(1, 1.0, 7), entry(2, 1.0, 7)},
         1.0,
         {Fate::superseded, Fate::superseded, Fate::acted}},
        {"another kind between: each acts",
         {entry(0, 1.0, 7), entry(1, 1.0, 3), entry(2, 1.0, 7)},
         1.0,
         {Fate::acted, Fate::acted, Fate::acted}},
        {"steps without a kind add up", {entry(0, 1.0, {}), entry(1, 1.0, {})}, 1.0, {Fate::acted, Fate::acted}},
        {"a stop acts however late and whatever follows",
         {entry(0, 0.0, 1, true), entry(1, 0.0, 1, true)},
         5.0,
         {Fate::acted, Fate::acted}},
        {"superseded is told before late", {entry(0, 0.0, 7), entry(1, 0.0, 7)}, 5.0, {Fate::superseded, Fate::late}},
    };
    for (const auto& c : cases) {
        Inbox inbox(deadline);
        for (const auto& e : c.entries)
            inbox.push(e);
        std::vector<int> acted;
        std::vector<Fate> fates;
        // The second callback carries a command out, the third is told the fate of every entry,
        // acted or not.
        inbox.drain([&] { return c.now; }, [&](int command) { acted.push_back(command); },
                    [&](const Inbox::Entry&, Fate fate) { fates.push_back(fate); });
        EXPECT_EQ(fates, c.fates) << c.what;
        std::vector<int> expected;
        // Derives the commands that should have run from the fates, so a command reported as acted
        // but not run, or run out of order, fails.
        for (std::size_t i = 0; i < c.fates.size(); ++i)
            if (c.fates[i] == Fate::acted)
                expected.push_back(c.entries[i].command);
        EXPECT_EQ(acted, expected) << c.what;
        // Dropped entries must leave the inbox too, or they would come up again in the next drain.
        EXPECT_TRUE(inbox.empty()) << c.what;
    }
}

// Acting takes time: a command's turn is judged when it comes, not when the turn began.
TEST(OSCCommandInbox, TheClockIsReadAtEachCommandsTurn)
{
    Inbox inbox(0.1);
    inbox.push(entry(0, 1.0, {}));
    inbox.push(entry(1, 1.0, {}));
    double now = 1.0;
    std::vector<Fate> fates;
    // Carrying out command 0 moves the clock from 1.0 to 1.5. Command 1 is then 0.5 old, past the
    // 0.1 deadline; a clock read once at the start would let it act.
    inbox.drain([&] { return now; }, [&](int) { now += 0.5; },
                [&](const Inbox::Entry&, Fate f) { fates.push_back(f); });
    EXPECT_EQ(fates, (std::vector<Fate>{Fate::acted, Fate::late}));
}

} // namespace
} // namespace brevant
