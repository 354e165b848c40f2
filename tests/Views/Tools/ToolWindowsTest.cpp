// The tool windows over a real application state and engine: routing matrix clicks, the LTC
// row and its re-application, Match Levels' buttons, and the Backup Package run with scripted
// answers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFutureWatcher>
#include <QLabel>
#include <QPushButton>
#include <cstdlib>
#include <fstream>

#include "App/Tools/BackupPackageRun.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/Output/AudioDeviceTestSupport.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/KitTestSupport.h"
#include "Views/MainWindow/RoutingFollower.h"
#include "Views/Settings/SettingsTestSupport.h"
#include "Views/Tools/AudioMatrixView.h"
#include "Views/Tools/AudioMatrixWindow.h"
#include "Views/Tools/BackupPackageWindow.h"
#include "Views/Tools/LoudnessWindow.h"
#include "Views/Theme/Theme.h"
#include "Views/FormControls/Rows.h"
#include <QPromise>
#include <QStandardPaths>
#include <QTableView>
#include <QtTest/QTest>

#include "Views/Screenshots.h"
#include "Views/Theme/ThemeStyle.h"
#include "Views/XvfbServer.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// Empty fixtures: each gives its tests KitTest's set-up and a suite name of their own.
class AudioMatrixWindow : public KitTest {};
class BackupPackageWindow : public KitTest {};
class MatchLevelsWindow : public KitTest {};

// A show of two lane slots with one cue, on the rig's 8-channel "desk".
struct ToolRig : SettingsRig {
    ToolRig()
    {
        Show show = showWithCues({"Song"});
        show.ensureLaneCount(2);
        show.normalizeLanes();
        state->setShow(show);
        // The set-up edit has to leave its merge window before the history is cleared. The tests
        // then count undo steps from 0, and their first click is a step of its own.
        timers->advance(AppState::mergeWindowSeconds + 0.1);
        state->resetHistory();
        engine->setOutputDeviceUID(std::string("desk"));
    }
    // The controllers reach their windows through static functions, so a window would outlive the
    // test that opened it. Deleting both here happens while the base rig's state and engine still
    // exist. The Match Levels window is not handled here: a test that opens it deletes it.
    ~ToolRig()
    {
        if (QWidget* window = AudioMatrixWindowController::window())
            delete window;
        if (QWidget* window = BackupPackageWindowController::window())
            delete window;
    }
    // Opens the window and hands out its view; the reference is good until the window is deleted.
    AudioMatrixView& matrix()
    {
        AudioMatrixWindowController::open(objects(), catalogue);
        return *AudioMatrixWindowController::view();
    }
    // Widget coordinates of a cell's centre.
    static QPointF cell(const MatrixGridView& grid, std::int64_t row, MatrixGeometry::Part part,
                        std::int64_t channel = -1)
    {
        // Parts that exist once in a row, such as the stereo button, take the default channel of
        // -1. The other parts need a channel counted from 0.
        const auto r = grid.geometry().rectOf({part, row, channel});
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    // Moves the rig's timers past the merge window without real waiting, so the next edit becomes
    // a separate undo step.
    void settle() { timers->advance(AppState::mergeWindowSeconds + 0.1); }
};

TEST_F(AudioMatrixWindow, CellClicksWriteOneStepEach)
{
    ToolRig rig;
    AudioMatrixView& view = rig.matrix();
    MatrixGridView& grid = *view.grid();
    ASSERT_EQ(grid.content().channelCount, 8);
    // Lane rows don't start at 0: row 1 shows laneLayout[0], so a lane's row is its index plus
    // one.
    ASSERT_EQ(grid.content().rows.size(), 4u);

    // Lane 1 to channels 3-4 (counted from 1).
    grid.clickAt(ToolRig::cell(grid, 1, MatrixGeometry::Part::channel, 2));
    // Channels count from 0 here. The row is stereo, so a click on channel 2 takes 2 and 3, which
    // the window's user knows as 3 and 4.
    EXPECT_EQ(rig.state->show().laneLayout[0].routing, LaneRouting::channels({2, true}));
    EXPECT_EQ(rig.state->undoDepth(), 1u);
    EXPECT_EQ(grid.content().rows[1].routing, LaneRouting::channels({2, true})) << "the grid redraws from the show";
    rig.settle();

    // The stereo switch clicked again writes nothing.
    grid.clickAt(ToolRig::cell(grid, 1, MatrixGeometry::Part::stereoButton));
    EXPECT_EQ(rig.state->undoDepth(), 1u);
    // The last channel of a stereo row can't be clicked.
    grid.clickAt(ToolRig::cell(grid, 1, MatrixGeometry::Part::channel, 7));
    // Channel 7 is the last of eight; a pair starting there would need a channel 8.
    EXPECT_EQ(rig.state->undoDepth(), 1u);
    // Clicking the pair's first channel unroutes it; undo brings it back.
    grid.clickAt(ToolRig::cell(grid, 1, MatrixGeometry::Part::channel, 2));
    // Unrouting keeps the row's stereo flag, so a later click routes a pair again. The settle()
    // above is what makes this a second step and not part of the first.
    EXPECT_EQ(rig.state->show().laneLayout[0].routing, LaneRouting::unrouted(true));
    EXPECT_EQ(rig.state->undoDepth(), 2u);
    rig.state->undo();
    // Read from the grid and not from the show, which proves that the open window follows an undo
    // too.
    EXPECT_EQ(grid.content().rows[1].routing, LaneRouting::channels({2, true}));
}

TEST_F(AudioMatrixWindow, LtcRowSetsTheChannelAndSaysWhenItIsSilenced)
{
    ToolRig rig;
    // The LTC row appears with LTC enabled and sent to the device the matrix shows, so both are
    // set before the window opens.
    rig.timecode->setLtcEnabled(true);
    rig.timecode->setLtcDeviceUID(std::string("desk"));
    rig.timecode->setLtcChannel(7);
    AudioMatrixView& view = rig.matrix();
    MatrixGridView& grid = *view.grid();
    ASSERT_TRUE(grid.content().ltcRow);
    // The LTC row is the last one in the geometry, below the rows of the show's routing.
    const std::int64_t ltcRow = grid.geometry().rowCount() - 1;

    // Channels the routing uses are shaded; a free one takes the LTC; the show is untouched.
    grid.clickAt(ToolRig::cell(grid, ltcRow, MatrixGeometry::Part::channel, 0));
    // Channel 0 is in use by the routing, so the click is ignored and the LTC stays on 7.
    EXPECT_EQ(rig.timecode->ltcChannel(), 7);
    grid.clickAt(ToolRig::cell(grid, ltcRow, MatrixGeometry::Part::channel, 5));
    EXPECT_EQ(rig.timecode->ltcChannel(), 5);
    // The LTC channel belongs to the timecode settings and not to the show, so changing it leaves
    // no undo step.
    EXPECT_EQ(rig.state->undoDepth(), 0u);
    EXPECT_EQ(grid.content().ltcSubtitle, "SMPTE, always mono");

    // A lane taking the LTC channel: the main grid says LTC is not sent.
    grid.clickAt(ToolRig::cell(grid, 2, MatrixGeometry::Part::channel, 4));
    // The second lane is stereo: a click on channel 4 takes 4 and 5, and 5 is where the LTC was
    // just put. The lane's routing is accepted and the LTC gives way.
    EXPECT_EQ(grid.content().ltcSubtitle, "shares a channel — not sent");
    EXPECT_TRUE(grid.content().ltcSharesChannel);
}

TEST_F(AudioMatrixWindow, RoutingChangesReapplyTheLtcOutput)
{
    ToolRig rig;
    int applied = 0;
    // The callback takes the place of applying the LTC output and only counts. The counter is
    // declared before the follower and so outlives it.
    RoutingFollower follower(*rig.state, *rig.engine, [&] { ++applied; });
    struct Step {
        const char* name;
        std::function<void(Show&)> edit;
    };
    // One edit for each place a show keeps routing: the lane rows, the playlist row and the main
    // switch.
    const std::vector<Step> steps{
        {"lane row",
         [](Show& s) {
             s.laneLayout[1].routing = LaneRouting::channels({4, false});
         }},
        {"playlist row",
         [](Show& s) {
             s.playlistRouting = LaneRouting::channels({6, false});
         }},
        {"main off", [](Show& s) { s.mainRouted = false; }},
    };
    for (const auto& step : steps) {
        const int before = applied;
        Show show = rig.state->show();
        step.edit(show);
        rig.state->setShow(show);
        // Closes each edit as its own step, so the undo after the loop takes back "main off"
        // alone.
        rig.settle();
        // At least one more call is asked for, not exactly one: applying the output again for the
        // same edit is allowed, missing it is not.
        EXPECT_GE(applied, before + 1) << step.name;
    }
    const int before = applied;
    rig.state->undo();
    EXPECT_GE(applied, before + 1) << "undo";
}

TEST_F(AudioMatrixWindow, BackupChoiceAndEmptyState)
{
    ToolRig rig;
    AudioMatrixView& view = rig.matrix();
    view.deviceButton(true)->click();
    // The backup side can be chosen before a backup device is set; the view then shows its empty
    // state in place of a routing.
    EXPECT_TRUE(view.showsBackup());
    EXPECT_FALSE(view.emptyState()->isHidden());
    EXPECT_EQ(view.statusLabel()->text(), "No backup device set");
    // Set while the window is open: the view has to drop the empty state and show the device's
    // name without being opened again.
    rig.engine->setBackupOutputDeviceUID(std::string("spare"));
    EXPECT_TRUE(view.emptyState()->isHidden());
    EXPECT_EQ(view.statusLabel()->text(), "Spare");
    // An edit on the 2-channel backup gives it a routing of its own; "Use Automatic" drops it.
    MatrixGridView& grid = *view.grid();
    grid.clickAt(ToolRig::cell(grid, 1, MatrixGeometry::Part::channel, 0));
    // Until this click the backup had no entry in deviceRoutings; the first edit creates it, and
    // that entry is what brings up the "Use Automatic" button.
    ASSERT_EQ(rig.state->show().deviceRoutings.size(), 1u);
    EXPECT_FALSE(view.useAutomaticButton()->isHidden());
    view.useAutomaticButton()->click();
    EXPECT_TRUE(rig.state->show().deviceRoutings.empty());
    EXPECT_TRUE(view.useAutomaticButton()->isHidden());
}

TEST_F(AudioMatrixWindow, OpenedDuringAFailoverShowsTheBackupWithTheWarningBadge)
{
    ToolRig rig;
    rig.engine->setBackupOutputDeviceUID(std::string("spare"));
    rig.catalogue->remove("desk");
    rig.catalogue->announceChange();
    // The failover happens while events are processed, not inside announceChange(). The window
    // must be opened after it, because the test is about the side chosen at opening.
    ASSERT_TRUE(test::processEventsUntil([&] { return rig.engine->playsOnBackup(); }));
    AudioMatrixView& view = rig.matrix();
    EXPECT_TRUE(view.showsBackup());
    EXPECT_TRUE(view.deviceButton(true)->isChecked());
    EXPECT_EQ(view.statusLabel()->text(), "Spare");
    ASSERT_FALSE(view.badge()->isHidden());
    EXPECT_EQ(view.badge()->text(), "IN USE");
    EXPECT_EQ(view.badge()->toolTip(), "Playing on the backup device — the main device is not connected.");
    // The style sheet is searched for the theme's colour as text, so the badge must write it in
    // the same form with alpha first.
    EXPECT_TRUE(view.badge()->styleSheet().contains(Color::warning().name(QColor::HexArgb)));
    // The main device's routing is one click away, without the badge: nothing plays there.
    view.deviceButton(false)->click();
    EXPECT_FALSE(view.showsBackup());
    EXPECT_TRUE(view.badge()->isHidden());
}

// --- Backup Package ---

struct PackageRig : ToolRig {
    PackageRig()
    {
        // The Trash of these tests is their own.
        const auto data = folder.path() / "data";
        std::filesystem::create_directories(data);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        // Four bytes are enough, as the package tests copy and check the file's content. The
        // temporary stream closes at the end of its statement, so the bytes are on disk before the
        // show refers to them.
        media = folder.path() / "media";
        std::filesystem::create_directories(media);
        std::ofstream(media / "song.wav") << "RIFF";
        Show show = state->show();
        show.tracks.update(0, [&](Track& t) { t.lanes[0].url = FileUrl::fromPath((media / "song.wav").string()); });
        state->setShow(show);
        settle();
    }
    BackupPackageRun& open()
    {
        BackupPackageServices services;
        services.prompter = &prompter;
        services.settings = &settings;
        // Keeps the service's contract: false with a text in `error` when nothing was moved, true
        // once the path is free. The path is noted before the failure check, so `trashed` counts
        // attempts and not only successes. A successful move really renames the folder, the first
        // to "trashed-1", so the package can be written in its place.
        services.moveToTrash = [this](const std::filesystem::path& path, std::string& error) {
            trashed.push_back(path);
            if (trashFails) {
                error = "No Trash here.";
                return false;
            }
            std::filesystem::rename(path, folder.path() / ("trashed-" + std::to_string(trashed.size())));
            return true;
        };
        services.reveal = [this](const std::filesystem::path& path) { revealed.push_back(path); };
        BackupPackageWindowController::open(objects(), services);
        return *BackupPackageWindowController::run();
    }
    void answerSave(const std::filesystem::path& path)
    {
        // Answers are queued in advance because create() asks for the path while it runs; each
        // call to create() needs its own answer queued first.
        prompter.saveAnswers.push_back(Prompter::SaveChoice{path, false});
    }
    // Runs the event loop until the run has ended, waiting up to 20 ms for events in each round.
    // The final call delivers what was posted as the run finished, so the window's texts are up to
    // date when this returns.
    void awaitRun(BackupPackageRun& run)
    {
        while (run.running())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
    }

    std::filesystem::path media;
    std::vector<std::filesystem::path> trashed;
    std::vector<std::filesystem::path> revealed;
    bool trashFails = false;
};

TEST_F(BackupPackageWindow, RefusalsAndTheReplaceQuestionMoveNothingUnasked)
{
    PackageRig rig;
    BackupPackageRun& run = rig.open();

    // The folder holding the show's audio is refused; nothing moves.
    rig.answerSave(rig.media);
    run.create();
    ASSERT_TRUE(run.failure());
    EXPECT_EQ(*run.failure(), "The package can't replace “media”: it holds audio the show plays (song.wav). Choose "
                              "another name or place.");
    EXPECT_TRUE(rig.trashed.empty());

    // An unrelated existing folder: asked first; Cancel leaves it.
    const auto existing = rig.folder.path() / "Old Backup";
    std::filesystem::create_directories(existing);
    rig.answerSave(existing);
    // Alert answers are button indexes: 0 is "Replace" and 1 is "Cancel", in the order of the
    // buttons checked below.
    rig.prompter.alertAnswers.push_back(1);
    run.create();
    // One alert in the whole test so far, so the refusal above came without a question.
    ASSERT_EQ(rig.prompter.alerts.size(), 1u);
    EXPECT_EQ(rig.prompter.alerts[0].title, "“Old Backup” already exists.");
    EXPECT_EQ(rig.prompter.alerts[0].message,
              "Making the package moves it to the Trash and writes the new package in its place.");
    EXPECT_EQ(rig.prompter.alerts[0].buttons, (std::vector<std::string>{"Replace", "Cancel"}));
    EXPECT_TRUE(rig.trashed.empty());
    EXPECT_TRUE(std::filesystem::exists(existing));

    // A Trash that fails: the folder stays and the window says why.
    rig.trashFails = true;
    rig.answerSave(existing);
    rig.prompter.alertAnswers.push_back(0);
    run.create();
    // The first half is the run's own wording; the reason after the colon is the text that
    // moveToTrash put in `error`.
    EXPECT_EQ(run.failure(), "“Old Backup” could not be replaced: No Trash here.");
    EXPECT_TRUE(std::filesystem::exists(existing));
}

TEST_F(BackupPackageWindow, ZipQuestionRunAndLateReports)
{
    PackageRig rig;
    BackupPackageRun& run = rig.open();
    // With a ZIP wanted, the run writes two things: the chosen folder and a file of the same name
    // with ".zip" added. Only the ZIP exists beforehand, so the question below is about that file
    // and not about the folder.
    run.setZip(true);
    const auto target = rig.folder.path() / "Show Backup";
    std::ofstream(rig.folder.path() / "Show Backup.zip") << "old";

    // Cancel in the ZIP question: nothing changes.
    rig.answerSave(target);
    rig.prompter.alertAnswers.push_back(1);
    run.create();
    EXPECT_FALSE(run.running());
    // Cancelling is not a failure: the run returns to rest without a message.
    EXPECT_FALSE(run.failure());

    // Replace: the run starts at "Copying 0 of 0"; a second window shows the same run.
    rig.answerSave(target);
    rig.prompter.alertAnswers.push_back(0);
    run.create();
    ASSERT_TRUE(run.running());
    // Kept so that a report can be sent under this run's number after the run has ended.
    const int generation = run.generation();
    EXPECT_EQ(BackupPackageWindowController::view()->statusTexts(), QStringList{"Copying 0 of 0"});
    // The run doesn't belong to its window: deleting the window leaves it going, and opening
    // another must find the same object, which the address comparison below checks.
    delete BackupPackageWindowController::window();
    rig.open();
    EXPECT_EQ(BackupPackageWindowController::run(), &run);
    EXPECT_FALSE(BackupPackageWindowController::view()->createButton()->isEnabled());
    rig.awaitRun(run);

    ASSERT_TRUE(run.outcome()) << run.failure().value_or("");
    EXPECT_EQ(run.outcome()->zip, rig.folder.path() / "Show Backup.zip");
    const QStringList lines = BackupPackageWindowController::view()->statusTexts();
    ASSERT_EQ(lines.size(), 1);
    // The two files are the show itself and song.wav. The size in the brackets is left out of the
    // check.
    EXPECT_TRUE(lines[0].startsWith("Packaged 2 files (")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("into “Show Backup” and a ZIP file.")) << lines[0].toStdString();
    // A report arriving after the result leaves the lines in place.
    run.report(generation, BackupPackager::Phase::hashing(1, 2));
    EXPECT_FALSE(run.running());
    EXPECT_EQ(BackupPackageWindowController::view()->statusTexts(), lines);
    // The ZIP is what is revealed, and it is a sound archive.
    BackupPackageWindowController::view()->revealButton()->click();
    EXPECT_EQ(rig.revealed, std::vector<std::filesystem::path>{*run.outcome()->zip});
    // unzip -t reads every entry and compares its checksum, and exits with 0 when all agree. The
    // quotes are needed for the space in "Show Backup".
    const std::string command = "unzip -tq '" + run.outcome()->zip->string() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);

    // Unpacked elsewhere and opened, the show reads as its own package, every file matching.
    const auto unpacked = rig.folder.path() / "unpacked";
    const std::string unzip =
        "unzip -q '" + run.outcome()->zip->string() + "' -d '" + unpacked.string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(unzip.c_str()), 0);
    // The show file is looked for by its extension at any depth, so the test doesn't depend on the
    // folders inside the archive.
    std::filesystem::path showFile;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(unpacked))
        if (entry.path().extension() == ".bv")
            showFile = entry.path();
    ASSERT_FALSE(showFile.empty());
    WaveformStore store(rig.folder.path() / "waveforms");
    rig.prompter.alertAnswers.push_back(1); // the rig's show was never saved: "Don't Save"
    rig.state->loadShow(showFile, store);
    // The check belongs to the show just loaded, so its task is fetched after loadShow(). Waiting
    // on the future blocks without running the event loop, so the posted result reaches the window
    // only through sendPostedEvents().
    QFuture<void> check = rig.state->packageCheckTask();
    check.waitForFinished();
    QCoreApplication::sendPostedEvents();
    const QStringList standing = BackupPackageWindowController::view()->standingTexts();
    EXPECT_TRUE(standing.contains(QStringLiteral("✓ All 2 files match the package.")))
        << standing.join(u'|').toStdString();
}

TEST(BackupPackageTexts, StandingAndIssueGroups)
{
    BackupPackage::Report report;
    report.fileCount = 4;
    report.createdAt = std::chrono::sys_seconds(std::chrono::seconds(0));
    report.issues = {
        {BackupPackage::IssueKind::missing, "Media/a.wav", false, false},
        {BackupPackage::IssueKind::changed, "Show.bv", false, true},
        {BackupPackage::IssueKind::unexpected, "Media/new.wav", false, false},
        {BackupPackage::IssueKind::changed, "Media/Generated/click.caf", true, false},
        {BackupPackage::IssueKind::missing, "Show.bv", false, true},
    };
    // Five issues make four groups. The two missing files share the first group, in report order,
    // although they stand first and last in the list. Of the two changed files, Show.bv goes under
    // "Differs", while the one whose first flag is true gets "Render differs". The unexpected file
    // becomes "Added", which doesn't warn.
    const auto groups = BackupPackageTexts::issueGroups(report);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].paths, (std::vector<std::string>{"Media/a.wav", "Show.bv"}));
    EXPECT_EQ(groups[1].header(), "Differs · 1");
    EXPECT_EQ(groups[2].title, "Added");
    EXPECT_FALSE(groups[2].warns);
    EXPECT_EQ(groups[3].title, "Render differs");
    EXPECT_TRUE(BackupPackageTexts::packagedLine(report).starts_with("Packaged "));
    // Without an app version the closing words are left out altogether; once it is set, they end
    // the line.
    EXPECT_EQ(BackupPackageTexts::packagedLine(report).find(" by Brevant"), std::string::npos);
    report.appVersion = "2.1";
    EXPECT_TRUE(BackupPackageTexts::packagedLine(report).ends_with(" by Brevant 2.1."));
    EXPECT_EQ(BackupPackageTexts::allMatchLine(report), "All 4 files match the package.");
    EXPECT_EQ(BackupPackageTexts::phase(BackupPackager::Phase::hashing(2, 5)), "Checksums 2 of 5");
    EXPECT_EQ(BackupPackageTexts::phase(BackupPackager::Phase::zipping()), "Making the ZIP file");
}

// --- Match Levels ---

// Measurements the test completes; what it completes lands in the cache as in the real store.
class PendingLevels final : public LoudnessStore {
public:
    const std::map<std::string, LoudnessMeasurement>& loudnessCache() const override { return cache; }
    // Returns a future that stays unfinished until completeNext(), which lets a test look at the
    // window while it is measuring. Requests are kept in the order they were made.
    QFuture<std::optional<LoudnessMeasurement>> ensureLoudness(const LoudnessMatch::Mix& mix) override
    {
        // Shared because a QPromise can't be copied, while completeNext() copies its entry out of
        // the list.
        auto promise = std::make_shared<QPromise<std::optional<LoudnessMeasurement>>>();
        promise->start();
        pending.push_back({mix.key(), promise});
        return promise->future();
    }
    void retry(const std::filesystem::path&) override {}
    // Finishes the oldest open request with `value`. At least one request must be pending, since
    // front() of an empty vector is undefined.
    void completeNext(LoudnessMeasurement value)
    {
        auto [key, promise] = pending.front();
        // Removed before events run below, because handling the result may ask for another
        // measurement and add to the list.
        pending.erase(pending.begin());
        // The cache is filled before the future finishes, so code that reacts to the future
        // already finds the value there.
        cache[key] = value;
        promise->addResult(std::optional<LoudnessMeasurement>(value));
        promise->finish();
        // Several rounds, because handling one posted event can post the next.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    std::map<std::string, LoudnessMeasurement> cache;
    std::vector<std::pair<std::string, std::shared_ptr<QPromise<std::optional<LoudnessMeasurement>>>>> pending;
};

// Two cues of five seconds, each with a lane on a file of its own named after `stem`.
void showTwoCuesOfFiveSeconds(ToolRig& rig, const std::string& stem)
{
    Show show = rig.state->show();
    show.tracks.push_back(show.tracks[0]);
    // The copy needs an id of its own; otherwise both cues would count as the same one in the
    // selection.
    show.tracks.update(1, [](Track& t) {
        t.id = Uuid::random();
        t.name = "Second";
    });
    // Each cue gets its own file, such as "tone0.wav" and "tone1.wav", so the two mixes are
    // measured separately and a test has two requests to complete.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto file = rig.folder.path() / (stem + std::to_string(i) + ".wav");
        std::ofstream(file) << "x";
        show.tracks.update(i, [&](Track& t) {
            // The cue's length, its end and the lane's file length are kept equal, so the whole
            // file is what plays.
            t.duration = t.endSeconds = 5;
            t.lanes[0].url = FileUrl::fromPath(file.string());
            t.lanes[0].fileDuration = 5;
        });
    }
    rig.state->setShow(show);
    rig.settle();
}

TEST_F(MatchLevelsWindow, ButtonsFollowTheRunTheSelectionAndTheTarget)
{
    ToolRig rig;
    showTwoCuesOfFiveSeconds(rig, "tone");
    auto owned = std::make_unique<PendingLevels>();
    // Taken before the pointer is moved into the window, which owns the store from then on. The
    // reference is good until the window is deleted.
    PendingLevels& store = *owned;
    LoudnessWindowController::open(rig.objects(), rig.settings, rig.timers, std::move(owned));
    LoudnessMatchView& view = *LoudnessWindowController::view();
    // Measuring from the start: every action waits.
    EXPECT_TRUE(view.model().isMeasuring());
    EXPECT_FALSE(view.remeasureButton()->isEnabled());
    EXPECT_FALSE(view.applyAllButton()->isEnabled());
    EXPECT_TRUE(view.applySelectionButton()->isHidden()) << "fewer than two cues selected";
    EXPECT_EQ(view.tableView()->selectionMode(), QAbstractItemView::NoSelection);
    store.completeNext({-20, -12, -12});
    store.completeNext({-18, -12, -12});
    EXPECT_FALSE(view.model().isMeasuring());
    EXPECT_TRUE(view.applyAllButton()->isEnabled());
    ASSERT_EQ(view.table().rowCount(), 2);
    // The first result went to the first cue: requests are completed in the order in which the
    // window asked for them.
    EXPECT_EQ(view.table().rows()[0].loudness, "-20.0");

    rig.state->selection().setSelectedTrackIDs({rig.state->show().tracks[0].id, rig.state->show().tracks[1].id});
    EXPECT_FALSE(view.applySelectionButton()->isHidden());

    // A target that is no number writes nothing; "," reads as ".".
    FormField& target = *view.targetField();
    for (const char* typed : {"loud", "-14,5"}) {
        target.setText(QString::fromUtf8(typed));
        // Setting the text of a line edit clears its modified flag, which real typing would set,
        // so the flag is set by hand before the end of editing is announced.
        target.setModified(true);
        emit target.editingFinished();
    }
    // "loud" came first and left no trace; "-14,5" was then read as -14.5, and the field shows it
    // with a point.
    EXPECT_EQ(rig.settings.doubleValue(LoudnessMatchModel::targetKey), -14.5);
    EXPECT_EQ(target.text(), QStringLiteral("-14.5"));

    view.applyAllButton()->click();
    EXPECT_EQ(rig.engine->notice(), std::optional<std::string>("Levels matched to -14.5 LUFS."));
    // The first cue went from -20 to -14.5, a rise of 5.5 that takes its peak from -12 to -6.5, so
    // nothing limits it and no change remains.
    EXPECT_EQ(view.table().rows()[0].change, "+0.0") << "the cue reached its proposal";
    delete LoudnessWindowController::window();
}

// At the window's smallest, a peak-limited cue's note is read whole and the selected cue is lit
// across every column.
TEST_F(MatchLevelsWindow, TheSelectedRowIsLitAcrossAndANoteWrapsAtTheSmallestSize)
{
    ToolRig rig;
    showTwoCuesOfFiveSeconds(rig, "level");
    rig.state->selection().setSelectedTrackID(rig.state->show().tracks[0].id);
    auto owned = std::make_unique<PendingLevels>();
    PendingLevels& store = *owned;
    QWidget* window = LoudnessWindowController::open(rig.objects(), rig.settings, rig.timers, std::move(owned));
    LoudnessMatchView& view = *LoudnessWindowController::view();
    // Going from -20 to -16 needs 4 dB more, which would lift the peak from -0.5 to +3.5, so this
    // cue gets a note. The other needs 2 dB and peaks at -10, so its row stays free of one and
    // gives the plain height to compare with.
    store.completeNext({-20, -0.5, -0.5}); // peak-limited at -16 LUFS
    store.completeNext({-18, -12, -12});
    window->resize(window->minimumSizeHint()); // the least the content allows
    window->show();
    // Lets the resize and the show take effect, as the row heights depend on the final column
    // widths.
    QCoreApplication::processEvents();
    ASSERT_EQ(view.table().rowCount(), 2);
    ASSERT_TRUE(view.table().rows()[0].selected);
    ASSERT_TRUE(view.table().rows()[0].note.has_value());
    QTableView& table = *view.tableView();

    const QString note = QString::fromStdString(*view.table().rows()[0].note);
    const QFontMetrics small(Font::captionSmall());
    // A condition for the height check: a note that fitted on one line would prove nothing about
    // wrapping.
    ASSERT_GT(small.horizontalAdvance(note), table.columnWidth(0) - 16) << "the note is longer than one line";
    EXPECT_GE(table.rowHeight(0), table.rowHeight(1) + small.lineSpacing()) << "room for the note's second line";

    // visualRect() gives viewport coordinates, so the viewport is pictured and not the table with
    // its header.
    const QImage picture = table.viewport()->grab().toImage();
    for (int column = 0; column < 5; ++column) {
        SCOPED_TRACE(column);
        const QRect lit = table.visualRect(table.model()->index(0, column));
        const QRect plain = table.visualRect(table.model()->index(1, column));
        // Close to the cell's corner, so that the background is compared and not the text.
        const QPoint spot(2, 3);
        EXPECT_GT(QColor(picture.pixel(lit.topLeft() + spot)).lightness(),
                  QColor(picture.pixel(plain.topLeft() + spot)).lightness());
    }
    delete LoudnessWindowController::window();
}

// --- Pictures under a private X server ---

const char* const shotsVariable = "BREVANT_TOOL_SHOTS";

// A show of two measured cues, with its audio in a folder, and its second lane slot routed to
// channels 3-4 (a lane routed away from the main mix would have nothing to measure).
struct ShotRig : PackageRig {
    ShotRig()
    {
        Show show = state->show();
        show.laneLayout[1].routing = LaneRouting::channels({2, true});
        show.tracks.push_back(show.tracks[0]);
        show.tracks.update(1, [](Track& t) {
            t.id = Uuid::random();
            t.name = "Encore";
        });
        // Gives both cues new files, so song.wav from the base rig is no longer used by this show.
        for (std::size_t i = 0; i < 2; ++i) {
            const auto file = media / ("song" + std::to_string(i) + ".wav");
            std::ofstream(file) << "RIFF";
            show.tracks.update(i, [&](Track& t) {
                t.duration = t.endSeconds = t.lanes[0].fileDuration = 5;
                t.lanes[0].url = FileUrl::fromPath(file.string());
            });
        }
        state->setShow(show);
        settle();
    }
};

// False for a null window, for one that isn't exposed in time and for a picture that can't be
// written. The rounds of events after the exposure let late layout and painting finish before the
// grab.
bool savedWhenShown(QWidget* window, const QString& file)
{
    if (!window || !QTest::qWaitForWindowExposed(window))
        return false;
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return window->grab().toImage().save(file);
}

// Runs in a child process on the private X server: each window at the size it opens with.
TEST(ToolWindowsScreenshotChild, DISABLED_Grab)
{
    const QString folder = qEnvironmentVariable(shotsVariable);
    // The parent test sets the variable. Without it the test is skipped, even when disabled tests
    // are switched on.
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only inside ToolWindowsScreenshots.UnderPrivateXServer";
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // locals declared before it.
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    {
        // The block ends the rig and its windows while the application object still exists, as
        // widgets need it.
        ShotRig rig;
        rig.matrix();
        ASSERT_TRUE(savedWhenShown(AudioMatrixWindowController::window(), folder + "/routing.png"));

        auto owned = std::make_unique<PendingLevels>();
        PendingLevels& store = *owned;
        LoudnessWindowController::open(rig.objects(), rig.settings, rig.timers, std::move(owned));
        store.completeNext({-20, -12, -12});
        store.completeNext({-16.5, -10, -9.4});
        ASSERT_TRUE(savedWhenShown(LoudnessWindowController::window(), folder + "/match-levels.png"));
        // Deleted by hand because the rig's destructor looks after the other two windows only.
        delete LoudnessWindowController::window();

        BackupPackageRun& run = rig.open();
        // The folder doesn't exist yet, so no question comes up and no alert answer is queued.
        rig.answerSave(rig.folder.path() / "Show Backup");
        run.create();
        rig.awaitRun(run);
        // The failure text is read only if the assertion fails, so an empty optional is not
        // dereferenced.
        ASSERT_FALSE(run.failure()) << *run.failure();
        ASSERT_TRUE(savedWhenShown(BackupPackageWindowController::window(), folder + "/backup-package.png"));
    }
}

class ToolWindowsScreenshots : public KitTest {};

TEST_F(ToolWindowsScreenshots, UnderPrivateXServer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    // The name must stay equal to the child test's, with its DISABLED_ prefix, and the files must
    // be the ones that the child saves; a rename has to be made in both places.
    screenshots::takePictures(
        QStringLiteral("ToolWindowsScreenshotChild.DISABLED_Grab"), shotsVariable,
        {{"/routing.png", {860, 520}}, {"/match-levels.png", {620, 520}}, {"/backup-package.png", {520, 440}}});
}

} // namespace
} // namespace brevant::testing
