// The follow policy's decisions, on hand-set clocks.
#include <gtest/gtest.h>

#include "App/Link/LinkFollowPolicy.h"

namespace brevant {
namespace {

using Policy = LinkFollowPolicy;
using A = Policy::Actions;

const Uuid cue = *Uuid::parse("11111111-1111-1111-1111-111111111111");
const Uuid otherCue = *Uuid::parse("22222222-2222-2222-2222-222222222222");
const Uuid titleA = *Uuid::parse("33333333-3333-3333-3333-333333333333");
// Left out of the cue lists below, so a main on this cue makes the backup report it missing.
const Uuid lacking = *Uuid::parse("44444444-4444-4444-4444-444444444444");

// The tests mostly pass 100 as the main's current time too, which gives the state age 0 and leaves
// the position as written. Another mainTime makes the state older or puts it in the future.
LinkState playingMain(double position, double mainTime = 100)
{
    LinkState s;
    s.mainTime = mainTime;
    s.cueID = cue;
    s.playing = true;
    s.position = position;
    return s;
}

// A backup playing the main's cue with no jump, loop or fade, so a test sets only the field it is
// about.
Policy::Local liveBackup(double position)
{
    Policy::Local l;
    l.loadedCue = cue;
    l.playing = true;
    l.position = position;
    l.cues = {cue, otherCue};
    return l;
}

// An empty loaded cue means nothing is loaded; playing is left at its default.
Policy::Local stoppedBackup(std::optional<Uuid> loaded, double position)
{
    Policy::Local l;
    l.loadedCue = loaded;
    l.position = position;
    l.cues = {cue, otherCue};
    return l;
}

TEST(LinkFollowPolicy, DecidesFromTheMainsTransport)
{
    struct Case {
        const char* what;
        LinkState remote;
        Policy::Local local;
        std::vector<Policy::Action> actions;
        std::optional<Uuid> missing;
    };
    LinkState noCue;
    LinkState missing = playingMain(1);
    missing.cueID = lacking;
    LinkState fading = playingMain(5);
    fading.fadingOut = 1.2;
    LinkState stopped = playingMain(10);
    stopped.playing = false;
    LinkState stoppedTitled = stopped;
    stoppedTitled.titleID = titleA;
    // Two seconds remained when the state was made at 99.5. At 100 only 1.5 are left, which is
    // what the start in the table must carry.
    LinkState preRoll = playingMain(0);
    preRoll.inPreRoll = true;
    preRoll.preRollRemaining = 2.0;
    preRoll.mainTime = 99.5; // half a second old
    Policy::Local fadingBackup = liveBackup(5);
    fadingBackup.fadingOut = true;
    // The order of actions counts, as the vectors are compared whole: on a stopped title the park
    // comes before the title. That title carries no start position because the main stands still.
    // The parking tolerance lies between the 0.04 and 0.06 s rows. A backup already fading is not
    // told to stop again, which would restart its fade.
    const Case cases[] = {
        {"no cue, live backup", noCue, liveBackup(1), {A::Stop{}}, std::nullopt},
        {"no cue, stopped backup", noCue, stoppedBackup(cue, 1), {}, std::nullopt},
        {"cue missing here", missing, liveBackup(1), {A::Stop{}}, lacking},
        {"main fades", fading, liveBackup(5), {A::Stop{1.2}}, std::nullopt},
        {"main fades, backup already fading", fading, fadingBackup, {}, std::nullopt},
        {"main stopped, backup plays", stopped, liveBackup(3), {A::Stop{}}, std::nullopt},
        {"main stopped, backup within 0.04 s", stopped, stoppedBackup(cue, 10.04), {}, std::nullopt},
        {"main stopped, backup 0.06 s away", stopped, stoppedBackup(cue, 10.06), {A::Park{cue, 10}}, std::nullopt},
        {"main stopped on a title",
         stoppedTitled,
         stoppedBackup(cue, 10),
         {A::Park{cue, 10}, A::Title{titleA, std::nullopt}},
         std::nullopt},
        {"main plays another cue",
         playingMain(4),
         stoppedBackup(otherCue, 0),
         {A::Start{cue, 4, std::nullopt}},
         std::nullopt},
        {"main in pre-roll", preRoll, stoppedBackup(std::nullopt, 0), {A::Start{cue, 0, 1.5}}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A policy remembers strikes, moves and earlier requests, so each case gets a new one.
        Policy policy;
        // The two times belong to different clocks: 100 is the main's and gives the state's age,
        // 50 is the backup's own and spaces out its moves and retries.
        const auto decision = policy.transport(c.remote, 100, c.local, 50);
        EXPECT_EQ(decision.actions, c.actions) << c.what;
        EXPECT_EQ(decision.missingCue, c.missing) << c.what;
    }
}

TEST(LinkFollowPolicy, PreRollStartsSubtractTheAgeAndTheLearnedLead)
{
    Policy policy;
    policy.startLead = 0.03;
    LinkState s = playingMain(0, 99.9);
    s.inPreRoll = true;
    s.preRollRemaining = 2.0;
    const auto d = policy.transport(s, 100, stoppedBackup(std::nullopt, 0), 10);
    ASSERT_EQ(d.actions.size(), 1u);
    const auto& start = std::get<A::Start>(d.actions[0]);
    EXPECT_DOUBLE_EQ(start.position, 0);
    // 2.0 s remaining, less 0.1 s of age and 0.03 s of lead, leaves 1.87.
    EXPECT_NEAR(*start.preRoll, 1.87, 1e-9);
    // The lead went into shortening the pre-roll and did not shift the position, so none counts as
    // applied.
    EXPECT_EQ(policy.appliedLead, 0);
    // A state from the future has age 0.
    Policy fresh;
    // Unclamped, the age would be -5 and the start would land at 2 instead of 7.
    const auto later = fresh.transport(playingMain(7, 105), 100, stoppedBackup(std::nullopt, 0), 10);
    EXPECT_EQ(later.actions, (std::vector<Policy::Action>{A::Start{cue, 7, std::nullopt}}));
}

// Walks one policy through counting, reset, seek and grace, so the order of the calls matters.
// Each message moves the backup's clock on, and the strikes carry over from one to the next.
TEST(LinkFollowPolicy, SmallDriftSeeksOnTheThirdStrikeAndLargeDriftAtOnce)
{
    Policy policy;
    double now = 10;
    // Quiet: no move for a long time. Main 0.08 s ahead on three messages.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(policy.transport(playingMain(5.08), 100, liveBackup(5), now += 0.1).actions.empty());
    // One message within tolerance starts the count again.
    EXPECT_TRUE(policy.transport(playingMain(5.02), 100, liveBackup(5), now += 0.1).actions.empty());
    EXPECT_EQ(policy.strikes, 0);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(policy.transport(playingMain(5.08), 100, liveBackup(5), now += 0.1).actions.empty());
    const auto third = policy.transport(playingMain(5.08), 100, liveBackup(5), now += 0.1);
    // The seek goes to the main's position, with no lead added because none has been learned yet.
    EXPECT_EQ(third.actions, (std::vector<Policy::Action>{A::Seek{5.08}}));
    // Within the grace after that move nothing is measured.
    EXPECT_TRUE(policy.transport(playingMain(7), 100, liveBackup(5), now += 0.5).actions.empty());
    // The 2 s difference half a second after the seek added no strike, so a seek still settling
    // cannot set off another.
    EXPECT_EQ(policy.strikes, 0);
    // A drift of 1.5 s seeks at once once quiet again.
    const auto far = policy.transport(playingMain(6.5), 100, liveBackup(5), now += 1.0);
    // By now 1.5 s have passed since the seek, which is beyond the grace.
    EXPECT_EQ(far.actions, (std::vector<Policy::Action>{A::Seek{6.5}}));
}

TEST(LinkFollowPolicy, ALargeDriftNearAJumpWaitsForStrikes)
{
    Policy policy;
    // With a jump due at 5.5, one side may take it before the other and look far off for a moment.
    // The policy therefore counts strikes instead of seeking at once.
    auto withJump = liveBackup(5);
    withJump.jumpAt = 5.5;
    withJump.jumpTo = 1;
    EXPECT_TRUE(policy.transport(playingMain(6.5), 100, withJump, 10).actions.empty()); // jump seen, strike 1
    EXPECT_TRUE(policy.transport(playingMain(6.5), 100, liveBackup(5), 10.3).actions.empty()); // strike 2
    EXPECT_EQ(policy.transport(playingMain(6.5), 100, liveBackup(5), 10.5).actions.size(), 1u); // strike 3
    // More than 0.6 s after the jump was last seen, the first observation seeks.
    Policy other;
    EXPECT_TRUE(other.transport(playingMain(6.5), 100, withJump, 10).actions.empty());
    // The jump was last seen at 10, so 10.61 is just outside the window and the 1.5 s drift is
    // acted on at once.
    EXPECT_EQ(other.transport(playingMain(6.5), 100, liveBackup(5), 10.61).actions,
              (std::vector<Policy::Action>{A::Seek{6.5}}));
}

TEST(LinkFollowPolicy, DriftInsideALoopIsMeasuredAgainstTheNearestPass)
{
    Policy policy;
    auto backup = liveBackup(13.99);
    backup.activeLoop = std::make_pair(10.0, 14.0);
    // The plain difference is 10.02 - 13.99 = -3.97. One loop length of 4 s added gives 0.03,
    // which is within tolerance: the main has merely wrapped first.
    const auto d = policy.transport(playingMain(10.02), 100, backup, 10);
    EXPECT_TRUE(d.actions.empty());
    EXPECT_EQ(policy.strikes, 0);
    // Absurd positions fold without undefined behaviour and still decide.
    auto huge = liveBackup(13.99);
    huge.activeLoop = std::make_pair(10.0, 14.0);
    LinkState far = playingMain(14.0005, -1e300);
    // The age comes to 2e300 s, far more loop passes than an integer can count. Only a normal
    // return is checked, not the decision.
    EXPECT_NO_FATAL_FAILURE(policy.transport(far, 1e300, huge, 20));
}

TEST(LinkFollowPolicy, LearnsLeadsAfterTwoQuietSeconds)
{
    Policy policy;
    policy.lastMove = 10;
    policy.lastMoveWasSeek = true;
    policy.transport(playingMain(5.04), 100, liveBackup(5), 12.5);
    // The lead moves by a tenth of the error: 0.04 s of drift gives 0.004. The last move was 2.5 s
    // ago, long enough for the position to have settled.
    EXPECT_NEAR(policy.seekLead, 0.004, 1e-12);
    Policy ignores;
    ignores.lastMove = 10;
    ignores.lastMoveWasSeek = true;
    ignores.transport(playingMain(5.3), 100, liveBackup(5), 12.5);
    // A drift of 0.3 s is too large to blame on start-up delay, so nothing is learned from it.
    EXPECT_EQ(ignores.seekLead, 0);
    Policy clamps;
    clamps.lastMove = 10;
    clamps.appliedLead = 0.3;
    clamps.transport(playingMain(5.2), 100, liveBackup(5), 12.5);
    // The last move was not a seek, so the start lead learns. A tenth of the 0.2 s drift alone
    // would be 0.02; the expected 0.015 is a tenth of 0.15, where the error is capped.
    EXPECT_NEAR(clamps.startLead, 0.015, 1e-12);
}

TEST(LinkFollowPolicy, TitlesAndIntentsAreAskedAgainOnlyAfterTheRetry)
{
    Policy policy;
    LinkState titled = playingMain(5);
    titled.titleID = titleA;
    // While the main plays, the title starts where the main's is by now.
    EXPECT_EQ(policy.transport(titled, 100.25, liveBackup(5), 10).actions,
              (std::vector<Policy::Action>{A::Title{titleA, 5.25}}));
    // The positions are 4 s apart but belong to different titles, so comparing them would mean
    // nothing.
    EXPECT_TRUE(policy.transport(titled, 100, liveBackup(9), 10.5).actions.empty()); // no drift correction
    // The request went out at 10 and is repeated one second later, as the backup still does not
    // show the title.
    EXPECT_EQ(policy.transport(titled, 100, liveBackup(5), 11.0).actions.size(), 1u);

    Policy intents;
    LinkState jumping = playingMain(5);
    jumping.jumpAt = 12.5;
    jumping.jumpTo = 30;
    jumping.exitLoop = true;
    const std::vector<Policy::Action> intent{A::Intent{12.5, 30, true, false}};
    EXPECT_EQ(intents.transport(jumping, 100, liveBackup(5), 10).actions, intent);
    EXPECT_TRUE(intents.transport(jumping, 100, liveBackup(5), 10.9).actions.empty());
    EXPECT_EQ(intents.transport(jumping, 100, liveBackup(5), 11.0).actions, intent);
    // Within 0.002 s at both ends and the exit already pending: the same intent.
    auto same = liveBackup(5);
    same.jumpAt = 12.5015;
    same.jumpTo = 29.9985;
    same.exitLoop = true;
    // A new policy has no earlier request to hold back, so the silence comes from the match alone.
    Policy quiet;
    EXPECT_TRUE(quiet.transport(jumping, 100, same, 10).actions.empty());
    // A jump the main withdraws stays on the backup.
    auto pending = liveBackup(5);
    pending.jumpAt = 12.5;
    pending.jumpTo = 30;
    EXPECT_TRUE(quiet.transport(playingMain(5), 100, pending, 11).actions.empty());
    // Positions are written to three decimals, followed by the two flags; a dash stands for no
    // jump.
    EXPECT_EQ(Policy::intentKey(12.5, 30, true, false), "12.500>30.000|true|false");
    EXPECT_EQ(Policy::intentKey(std::nullopt, std::nullopt, false, false), "-|false|false");
}

TEST(LinkFollowPolicy, AJumpTheBackupHasTakenIsNotAskedAgain)
{
    LinkState jumping = playingMain(15.8);
    jumping.jumpAt = 16;
    jumping.jumpTo = 6;
    auto holding = liveBackup(15.8);
    holding.jumpAt = 16;
    holding.jumpTo = 6;
    // Held at one message and gone at the next while the main still shows it: taken.
    Policy policy;
    // Nothing is asked because the backup already holds the jump, but the policy notes that it was
    // held. The next message depends on that note.
    EXPECT_TRUE(policy.transport(jumping, 100, holding, 10).actions.empty());
    EXPECT_TRUE(policy.transport(jumping, 100, liveBackup(15.81), 12).actions.empty());
    // Never held: asked for.
    Policy fresh;
    EXPECT_EQ(fresh.transport(jumping, 100, liveBackup(15.81), 12).actions,
              (std::vector<Policy::Action>{A::Intent{16, 6, false, false}}));
    // The backup's own seek may have dropped it: asked for again.
    Policy seeking;
    EXPECT_TRUE(seeking.transport(jumping, 100, holding, 10).actions.empty());
    LinkState behind = jumping;
    // Puts the main 0.1 s behind the backup, so three such messages bring on a seek.
    behind.position = 15.7;
    EXPECT_TRUE(seeking.transport(behind, 100, holding, 11.8).actions.empty());
    EXPECT_TRUE(seeking.transport(behind, 100, holding, 11.9).actions.empty());
    EXPECT_EQ(seeking.transport(behind, 100, holding, 12).actions, (std::vector<Policy::Action>{A::Seek{15.7}}));
    // The jump was held before and is gone now, as in the taken case. The policy's own seek in
    // between makes the difference, so it asks again.
    EXPECT_EQ(seeking.transport(jumping, 100, liveBackup(15.81), 14).actions,
              (std::vector<Policy::Action>{A::Intent{16, 6, false, false}}));
}

TEST(LinkFollowPolicy, ClickAndGuideFollowTheMainsSwitches)
{
    Policy policy;
    LinkState s = playingMain(5);
    s.clickOn = true;
    s.guideOn = false;
    auto local = liveBackup(5);
    local.guideOn = true;
    // Both requests name the cue, as the switches belong to it.
    EXPECT_EQ(policy.transport(s, 100, local, 10).actions,
              (std::vector<Policy::Action>{A::Click{cue, true}, A::Guide{cue, false}}));
    // An unset switch says nothing about the main's guide, so the backup's stays on. The click now
    // agrees on both sides and needs no request.
    s.guideOn.reset();
    local.clickOn = true;
    EXPECT_TRUE(policy.transport(s, 100, local, 11).actions.empty());
}

} // namespace
} // namespace brevant
