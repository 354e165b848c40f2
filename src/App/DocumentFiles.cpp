/*
 * Reads, copies and tidies up document files, and reports a failed read or copy as a FileError
 * worded for display. readRegularFile opens the file first and then judges what it opened;
 * copyToNewFile takes its bytes from there, so a copy passes through memory as a whole.
 * removeInterruptedWrites stays silent about failures.
 */
#include "App/DocumentFiles.h"

#include <QDir>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "Platform/Core/FileError.h"
#include "Platform/Core/PosixFile.h"

namespace brevant::documentfiles {
namespace {

std::string reasonFor(int error)
{
    return std::generic_category().message(error);
}

[[noreturn]] void failRead(const std::filesystem::path& file, const std::string& reason)
{
    throw FileError("Couldn't read \"" + file.string() + "\": " + reason);
}

// Asked once isRegular has said no, so the last sentence serves the kinds without a test of their
// own.
std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "it is a folder, not a regular file";
    if (S_ISFIFO(mode))
        return "it is a pipe, not a regular file";
    if (S_ISSOCK(mode))
        return "it is a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device, not a regular file";
    return "it is not a regular file";
}

} // namespace

std::string readRegularFile(const std::filesystem::path& file, std::size_t limit)
{
    // Non-blocking, so that opening a FIFO cannot wait for a writer; the kind is checked first.
    const ReadableFile source = openForReading(file);
    if (source.error != 0)
        failRead(file, reasonFor(source.error));
    if (!source.isRegular())
        failRead(file, kindOf(source.info.st_mode));
    // Refuses an oversized file before memory is set aside for it. The count kept during the read
    // is still needed, because a file can grow after this point.
    if (static_cast<std::uint64_t>(source.info.st_size) > limit)
        failRead(file, "the file is too large");
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(source.info.st_size));
    char buffer[65536];
    bool tooLarge = false;
    const int error = readEach(source.fd.get(), buffer, [&](std::string_view block) {
        // Tested before appending, so bytes never exceeds limit: with a limit of 100, 60 bytes
        // held and a block of 50, the sum of 110 drops the block and ends the read.
        tooLarge = bytes.size() + block.size() > limit;
        if (!tooLarge)
            bytes.append(block);
        return !tooLarge;
    });
    if (error != 0)
        failRead(file, reasonFor(error));
    if (tooLarge)
        failRead(file, "the file is too large");
    return bytes;
}

void copyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const std::string bytes = readRegularFile(from);
    // O_EXCL makes the open fail when the name is already taken, so an existing file is not
    // overwritten.
    UniqueFd fd = openFile(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd.get() < 0)
        throw FileError("Couldn't write \"" + to.string() + "\": " + reasonFor(errno));
    // Keep the original's permissions on the copy.
    struct stat info {};
    if (::stat(from.c_str(), &info) == 0)
        ::fchmod(fd.get(), info.st_mode & 07777);
    // Each step runs only if the one before succeeded, which keeps the first error for the
    // message. Closing counts too, since a file system may report a failed write only then.
    int error = writeAll(fd.get(), bytes);
    if (error == 0)
        error = syncToDisk(fd.get());
    if (error == 0)
        error = fd.close();
    if (error != 0) {
        ::unlink(to.c_str());
        throw FileError("Couldn't write \"" + to.string() + "\": " + reasonFor(error));
    }
}

void removeInterruptedWrites(const std::filesystem::path& target)
{
    const std::string prefix = "." + target.filename().string() + ".tmp-";
    std::error_code error;
    // A failure to open or advance the listing ends the sweep. A failed removal does not, because
    // the next increment overwrites error.
    for (std::filesystem::directory_iterator it(target.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0 && it->is_regular_file(error))
            std::filesystem::remove(it->path(), error);
    }
}

std::string withHomeAbbreviated(const std::filesystem::path& path)
{
    const std::string home = QDir::homePath().toStdString();
    const std::string text = path.lexically_normal().string();
    // The character after the home folder must be a slash: with home /home/u, /home/u/a.bv becomes
    // ~/a.bv while /home/u2/a.bv stays as it is.
    if (!home.empty() && home != "/" && text.rfind(home, 0) == 0
        && (text.size() == home.size() || text[home.size()] == '/'))
        return "~" + text.substr(home.size());
    return text;
}

} // namespace brevant::documentfiles
