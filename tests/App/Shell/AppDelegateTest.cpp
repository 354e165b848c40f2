/*
 * Drives AppDelegate through its two jobs, opening show files handed over by the system and
 * deciding whether the program may quit. Files wait in a queue until a state is attached and no
 * modal dialog is open, and processPendingOpenURLs then loads the newest one. Quitting first asks
 * a locked show for its PIN, then asks about unsaved changes. The prompter's answers are scripted
 * before each call, so a question too many or too few makes a test fail.
 */
#include "App/AppTestSupport.h"
#include "App/Shell/AppDelegate.h"
#include "App/AppState/ShowLock.h"

namespace brevant::testing {
namespace {

// Leaves the delegate unattached, so that each test chooses the moment at which launch is
// complete.
struct DelegateRig : AppRig {
    DelegateRig()
    {
        start();
        AppDelegate::Options options;
        options.automatedRun = false;
        // Both callbacks capture this rig, so a test can change `modal` later and the delegate
        // sees the new value at its next check.
        options.modalOpen = [this] { return modal; };
        options.raiseMainWindow = [this] { ++raised; };
        delegate = std::make_unique<AppDelegate>(prompter, options);
    }

    // A show file on disk with one cue of this name.
    std::filesystem::path showFile(const std::string& name)
    {
        // A separate rig writes the file, which leaves the show of the rig under test untouched.
        // The file goes into the outer rig's folder because the writer is gone when this returns.
        AppRig writer;
        writer.start().setShow(showWithCues({name}));
        const auto file = folder.path() / (name + ".bv");
        EXPECT_TRUE(writer.state->write(file));
        return file;
    }

    // Empty text stands for a show without cues, which the tests use as the sign that nothing was
    // loaded.
    std::string firstCue() const { return state->show().tracks.size() ? state->show().tracks[0].name : std::string(); }

    bool modal = false;
    int raised = 0;
    // Declared in the derived struct, so it is destroyed before the state and the store of AppRig
    // that it was attached to.
    std::unique_ptr<AppDelegate> delegate;
};

TEST(AppDelegate, OnlyTheLastHandedOverFileOpens)
{
    DelegateRig rig;
    const auto a = rig.showFile("A"), b = rig.showFile("B"), c = rig.showFile("C");
    rig.delegate->attach(rig.state.get(), &rig.store);
    EXPECT_EQ(rig.delegate->openFiles({a, b, c}), AppDelegate::OpenResult::opened);
    EXPECT_EQ(rig.firstCue(), "C");
    EXPECT_EQ(rig.state->currentFileURL(), c);
    // An empty list is reported as `nothing` and leaves C loaded.
    EXPECT_EQ(rig.delegate->openFiles({}), AppDelegate::OpenResult::nothing);
}

TEST(AppDelegate, FilesBeforeLaunchWaitAndOnlyTheLaterOpens)
{
    DelegateRig rig;
    const auto a = rig.showFile("A"), b = rig.showFile("B");
    EXPECT_EQ(rig.delegate->openFiles({a}), AppDelegate::OpenResult::queued);
    EXPECT_EQ(rig.delegate->openFiles({b}), AppDelegate::OpenResult::queued);
    rig.delegate->processPendingOpenURLs(); // not attached yet: stays queued
    // Both files are kept in the queue. The choice of the last one is made only when the queue is
    // processed.
    EXPECT_EQ(rig.delegate->pendingOpenURLs().size(), 2u);
    EXPECT_EQ(rig.firstCue(), "");

    rig.delegate->attach(rig.state.get(), &rig.store);
    rig.delegate->processPendingOpenURLs();
    EXPECT_EQ(rig.firstCue(), "B");
    EXPECT_TRUE(rig.delegate->pendingOpenURLs().empty());
}

TEST(AppDelegate, AFileWaitsWhileAModalDialogIsOpen)
{
    DelegateRig rig;
    const auto a = rig.showFile("A");
    rig.delegate->attach(rig.state.get(), &rig.store);
    rig.modal = true;
    EXPECT_EQ(rig.delegate->openFiles({a}), AppDelegate::OpenResult::queued);
    rig.delegate->processPendingOpenURLs();
    EXPECT_EQ(rig.firstCue(), "") << "nothing loads inside another question";
    rig.modal = false;
    rig.delegate->processPendingOpenURLs();
    EXPECT_EQ(rig.firstCue(), "A");
}

TEST(AppDelegate, ALockedShowKeepsItsShow)
{
    DelegateRig rig;
    const auto a = rig.showFile("A");
    rig.delegate->attach(rig.state.get(), &rig.store);
    rig.state->lock().lockShow();
    // A locked show refuses the file outright instead of queueing it. The operator gets a beep and
    // the main window in front.
    EXPECT_EQ(rig.delegate->openFiles({a}), AppDelegate::OpenResult::locked);
    EXPECT_EQ(rig.firstCue(), "");
    EXPECT_EQ(rig.prompter.beeps, 1);
    EXPECT_EQ(rig.raised, 1);
    EXPECT_TRUE(rig.delegate->pendingOpenURLs().empty()) << "not opened later behind the operator's back";
}

// The position of a button is the answer used below: 0 saves, 1 discards, 2 cancels. The whole
// alert is compared, so a change to its wording must be made here too.
const Prompter::Alert saveQuestion{"Save Show?",
                                   "Do you want to save the show before quitting Brevant?",
                                   {"Save", "Don't Save", "Cancel"},
                                   Prompter::Style::warning};

TEST(AppDelegate, QuitFlow)
{
    struct Case {
        const char* name;
        bool automated;
        bool dirty;
        std::optional<int> answer; // to "Save Show?"
        bool saveConfirmed; // the save panel of a never-saved show
        bool quits;
        bool recoveryRemains;
        bool dirtyAfter;
    };
    // Only a quit that goes ahead after a clean state, a save or "Don't Save" removes the recovery
    // file. An automated run quits without asking and keeps it. A closed alert, -1, counts as
    // Cancel, and so does a cancelled save panel, since quitting then would lose the edit.
    const std::vector<Case> cases = {
        {"automated, dirty", true, true, std::nullopt, false, true, true, true},
        {"clean", false, false, std::nullopt, false, true, false, false},
        {"dirty, don't save", false, true, 1, false, true, false, true},
        {"dirty, cancel", false, true, 2, false, false, true, true},
        {"dirty, closed alert", false, true, -1, false, false, true, true},
        {"dirty, save, panel cancelled", false, true, 0, false, false, true, true},
        {"dirty, save, saved", false, true, 0, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DelegateRig rig;
        AppDelegate::Options options;
        options.automatedRun = c.automated;
        // A delegate of its own for each case, because the one in the rig is fixed to a run that
        // is not automated.
        AppDelegate delegate(rig.prompter, options);
        delegate.attach(rig.state.get(), &rig.store);
        if (c.dirty)
            rig.state->addEmptyCue(std::nullopt, "Edited");
        rig.state->recovery().autosave();
        rig.settleRecovery();
        // The autosave writes a recovery file only for a dirty show.
        ASSERT_EQ(std::filesystem::exists(rig.recoveryFile()), c.dirty);
        // A clean show has no recovery file, so one is planted here. Otherwise its removal on
        // quitting could not be seen.
        if (!c.dirty)
            std::filesystem::create_directories(rig.recoveryFile().parent_path()), std::ofstream(rig.recoveryFile())
                                                                                       << "{}";
        if (c.answer)
            rig.prompter.alertAnswers.push_back(*c.answer);
        // The save panel appears only after "Save". An unset answer does not equal 0, so no panel
        // answer is left over in the other cases.
        if (c.answer == 0)
            rig.prompter.saveAnswers.push_back(
                c.saveConfirmed ? std::optional<Prompter::SaveChoice>({rig.folder.path() / "Saved.bv", false})
                                : std::nullopt);

        EXPECT_EQ(delegate.shouldTerminate(), c.quits);
        rig.settleRecovery();
        EXPECT_EQ(std::filesystem::exists(rig.recoveryFile()), c.recoveryRemains);
        if (c.answer)
            EXPECT_EQ(rig.prompter.alerts.back(), saveQuestion);
        else
            EXPECT_TRUE(rig.prompter.alerts.empty());
        // "Don't Save" drops the recovery file but leaves the show marked as edited.
        EXPECT_EQ(rig.state->isDirty(), c.dirtyAfter);
        rig.prompter.expectNothingPending();
    }
}

TEST(AppDelegate, QuittingALockedShowAsksForThePin)
{
    DelegateRig rig;
    rig.delegate->attach(rig.state.get(), &rig.store);
    ASSERT_EQ(rig.state->lock().setLockPIN("1234"), std::nullopt);
    // The edit comes before the lock, so a save question is due as soon as the right PIN is given.
    rig.state->addEmptyCue(std::nullopt, "Edited");
    rig.state->lock().lockShow();

    rig.prompter.secretAnswers.push_back({0, "9999"});
    EXPECT_FALSE(rig.delegate->shouldTerminate());
    EXPECT_TRUE(rig.state->lock().isShowLocked());
    EXPECT_EQ(rig.prompter.beeps, 1);
    EXPECT_TRUE(rig.prompter.alerts.empty()) << "no save question while still locked";
    // Moves the test's timers on between the wrong PIN and the next attempt.
    rig.timers->advance(120);

    rig.prompter.secretAnswers.push_back({0, "1234"});
    // The PIN and the save question are two steps in a row, so this call needs an answer for each.
    rig.prompter.alertAnswers.push_back(2); // Cancel
    EXPECT_FALSE(rig.delegate->shouldTerminate());
    EXPECT_FALSE(rig.state->lock().isShowLocked()) << "the right PIN unlocked, even though quitting was cancelled";
    rig.prompter.expectNothingPending();
}

TEST(AppDelegate, QuittingWithoutAStateQuitsAtOnce)
{
    DelegateRig rig;
    // The rig never attached a state, so there is nothing to ask about or to save.
    EXPECT_TRUE(rig.delegate->shouldTerminate());
    EXPECT_TRUE(rig.prompter.alerts.empty());
}

} // namespace
} // namespace brevant::testing
