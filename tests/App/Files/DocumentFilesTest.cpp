/*
 * Checks copying a document to a new name in a real temporary folder: content and mode of the
 * copy, the refused cases, and what is left when the process dies part way. Both tests write their
 * source first and then judge by what the folder holds afterwards. The second one runs the copy in
 * a forked child, since the failure it needs ends the whole process.
 */
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "App/AppTestSupport.h"
#include "App/Files/DocumentFiles.h"
#include "Platform/Core/FileError.h"

namespace brevant::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const fs::path& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a list.
    std::sort(out.begin(), out.end());
    return out;
}

std::string readText(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

TEST(DocumentFiles, ACopyIsWholeNeverReplacesAndRefusesWhatIsNoFile)
{
    AppTempFolder folder;
    const fs::path from = folder.path() / "Show.bv";
    const std::string bytes(200'001, 'x');
    std::ofstream(from, std::ios::binary) << bytes;
    // The source gets mode 0740; the copy below must come out as 0640, with the owner's execute
    // bit gone.
    fs::permissions(from, fs::perms::owner_all | fs::perms::group_read);
    std::ofstream(folder.path() / "Taken.bv") << "kept";
    ASSERT_EQ(::mkfifo((folder.path() / "Pipe.bv").c_str(), 0600), 0);

    documentfiles::copyToNewFile(from, folder.path() / "Copy.bv");
    EXPECT_EQ(readText(folder.path() / "Copy.bv"), bytes);
    struct stat info {};
    ASSERT_EQ(::stat((folder.path() / "Copy.bv").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "read and write as the original, never executable";

    // A pipe with no writer would hold a blocking read for ever.
    const struct {
        fs::path source;
        const char* target;
    } refused[] = {{from, "Taken.bv"},
                   {folder.path() / "Missing.bv", "New.bv"},
                   {folder.path() / "Pipe.bv", "New.bv"},
                   {folder.path(), "New.bv"}};
    for (const auto& c : refused)
        EXPECT_THROW(documentfiles::copyToNewFile(c.source, folder.path() / c.target), FileError) << c.source;
    EXPECT_EQ(readText(folder.path() / "Taken.bv"), "kept");
    EXPECT_EQ(names(folder.path()), (std::vector<std::string>{"Copy.bv", "Pipe.bv", "Show.bv", "Taken.bv"}))
        << "no partial copy and no temporary stay behind";
}

TEST(DocumentFiles, ACopyKilledPartWayLeavesNothingUnderTheName)
{
    AppTempFolder folder;
    const fs::path from = folder.path() / "Show.bv";
    std::ofstream(from, std::ios::binary) << std::string(200'000, 'x');
    const fs::path to = folder.path() / "Show (Brevant 1.x).bv";
    // A file size limit kills the copy after its first bytes, as a full disk or a crash would
    // end it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 4096 is far below the 200000 bytes of the source, so a write past it raises SIGXFSZ,
        // whose default action ends the child.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        documentfiles::copyToNewFile(from, to);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that got through the copy would exit with 0 and fail here, so the check below cannot
    // pass merely because nothing was interrupted.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_FALSE(fs::exists(to)) << "a partial copy would be kept for ever: a copy never replaces a file";
}

} // namespace
} // namespace brevant::testing
