#include "App/DocumentFiles.h"

#include <QDir>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "Platform/Core/FileError.h"
#include "Platform/Core/UniqueFd.h"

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

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

std::string readRegularFile(const std::filesystem::path& file, std::size_t limit)
{
    // Non-blocking, so that opening a FIFO cannot wait for a writer; the kind is checked first.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        failRead(file, reasonFor(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        failRead(file, reasonFor(errno));
    if (!S_ISREG(info.st_mode))
        failRead(file, kindOf(info.st_mode));
    if (static_cast<std::uint64_t>(info.st_size) > limit)
        failRead(file, "the file is too large");
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failRead(file, reasonFor(errno));
        }
        if (got == 0)
            break;
        if (bytes.size() + static_cast<std::size_t>(got) > limit)
            failRead(file, "the file is too large");
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

void copyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const std::string bytes = readRegularFile(from);
    UniqueFd fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        throw FileError("Couldn't write \"" + to.string() + "\": " + reasonFor(errno));
    // Keep the original's permissions on the copy.
    struct stat info {};
    if (::stat(from.c_str(), &info) == 0)
        ::fchmod(fd.get(), info.st_mode & 07777);
    if (!writeAll(fd.get(), bytes.data(), bytes.size()) || ::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        throw FileError("Couldn't write \"" + to.string() + "\": " + reasonFor(error));
    }
}

void removeInterruptedWrites(const std::filesystem::path& target)
{
    const std::string prefix = "." + target.filename().string() + ".tmp-";
    std::error_code error;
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
    if (!home.empty() && home != "/" && text.rfind(home, 0) == 0
        && (text.size() == home.size() || text[home.size()] == '/'))
        return "~" + text.substr(home.size());
    return text;
}

} // namespace brevant::documentfiles
