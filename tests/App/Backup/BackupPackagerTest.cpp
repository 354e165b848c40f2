/*
 * Packages are built, zipped, planned and verified on real files in a temporary folder, and the
 * result is checked from outside as well as through the packager. A rig builds a small show and
 * its audio, and most tests make a package from it, damage or move something, then read the
 * manifest back from disk and compare. Shell tools such as sha256sum, unzip and diff give a second
 * opinion that shares no code with the packager. The digest read counter and the data folder
 * variable belong to the whole process, so tests compare counter differences and each rig sets the
 * variable anew before it packages.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>

#include "App/AppState/AppState.h"
#include "App/Backup/BackupPackager.h"
#include "App/Files/DocumentFiles.h"
#include "Platform/Core/FileError.h"
#include "Platform/Core/Sha256.h"
#include "App/AppTestSupport.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;
using namespace brevant::testing;
using BackupPackage::IssueKind;
using BackupPackager::Phase;

// The status is what pclose returns, a wait status rather than a plain exit code, so callers
// compare it only with zero. It stays -1 when the shell could not be started.
struct Run {
    int status = -1;
    std::string output;
};

// Runs a shell command of fixed text with quoted paths; the output includes standard error.
Run run(const std::string& command)
{
    Run result;
    // The redirection is appended to the text, so in a chain such as "cd x && tool" it binds to
    // the last command.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    // A count of zero ends the loop at the end of the output. The buffer has no terminator, so the
    // count must go along to append.
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
        result.output.append(buffer, count);
    // pclose waits for the command to end, so files it wrote are complete when the caller goes on.
    result.status = ::pclose(pipe);
    return result;
}

// Single quotes keep names with spaces, such as "Tour Backup", in one shell word. The path itself
// must not contain a single quote, which would end the quoting early.
std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// Replaces any earlier content and creates the parent folders. The stream is a temporary, so it is
// flushed and closed at the end of its statement, and the next line of a test can already read the
// bytes.
void writeBytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Goes through the file on disk rather than the outcome of a make, so the tests check what a later
// reader of the package would get.
BackupManifest readManifest(const fs::path& folder)
{
    return BackupManifest::decode(documentfiles::readRegularFile(folder / "Brevant Package.json"));
}

// A lane counts as a render when its generated value is present, even a default one. The duration
// of 0.5 matches the length passed for the rig's audio files.
Lane laneOf(const FileUrl& url, bool render = false)
{
    Lane lane;
    lane.url = url;
    lane.fileDuration = 0.5;
    if (render)
        lane.generated = GeneratedAudio{};
    return lane;
}

// A show with two cues sharing a file, a render kept in a "Generated" folder elsewhere, and a
// cue whose file is gone.
struct PackageRig {
    PackageRig()
    {
        // The Trash of these tests is their own.
        const auto data = folder.path() / "data";
        // The variable below holds for the whole process and is not restored. With two rigs alive
        // at once, both would use the Trash of the later one.
        fs::create_directories(data);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);

        intro = media.constant("Intro.wav", 0.5, 0.25f);
        bass = media.constant("Bass.wav", 0.5, 0.5f);
        fs::create_directories(media.folder.path() / "Generated");
        click = media.constant("Generated/Intro Click 0a1b2c3d.wav", 0.5, 0.125f);

        // Four lanes refer to three existing files, because both cues use the intro. With the show
        // document that makes the four files the tests count. The path in "Lost" is never created.
        Track first = namedCue("Opener");
        first.lanes = {laneOf(intro), laneOf(click, true)};
        Track second = namedCue("Encore");
        second.lanes = {laneOf(intro), laneOf(bass)};
        Track lost = namedCue("Lost");
        lost.lanes = {laneOf(FileUrl::fromPath((folder.path() / "gone.wav").string()))};
        show.ensureLaneCount(2);
        show.tracks.push_back(first);
        show.tracks.push_back(second);
        show.tracks.push_back(lost);
        show.normalizeLanes();
    }

    // The document takes its name from the target folder, so "Tour Backup" yields "Tour
    // Backup.bv". Clearing the phases first means they describe the latest run alone.
    BackupPackager::Outcome make(const fs::path& target, bool zip = false)
    {
        phases.clear();
        return BackupPackager::make(show, target.filename().string() + ".bv", target, "2.0", zip, now,
                                    [this](const Phase& phase) { phases.push_back(phase); });
    }

    AppTempFolder folder;
    Media media;
    FileUrl intro, bass, click;
    Show show;
    // A fixed moment, 19:00:00.500 on 1 March 2025. The half second is there so that a test can
    // tell whether the manifest keeps whole seconds.
    std::chrono::system_clock::time_point now = std::chrono::sys_days(std::chrono::year(2025) / 3 / 1)
                                                + std::chrono::hours(19) + std::chrono::milliseconds(500);
    std::vector<Phase> phases;
};

TEST(BackupPackagerTest, MakesAPackageWhoseManifestDescribesTheCopies)
{
    PackageRig rig;
    const fs::path target = rig.folder.path() / "Tour Backup";
    const auto outcome = rig.make(target);

    EXPECT_EQ(outcome.folder, target);
    EXPECT_FALSE(outcome.zip);
    // Three media files and the show document. The cue without its file is reported by name and
    // does not make the package fail.
    EXPECT_EQ(outcome.fileCount, 4);
    EXPECT_EQ(outcome.skippedCues, std::vector<std::string>{"Lost"});
    // Copying is reported before each file, from 0 to 3 of 4, and has no closing report of 4.
    // Hashing starts at 0 and does end with 4 of 4.
    const std::vector<Phase> phases = {Phase::copying(0, 4), Phase::copying(1, 4), Phase::copying(2, 4),
                                       Phase::copying(3, 4), Phase::hashing(0, 4), Phase::hashing(1, 4),
                                       Phase::hashing(2, 4), Phase::hashing(3, 4), Phase::hashing(4, 4)};
    EXPECT_EQ(rig.phases, phases);

    const auto manifest = readManifest(target);
    EXPECT_EQ(manifest.appVersion, "2.0");
    // The manifest drops the fraction: 19:00:00.500 is stored as 19:00:00.
    EXPECT_EQ(manifest.createdAt, std::chrono::floor<std::chrono::seconds>(rig.now));
    EXPECT_EQ(manifest.show.path, "Tour Backup.bv");
    std::vector<std::string> paths;
    // The document has an entry apart from the media list, so its size must be the starting value
    // or the sum would fall short of the reported byte count.
    std::int64_t bytes = manifest.show.size;
    for (const auto& entry : manifest.files) {
        paths.push_back(entry.path);
        bytes += entry.size;
        // A search from the end limited to position 0 is a prefix test. The flag must be set for
        // entries under the generated folder and clear for the others.
        EXPECT_EQ(entry.generated, entry.path.rfind("Media/Generated/", 0) == 0);
        EXPECT_EQ(entry.sha256, sha256HexOfFile(target / entry.path));
        EXPECT_EQ(entry.size, static_cast<std::int64_t>(fs::file_size(target / entry.path)));
    }
    // The paths come in sorted order, and the shared intro appears once. The manifest does not
    // list itself.
    EXPECT_EQ(paths, (std::vector<std::string>{"Media/Bass.wav", "Media/Generated/Intro Click 0a1b2c3d.wav",
                                               "Media/Intro.wav"}));
    EXPECT_EQ(outcome.byteCount, bytes);
    EXPECT_EQ(manifest.show.sha256, sha256HexOfFile(target / "Tour Backup.bv"));

    // The document points into the package.
    const Show written = readShowDocument(documentfiles::readRegularFile(target / "Tour Backup.bv"));
    // The second lane of the first cue is the render. It must carry a path relative to the
    // package, while the plain address below must already resolve to the copy.
    EXPECT_EQ(written.tracks[0].lanes[1].relativePath, "Media/Generated/Intro Click 0a1b2c3d.wav");
    EXPECT_EQ(written.tracks[1].lanes[0].url->path(), (target / "Media" / "Intro.wav").string());

    // The result is empty when a check is cancelled, so it is asserted before it is used.
    const auto report = BackupPackager::verify(target, manifest);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->issues.empty());
}

TEST(BackupPackagerTest, ShaSumAgreesWithTheManifestAndVerifyFindsAChangedByte)
{
    PackageRig rig;
    const fs::path target = rig.folder.path() / "Tour Backup";
    rig.make(target);
    // Lines "digest  path" built from the manifest by python's own JSON reader.
    const std::string lines = "python3 -c 'import json; m = json.load(open(\"Brevant Package.json\")); "
                              "[print(e[\"sha256\"] + \"  \" + e[\"path\"]) for e in [m[\"show\"]] + m[\"files\"]]'"
                              " > ../sums.txt";
    // The list is written beside the package, not into it, so the package stays as it was made.
    // Its paths are relative, which is why both commands first change into the target.
    ASSERT_EQ(run("cd " + quoted(target) + " && " + lines).status, 0);
    const auto passed = run("cd " + quoted(target) + " && sha256sum -c ../sums.txt");
    EXPECT_EQ(passed.status, 0) << passed.output;

    const fs::path bass = target / "Media" / "Bass.wav";
    // Opening for reading and writing keeps the content, so one byte at offset 100 is overwritten
    // and the size stays the same. Only the digest can reveal this change.
    std::fstream file(bass, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(100);
    file.put('\x7f');
    // Closing flushes the byte to the file before another process reads it.
    file.close();
    const auto failed = run("cd " + quoted(target) + " && sha256sum -c ../sums.txt");
    EXPECT_NE(failed.status, 0);
    EXPECT_NE(failed.output.find("Media/Bass.wav: FAILED"), std::string::npos) << failed.output;

    // Making the package has already put digests in the cache. The check must notice that the file
    // was written since and not answer from the old digest.
    const auto report = BackupPackager::verify(target, readManifest(target));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->issues,
              (std::vector<BackupPackage::Issue>{{IssueKind::changed, "Media/Bass.wav", false, false}}));
}

TEST(BackupPackagerTest, TheZipPassesUnzipAndItsShowLoadsEveryCueOnTheEngine)
{
    PackageRig rig;
    // The third cue is replaced by one without lanes, because the loop at the end expects no cue
    // to report a missing file.
    rig.show.tracks.set(2, namedCue("Spoken")); // no missing file this time
    const fs::path target = rig.folder.path() / "Tour Backup";
    const auto outcome = rig.make(target, true);
    ASSERT_TRUE(outcome.zip);
    EXPECT_EQ(*outcome.zip, rig.folder.path() / "Tour Backup.zip");
    EXPECT_EQ(rig.phases.back(), Phase::zipping());

    const auto tested = run("unzip -t " + quoted(*outcome.zip));
    EXPECT_EQ(tested.status, 0) << tested.output;
    // This listing prints bare names, one per line. Each must lie under the one top folder, so
    // that unpacking does not scatter files into the current folder.
    const auto listed = run("unzip -Z1 " + quoted(*outcome.zip));
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("Tour Backup/", 0), 0u) << line;
    const fs::path extracted = rig.folder.path() / "elsewhere";
    fs::create_directories(extracted);
    ASSERT_EQ(run("cd " + quoted(extracted) + " && unzip -q " + quoted(*outcome.zip)).status, 0);
    // A recursive diff succeeds only when both trees hold the same names and bytes, so it catches
    // extra files as well as lost ones.
    const auto compared = run("diff -r " + quoted(target) + " " + quoted(extracted / "Tour Backup"));
    EXPECT_EQ(compared.status, 0) << compared.output;

    // Without the original audio, the show reads everything from the package.
    fs::remove_all(rig.media.folder.path());
    // The originals are removed before the show is loaded; otherwise a document that still pointed
    // at them would pass unnoticed.
    AppRig app;
    auto& state = app.start();
    state.loadShow(extracted / "Tour Backup" / "Tour Backup.bv", app.store);
    EXPECT_TRUE(app.prompter.alerts.empty());
    ASSERT_EQ(state.show().tracks.size(), 3u);
    for (const auto& track : state.show().tracks) {
        app.engine.engine->load(track);
        // Other notices are allowed. Only the two texts that speak of an unreadable or absent file
        // count as failures.
        const auto notice = app.engine.engine->notice().value_or("");
        EXPECT_EQ(notice.find("missing"), std::string::npos) << track.name << ": " << notice;
        EXPECT_EQ(notice.find("could not be opened"), std::string::npos) << track.name << ": " << notice;
    }
}

TEST(BackupPackagerTest, ANewZipReplacesTheOldOnlyOnceItIsComplete)
{
    PackageRig rig;
    const fs::path target = rig.folder.path() / "Tour Backup";
    rig.make(target);
    const fs::path zip = rig.folder.path() / "Tour Backup.zip";
    // The Trash lies under the data folder the rig chose, so the replaced archive can be looked up
    // by its name.
    const fs::path trash = rig.folder.path() / "data" / "Trash" / "files";

    writeBytes(zip, "old archive");
    BackupPackager::makeZip(target, zip);
    EXPECT_EQ(run("unzip -tq " + quoted(zip)).status, 0);
    ASSERT_TRUE(fs::exists(trash / "Tour Backup.zip"));
    EXPECT_EQ(documentfiles::readRegularFile(trash / "Tour Backup.zip"), "old archive");

    // A failing archive keeps the ZIP that was there.
    const auto before = documentfiles::readRegularFile(zip);
    try {
        // The source folder does not exist, so the archive fails before the old one may be moved
        // away. The old bytes are compared afterwards.
        BackupPackager::makeZip(rig.folder.path() / "absent", zip);
        ADD_FAILURE() << "no failure";
    } catch (const BackupPackager::Failure& failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("The ZIP file could not be made. ", 0), 0u);
    }
    EXPECT_EQ(documentfiles::readRegularFile(zip), before);

    // Both the successful and the failed run must have cleaned up their temporary archive next to
    // the target.
    for (const auto& entry : fs::directory_iterator(rig.folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

TEST(BackupPackagerTest, ARefusedMoveToTheTrashKeepsTheOldZip)
{
    PackageRig rig;
    const fs::path target = rig.folder.path() / "Tour Backup";
    rig.make(target);
    const fs::path zip = rig.folder.path() / "Tour Backup.zip";
    writeBytes(zip, "old archive");

    std::vector<fs::path> asked;
    try {
        // The third argument stands in for the move to the Trash. Returning false means refused,
        // and this surfaces as a FileError, not as the packager's own failure type.
        BackupPackager::makeZip(target, zip, [&](const fs::path& file) {
            asked.push_back(file);
            return false;
        });
        ADD_FAILURE() << "no failure";
    } catch (const FileError& failure) {
        EXPECT_STREQ(failure.what(), "Couldn't move the older \"Tour Backup.zip\" to the Trash.");
    }
    // The mover is asked exactly once, with the path of the old archive.
    EXPECT_EQ(asked, std::vector<fs::path>{zip});
    EXPECT_EQ(documentfiles::readRegularFile(zip), "old archive");
    for (const auto& entry : fs::directory_iterator(rig.folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();

    // Without an older file the Trash is never asked.
    fs::remove(zip);
    BackupPackager::makeZip(target, zip, [&](const fs::path&) {
        ADD_FAILURE() << "asked to move nothing";
        return false;
    });
    EXPECT_EQ(run("unzip -tq " + quoted(zip)).status, 0);
}

TEST(BackupPackagerTest, ZipFailureTextIsTrimmed)
{
    // Trailing white space is cut from the detail, not from the fixed sentence: a detail of only
    // white space leaves the space that ends the sentence.
    EXPECT_STREQ(BackupPackager::Failure("bad entry\n").what(), "The ZIP file could not be made. bad entry");
    EXPECT_STREQ(BackupPackager::Failure(" \n").what(), "The ZIP file could not be made. ");
}

TEST(BackupPackagerTest, AMakeAfterAFailedOneListsOnlyWholeFiles)
{
    PackageRig rig;
    const fs::path target = rig.folder.path() / "Tour Backup";
    // What an interrupted copy leaves: a hidden partial file beside the media names.
    writeBytes(target / "Media" / ".Intro.wav.partial", "half");
    // No cue uses this file, yet it is expected in the manifest: the list follows what lies in the
    // media folder, not just what the show refers to.
    writeBytes(target / "Media" / "Left Over.wav", "kept from an earlier package");
    rig.make(target);
    std::vector<std::string> paths;
    for (const auto& entry : readManifest(target).files)
        paths.push_back(entry.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"Media/Bass.wav", "Media/Generated/Intro Click 0a1b2c3d.wav",
                                               "Media/Intro.wav", "Media/Left Over.wav"}));
    // A listed file renamed to a hidden name is missing.
    fs::rename(target / "Media" / "Bass.wav", target / "Media" / ".Bass.wav");
    // The manifest still names the file under its old path. The hidden file brings no issue of its
    // own, so exactly one is expected.
    const auto report = BackupPackager::verify(target, readManifest(target));
    EXPECT_EQ(report->issues,
              (std::vector<BackupPackage::Issue>{{IssueKind::missing, "Media/Bass.wav", false, false}}));
}

TEST(BackupPackagerTest, VerifyReadsOnlyWhatItMustAndStopsWhenCancelled)
{
    PackageRig rig;
    const fs::path target = rig.folder.path() / "Tour Backup";
    rig.make(target);
    auto manifest = readManifest(target);

    int reports = 0;
    // A cancel function that says yes from the start gives an empty result and no progress report,
    // which differs from a report without issues.
    EXPECT_FALSE(BackupPackager::verify(
        target, manifest, [] { return true; }, [&](auto, auto) { ++reports; }));
    EXPECT_EQ(reports, 0);

    // Warm cache: nothing is read again; a size that differs is judged without reading.
    const auto reads = BackupPackager::digestReads();
    writeBytes(target / "Media" / "Intro.wav", "short");
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    const auto report = BackupPackager::verify(target, manifest, {},
                                               [&](auto done, auto total) { progress.emplace_back(done, total); });
    EXPECT_EQ(BackupPackager::digestReads(), reads);
    EXPECT_EQ(report->issues,
              (std::vector<BackupPackage::Issue>{{IssueKind::changed, "Media/Intro.wav", false, false}}));
    // Progress covers the document and the three media files, and it advances past the changed
    // file too.
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
}

TEST(BackupPackagerTest, VerifyOpensNothingOutsideThePackage)
{
    PackageRig rig;
    const fs::path target = rig.folder.path() / "Pack";
    fs::create_directories(target);
    // Twelve bytes, as the manifest entries below state, and their digests match too. An entry
    // that was followed would therefore pass, so "missing" shows that it was refused.
    const std::string secret = "secret bytes";
    writeBytes(rig.folder.path() / "secret.wav", secret);
    writeBytes(rig.folder.path() / "Other" / "x.wav", secret);
    // A link inside the package and a "Media" that is a link out of it.
    fs::create_directories(target / "Media");
    fs::create_symlink(rig.folder.path() / "secret.wav", target / "Media" / "in.wav");
    const fs::path other = rig.folder.path() / "Other Pack";
    fs::create_directories(other);
    fs::create_directory_symlink(rig.folder.path() / "Other", other / "Media");

    // The same outside path is given as the document and as a media file, so both kinds of entry
    // are covered.
    BackupManifest manifest = BackupManifest::make("", {}, {"../secret.wav", 12, sha256Hex(secret), false},
                                                   {{"../secret.wav", 12, sha256Hex(secret), false},
                                                    {"Media/in.wav", 12, sha256Hex(secret), false},
                                                    {"Media/x.wav", 12, sha256Hex(secret), false}});
    const auto reads = BackupPackager::digestReads();
    // In the first folder the link itself leads out; in the second, "Media/x.wav" is reachable
    // only through the linked folder. Each folder must report all four entries, the document
    // included.
    for (const auto& folder : {target, other}) {
        const auto report = BackupPackager::verify(folder, manifest);
        ASSERT_TRUE(report);
        for (const auto& issue : report->issues)
            EXPECT_EQ(issue.kind, IssueKind::missing) << folder << " " << issue.path;
        EXPECT_EQ(report->issues.size(), 4u);
    }
    EXPECT_EQ(BackupPackager::digestReads(), reads);
}

TEST(BackupPackagerTest, DigestCacheReadsAgainAfterARewriteOfTheSameSize)
{
    AppTempFolder folder;
    const fs::path file = folder.path() / "a.wav";
    writeBytes(file, "first");
    const auto reads = BackupPackager::digestReads();
    EXPECT_EQ(BackupPackager::sha256(file), sha256Hex("first"));
    // The second call must be answered from the cache: two calls, one read.
    EXPECT_EQ(BackupPackager::sha256(file), sha256Hex("first"));
    EXPECT_EQ(BackupPackager::digestReads(), reads + 1);

    // "other" has five bytes like "first", so the size cannot give the change away.
    writeBytes(file, "other");
    // The access time is left alone and the modification time is set to a fixed value. Without
    // this, a rewrite within one tick of the file system's clock could keep the old time and look
    // unchanged.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(BackupPackager::sha256(file), sha256Hex("other"));
    EXPECT_EQ(BackupPackager::digestReads(), reads + 2);

    EXPECT_THROW(BackupPackager::sha256(folder.path()), FileError);
    EXPECT_THROW(BackupPackager::sha256(folder.path() / "absent"), FileError);
    EXPECT_EQ(BackupPackager::fileSize(file), 5);
    fs::create_symlink(file, folder.path() / "link");
    // Links and folders give no size at all, unlike the regular file above. A link is not
    // followed, even though its target is regular.
    EXPECT_FALSE(BackupPackager::fileSize(folder.path() / "link"));
    EXPECT_FALSE(BackupPackager::fileSize(folder.path()));
}

TEST(BackupPackagerTest, PlanningCopiesNothingAndDigestsTheSources)
{
    PackageRig rig;
    const fs::path target = rig.folder.path() / "Sent";
    // Planning does write the show document into the target, but it leaves the media where it is.
    // The sources map each package path to the file to read for it.
    const auto plan = BackupPackager::plan(rig.show, "Sent.bv", target, "2.0", rig.now);
    EXPECT_FALSE(fs::exists(target / "Media"));
    EXPECT_EQ(plan.sources.at("Media/Intro.wav"), fs::path(rig.intro.path()));
    EXPECT_EQ(plan.sources.at("Sent.bv"), target / "Sent.bv");
    ASSERT_EQ(plan.manifest.files.size(), 3u);
    for (const auto& entry : plan.manifest.files)
        EXPECT_EQ(entry.sha256, sha256HexOfFile(plan.sources.at(entry.path)));
    EXPECT_EQ(plan.manifest.show.sha256, sha256HexOfFile(target / "Sent.bv"));
    // The document name must stay inside the target, so a name that climbs out is refused.
    EXPECT_THROW(BackupPackager::plan(rig.show, "../Sent.bv", target, "2.0", rig.now), FileError);
}

// Every transfer plans into a folder of its own: the document must not name it, or an unchanged
// show would be sent again on every pull.
TEST(BackupPackagerTest, PlansOfOneShowInDifferentFoldersWriteTheSameDocument)
{
    PackageRig rig;
    // Both folders end in the same name and both plans use the same time, so the parent folder is
    // the only thing that differs.
    const fs::path first = rig.folder.path() / "Pull 1" / "Sent";
    const fs::path second = rig.folder.path() / "Pull 2" / "Sent";
    const auto a = BackupPackager::plan(rig.show, "Sent.bv", first, "2.0", rig.now);
    const auto b = BackupPackager::plan(rig.show, "Sent.bv", second, "2.0", rig.now);
    const std::string document = documentfiles::readRegularFile(first / "Sent.bv");
    EXPECT_EQ(document, documentfiles::readRegularFile(second / "Sent.bv"));
    EXPECT_EQ(a.manifest.show.sha256, b.manifest.show.sha256);
    // One absolute path of the folder in the document would change its digest from plan to plan.
    EXPECT_EQ(document.find(first.string()), std::string::npos);
    // The cue whose file is gone keeps the place it had; gathered files keep their package path.
    EXPECT_NE(document.find((rig.folder.path() / "gone.wav").string()), std::string::npos);
    EXPECT_NE(document.find("Media/Intro.wav"), std::string::npos);
    EXPECT_NE(document.find("Media/Generated/Intro Click 0a1b2c3d.wav"), std::string::npos);
}

TEST(BackupPackagerTest, MissingRendersPointIntoThePackage)
{
    // These paths need not exist, since the expected results follow from the text of each path and
    // the render flag.
    const fs::path target = "/p/Pack";
    struct Case {
        const char* name;
        std::string file;
        bool render;
        std::string expected;
        std::optional<std::string> relative;
    };
    // A lane is redirected when it is a render and its file sits in a folder named "Generated".
    // The first case keeps the file name and gets "Media/Generated/" under the target. The second
    // is already there, so its relative path stays unset; the last two each lack one condition and
    // stay as they are.
    const std::vector<Case> cases = {
        {"render elsewhere", "/support/Generated/A Click 1.caf", true, "/p/Pack/Media/Generated/A Click 1.caf",
         "Media/Generated/A Click 1.caf"},
        {"render already inside", "/p/Pack/Media/Generated/B.caf", true, "/p/Pack/Media/Generated/B.caf", std::nullopt},
        {"plain file in a Generated folder", "/x/Generated/C.wav", false, "/x/Generated/C.wav", std::nullopt},
        {"render in another folder", "/x/Renders/D.caf", true, "/x/Renders/D.caf", std::nullopt},
    };
    for (const auto& c : cases) {
        Show show;
        Track track;
        track.lanes = {laneOf(FileUrl::fromPath(c.file), c.render)};
        show.tracks.push_back(track);
        BackupPackager::pointMissingRenders(show, target);
        EXPECT_EQ(show.tracks[0].lanes[0].url->path(), c.expected) << c.name;
        EXPECT_EQ(show.tracks[0].lanes[0].relativePath, c.relative) << c.name;
    }
}

} // namespace
} // namespace brevant
