/*
 * Checks the zip writer against the system's own unzip and diff tools, run through a shell, so
 * that the result is judged by independent programs. Each test starts from a fresh temporary
 * folder with a small tree of awkward contents: repetitive and random bytes, a hidden file, a
 * non-ASCII name, an empty folder and symbolic links that lead out of the tree. One test archives
 * the tree and compares its listing, compression methods and extracted bytes. The other provokes
 * failures and checks that a failed call leaves no archive of its own.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Archive/ZipArchive.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;

// The status is what pclose returns, a raw wait status, so comparing it with 0 is the only direct
// reading. The initial -1 stays when the shell could not be started.
struct Run {
    int status = -1;
    std::string output;
};

// Runs a shell command of fixed text with quoted paths; the output includes standard error.
Run run(const std::string& command)
{
    Run result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    // fread returns 0 at the end of the output. Reading that far before pclose matters, because a
    // command with much to say would otherwise block on a full pipe or be cut off.
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
        result.output.append(buffer, count);
    result.status = ::pclose(pipe);
    return result;
}

// Single quotes keep the spaces of names like "Tour Backup" from splitting the argument. The path
// itself must hold no single quote, which would end the quoting.
std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

void writeBytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the next step reads them.
    std::ofstream(file, std::ios::binary) << bytes;
}

class ZipArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The random number and the process id keep test processes that run side by side out of
        // each other's folders.
        root = fs::temp_directory_path()
               / ("brevant-zip-" + std::to_string(std::random_device()()) + "-" + std::to_string(::getpid()));
        fs::create_directories(root);
        show = root / "Tour Backup";
        std::string noise(300000, '\0');
        // The fixed seed yields the same bytes on every run.
        std::mt19937 random(7);
        for (auto& byte : noise)
            byte = static_cast<char>(random());
        writeBytes(show / "Tour Backup.bv", std::string(5000, '{'));
        writeBytes(show / "Media" / "Intro.wav", noise);
        // Dropping the first 7 bytes makes this file differ from Intro.wav, so contents swapped
        // between the two would show in the comparison.
        writeBytes(show / "Media" / "Generated" / "A Click 0a1b2c3d.caf", noise.substr(7));
        writeBytes(show / "Media" / ".hidden", "dot");
        writeBytes(show / "Media" / "Über ß.flac", "x");
        fs::create_directories(show / "Empty");
        writeBytes(root / "outside.txt", "secret");
        fs::create_symlink(root / "outside.txt", show / "Media" / "link.wav");
        // This link points to a folder above the tree. Following it would lead back into the tree,
        // and to the archive being written.
        fs::create_directory_symlink(root, show / "Media" / "up");
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    fs::path show;
};

TEST_F(ZipArchiveTest, UnzipTestsListsAndExtractsTheFolderExactlyWithoutLinks)
{
    const fs::path archive = root / "Tour Backup.zip";
    ZipArchive::create(show, archive, [](const fs::path& file) { return file.extension() == ".wav"; });

    const auto tested = run("unzip -t " + quoted(archive));
    EXPECT_EQ(tested.status, 0) << tested.output;

    const auto listed = run("unzip -Z1 " + quoted(archive));
    ASSERT_EQ(listed.status, 0) << listed.output;
    // A set, because the order of the entries in the archive is not part of what is tested.
    std::set<std::string> entries;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);)
        entries.insert(line);
    const std::set<std::string> expected = {"Tour Backup/",
                                            "Tour Backup/Tour Backup.bv",
                                            "Tour Backup/Empty/",
                                            "Tour Backup/Media/",
                                            "Tour Backup/Media/Intro.wav",
                                            "Tour Backup/Media/.hidden",
                                            "Tour Backup/Media/Über ß.flac",
                                            "Tour Backup/Media/Generated/",
                                            "Tour Backup/Media/Generated/A Click 0a1b2c3d.caf"};
    EXPECT_EQ(entries, expected);

    // Audio is stored, the rest deflated.
    const auto verbose = run("unzip -Zv " + quoted(archive));
    const auto intro = verbose.output.find("Tour Backup/Media/Intro.wav");
    ASSERT_NE(intro, std::string::npos);
    EXPECT_NE(verbose.output.find("compression method:", intro), std::string::npos);
    // The search is limited to 2000 characters from the entry's name, to keep it near the details
    // of that entry.
    EXPECT_NE(verbose.output.substr(intro, 2000).find("none (stored)"), std::string::npos);
    const auto document = verbose.output.find("Tour Backup/Tour Backup.bv");
    EXPECT_NE(verbose.output.substr(document, 2000).find("deflated"), std::string::npos);

    const fs::path extracted = root / "extracted";
    fs::create_directories(extracted);
    const auto unpacked = run("cd " + quoted(extracted) + " && unzip -q " + quoted(archive));
    ASSERT_EQ(unpacked.status, 0) << unpacked.output;
    // The links were left out of the archive, so they must go from the source as well, or diff
    // would report them as missing.
    fs::remove(show / "Media" / "link.wav");
    fs::remove(show / "Media" / "up");
    const auto compared = run("diff -r " + quoted(show) + " " + quoted(extracted / "Tour Backup"));
    EXPECT_EQ(compared.status, 0) << compared.output;
}

TEST_F(ZipArchiveTest, FailuresCarryTheLibraryReasonAndLeaveNoArchive)
{
    const fs::path archive = root / "out.zip";
    EXPECT_THROW(ZipArchive::create(root / "absent", archive), ZipArchive::Error);
    EXPECT_FALSE(fs::exists(archive));

    writeBytes(archive, "old");
    try {
        ZipArchive::create(show, archive);
        ADD_FAILURE() << "an existing file was replaced";
    } catch (const ZipArchive::Error& failure) {
        EXPECT_FALSE(std::string(failure.what()).empty());
    }
    // With the old file gone, the next call gets past the refusal to replace it and fails for the
    // unreadable file instead.
    fs::remove(archive);

    // A file that cannot be read when the archive is written.
    if (::geteuid() != 0) {
        // The superuser may read a file whatever its permissions, so this case only fails as
        // intended for another user.
        fs::permissions(show / "Media" / "Intro.wav", fs::perms::none);
        EXPECT_THROW(ZipArchive::create(show, archive), ZipArchive::Error);
        EXPECT_FALSE(fs::exists(archive));
    }
}

} // namespace
} // namespace brevant
