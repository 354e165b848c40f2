/*
 * Checks what happens when a show is opened from a backup package, and what making a package does
 * to the open show. Loading a show whose folder holds a readable manifest starts a background
 * check, and its result is applied on the main thread by a posted event. The tests therefore wait
 * for the task and then deliver posted events before they look at the result. Packages are made on
 * disk by the real packager, so a test can damage one file and check again.
 */
#include <QThread>
#include <fstream>

#include "App/AppState/AppState.h"
#include "App/Backup/BackupPackager.h"
#include "App/Files/DocumentFiles.h"
#include "App/AppTestSupport.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;
using namespace brevant::testing;
using BackupPackage::Check;

void writeBytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the caller goes on. An existing file is replaced, which lets tests spoil a packaged
    // file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A package of a show with `count` media files, made in `folder`.
fs::path makePackage(const fs::path& sources, const fs::path& folder, int count)
{
    Show show;
    show.ensureLaneCount(1);
    for (int i = 0; i < count; ++i) {
        const auto file = sources / ("Song " + std::to_string(i) + ".wav");
        // File i holds 1000 + i bytes, so twelve files run from 1000 to 1011 bytes and no two have
        // the same content.
        writeBytes(file, std::string(1000 + i, 'x'));
        Track track = namedCue("Cue " + std::to_string(i));
        Lane lane;
        lane.url = FileUrl::fromPath(file.string());
        track.lanes = {lane};
        show.tracks.push_back(track);
    }
    show.normalizeLanes();
    // The document is named after its folder: a folder "Tour Backup" holds "Tour Backup.bv". The
    // returned path is that document, ready for loadShow.
    const std::string name = folder.filename().string() + ".bv";
    BackupPackager::make(show, name, folder, "1.0", false, std::chrono::system_clock::now());
    return folder / name;
}

// Lets the running check finish and its result reach the main thread.
void settle(const QFuture<void>& task)
{
    // The parameter is const, and a copied QFuture shares its state with the original, so waiting
    // on the copy waits for the same task.
    QFuture<void> copy = task;
    copy.waitForFinished();
    // Waiting alone is not enough, as a blocked main thread handles no events and the result would
    // stay in the queue.
    QCoreApplication::sendPostedEvents();
}

TEST(AppStatePackageTest, ShowsWithoutAManifestHaveNoCheck)
{
    AppRig rig;
    auto& state = rig.start();
    EXPECT_FALSE(state.packageFolderURL());
    // With no show file open there is no folder to check, and a refresh has to leave everything
    // empty.
    state.refreshPackageCheck();
    EXPECT_FALSE(state.packageCheck());
    EXPECT_FALSE(state.packageCheckTask().isValid());

    const auto file = rig.folder.path() / "Plain" / "Show.bv";
    writeBytes(file, writeShowDocument(showWithCues({"A"})));
    state.loadShow(file, rig.store);
    // The folder is known for any opened file, so having one does not mean that the show is part
    // of a package.
    EXPECT_EQ(state.packageFolderURL(), file.parent_path());
    EXPECT_FALSE(state.packageCheck());
    EXPECT_FALSE(state.packageCheckTask().isValid());
}

TEST(AppStatePackageTest, AManifestThatCannotBeReadFails)
{
    AppRig rig;
    auto& state = rig.start();
    const auto file = rig.folder.path() / "Broken" / "Show.bv";
    writeBytes(file, writeShowDocument(showWithCues({"A"})));
    // The first text is not JSON at all. The second parses, but its entry leads out of the package
    // folder. Both have to end in the same kind of failure.
    for (const std::string manifest : {"not json", R"({"files": [{"path": "../../.ssh/x"}]})"}) {
        writeBytes(file.parent_path() / "Brevant Package.json", manifest);
        state.loadShow(file, rig.store);
        // No settle is needed here: the manifest is read during loadShow itself, so a failure is
        // there as soon as it returns.
        ASSERT_TRUE(state.packageCheck());
        EXPECT_TRUE(state.packageCheck()->isFailed());
        // rfind with position 0 can match only at the start, so this tests the prefix and leaves
        // the detail after it open.
        EXPECT_EQ(state.packageCheck()->message().rfind("The package manifest could not be read: ", 0), 0u)
            << state.packageCheck()->message();
    }
}

TEST(AppStatePackageTest, AChecksRunsInTheBackgroundAndReportsTheWholePackage)
{
    AppRig rig;
    auto& state = rig.start();
    const auto show = makePackage(rig.folder.path() / "sources", rig.folder.path() / "Tour Backup", 12);
    std::vector<std::optional<Check>> seen;
    QObject::connect(&state, &AppState::packageCheckChanged, [&] { seen.push_back(state.packageCheck()); });

    state.loadShow(show, rig.store);
    // The total is 12 media files plus the show document. However fast the check runs, its result
    // cannot land before this thread handles events, so the running state is certain to be seen.
    EXPECT_EQ(state.packageCheck(), Check::checking(13));
    settle(state.packageCheckTask());
    ASSERT_TRUE(state.packageCheck() && state.packageCheck()->isDone());
    EXPECT_EQ(state.packageCheck()->report()->fileCount, 13);
    EXPECT_TRUE(state.packageCheck()->report()->issues.empty());
    // One change for the check starting and one for its result.
    EXPECT_EQ(seen.size(), 2u);

    // "Check Again" after a file changed.
    writeBytes(show.parent_path() / "Media" / "Song 3.wav", "changed");
    state.refreshPackageCheck();
    settle(state.packageCheckTask());
    ASSERT_TRUE(state.packageCheck()->isDone());
    EXPECT_EQ(state.packageCheck()->report()->issues.size(), 1u);
}

TEST(AppStatePackageTest, OnlyTheNewestCheckForTheCurrentFolderIsApplied)
{
    AppRig rig;
    auto& state = rig.start();
    const auto show = makePackage(rig.folder.path() / "sources", rig.folder.path() / "Tour Backup", 3);

    // A second refresh cancels the first: only its own outcome stays.
    state.loadShow(show, rig.store);
    // Keeps the first task's future, since the refresh below puts another in its place.
    const auto first = state.packageCheckTask();
    // A broken manifest makes the second outcome a failure, so a late result of the first check
    // would be noticed as a finished check.
    writeBytes(show.parent_path() / "Brevant Package.json", "{");
    state.refreshPackageCheck();
    settle(first);
    settle(state.packageCheckTask());
    EXPECT_TRUE(state.packageCheck()->isFailed());

    // Opening another show while the old package is checked: its result never lands.
    makePackage(rig.folder.path() / "sources", rig.folder.path() / "Second", 3);
    state.loadShow(rig.folder.path() / "Second" / "Second.bv", rig.store);
    const auto old = state.packageCheckTask();
    const auto plain = rig.folder.path() / "Plain" / "Show.bv";
    writeBytes(plain, writeShowDocument(showWithCues({"A"})));
    state.loadShow(plain, rig.store);
    settle(old);
    // The plain show has no manifest and so no check of its own: a value here could only come from
    // the old package.
    EXPECT_FALSE(state.packageCheck());
}

TEST(AppStatePackageTest, MakingAPackageLeavesTheOpenShowAsItWas)
{
    AppRig rig;
    auto& state = rig.start();
    Show show = showWithCues({"Opener"});
    Track track = show.tracks[0];
    const auto song = rig.folder.path() / "audio" / "Song.wav";
    writeBytes(song, "audio bytes");
    track.lanes[0].url = FileUrl::fromPath(song.string());
    show.tracks.set(0, track);
    rig.edit(show);
    // Taken from the state after the edit, to compare with the show once the package is made.
    const Show before = state.show();

    std::vector<BackupPackager::Phase> phases;
    bool onMain = true;
    const auto target = rig.folder.path() / "Tour Backup";
    auto future = state.createBackupPackage(target, true, [&](const BackupPackager::Phase& phase) {
        // Once false, the flag stays false, so a single phase reported on another thread is enough
        // to fail the test.
        onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        phases.push_back(phase);
    });
    future.waitForFinished();
    // Phases still in the queue when the future finishes are delivered here, before the list is
    // read.
    QCoreApplication::sendPostedEvents();
    const auto outcome = future.result();

    EXPECT_TRUE(fs::exists(target / "Tour Backup.bv"));
    // The song and the show document.
    EXPECT_EQ(outcome.fileCount, 2);
    EXPECT_EQ(outcome.zip, rig.folder.path() / "Tour Backup.zip");
    EXPECT_TRUE(onMain);
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.back(), BackupPackager::Phase::zipping());
    const auto manifest = BackupManifest::decode(documentfiles::readRegularFile(target / "Brevant Package.json"));
    EXPECT_EQ(manifest.appVersion, appVersion());
    EXPECT_NE(manifest.appVersion, "");

    EXPECT_EQ(state.show(), before);
    // The show was never saved, and packaging does not count as saving: it stays dirty, without a
    // file and without a check.
    EXPECT_TRUE(state.isDirty());
    EXPECT_FALSE(state.currentFileURL());
    EXPECT_FALSE(state.packageCheck());

    // A failure reaches the caller through the future.
    writeBytes(rig.folder.path() / "file", "");
    // The parent is a regular file, so no folder can be made below it and the packaging has to
    // fail.
    auto failing = state.createBackupPackage(rig.folder.path() / "file" / "Inside", false, {});
    // waitForFinished throws the exception stored in the future again on this thread.
    EXPECT_ANY_THROW(failing.waitForFinished());
}

} // namespace
} // namespace brevant
