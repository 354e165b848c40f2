/*
 * Exercises the thin layer over POSIX file calls with real files, a pipe and folders in a
 * temporary directory. Descriptors come from openForReading or openFile and are then handed to
 * readEach, readAt, copyAll and writeAll. Two ways of reporting failure are checked: most calls
 * return the error number itself, with 0 for success, while readAt returns -1 and leaves the
 * reason in errno.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Core/PosixFile.h"

namespace fs = std::filesystem;
using namespace brevant;

namespace {

// Bytes no block size divides, so a lost or repeated block shows.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    // The values repeat every 251 bytes, which shares no factor with 4096. Byte 0 is 0, while byte
    // 4096 is 28672 % 251 = 58, so blocks in the wrong order would not compare equal.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

void writeText(const fs::path& file, const std::string& bytes)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // bytes are in the file when the function returns.
    std::ofstream(file, std::ios::binary) << bytes;
}

} // namespace

TEST(PosixFile, OpenForReadingTellsTheKindWithoutWaitingOnAPipe)
{
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    writeText(folder / "file", "x");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        int error;
        bool regular;
    };
    // The pipe has no writer: a blocking open would never return.
    for (const Case& c :
         {Case{"file", 0, true}, Case{"pipe", 0, false}, Case{".", 0, false}, Case{"missing", ENOENT, false}}) {
        const ReadableFile opened = openForReading(folder / c.name);
        EXPECT_EQ(opened.error, c.error) << c.name;
        EXPECT_EQ(opened.isRegular(), c.regular) << c.name;
        // The descriptor is valid exactly when there is no error. A pipe or a folder still opens,
        // so a caller must ask isRegular() before treating it as a file.
        EXPECT_EQ(opened.fd.get() >= 0, c.error == 0) << c.name;
    }
}

TEST(PosixFile, ReadEachPassesEveryBlockAndStopsWhenTold)
{
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "data";
    // 24 buffers of 4096 bytes hold 98304, which leaves 1699 bytes for a last, partly filled
    // block.
    const std::string bytes = pattern(100'003);
    writeText(file, bytes);
    char buffer[4096];

    const ReadableFile all = openForReading(file);
    std::string read;
    EXPECT_EQ(readEach(all.fd.get(), buffer,
                       [&](std::string_view block) {
                           read.append(block);
                           return true;
                       }),
              0);
    EXPECT_EQ(read, bytes);

    const ReadableFile some = openForReading(file);
    int blocks = 0;
    // The second block answers false. Stopping early is the caller's choice and no error, so the
    // result is still 0.
    EXPECT_EQ(readEach(some.fd.get(), buffer, [&](std::string_view) { return ++blocks < 2; }), 0);
    EXPECT_EQ(blocks, 2) << "nothing is read after the block that said stop";

    // A folder opens but cannot be read: the error comes back, no block is passed.
    const ReadableFile folder = openForReading(dir.path().toStdString());
    blocks = 0;
    EXPECT_EQ(readEach(folder.fd.get(), buffer, [&](std::string_view) { return ++blocks > 0; }), EISDIR);
    EXPECT_EQ(blocks, 0);
}

TEST(PosixFile, ReadAtReadsFromTheOffsetAndStopsShortAtTheEnd)
{
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "data";
    const std::string bytes = pattern(1000);
    writeText(file, bytes);
    const UniqueFd fd = openFile(file, O_RDONLY | O_CLOEXEC);
    std::string into(300, '\0');
    EXPECT_EQ(readAt(fd.get(), into.data(), into.size(), 100), 300);
    EXPECT_EQ(into, bytes.substr(100, 300));
    // Only 100 bytes lie between offset 900 and the end at 1000, so just the first 100 bytes of
    // the buffer are compared.
    EXPECT_EQ(readAt(fd.get(), into.data(), into.size(), 900), 100);
    EXPECT_EQ(into.substr(0, 100), bytes.substr(900));
    // An offset right at the end gives 0, which is told apart from the -1 of a failure.
    EXPECT_EQ(readAt(fd.get(), into.data(), into.size(), 1000), 0);
    EXPECT_EQ(readAt(-1, into.data(), into.size(), 0), -1);
    // Must directly follow the failing call, because a later system call could change errno.
    EXPECT_EQ(errno, EBADF);
}

TEST(PosixFile, CopyAllWritesEveryByteAndReportsWhatFailed)
{
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    // 17 buffers of 4096 bytes and a rest of 369, so the copy has to loop and to finish with a
    // short block.
    const std::string bytes = pattern(70'001);
    writeText(folder / "from", bytes);
    char buffer[4096];
    {
        const UniqueFd from = openFile(folder / "from", O_RDONLY | O_CLOEXEC);
        UniqueFd to = openFile(folder / "to", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(to.get(), 0);
        EXPECT_EQ(copyAll(from.get(), to.get(), buffer), 0);
        EXPECT_EQ(syncToDisk(to.get()), 0);
        // Closed by hand rather than by the destructor, so that an error reported only at close is
        // seen.
        EXPECT_EQ(to.close(), 0);
    }
    std::ifstream copied(folder / "to", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), bytes);

    // A target open only for reading takes no write; a source that is a folder gives no read.
    const UniqueFd from = openFile(folder / "from", O_RDONLY | O_CLOEXEC);
    const UniqueFd readOnly = openFile(folder / "to", O_RDONLY | O_CLOEXEC);
    // The source holds bytes and is read from its start, so the copy does reach the write that
    // fails.
    EXPECT_EQ(copyAll(from.get(), readOnly.get(), buffer), EBADF);
    const UniqueFd folderFd = openFile(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // This target can be written, so the EISDIR below can only come from reading the folder.
    const UniqueFd target = openFile(folder / "other", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(copyAll(folderFd.get(), target.get(), buffer), EISDIR);
    EXPECT_EQ(writeAll(readOnly.get(), std::string_view("x")), EBADF);
}
