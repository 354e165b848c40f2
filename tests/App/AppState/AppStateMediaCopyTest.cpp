/*
 * Exercises saves that copy outside media into the project on a background thread while the show
 * stays open to edits. In the first four tests a CopyRig supplies a saved project, a lane is given
 * a file from outside it, and a CopyGate holds the copy so that the test can act midway. The
 * gate's observer has to be installed before saveShow, and release() has to come before anything
 * that waits for the copy, or both threads wait forever. Results then reach the show either
 * through main-thread events or through calls that finish the save in place. The last two tests
 * need no gate: one saves outside a project, the other calls the merge directly.
 */
#include <future>

#include "App/ProjectTestSupport.h"

namespace brevant::testing {
namespace {

namespace fs = std::filesystem;

// Holds the background copy at its first file until released.
class CopyGate {
public:
    // The callback keeps a pointer to this gate, so the gate has to outlive every copy that may
    // still call it.
    AppState::OnCopy observer()
    {
        return [this](const fs::path&) {
            // exchange returns the old value: the first file gets false and goes on to wait, later
            // files get true and pass straight through. Without this a second file would call
            // set_value again, which throws on a promise already set.
            if (held_.exchange(true))
                return;
            reached_.set_value();
            // Blocks the thread that is copying. A release() that came earlier is not lost, as the
            // promise keeps its value.
            release_.get_future().wait();
        };
    }
    // A promise hands out its future once, so this can be called only once for a gate.
    void waitUntilHeld() { reached_.get_future().wait(); }
    void release() { release_.set_value(); }

private:
    std::atomic<bool> held_{false};
    std::promise<void> reached_;
    std::promise<void> release_;
};

struct CopyRig : AppRig {
    CopyRig()
    {
        start();
        kick = writeTestWav(folder.path() / "Recorded" / "Kick.wav");
        // The snare is written to disk but left out of the saved show, so a test can add it later
        // as a file the project does not have yet.
        snare = writeTestWav(folder.path() / "Recorded" / "Snare.wav");
        state->setShow(showPlaying({{"Song", {kick}}}));
        // The answer has to be queued before saveShowAs asks for it. It names Tour.bv directly in
        // the temporary folder, yet the document is expected one level down, in a project folder
        // Tour.
        prompter.saveAnswers.push_back(Prompter::SaveChoice{folder.path() / "Tour.bv", false});
        EXPECT_TRUE(state->saveShowAs(true));
        project = folder.path() / "Tour";
        document = project / "Tour.bv";
    }

    // Delivers main-thread notices until `done` holds.
    static void runUntil(const std::function<bool()>& done)
    {
        // WaitForMoreEvents sleeps until an event arrives and has no time limit, so a condition
        // that never comes true hangs the test instead of failing it.
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // Reads the document back from disk, so expectations on it cover what was written and not
    // merely what is in memory.
    Show reopened() const { return readShowDocument(documentfiles::readRegularFile(document)); }

    fs::path kick;
    fs::path snare;
    fs::path project;
    fs::path document;
};

TEST(MediaCopy, AnEditDuringTheCopySurvivesAndTheFileMovesIntoTheProject)
{
    CopyRig rig;
    AppState& state = *rig.state;
    Show show = state.show();
    show.tracks.update(0, [&](Track& track) { track.lanes[1] = laneFor(rig.snare); });
    rig.edit(show);
    CopyGate gate;
    state.setMediaCopyObserver(gate.observer());

    std::vector<bool> outcomes;
    state.saveShow([&](bool written) { outcomes.push_back(written); });
    gate.waitUntilHeld();
    EXPECT_TRUE(state.isCopyingMedia());
    show = state.show();
    // The edit touches the very lane whose file is being copied: the result has to keep this
    // volume and still take the new path.
    show.tracks.update(0, [](Track& track) { track.lanes[1].volume = 0.25; });
    rig.edit(show);
    gate.release();
    CopyRig::runUntil([&] { return !outcomes.empty(); });

    EXPECT_EQ(outcomes, std::vector<bool>{true});
    const Lane& lane = state.show().tracks[0].lanes[1];
    EXPECT_EQ(lane.volume, 0.25);
    EXPECT_EQ(lane.url->path(), (rig.project / "Media" / "Snare.wav").string());
    EXPECT_EQ(lane.relativePath, "Media/Snare.wav");
    EXPECT_FALSE(state.isDirty());
    // The volume changed after the save had begun, so finding it on disk shows that the document
    // is written from the edited show and not from the one the save started with.
    EXPECT_EQ(rig.reopened().tracks[0].lanes[1].volume, 0.25);
}

TEST(MediaCopy, SavesDuringACopyAreQueuedAndEachCompletionIsToldOnce)
{
    CopyRig rig;
    AppState& state = *rig.state;
    Show show = state.show();
    show.tracks.update(0, [&](Track& track) { track.lanes[1] = laneFor(rig.snare); });
    rig.edit(show);
    CopyGate gate;
    state.setMediaCopyObserver(gate.observer());

    std::vector<std::string> told;
    state.saveShow([&](bool written) { told.push_back(std::string("first ") + (written ? "yes" : "no")); });
    gate.waitUntilHeld();
    state.saveShow(); // without a completion: still one more save
    state.saveShow([&](bool written) { told.push_back(std::string("second ") + (written ? "yes" : "no")); });
    // A lane given a file from outside during the copy is gathered by the queued save.
    const auto late = writeTestWav(rig.folder.path() / "Recorded" / "Late.wav");
    show = state.show();
    show.tracks.update(0, [&](Track& track) { track.lanes[0] = laneFor(late); });
    rig.edit(show);
    gate.release();

    CopyRig::runUntil([&] { return told.size() == 2; });
    EXPECT_EQ(told, (std::vector<std::string>{"first yes", "second yes"}));
    EXPECT_FALSE(state.isCopyingMedia());
    EXPECT_EQ(rig.reopened().tracks[0].lanes[0].relativePath, "Media/Late.wav");
    // One more round of events gives a repeated completion the chance to show up as a third entry.
    QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), 2u);
}

TEST(MediaCopy, FinishingInPlaceWritesThenServesTheQueue)
{
    CopyRig rig;
    AppState& state = *rig.state;
    Show show = state.show();
    show.tracks.update(0, [&](Track& track) { track.lanes[1] = laneFor(rig.snare); });
    rig.edit(show);
    CopyGate gate;
    state.setMediaCopyObserver(gate.observer());

    std::vector<std::string> told;
    state.saveShow([&](bool written) { told.push_back(written ? "first" : "first failed"); });
    gate.waitUntilHeld();
    state.saveShow([&](bool written) { told.push_back(written ? "queued" : "queued failed"); });
    // The gate has to open first: finishRunningSave blocks this thread until the copy ends, so
    // nobody could release it afterwards.
    gate.release();
    // As quitting does: wait for the copy, write, run the queued save, then nothing is unsaved.
    state.finishRunningSave();
    EXPECT_EQ(told, (std::vector<std::string>{"first", "queued"}));
    EXPECT_FALSE(state.isDirty());
    EXPECT_EQ(rig.reopened().tracks[0].lanes[1].relativePath, "Media/Snare.wav");
    // The notice of the finished copy arrives later and does nothing.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(told.size(), 2u);
}

TEST(MediaCopy, ReplacingTheShowFinishesTheCopyFirst)
{
    CopyRig rig;
    AppState& state = *rig.state;
    Show show = state.show();
    show.tracks.update(0, [&](Track& track) { track.lanes[1] = laneFor(rig.snare); });
    rig.edit(show);
    CopyGate gate;
    state.setMediaCopyObserver(gate.observer());
    std::vector<bool> outcomes;
    state.saveShow([&](bool written) { outcomes.push_back(written); });
    gate.waitUntilHeld();
    gate.release();
    // A new show replaces the project: the running copy is written first, so nothing is asked.
    ASSERT_TRUE(state.newShow());
    EXPECT_TRUE(rig.prompter.alerts.empty());
    // No events were processed since the release, so the completion ran inside newShow.
    EXPECT_EQ(outcomes, std::vector<bool>{true});
    EXPECT_EQ(state.projectFolderURL(), std::nullopt);
}

TEST(MediaCopy, OutsideAProjectSavesAtOnce)
{
    AppRig rig;
    rig.start();
    rig.state->setShow(showWithCues({"One"}));
    rig.prompter.saveAnswers.push_back(Prompter::SaveChoice{rig.folder.path() / "Plain.bv", false});
    std::vector<bool> outcomes;
    rig.state->saveShow([&](bool written) { outcomes.push_back(written); });
    // Checked without a turn of the event loop: with nothing to copy, the completion has run
    // before saveShow returns.
    EXPECT_EQ(outcomes, std::vector<bool>{true});
    EXPECT_EQ(rig.prompter.savePanels.size(), 1u);
    EXPECT_FALSE(rig.state->isCopyingMedia());
}

// A merge of three shows: what differs between original and copied is carried into current, but
// only for lanes that still play the file that was copied. Lane 1 moved on to /x/c.wav and keeps
// it.
TEST(MediaCopy, CarryingMovesOnlyWhatTheCopyMoved)
{
    Show original = showPlaying({{"A", {"/x/a.wav", "/x/b.wav"}}});
    Show copied = original;
    copied.tracks.update(0, [](Track& track) {
        track.lanes[0].url = FileUrl::fromPath("/P/Media/a.wav");
        track.lanes[0].relativePath = "Media/a.wav";
    });
    Show current = original;
    current.tracks.update(0, [](Track& track) { track.lanes[1].url = FileUrl::fromPath("/x/c.wav"); });
    // This track is not in the original, but it plays /x/a.wav, which the copy moved. It gets the
    // new path too, so the match goes by file and not by track.
    current.tracks.push_back(showPlaying({{"Added", {"/x/a.wav"}}}).tracks[0]);

    const Show merged = AppState::carryingCopiedMedia(original, copied, current);
    EXPECT_EQ(lanePaths(merged), (std::vector<std::string>{"/P/Media/a.wav", "/x/c.wav", "/P/Media/a.wav", ""}));
    EXPECT_EQ(merged.tracks[1].lanes[0].relativePath, "Media/a.wav");
    // When the copy moved nothing, current comes back equal.
    EXPECT_EQ(AppState::carryingCopiedMedia(original, original, current), current);
}

} // namespace
} // namespace brevant::testing
