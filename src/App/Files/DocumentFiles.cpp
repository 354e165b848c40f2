/*
 * Reads and copies document files, clears away leftover temporaries and words paths and failures
 * for the user. Reading and copying both open the source first and examine the opened file, then
 * part ways: readRegularFile collects the bytes in memory up to a limit, while copyToNewFile
 * streams them through a buffer into a temporary that is renamed at the end. Their failures leave
 * as FileError, most of them with the system's error number beside the text, and uncopiedReason
 * turns such a number into a short phrase.
 */
#include "App/Files/DocumentFiles.h"

#include <QDir>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// error stays 0 for a refusal that no system call caused, such as a folder or a file over the
// limit.
[[noreturn]] void failRead(const std::filesystem::path& file, const std::string& reason, int error = 0)
{
    throw FileError("Couldn't read \"" + file.string() + "\": " + reason, error);
}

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
    // failRead does not return, so each check may rely on the ones before it: info is consulted
    // only after the open has succeeded.
    if (source.error != 0)
        failRead(file, reasonFor(source.error), source.error);
    if (!source.isRegular())
        failRead(file, kindOf(source.info.st_mode));
    if (static_cast<std::uint64_t>(source.info.st_size) > limit)
        failRead(file, "the file is too large");
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(source.info.st_size));
    char buffer[65536];
    bool tooLarge = false;
    const int error = readEach(source.fd.get(), buffer, [&](std::string_view block) {
        // The running total is checked as well as the reported size, since the file may grow
        // during the read. Returning false stops it at the first block that would pass the limit.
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
    // Non-blocking, so that a pipe cannot hold the copy; its kind is checked before reading.
    const ReadableFile source = openForReading(from);
    if (source.error != 0)
        failRead(from, reasonFor(source.error), source.error);
    if (!source.isRegular())
        failRead(from, kindOf(source.info.st_mode));
    // The bytes go to a hidden temporary beside the copy that takes its name only when complete:
    // a failed or killed copy never leaves a partial file under the name.
    std::string pattern = (to.parent_path() / ("." + to.filename().string() + ".copy-XXXXXX")).string();
    // mkostemp writes the name it chose into pattern, so pattern is the real path only after this
    // call. Being in the folder of the copy, the temporary can be renamed without crossing file
    // systems.
    UniqueFd target(::mkostemp(pattern.data(), O_CLOEXEC));
    if (target.get() < 0) {
        // Kept at once, because building the message may change errno.
        const int error = errno;
        throw FileError("Couldn't write \"" + to.string() + "\": " + reasonFor(error), error);
    }
    const std::filesystem::path temporary = pattern;
    // The original's permissions to read and write.
    ::fchmod(target.get(), source.info.st_mode & 0666);
    char buffer[1 << 16];
    // The order matters: the data is synced and the file closed before the rename, so the final
    // name appears only on a copy whose writes have succeeded. A failing step skips the rest and
    // leaves its error for the message.
    int error = copyAll(source.fd.get(), target.get(), buffer);
    if (error == 0)
        error = syncToDisk(target.get());
    if (error == 0)
        error = target.close();
    if (error == 0)
        error = renameWithoutReplacing(temporary, to);
    // Reached with the temporary still under its hidden name, also when the rename failed because
    // the target exists, so it is removed here.
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw FileError("Couldn't copy \"" + from.string() + "\" to \"" + to.string() + "\": " + reasonFor(error),
                        error);
    }
}

void removeInterruptedWrites(const std::filesystem::path& target)
{
    removeStaleTemporaries(target);
}

void removeInterruptedShowWrites(const std::filesystem::path& folder)
{
    removeStaleTemporariesIn(folder, ".bv");
}

std::string uncopiedReason(int error)
{
    if (error == 0)
        return "file unreadable";
    if (error == ENOENT)
        return "file missing";
    std::string reason = reasonFor(error);
    // Lowers the first letter to suit the middle of a line: "No space left on device" becomes "no
    // space left on device". Testing for A to Z leaves other characters alone, whatever the
    // locale.
    if (!reason.empty() && reason.front() >= 'A' && reason.front() <= 'Z')
        reason.front() = static_cast<char>(reason.front() - 'A' + 'a');
    return reason;
}

std::string withHomeAbbreviated(const std::filesystem::path& path)
{
    const std::string home = QDir::homePath().toStdString();
    const std::string text = path.lexically_normal().string();
    // The match must end at a folder boundary, so a sibling folder whose name merely starts like
    // the home folder keeps its full path.
    if (!home.empty() && home != "/" && text.rfind(home, 0) == 0
        && (text.size() == home.size() || text[home.size()] == '/'))
        return "~" + text.substr(home.size());
    return text;
}

} // namespace brevant::documentfiles
