/*
 * Kills a child process while it keeps changing and autosaving a show, then checks that the
 * recovery file is absent or holds one whole show which a new AppState can restore. The child gets
 * the rig's support directory as its argument, so both processes use the same recovery file.
 * isCompleteGeneration() recomputes the expected content from the show's name, which exposes a
 * file that is cut short or mixes two generations.
 */
#include <QProcess>
#include <csignal>
#include <random>
#include <regex>

#include "App/AppTestSupport.h"
#include "App/Files/DocumentFiles.h"

namespace brevant::testing {
namespace {

// Whether `show` is one whole generation of the child's show: "Gen n" with n % 7 + 1 cues
// "Cue k/n" whose notes are complete.
::testing::AssertionResult isCompleteGeneration(const Show& show)
{
    const std::regex name("Gen ([0-9]+)");
    std::smatch match;
    if (!std::regex_match(show.name, match, name))
        return ::testing::AssertionFailure() << "unexpected name " << show.name;
    const long n = std::stol(match[1]);
    if (show.tracks.size() != static_cast<std::size_t>(n % 7 + 1))
        return ::testing::AssertionFailure() << show.tracks.size() << " cues in generation " << n;
    for (std::size_t k = 0; k < show.tracks.size(); ++k) {
        const Track& track = show.tracks[k];
        // For n = 30 there are 30 % 7 + 1 = 3 cues, and their letters are e, f and g, since 30 %
        // 26 = 4.
        const char letter = static_cast<char>('a' + (n + static_cast<long>(k)) % 26);
        if (track.name != "Cue " + std::to_string(k) + "/" + std::to_string(n)
            || track.notes != std::string(20000, letter))
            return ::testing::AssertionFailure() << "cue " << k << " of generation " << n << " is not whole";
    }
    return ::testing::AssertionSuccess();
}

TEST(AutosaveKill, AKilledAutosaveLeavesNothingOrAWholeShowThatIsRestored)
{
    // The fixed seed repeats the same kill counts on every run, though not the exact instant of
    // the kill.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> changesBeforeKill(40, 500);
    int restored = 0;
    for (int round = 0; round < 12; ++round) {
        AppRig rig;
        std::filesystem::create_directories(rig.support());
        QProcess child;
        child.start(QStringLiteral(BREVANT_AUTOSAVE_CHILD), {QString::fromStdString(rig.support().string())});
        ASSERT_TRUE(child.waitForStarted(30000));

        // Counted in changes the child reports, not in time.
        const int wanted = changesBeforeKill(random);
        int seen = 0;
        while (seen < wanted) {
            ASSERT_TRUE(child.waitForReadyRead(30000)) << "the child stopped reporting";
            while (child.canReadLine()) {
                child.readLine();
                ++seen;
            }
        }
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        // The child must be gone before the file is read, or it could still be writing.
        ASSERT_TRUE(child.waitForFinished(30000));

        const auto file = rig.recoveryFile();
        std::optional<Show> onDisk;
        if (std::filesystem::exists(file)) {
            // Read before the state starts, so the comparison below is with what the kill left
            // behind.
            onDisk = readShowDocument(documentfiles::readRegularFile(file));
            EXPECT_TRUE(isCompleteGeneration(*onDisk)) << "round " << round;
        }

        AppState& state = rig.start();
        // An answer is queued just when a recovery file exists; expectNothingPending() then shows
        // that the offer used it.
        if (onDisk)
            rig.prompter.alertAnswers = {0};
        state.recovery().offerRecoveryIfAvailable(rig.store);
        rig.prompter.expectNothingPending();
        if (onDisk) {
            ++restored;
            EXPECT_EQ(state.show().name, onDisk->name);
            EXPECT_EQ(state.show().tracks.size(), onDisk->tracks.size());
            EXPECT_TRUE(state.isDirty());
        }
        if (!std::filesystem::exists(rig.support() / "Recovery"))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(rig.support() / "Recovery"))
            EXPECT_EQ(entry.path().filename().string().rfind(".autosave.bv.tmp-", 0), std::string::npos)
                << "a temporary survived the offer";
    }
    // Without this the test would pass even if every kill came before the first autosave.
    EXPECT_GT(restored, 0) << "no round got as far as an autosave";
}

} // namespace
} // namespace brevant::testing
