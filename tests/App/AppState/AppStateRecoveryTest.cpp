/*
 * Follows the recovery copy of an unsaved show: written when the autosave timer fires, removed by
 * a save or a discard, and offered at the next launch. A write is handed over and reports back
 * later, so its outcome counts only once it is settled; RecoveryRig::fire does both steps, while a
 * direct call of autosave() leaves the settling to the test. A second start() on the same rig
 * stands for a new launch that finds the recovery folder and the settings of the first.
 */
#include <QDir>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>

#include "App/AppTestSupport.h"
#include "App/Files/DocumentFiles.h"
#include "Platform/Core/UniqueFd.h"
#include "App/AppState/ShowRecovery.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// Compared whole with the alert the app raises. The button positions matter to the tests below:
// answer 0 restores, answer 1 discards.
const Prompter::Alert restoreQuestion{
    "Restore Unsaved Show?",
    "Brevant closed unexpectedly with unsaved changes. Do you want to restore the recovered show?",
    {"Restore", "Discard"}};

// Sets an environment variable for the life of the guard.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(const char* name) : name_(name) { ::setenv(name, "", 1); }
    ~EnvironmentGuard() { ::unsetenv(name_); }
    // A copy would remove the variable as soon as the first of the two is destroyed, while the
    // other still relies on it.
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
    const char* name_;
};

// Not started on construction, so that a test can plant a recovery file or set `automatedRun`
// before start(). fire() needs a started rig, since it reads the interval from `state`.
struct RecoveryRig : AppRig {
    // Fires the timer once and waits for the write it hands over.
    void fire()
    {
        timers->advance(state->effectiveAutosaveInterval());
        settleRecovery();
    }
    bool recoveryExists() const { return std::filesystem::exists(recoveryFile()); }
    // The names of the damaged copies that were kept, sorted because a directory is listed in no
    // fixed order. The recovery folder must exist, or the iterator throws.
    std::vector<std::string> setAside() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(recoveryFile().parent_path())) {
            const auto name = entry.path().filename().string();
            if (name.rfind("autosave-failed-", 0) == 0)
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(AppStateRecovery, OnlyUnsavedShowsWithCuesAreWritten)
{
    RecoveryRig rig;
    AppState& state = rig.start();
    rig.fire();
    rig.fire();
    EXPECT_FALSE(rig.recoveryExists()) << "nothing unsaved";

    Show noCues;
    noCues.name = "No cues";
    state.setShow(noCues);
    rig.fire();
    EXPECT_FALSE(rig.recoveryExists()) << "no cues";

    Show show = showWithCues({"A"});
    show.tracks.update(0, [](Track& t) { t.lanes[0].relativePath = "Media/a.wav"; });
    state.setShow(show);
    state.setMode(AppMode::show);
    rig.fire();
    ASSERT_TRUE(rig.recoveryExists());
    const std::string text = documentfiles::readRegularFile(rig.recoveryFile());
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact JSON";
    const Show written = readShowDocument(text);
    EXPECT_EQ(written, state.showForSaving());
    EXPECT_EQ(written.lastMode, AppMode::show);
    // The path set above is gone from the copy: an untitled show has no project folder for it to
    // start from.
    EXPECT_EQ(written.tracks[0].lanes[0].relativePath, std::nullopt);
    EXPECT_FALSE(rig.settings.contains("autosaveOriginalPath")) << "an untitled show";
}

TEST(AppStateRecovery, AnAutomatedRunNeverWritesOrDeletes)
{
    RecoveryRig rig;
    rig.automatedRun = true;
    AppState& state = rig.start();
    state.setShow(showWithCues({"A"}));
    rig.fire();
    EXPECT_FALSE(rig.recoveryExists());

    std::filesystem::create_directories(rig.recoveryFile().parent_path());
    // Planted by hand, as this run writes none itself.
    std::ofstream(rig.recoveryFile()) << "{}";
    state.recovery().deleteAutosave();
    EXPECT_TRUE(rig.recoveryExists());
}

TEST(AppStateRecovery, AnUnchangedStateIsWrittenOnce)
{
    RecoveryRig rig;
    AppState& state = rig.start();
    rig.edit(showWithCues({"A"}));
    rig.fire();
    ASSERT_TRUE(rig.recoveryExists());

    // Removing the file behind the state's back shows whether a firing writes again.
    std::filesystem::remove(rig.recoveryFile());
    rig.fire();
    EXPECT_FALSE(rig.recoveryExists()) << "no change since the last write";

    // A change and its undo end at the state last written. The comparison has to go by the value
    // of the show: a mere flag set on every change would cause another write here.
    rig.edit(showWithCues({"B"}));
    state.undo();
    rig.fire();
    EXPECT_FALSE(rig.recoveryExists()) << "undone back to the written state";

    // The file is already gone, but the call also forgets what was last written. Without that, the
    // unchanged show would stay without a recovery file after a deletion.
    state.recovery().deleteAutosave();
    rig.fire();
    EXPECT_TRUE(rig.recoveryExists()) << "after a deletion the same state is written again";
}

TEST(AppStateRecovery, AFailedWriteIsToldOnceAndTriedAgainOnlyAfterAChange)
{
    RecoveryRig rig;
    AppState& state = rig.start();
    int told = 0;
    QObject::connect(&state.recovery(), &ShowRecovery::writeFailureChanged, [&told] { ++told; });
    state.setShow(showWithCues({"A"}));
    // "Recovery" is a file: the folder cannot be made, for root too.
    std::filesystem::create_directories(rig.support());
    std::ofstream(rig.support() / "Recovery") << "in the way";
    rig.fire();
    ASSERT_TRUE(state.recovery().writeFailure().has_value());
    EXPECT_NE(state.recovery().writeFailure()->find("Recovery"), std::string::npos) << *state.recovery().writeFailure();
    EXPECT_EQ(told, 1);

    // The obstacle is gone, so a write would now succeed; that no file appears proves that none
    // was tried. The failure stays on record until a write has worked.
    std::filesystem::remove(rig.support() / "Recovery");
    rig.fire();
    EXPECT_FALSE(rig.recoveryExists()) << "the same state is not tried at every firing";
    EXPECT_TRUE(state.recovery().writeFailure().has_value()) << "still unprotected";

    rig.edit(showWithCues({"B"}));
    rig.fire();
    EXPECT_TRUE(rig.recoveryExists()) << "a change is tried again";
    EXPECT_FALSE(state.recovery().writeFailure().has_value());
    EXPECT_EQ(told, 2) << "told when it failed and when it worked again, nothing between";
}

TEST(AppStateRecovery, ADeletionVoidsTheReportOfAnEarlierWrite)
{
    RecoveryRig rig;
    AppState& state = rig.start();
    state.setShow(showWithCues({"A"}));
    // Starts a write without taking in its report, which stays outstanding through the deletion
    // below.
    state.recovery().autosave();
    state.recovery().autosave(); // the same value on its way: not queued again
    state.recovery().deleteAutosave(); // waits for the write, then removes it
    EXPECT_FALSE(rig.recoveryExists());
    rig.settleRecovery(); // the write's late report arrives
    // The show has not changed since the first write. If the late report had marked it as written,
    // this call would skip it and no file would appear.
    state.recovery().autosave();
    rig.settleRecovery();
    EXPECT_TRUE(rig.recoveryExists()) << "the late report must not count as written";
}

TEST(AppStateRecovery, SavingRemovesTheRecoveryFile)
{
    RecoveryRig rig;
    AppState& state = rig.start();
    const auto file = rig.folder.path() / "Show.bv";
    std::ofstream(file) << writeShowDocument(showWithCues({"A"}));
    state.loadShow(file, rig.store);
    rig.edit(showWithCues({"B"}));
    rig.fire();
    ASSERT_TRUE(rig.recoveryExists());
    EXPECT_EQ(rig.settings.stringValue("autosaveOriginalPath"), file.string());

    rig.edit(showWithCues({"C"}));
    state.recovery().autosave(); // handed over just before the save
    // The save must deal with the write still on its way. If that landed afterwards, a recovery
    // file for a saved show would be left behind and offered at the next launch.
    ASSERT_TRUE(state.saveShowNow());
    rig.settleRecovery();
    EXPECT_FALSE(rig.recoveryExists());
    EXPECT_FALSE(rig.settings.contains("autosaveOriginalPath"));
}

TEST(AppStateRecovery, RestoringAnUntitledShow)
{
    RecoveryRig rig;
    {
        rig.start();
        rig.edit(showWithCues({"First", "Second"}));
        rig.fire();
    }
    AppState& state = rig.start();
    int regenerations = 0;
    state.setRegenerateRenders([&] { ++regenerations; });
    rig.prompter.alertAnswers = {0};
    state.recovery().offerRecoveryIfAvailable(rig.store);
    EXPECT_EQ(rig.prompter.alerts.at(0), restoreQuestion);
    // Discard is marked destructive: only its button answers with it, never Escape.
    EXPECT_EQ(rig.prompter.destructiveButtons, std::vector<std::optional<int>>{1});
    ASSERT_EQ(state.show().tracks.size(), 2u);
    EXPECT_EQ(state.selection().selectedTrackID(), state.show().tracks[0].id);
    EXPECT_EQ(state.currentFileURL(), std::nullopt);
    // Dirty but with nothing to undo: the restored show is the starting point of this session,
    // though no document holds it yet.
    EXPECT_TRUE(state.isDirty());
    EXPECT_FALSE(state.canUndo());
    // Asked for once for the whole show, not once for each of its two cues.
    EXPECT_EQ(regenerations, 1);
    EXPECT_TRUE(state.recentShowURLs().empty());
    EXPECT_TRUE(rig.recoveryExists()) << "kept until saved or discarded";
}

TEST(AppStateRecovery, RestoringReattachesAnExistingDocument)
{
    RecoveryRig rig;
    const auto file = rig.folder.path() / "Show.bv";
    {
        AppState& before = rig.start();
        // The document holds "Saved" and the recovery copy "Unsaved", so the name read back at the
        // end tells which show was written.
        std::ofstream(file) << writeShowDocument(showWithCues({"Saved"}));
        before.loadShow(file, rig.store);
        rig.edit(showWithCues({"Unsaved"}));
        rig.fire();
    }
    AppState& state = rig.start();
    rig.prompter.alertAnswers = {0};
    state.recovery().offerRecoveryIfAvailable(rig.store);
    // The path comes from the setting stored during the first launch. With it back in place, the
    // save goes straight to the document and opens no panel.
    EXPECT_EQ(state.currentFileURL(), file);
    ASSERT_TRUE(state.saveShowNow());
    EXPECT_TRUE(rig.prompter.savePanels.empty());
    EXPECT_EQ(readShowDocument(documentfiles::readRegularFile(file)).tracks[0].name, "Unsaved");
}

TEST(AppStateRecovery, DiscardingAndTheOpenShowSwitch)
{
    RecoveryRig rig;
    std::filesystem::create_directories(rig.recoveryFile().parent_path());
    std::ofstream(rig.recoveryFile()) << writeShowDocument(showWithCues({"A"}));
    AppState& state = rig.start();
    {
        // While the variable is set, the offer is passed over without a question and the file is
        // kept. The block ends the guard's life, so the same call asks below.
        EnvironmentGuard openShow("BREVANT_OPEN_SHOW");
        state.recovery().offerRecoveryIfAvailable(rig.store);
        EXPECT_TRUE(rig.prompter.alerts.empty());
        EXPECT_TRUE(rig.recoveryExists());
    }
    rig.prompter.alertAnswers = {1};
    state.recovery().offerRecoveryIfAvailable(rig.store);
    EXPECT_FALSE(rig.recoveryExists());
    EXPECT_TRUE(state.show().tracks.empty());
    state.recovery().offerRecoveryIfAvailable(rig.store);
    EXPECT_EQ(rig.prompter.alerts.size(), 1u) << "nothing left to offer";
}

TEST(AppStateRecovery, AnAutomatedRunStillOffersAnEarlierFile)
{
    RecoveryRig rig;
    rig.automatedRun = true;
    std::filesystem::create_directories(rig.recoveryFile().parent_path());
    std::ofstream(rig.recoveryFile()) << writeShowDocument(showWithCues({"A"}));
    AppState& state = rig.start();
    rig.prompter.alertAnswers = {1};
    state.recovery().offerRecoveryIfAvailable(rig.store);
    EXPECT_EQ(rig.prompter.alerts.size(), 1u);
    EXPECT_TRUE(rig.recoveryExists()) << "an automated run deletes nothing";
}

TEST(AppStateRecovery, AnUnreadableCopyIsSetAsideWithoutReplacingAnother)
{
    RecoveryRig rig;
    AppState& state = rig.start();
    const std::string failureTitle =
        "Could not restore the recovered show. It was kept as \u201Cautosave-failed\u201D in "
        + rig.recoveryFile().parent_path().string() + ".";
    // The second pass meets the copy kept by the first. Both can fall into the same second, so a
    // name built from such a time alone could clash and replace the earlier copy.
    for (int i = 0; i < 2; ++i) {
        std::filesystem::create_directories(rig.recoveryFile().parent_path());
        std::ofstream(rig.recoveryFile()) << "{ damaged";
        // Restore, then the closing of the failure alert. Two alerts a pass make 2 after the first
        // and 4 after the second.
        rig.prompter.alertAnswers = {0, 0};
        state.recovery().offerRecoveryIfAvailable(rig.store);
        ASSERT_EQ(rig.prompter.alerts.size(), 2u * (i + 1));
        EXPECT_EQ(rig.prompter.alerts.back().title, failureTitle);
        EXPECT_FALSE(rig.prompter.alerts.back().message.empty());
        EXPECT_FALSE(rig.recoveryExists());
        EXPECT_TRUE(state.show().tracks.empty());
    }
    const auto names = rig.setAside();
    ASSERT_EQ(names.size(), 2u) << "two failures, two copies";
    for (const auto& name : names)
        EXPECT_EQ(std::string_view(name).substr(name.size() - 3), ".bv") << name;
    state.recovery().offerRecoveryIfAvailable(rig.store);
    EXPECT_EQ(rig.prompter.alerts.size(), 4u) << "the next launch offers nothing";
}

TEST(AppStateRecovery, AKilledWriteLeavesNoTemporaryBehindTheNextOffer)
{
    RecoveryRig rig;
    const auto folder = rig.recoveryFile().parent_path();
    std::filesystem::create_directories(folder);
    // Named as an atomic write names its temporary.
    std::ofstream(folder / ".autosave.bv.tmp-abc123defg") << "{\"tra";
    std::ofstream(folder / "autosave-failed-2026-01-01T00-00-00Z.bv") << "kept";
    // Another instance writing its recovery file right now holds its temporary locked.
    const auto busy = folder / ".autosave.bv.tmp-0123456789";
    std::ofstream(busy) << "{";
    // The lock belongs to the open file, not to the process, so another open of the same path in
    // this process meets it as another instance would. `held` has to live until the checks are
    // done, since closing it gives up the lock.
    const UniqueFd held(::open(busy.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    AppState& state = rig.start();
    // There is no finished recovery file, so nothing is asked, yet the call still clears the
    // unlocked leftover.
    state.recovery().offerRecoveryIfAvailable(rig.store);
    EXPECT_FALSE(std::filesystem::exists(folder / ".autosave.bv.tmp-abc123defg"));
    EXPECT_TRUE(std::filesystem::exists(busy)) << "a write in progress keeps its temporary";
    EXPECT_TRUE(std::filesystem::exists(folder / "autosave-failed-2026-01-01T00-00-00Z.bv"));
    EXPECT_TRUE(rig.prompter.alerts.empty());
}

TEST(AppStateRecovery, TheFailureTextNamesTheFolderFromTheHomeFolder)
{
    const std::filesystem::path home = QDir::homePath().toStdString();
    // Only the leading home folder is replaced by ~; a path outside it, as below, comes back
    // unchanged.
    EXPECT_EQ(documentfiles::withHomeAbbreviated(home / ".local/share/Brevant/Recovery"),
              "~/.local/share/Brevant/Recovery");
    EXPECT_EQ(documentfiles::withHomeAbbreviated("/srv/Brevant/Recovery"), "/srv/Brevant/Recovery");
}

} // namespace
} // namespace brevant::testing
