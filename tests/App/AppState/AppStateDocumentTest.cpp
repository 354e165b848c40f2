/*
 * Exercises the life of a show document: opening, saving, starting a new show, saving as a project
 * and keeping the recent list. Documents are written into the rig's temporary folder, the user's
 * choices are queued in the prompter, and the state is then asked to open or save. What must hold
 * together afterwards is the show, the current file, the unsaved flag, the undo history, the
 * recovery file and the stored settings. A refused, cancelled or failed action has to leave the
 * user's work in place, which several tests check by comparing with the state before it.
 */
#include <fstream>
#include <sys/stat.h>

#include "App/AppTestSupport.h"
#include "App/Files/DocumentFiles.h"
#include "Support/CommaLocale.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"

namespace brevant::testing {
namespace {

// Compared as a whole with the alert shown. The scripted answers are indexes into these buttons: 0
// saves, 1 discards and 2 cancels.
const Prompter::Alert saveBeforeOpening{
    "Save Show?", "Do you want to save the current show before opening another one?", {"Save", "Don't Save", "Cancel"}};

std::string readText(const std::filesystem::path& file)
{
    return documentfiles::readRegularFile(file);
}

// Replaces existing content, which the tests use to put an older document back. Binary mode keeps
// the bytes exactly as given, so texts can be compared directly.
void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

// Starts the state on construction, so tests use the state member at once. A test that has to set
// something before the start needs a plain AppRig instead.
struct DocumentRig : AppRig {
    DocumentRig() { start(); }

    // Only writes the file; the state does not know of it until a test opens it.
    std::filesystem::path document(const std::string& name, const Show& show)
    {
        const auto file = folder.path() / name;
        writeText(file, writeShowDocument(show));
        return file;
    }

    // Leaves the state with unsaved changes, an undo step and a recovery file.
    void makeUnsavedWork()
    {
        Show show = showWithCues({"Unsaved"});
        state->setShow(show);
        state->recovery().autosave();
        settleRecovery();
        // A failed assertion in a helper returns from the helper only, so the calling test would
        // still run on.
        ASSERT_TRUE(std::filesystem::exists(recoveryFile()));
    }
};

TEST(AppStateDocument, OpeningReplacesTheShowAndStartsClean)
{
    DocumentRig rig;
    AppState& state = *rig.state;
    int regenerations = 0;
    // Counts the calls, since opening a show has to ask for its renders exactly once.
    state.setRegenerateRenders([&] { ++regenerations; });
    Show stored = showWithCues({"First", "Second"});
    // The mode is stored in the document and taken over when it is opened.
    stored.lastMode = AppMode::show;
    const auto file = rig.document("Tour.bv", stored);

    state.loadShow(file, rig.store);
    EXPECT_TRUE(rig.prompter.alerts.empty()) << "nothing unsaved: nothing asked";
    EXPECT_EQ(state.show().tracks.size(), 2u);
    EXPECT_EQ(state.selection().selectedTrackID(), state.show().tracks[0].id);
    EXPECT_EQ(state.mode(), AppMode::show);
    EXPECT_EQ(state.currentFileURL(), file);
    EXPECT_FALSE(state.isDirty());
    EXPECT_FALSE(state.canUndo()) << "the assignment was recorded, then the history reset";
    EXPECT_EQ(state.recentShowURLs(), std::vector<std::filesystem::path>{file});
    EXPECT_EQ(rig.settings.stringListValue("recentShowURLs"), std::vector<std::string>{file.string()});
    EXPECT_EQ(rig.showsReplaced, 1);
    EXPECT_EQ(regenerations, 1);

    // Opening a second document asks nothing, as the first left no unsaved changes. Without cues
    // there is nothing to select, and the mode goes back from show to edit.
    const auto empty = rig.document("Empty.bv", Show{});
    state.loadShow(empty, rig.store);
    EXPECT_EQ(state.selection().selectedTrackID(), std::nullopt);
    EXPECT_EQ(state.mode(), AppMode::edit);
}

TEST(AppStateDocument, UnsavedChangesAreAskedAbout)
{
    struct Case {
        int answer;
        bool replaced;
    };
    // An answer of -1 matches no button and is expected to act like Don't Save: the show is
    // replaced.
    for (const Case c : {Case{1, true}, Case{2, false}, Case{-1, true}}) {
        DocumentRig rig;
        AppState& state = *rig.state;
        rig.makeUnsavedWork();
        const auto file = rig.document("Other.bv", showWithCues({"Other"}));
        rig.prompter.alertAnswers = {c.answer};
        state.loadShow(file, rig.store);
        ASSERT_EQ(rig.prompter.alerts.size(), 1u);
        EXPECT_EQ(rig.prompter.alerts[0], saveBeforeOpening);
        EXPECT_EQ(state.show().tracks[0].name, c.replaced ? "Other" : "Unsaved") << c.answer;
        EXPECT_EQ(state.isDirty(), !c.replaced);
        // The recovery file goes when the work is given up and stays when the user cancels,
        // because it still protects that work.
        EXPECT_EQ(std::filesystem::exists(rig.recoveryFile()), !c.replaced);
    }
}

TEST(AppStateDocument, AFailedSaveBeforeOpeningStopsTheOpen)
{
    DocumentRig rig;
    AppState& state = *rig.state;
    rig.makeUnsavedWork();
    const auto file = rig.document("Other.bv", showWithCues({"Other"}));
    // Answer 0 chooses Save. The work has no file yet, so the save panel opens, and cancelling it
    // has to cancel the opening as well; otherwise the work would be lost although the user asked
    // to keep it.
    rig.prompter.alertAnswers = {0};
    rig.prompter.saveAnswers = {std::nullopt}; // the save panel is cancelled
    state.loadShow(file, rig.store);
    EXPECT_EQ(state.show().tracks[0].name, "Unsaved");
    EXPECT_TRUE(state.isDirty());
    rig.prompter.expectNothingPending();
}

TEST(AppStateDocument, UnreadableFilesLeaveEverythingAsItWas)
{
    DocumentRig rig;
    AppState& state = *rig.state;
    const auto good = rig.document("Good.bv", showWithCues({"Good"}));
    state.loadShow(good, rig.store);
    // Makes the state unsaved and undoable on top of an opened file, so that each of these could
    // be seen to change.
    rig.edit(showWithCues({"Edited"}));
    const Show before = state.show();

    const auto notJson = rig.folder.path() / "Notes.bv";
    writeText(notJson, "this is not a show");
    const auto wrongKind = rig.folder.path() / "Wrong.json";
    // Valid JSON whose tracks are a string instead of a list, so it fails in the show's structure
    // and not in the parser.
    writeText(wrongKind, R"({"tracks": "none"})");
    // Reading a pipe without a writer would block, so it has to be recognised before it is read.
    const auto fifo = rig.folder.path() / "Pipe.bv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto folder = rig.folder.path() / "Folder.bv";
    std::filesystem::create_directory(folder);

    struct Case {
        std::filesystem::path file;
        std::string reasonPart;
    };
    for (const Case& c : {Case{notJson, ""}, Case{wrongKind, ""}, Case{fifo, "pipe"}, Case{folder, "folder"},
                          Case{rig.folder.path() / "Missing.bv", "No such file"}}) {
        // Starts each case with an empty list, so the two alerts counted below belong to this
        // file.
        rig.prompter.alerts.clear();
        rig.prompter.alertAnswers = {1, 0}; // "Don't Save", then the failure's button
        state.loadShow(c.file, rig.store);
        ASSERT_EQ(rig.prompter.alerts.size(), 2u) << c.file;
        const auto& failure = rig.prompter.alerts[1];
        EXPECT_EQ(failure.title, "Could not open the show.");
        EXPECT_FALSE(failure.message.empty());
        EXPECT_NE(failure.message.find(c.reasonPart), std::string::npos) << failure.message;
        EXPECT_EQ(failure.buttons, std::vector<std::string>{"OK"});
        EXPECT_EQ(state.show(), before);
        EXPECT_EQ(state.currentFileURL(), good);
        // Still unsaved although the user chose Don't Save: the old show may be given up only once
        // the new one has been read.
        EXPECT_TRUE(state.isDirty());
        EXPECT_TRUE(state.canUndo());
    }
}

TEST(AppStateDocument, OlderDocumentsGetTheLegacyMainRouteAndTheBackupRouting)
{
    DocumentRig rig;
    AppState& state = *rig.state;
    // The device id set below forms the end of this key, so the stored offset 4 becomes a main
    // route starting at 4 for a document that has none of its own.
    rig.settings.setInt64("outputChannelOffset.desk", 4);
    state.setLegacyOutputDeviceUID("desk");

    const auto older = rig.document("Older.bv", showWithCues({"A"}));
    state.loadShow(older, rig.store);
    EXPECT_EQ(state.show().storedMainRoute, (RowRoute{4, true}));

    Show routed = showWithCues({"B"});
    // A route held by the document wins, even with offset 0; the stored 4 must not replace it.
    routed.storedMainRoute = RowRoute{0, false};
    state.loadShow(rig.document("Routed.bv", routed), rig.store);
    EXPECT_EQ(state.show().storedMainRoute, (RowRoute{0, false}));
}

TEST(AppStateDocument, OpeningWhileLockedStaysInShowMode)
{
    DocumentRig rig;
    AppState& state = *rig.state;
    // Locked before opening, so neither the opened document nor a new show may bring back edit
    // mode.
    state.lock().lockShow();
    state.loadShow(rig.document("Edit.bv", showWithCues({"A"})), rig.store);
    EXPECT_EQ(state.mode(), AppMode::show);
    EXPECT_TRUE(state.lock().isShowLocked());
    ASSERT_TRUE(state.newShow());
    EXPECT_EQ(state.mode(), AppMode::show);
}

TEST(AppStateDocument, NewShowAsksAndStartsUntitled)
{
    DocumentRig rig;
    AppState& state = *rig.state;
    const auto file = rig.document("Show.bv", showWithCues({"A"}));
    state.loadShow(file, rig.store);
    rig.edit(showWithCues({"Changed"}));

    // Cancel makes newShow return false, with show and file untouched.
    rig.prompter.alertAnswers = {2};
    EXPECT_FALSE(state.newShow());
    EXPECT_EQ(state.show().tracks[0].name, "Changed");
    EXPECT_EQ(state.currentFileURL(), file);
    EXPECT_EQ(rig.prompter.alerts.back().message, "Do you want to save the current show before starting a new one?");

    rig.prompter.alertAnswers = {1};
    EXPECT_TRUE(state.newShow());
    EXPECT_TRUE(state.show().tracks.empty());
    // With no current file, the next save has to ask for a place instead of writing over the old
    // document.
    EXPECT_EQ(state.currentFileURL(), std::nullopt);
    EXPECT_FALSE(state.isDirty());
    EXPECT_FALSE(state.canUndo());
    EXPECT_EQ(state.recentShowURLs(), std::vector<std::filesystem::path>{file}) << "recent shows untouched";
}

TEST(AppStateDocument, SavingWritesTheDocumentAndCleansUp)
{
    DocumentRig rig;
    AppState& state = *rig.state;
    // Leaves a recovery file behind, so that its removal by the save can be seen.
    rig.makeUnsavedWork();
    Show withPaths = state.show();
    withPaths.tracks.update(0, [](Track& t) {
        t.lanes[0].url = FileUrl::fromPath("/media/a.wav");
        // Set so that there is something to drop: a save without a project folder must write the
        // full location only.
        t.lanes[0].relativePath = "Media/a.wav";
    });
    state.setShow(withPaths);
    state.setMode(AppMode::show);
    // Put in by hand, so the check below shows that a successful save clears it.
    rig.settings.setString("autosaveOriginalPath", "/somewhere");

    const auto file = rig.folder.path() / "Saved.bv";
    // The false means the checkbox was switched off in the panel, although it is offered switched
    // on. That choice is what ends up in the settings.
    rig.prompter.saveAnswers = {Prompter::SaveChoice{file, false}};
    ASSERT_TRUE(state.saveShowNow());
    // Using at ends the test with an exception if no panel was shown.
    const auto& panel = rig.prompter.savePanels.at(0);
    EXPECT_EQ(panel.suggestedName, "Untitled Show");
    ASSERT_TRUE(panel.checkbox.has_value());
    EXPECT_EQ(*panel.checkbox,
              (Prompter::Checkbox{"Copy media into a project folder",
                                  "Creates a folder with the show and a Media folder holding every audio file it uses.",
                                  true}));
    EXPECT_EQ(rig.settings.boolValue("collectMediaOnSave"), false);

    const Show written = readShowDocument(readText(file));
    EXPECT_EQ(written.lastMode, AppMode::show);
    EXPECT_EQ(written.tracks[0].lanes[0].relativePath, std::nullopt) << "plain files carry no project paths";
    EXPECT_EQ(written.tracks[0].lanes[0].url, FileUrl::fromPath("/media/a.wav"));
    EXPECT_EQ(state.currentFileURL(), file);
    EXPECT_FALSE(state.isDirty());
    EXPECT_FALSE(std::filesystem::exists(rig.recoveryFile()));
    EXPECT_FALSE(rig.settings.contains("autosaveOriginalPath"));
    EXPECT_EQ(state.recentShowURLs().front(), file);
    EXPECT_TRUE(state.canUndo()) << "saving keeps the history";

    // The next save goes to the same file without a panel.
    rig.edit(showWithCues({"Again"}));
    ASSERT_TRUE(state.saveShowNow());
    // Still the one panel from the first save.
    EXPECT_EQ(rig.prompter.savePanels.size(), 1u);
    EXPECT_EQ(readShowDocument(readText(file)).tracks[0].name, "Again");
}

TEST(AppStateDocument, SavingOverAnOlderDocumentKeepsOneUntouchedCopy)
{
    DocumentRig rig;
    AppState& state = *rig.state;
    const auto file = rig.folder.path() / "Tour.bv";
    // Has no lane layout, which is what marks it as an older document.
    const std::string older = R"({"tracks": [], "name": "Tour"})";
    writeText(file, older);
    const auto copy = rig.folder.path() / "Tour (Brevant 1.x).bv";

    state.loadShow(file, rig.store);
    rig.edit(showWithCues({"New"}));
    // The copy has to be taken before the file is replaced, since afterwards the old text exists
    // nowhere else.
    ASSERT_TRUE(state.saveShowNow());
    EXPECT_EQ(readText(copy), older);
    EXPECT_NE(readText(file), older);

    // The document now has a lane layout: no second copy; an existing copy is never replaced.
    writeText(copy, "kept");
    rig.edit(showWithCues({"Newer"}));
    ASSERT_TRUE(state.saveShowNow());
    EXPECT_EQ(readText(copy), "kept");
    // The file is old again, so a copy would be due, but the existing one has to win. Nothing was
    // edited since the last save, yet saving still writes the current show.
    writeText(file, older);
    ASSERT_TRUE(state.saveShowNow());
    EXPECT_EQ(readText(copy), "kept");
    EXPECT_EQ(readShowDocument(readText(file)).tracks[0].name, "Newer");

    // A new location makes no copy.
    EXPECT_EQ(AppState::backUpPreLanesShow(rig.folder.path() / "Fresh.bv"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(rig.folder.path() / "Fresh (Brevant 1.x).bv"));
}

TEST(AppStateDocument, RecentShowsHoldTenWithoutDuplicates)
{
    DocumentRig rig;
    AppState& state = *rig.state;
    std::vector<std::filesystem::path> files;
    // Twelve documents for a list of ten: it ends with 11 at the front and 2 at the back, and 0
    // and 1 dropped.
    for (int i = 0; i < 12; ++i) {
        files.push_back(rig.document("Show " + std::to_string(i) + ".bv", showWithCues({"Cue"})));
        state.loadShow(files.back(), rig.store);
    }
    ASSERT_EQ(state.recentShowURLs().size(), 10u);
    EXPECT_EQ(state.recentShowURLs().front(), files[11]);
    EXPECT_EQ(state.recentShowURLs().back(), files[2]);
    // An entry already in the list moves to the front, so the length stays 10 and nothing drops
    // out.
    state.loadShow(files[5], rig.store);
    EXPECT_EQ(state.recentShowURLs().size(), 10u);
    EXPECT_EQ(state.recentShowURLs().front(), files[5]);
    EXPECT_EQ(std::count(state.recentShowURLs().begin(), state.recentShowURLs().end(), files[5]), 1);
}

TEST(AppStateDocument, SaveAsAProjectAsksBeforeReplacingOne)
{
    DocumentRig rig;
    AppState& state = *rig.state;
    Show named = showWithCues({"A"});
    named.name = "Gala";
    rig.edit(named);
    const auto project = rig.folder.path() / "Gala";
    std::filesystem::create_directory(project);
    // The text is no real show, so any write to the file would be noticed.
    writeText(project / "Gala.bv", "existing");

    // With the checkbox on, the chosen Gala.bv stands for the folder Gala with Gala.bv inside it,
    // which exists already.
    rig.prompter.saveAnswers = {Prompter::SaveChoice{rig.folder.path() / "Gala.bv", true}};
    // In this alert 1 is Cancel, unlike the question asked before opening, where 1 discards.
    rig.prompter.alertAnswers = {1};
    EXPECT_FALSE(state.saveShowAs(false));
    EXPECT_EQ(rig.prompter.savePanels.at(0).suggestedName, "Gala");
    EXPECT_EQ(rig.prompter.alerts.at(0),
              (Prompter::Alert{"\u201CGala\u201D is already a project.",
                               "Saving replaces its show file. Audio already in its Media folder is kept, and "
                               "anything this show adds is copied in beside it.",
                               {"Replace", "Cancel"},
                               Prompter::Style::warning}));
    EXPECT_EQ(readText(project / "Gala.bv"), "existing");
    EXPECT_EQ(rig.settings.boolValue("collectMediaOnSave"), true) << "the checkbox state is already stored";
    EXPECT_TRUE(state.isDirty());

    rig.prompter.saveAnswers = {Prompter::SaveChoice{rig.folder.path() / "Gala.bv", false}};
    rig.prompter.alertAnswers = {1};
    // With true a project is wanted outright, so the panel has its own wording and no checkbox.
    // The false in the scripted choice does not turn this into a plain save: the cancelled
    // question still stops it.
    EXPECT_FALSE(state.saveShowAs(true));
    const auto& panel = rig.prompter.savePanels.at(1);
    EXPECT_EQ(panel.title, "Save Show as Project");
    EXPECT_EQ(panel.message,
              "Creates a folder of this name with the show and a Media folder holding every audio file it uses.");
    EXPECT_EQ(panel.confirmButton, "Save Project");
    EXPECT_FALSE(panel.checkbox.has_value());
    rig.prompter.expectNothingPending();
}

TEST(AppStateDocument, TheCheckboxIsNotStoredInAnAutomatedRun)
{
    // A plain AppRig, because the flag has to be set before the state starts and DocumentRig
    // starts it in its constructor.
    AppRig rig;
    rig.automatedRun = true;
    AppState& state = rig.start();
    rig.prompter.saveAnswers = {Prompter::SaveChoice{rig.folder.path() / "Run.bv", false}};
    ASSERT_TRUE(state.saveShowAs(false));
    EXPECT_FALSE(rig.settings.contains("collectMediaOnSave"));
}

TEST(AppStateDocument, AFailedOrCancelledSaveChangesNothing)
{
    DocumentRig rig;
    AppState& state = *rig.state;
    const auto file = rig.document("Show.bv", showWithCues({"A"}));
    state.loadShow(file, rig.store);
    // The state now differs from its file, and has an undo step and a recovery file, all of which
    // must outlast the failure.
    rig.makeUnsavedWork();
    const Show before = state.show();

    // A target whose folder is a file fails for every user, root included.
    const auto notAFolder = rig.folder.path() / "plain";
    writeText(notAFolder, "x");
    // The first choice fails while writing and the second cancels the panel. Only the failure
    // shows an alert, hence the single answer below.
    rig.prompter.saveAnswers = {Prompter::SaveChoice{notAFolder / "Show.bv", false}, std::nullopt};
    rig.prompter.alertAnswers = {0};
    EXPECT_FALSE(state.saveShowAs(false));
    ASSERT_EQ(rig.prompter.alerts.size(), 1u);
    EXPECT_EQ(rig.prompter.alerts[0].title, "Could not save the show.");
    EXPECT_NE(rig.prompter.alerts[0].message.find("Not a directory"), std::string::npos)
        << rig.prompter.alerts[0].message;
    EXPECT_FALSE(state.saveShowAs(false)); // cancelled panel

    EXPECT_EQ(state.show(), before);
    EXPECT_EQ(state.currentFileURL(), file);
    EXPECT_EQ(state.projectFolderURL(), std::nullopt);
    EXPECT_TRUE(state.isDirty());
    EXPECT_TRUE(state.canUndo());
    EXPECT_TRUE(std::filesystem::exists(rig.recoveryFile()));
    EXPECT_EQ(state.recentShowURLs(), std::vector<std::filesystem::path>{file});
    // The document opened earlier still holds its old content, as neither attempt went to it.
    EXPECT_EQ(readShowDocument(readText(file)).tracks[0].name, "A");
    rig.prompter.expectNothingPending();
}

TEST(AppStateDocument, DocumentsRoundTripUnderACommaLocale)
{
    // Under this locale the C library writes a comma as the decimal sign, which breaks JSON, and
    // its number parsing stops at a point, so 127.5 could be read as 127.
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    DocumentRig rig;
    AppState& state = *rig.state;
    Show show = showWithCues({"Tänze"});
    show.tracks.update(0, [](Track& t) {
        // These values are exact in binary, so they can be compared for equality after the round
        // trip.
        t.bpm = 127.5;
        t.duration = 93.25;
        t.lanes[0].volume = 0.625;
    });
    rig.edit(show);
    const auto file = rig.folder.path() / "Komma.bv";
    rig.prompter.saveAnswers = {Prompter::SaveChoice{file, false}};
    ASSERT_TRUE(state.saveShowNow());
    // Looks at the text itself, since a writer and a reader that both used commas could still
    // agree with each other.
    EXPECT_NE(readText(file).find("127.5"), std::string::npos);
    const Show saved = state.show();
    // Empties the state first, so the values checked below can only come from the file.
    ASSERT_TRUE(state.newShow());
    state.loadShow(file, rig.store);
    EXPECT_EQ(state.show().tracks[0].bpm, 127.5);
    EXPECT_EQ(state.show().tracks[0].lanes[0].volume, 0.625);
    EXPECT_EQ(state.show().tracks[0].name, "Tänze");
}

TEST(AppStateDocument, TheOpenPanelOffersShowsAndJson)
{
    DocumentRig rig;
    AppState& state = *rig.state;
    const auto file = rig.document("Picked.bv", showWithCues({"Picked"}));
    // The first panel is cancelled and leaves the show empty; the second picks the document.
    rig.prompter.openAnswers = {std::nullopt, file};
    state.openShow(rig.store);
    EXPECT_TRUE(state.show().tracks.empty());
    state.openShow(rig.store);
    EXPECT_EQ(state.show().tracks[0].name, "Picked");
    EXPECT_EQ(rig.prompter.openPanels.at(0).nameFilters, (std::vector<std::string>{"*.bv", "*.json"}));
}

} // namespace
} // namespace brevant::testing
