/*
 * Checks how locking a show, its PIN and the delay after wrong answers work together. LockRig
 * queues typed answers in a fake prompter, and unlockShow() takes one each time it really asks, so
 * the recorded questions and beeps show whether it asked or refused at once. Time moves only
 * through rig.timers, which lets the delays be tested without waiting. The PIN lives in the
 * settings under "showLockPIN", so tests about older or damaged entries write that key before
 * start().
 */
#include <sys/stat.h>

#include "App/AppTestSupport.h"
#include "App/Access/PinRecord.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"

namespace brevant::testing {
namespace {

const Prompter::SecretQuestion pinQuestion{
    "Unlock Show", "Enter the PIN to unlock the show.", "PIN", {"Unlock", "Cancel"}};

// Sets up a locked show with a known PIN and queues replies for the question that unlocking asks.
struct LockRig : AppRig {
    AppState& lockedWithPIN(const std::string& pin)
    {
        AppState& state = start();
        EXPECT_EQ(state.lock().setLockPIN(pin), std::nullopt);
        state.lock().lockShow();
        return state;
    }
    // The 0 is the index of the pressed button, here "Unlock"; 1 would be "Cancel".
    void answer(std::string text) { prompter.secretAnswers.push_back({0, std::move(text)}); }
};

TEST(AppStateLock, UnlockingWithoutAPinOrWhenUnlocked)
{
    LockRig rig;
    AppState& state = rig.start();
    ASSERT_EQ(state.lock().setLockPIN("1234"), std::nullopt);
    EXPECT_TRUE(state.lock().unlockShow()) << "not locked: nothing asked";

    state.lock().lockShow();
    // none() unlocks without a question although a PIN is stored.
    EXPECT_TRUE(state.lock().unlockShow(ShowLock::UnlockPin::none()));
    EXPECT_FALSE(state.lock().isShowLocked());

    state.lock().setLockPIN(std::nullopt);
    state.lock().lockShow();
    EXPECT_TRUE(state.lock().unlockShow());
    EXPECT_TRUE(rig.prompter.secrets.empty());
    EXPECT_EQ(rig.prompter.beeps, 0);
}

TEST(AppStateLock, OnlyTheExactPinUnlocks)
{
    LockRig rig;
    AppState& state = rig.lockedWithPIN("12a4");
    // The typed text is compared as it stands: a trailing space is not trimmed and letter case
    // matters.
    for (const std::string wrong : {"", "12a4 ", "12A4"}) {
        rig.answer(wrong);
        EXPECT_FALSE(state.lock().unlockShow()) << '"' << wrong << '"';
        rig.timers->advance(120); // past any back-off
    }
    // The cancel button wins over the text, so even the right PIN does not unlock.
    rig.prompter.secretAnswers.push_back({1, "12a4"}); // typed, then cancelled
    EXPECT_FALSE(state.lock().unlockShow());
    EXPECT_TRUE(state.lock().isShowLocked());
    // Three wrong answers and one cancelled question give four beeps.
    EXPECT_EQ(rig.prompter.beeps, 4);

    // No time is advanced first, so this also shows that the cancelled question started no waiting
    // period.
    rig.answer("12a4");
    EXPECT_TRUE(state.lock().unlockShow());
    EXPECT_FALSE(state.lock().isShowLocked());
    ASSERT_FALSE(rig.prompter.secrets.empty());
    EXPECT_EQ(rig.prompter.secrets.back(), pinQuestion);
}

TEST(AppStateLock, AGivenPinReplacesTheStoredOne)
{
    LockRig rig;
    AppState& state = rig.lockedWithPIN("1111");
    std::vector<std::pair<std::string, std::string>> asked;
    const auto ask = [&](const std::string& title, const std::string& message) {
        asked.emplace_back(title, message);
        return std::optional<std::string>("2222");
    };
    // The PIN passed in is the one compared, so "2222" unlocks although "1111" is stored. The
    // question goes to the given callback, with the same title and message the prompter would get.
    EXPECT_TRUE(state.lock().unlockShow(ShowLock::UnlockPin::exactly("2222"), ask));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (std::pair<std::string, std::string>{"Unlock Show", "Enter the PIN to unlock the show."}));
}

TEST(AppStateLock, ThePinIsStoredAsASaltedRecordInAPrivateFile)
{
    LockRig rig;
    AppState& state = rig.start();
    // An empty string is refused as a PIN; only std::nullopt removes the stored one.
    for (const std::string refused : {"123", "12345", "", "1234 "}) {
        const auto reason = state.lock().setLockPIN(refused);
        ASSERT_TRUE(reason.has_value()) << refused;
        EXPECT_EQ(*reason, "The PIN must be exactly four characters.");
    }
    EXPECT_FALSE(state.lock().hasLockPIN());
    // Length is counted in characters: in UTF-8 this text takes 2 + 2 + 2 + 1 = 7 bytes and is
    // still accepted.
    EXPECT_EQ(state.lock().setLockPIN("äöü9"), std::nullopt) << "four characters, more bytes";
    EXPECT_EQ(state.lock().setLockPIN("4711"), std::nullopt);
    const auto stored = rig.settings.stringValue("showLockPIN");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->find("4711"), std::string::npos);
    ASSERT_TRUE(PinRecord::parse(*stored).has_value());
    EXPECT_TRUE(PinRecord::parse(*stored)->matches("4711"));
    EXPECT_TRUE(state.lock().hasLockPIN());

    state.lock().setLockPIN("4711");
    // The same PIN gives a different record, so stored values cannot be compared to find out
    // whether two PINs are equal; matches() is needed.
    EXPECT_NE(rig.settings.stringValue("showLockPIN"), stored) << "a fresh salt each time";

    struct stat info {};
    ASSERT_EQ(::stat(rig.settings.file()->c_str(), &info), 0);
    // The mask keeps just the permission bits, since st_mode also holds the file type. Only the
    // owner may read or write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    state.lock().setLockPIN(std::nullopt);
    EXPECT_FALSE(rig.settings.contains("showLockPIN"));
}

TEST(AppStateLock, AnAutomatedRunStoresNoPin)
{
    LockRig rig;
    // Has to be set before start(). Setting a PIN then reports success without writing it, yet the
    // length check still applies, as the two-character PIN shows.
    rig.automatedRun = true;
    AppState& state = rig.start();
    EXPECT_EQ(state.lock().setLockPIN("1234"), std::nullopt);
    EXPECT_FALSE(rig.settings.contains("showLockPIN"));
    EXPECT_TRUE(state.lock().setLockPIN("12").has_value());
}

TEST(AppStateLock, PlainTextFromEarlierVersionsStillAsks)
{
    struct Case {
        std::string stored;
        bool becomesRecord;
    };
    // A four-character entry is turned into a record during start(). Entries of another length
    // could not be set as a PIN today, so they stay plain text but still have to be typed exactly
    // to unlock.
    for (const Case& c : {Case{"4321", true}, Case{"98765", false}, Case{"x", false}}) {
        LockRig rig;
        rig.settings.setString("showLockPIN", c.stored);
        AppState& state = rig.start();
        EXPECT_EQ(PinRecord::looksLikeRecord(*rig.settings.stringValue("showLockPIN")), c.becomesRecord) << c.stored;
        state.lock().lockShow();
        rig.answer(c.stored + "0");
        EXPECT_FALSE(state.lock().unlockShow()) << c.stored;
        rig.answer(c.stored);
        EXPECT_TRUE(state.lock().unlockShow()) << c.stored;
    }
}

TEST(AppStateLock, ADamagedRecordNeverUnlocksUntilThePinIsSetAgain)
{
    LockRig rig;
    // The entry has the record prefix but no usable content. It must count as a PIN that nothing
    // matches, not as no PIN, which would unlock without asking.
    rig.settings.setString("showLockPIN", std::string(PinRecord::prefix) + "1000$zz$zz");
    AppState& state = rig.start();
    state.lock().lockShow();
    rig.answer("1000");
    EXPECT_FALSE(state.lock().unlockShow());
    EXPECT_EQ(rig.prompter.secrets.size(), 1u);
    EXPECT_EQ(rig.prompter.beeps, 1);

    // Setting a PIN works while the show is locked, which is the way out of this state.
    state.lock().setLockPIN("5555");
    rig.answer("5555");
    EXPECT_TRUE(state.lock().unlockShow());
}

TEST(AppStateLock, RepeatedWrongAnswersBackOffWithoutAsking)
{
    LockRig rig;
    AppState& state = rig.lockedWithPIN("2468");
    for (int i = 0; i < 3; ++i) {
        rig.answer("0000");
        EXPECT_FALSE(state.lock().unlockShow());
    }
    EXPECT_EQ(rig.prompter.secrets.size(), 3u);

    // 2 s after the third, then 4 s after the fourth; calls inside a back-off only beep.
    struct Step {
        double wait;
        bool asks;
    };
    // Waits add up across refused calls: 1.9 + 0.2 = 2.1 s passes the 2 s limit and 3.9 + 0.2 =
    // 4.1 s passes the 4 s one. A call made during the wait therefore neither extends it nor
    // counts as another wrong answer.
    const Step steps[] = {{1.9, false}, {0.2, true}, {3.9, false}, {0.2, true}};
    for (const auto& step : steps) {
        rig.timers->advance(step.wait);
        const auto askedBefore = rig.prompter.secrets.size();
        // Queued only when a question is expected; otherwise the text would stay in the queue and
        // answer a later one.
        if (step.asks)
            rig.answer("0000");
        EXPECT_FALSE(state.lock().unlockShow());
        EXPECT_EQ(rig.prompter.secrets.size(), askedBefore + (step.asks ? 1 : 0)) << step.wait;
    }
    // The back-off grows to a minute and no further.
    for (int i = 0; i < 6; ++i) {
        // 61 s is past the longest wait, so each of these answers is really asked for and counted.
        rig.timers->advance(61);
        rig.answer("0000");
        EXPECT_FALSE(state.lock().unlockShow());
    }
    rig.timers->advance(59.9);
    EXPECT_FALSE(state.lock().unlockShow());
    rig.timers->advance(0.2);
    rig.answer("2468");
    EXPECT_TRUE(state.lock().unlockShow());

    // A right answer starts the count again.
    state.lock().lockShow();
    // If the earlier failures still counted, this wrong answer would start a long wait and the
    // right one straight after it would be refused.
    rig.answer("0000");
    EXPECT_FALSE(state.lock().unlockShow());
    rig.answer("2468");
    EXPECT_TRUE(state.lock().unlockShow());
    // Confirms that no queued answer was left over, so none of the refusals above was an unasked
    // one in disguise.
    rig.prompter.expectNothingPending();
}

TEST(AppStateLock, LockingSwitchesToShowMode)
{
    LockRig rig;
    AppState& state = rig.start();
    rig.edit(showWithCues({"A"}));
    state.selection().setSelectedTrackID(state.show().tracks[0].id);
    state.selection().setSelectedSectionID(Uuid::random());
    state.lock().lockShow();
    EXPECT_EQ(state.mode(), AppMode::show);
    EXPECT_EQ(state.selection().selectedSectionID(), std::nullopt);
    // While locked, a request for edit mode is ignored and raises no error.
    state.setMode(AppMode::edit);
    EXPECT_EQ(state.mode(), AppMode::show);
    EXPECT_TRUE(state.lock().unlockShow());
    state.setMode(AppMode::edit);
    EXPECT_EQ(state.mode(), AppMode::edit);
}

} // namespace
} // namespace brevant::testing
