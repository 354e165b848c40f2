// Unpacking and swapping in a verified update: refused archives leave the installed folder as
// it was and no staging behind; a kill at any step leaves a whole old or new folder.

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

#include "Platform/Update/UpdateInstaller.h"
#include "Platform/Update/UpdateVerification.h"
#include "UpdateFixtures.h"

using namespace brevant;
using namespace brevant::testing_update;

namespace {

// The old install holds old-only.txt, which the new version lacks, so a tree comparison tells a
// replaced folder from a merged one.
class UpdateInstall : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = dir_.path().toStdString();
        installed_ = root_ / "Brevant";
        std::filesystem::create_directories(installed_ / "bin");
        std::ofstream(installed_ / "bin" / "brevant") << "old program";
        std::filesystem::permissions(installed_ / "bin" / "brevant", std::filesystem::perms(0755));
        std::ofstream(installed_ / "old-only.txt") << "old";
        archive_ = root_ / "update.zip";
    }

    // share/brevant has no folder entry of its own, so unpacking has to create missing parents.
    // The bin/ entry covers the other case.
    std::vector<ZipEntry> newVersion() const
    {
        return {{"bin/", "", 040755},
                {"bin/brevant", "new program", 0100755},
                {"share/brevant/notes.txt", "new notes", 0100644}};
    }

    QTemporaryDir dir_;
    std::filesystem::path root_;
    std::filesystem::path installed_;
    std::filesystem::path archive_;
};

} // namespace

// The unzip program serves as an independent reference: contents and modes of the installed tree
// must equal what it extracts. The replaced folder must survive unchanged as the previous one.
TEST_F(UpdateInstall, GoodArchiveEqualsUnzipAndKeepsPrevious)
{
    const auto before = treeOf(installed_);
    writeZip(archive_, newVersion());
    UpdateInstaller::installBundle(archive_, installed_);

    const std::filesystem::path unzipped = root_ / "unzipped";
    QProcess unzip;
    unzip.start("unzip",
                {"-q", QString::fromStdString(archive_.string()), "-d", QString::fromStdString(unzipped.string())});
    ASSERT_TRUE(unzip.waitForFinished(-1));
    ASSERT_EQ(unzip.exitCode(), 0);
    EXPECT_EQ(treeOf(installed_), treeOf(unzipped));
    EXPECT_EQ(treeOf(UpdateInstaller::previousFolder(installed_)), before);
    EXPECT_FALSE(std::filesystem::exists(UpdateInstaller::stagingFolder(installed_)));

    // Comes last because it deletes the folder that was just compared with the old tree.
    UpdateInstaller::removePrevious(installed_);
    EXPECT_FALSE(std::filesystem::exists(UpdateInstaller::previousFolder(installed_)));
}

TEST_F(UpdateInstall, RefusedArchivesChangeNothing)
{
    const auto before = treeOf(installed_);
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
    };
    // Two cases put a valid entry before the bad one, so a refusal must also hold once the archive
    // has begun well. "bin/../../x" steps back over bin and then once more, ending outside the
    // target folder.
    const Case cases[] = {
        {"parent part", {{"bin/brevant", "x"}, {"../x", "escaped"}}},
        {"parent inside", {{"bin/../../x", "escaped"}}},
        {"absolute", {{"/tmp/x", "escaped"}}},
        {"link", {{"bin/brevant", "x"}, {"lib", "/etc", 0120777}}},
        {"fifo", {{"pipe", "", 010644}}},
    };
    for (const Case& c : cases) {
        writeZip(archive_, c.entries);
        EXPECT_THROW(UpdateInstaller::installBundle(archive_, installed_), UpdateError) << c.what;
        EXPECT_EQ(treeOf(installed_), before) << c.what;
        EXPECT_FALSE(std::filesystem::exists(UpdateInstaller::stagingFolder(installed_))) << c.what;
        // This is where "../x" would land if the archive were unpacked into a folder directly
        // under root_.
        EXPECT_FALSE(std::filesystem::exists(root_ / "x")) << c.what;
    }
    std::ofstream(archive_, std::ios::trunc) << "not a zip";
    EXPECT_THROW(UpdateInstaller::installBundle(archive_, installed_), UpdateError);
    EXPECT_EQ(treeOf(installed_), before);
}

// For each step a child process installs the update and dies there; the folder must then equal the
// old or the new tree in full, and a normal install must succeed on whatever remains.
TEST_F(UpdateInstall, KilledAtEachStepLeavesAWholeFolder)
{
    const auto oldTree = treeOf(installed_);
    writeZip(archive_, newVersion());
    const std::filesystem::path probe = root_ / "probe";
    std::filesystem::create_directories(probe);
    // Unpacking into a separate folder gives the expected new tree without touching the installed
    // one.
    UpdateInstaller::unpack(archive_, probe / "new");
    const auto newTree = treeOf(probe / "new");

    for (const char* step : {"unpacked", "exchanged", "done"}) {
        QProcess child;
        // The install runs in a process of its own because it has to die partway, which would
        // otherwise end the test run.
        child.start(BREVANT_UPDATE_INSTALL_CHILD,
                    {QString::fromStdString(archive_.string()), QString::fromStdString(installed_.string()), step});
        ASSERT_TRUE(child.waitForFinished(-1));
        // Qt reports CrashExit for a process ended by a signal. A child that returned normally
        // would not have been stopped at the step, and the test would prove nothing.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << step;
        const auto tree = treeOf(installed_);
        EXPECT_TRUE(tree == oldTree || tree == newTree) << step;

        // Whatever was left, the next install completes and cleans up after the stopped one.
        UpdateInstaller::installBundle(archive_, installed_);
        EXPECT_EQ(treeOf(installed_), newTree) << step;
        EXPECT_FALSE(std::filesystem::exists(UpdateInstaller::stagingFolder(installed_))) << step;
        // Back to the old version for the next step.
        std::filesystem::remove_all(installed_);
        std::filesystem::rename(UpdateInstaller::previousFolder(installed_), installed_);
        // If the child died after the swap, the second install started from the new version and
        // kept that as the previous one. The old version is then gone and is rebuilt here exactly
        // as in SetUp.
        if (treeOf(installed_) != oldTree) {
            std::filesystem::remove_all(installed_);
            std::filesystem::create_directories(installed_ / "bin");
            std::ofstream(installed_ / "bin" / "brevant") << "old program";
            std::filesystem::permissions(installed_ / "bin" / "brevant", std::filesystem::perms(0755));
            std::ofstream(installed_ / "old-only.txt") << "old";
        }
        // Stops the test at once, because the next step would otherwise start from the wrong
        // folder and its result would mean nothing.
        ASSERT_EQ(treeOf(installed_), oldTree);
    }
}

// An install kind of none is treated like a package: download without swapping. When the name is
// taken in Downloads, the number goes before the extension, giving "brevant-1.1 (2).zip"; the
// existing file keeps its content, and the source is moved, not copied.
TEST_F(UpdateInstall, DownloadOnlyDecisionAndDownloadsFolder)
{
    EXPECT_TRUE(UpdateInstaller::downloadOnly(UpdateInstallKind::package, installed_));
    EXPECT_TRUE(UpdateInstaller::downloadOnly(UpdateInstallKind::none, installed_));
    EXPECT_FALSE(UpdateInstaller::downloadOnly(UpdateInstallKind::bundle, installed_));

    const std::filesystem::path downloads = root_ / "Downloads";
    std::filesystem::create_directories(downloads);
    std::ofstream(downloads / "brevant-1.1.zip") << "someone else's";
    std::ofstream(archive_) << "verified";
    const auto placed = UpdateInstaller::moveToDownloads(archive_, downloads, "brevant-1.1.zip");
    EXPECT_EQ(placed.filename(), "brevant-1.1 (2).zip");
    EXPECT_FALSE(std::filesystem::exists(archive_));
    std::ifstream kept(downloads / "brevant-1.1.zip");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone else's");
}
