/*
 * Runs the descriptor calls through one retry loop, retried(), so that a signal arriving during an
 * open, read, write, sync or send is not reported as a failure. The longer operations are built
 * from those: copyAll() lets readEach() fetch blocks and hands each to writeAll(), which loops
 * until the block is gone. Results travel as counts or errno values, and no state is kept between
 * calls.
 */
#include "Platform/Core/PosixFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brevant {
namespace {

// Repeats `call` while a signal interrupts it.
template <class Call>
auto retried(Call call)
{
    for (;;) {
        const auto result = call();
        // errno means something only after a negative result, so the result is tested first.
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

} // namespace

UniqueFd openFile(const std::filesystem::path& file, int flags, mode_t mode)
{
    return UniqueFd(retried([&] { return ::open(file.c_str(), flags, mode); }));
}

UniqueFd openFileAt(int folder, const char* name, int flags, mode_t mode)
{
    return UniqueFd(retried([&] { return ::openat(folder, name, flags, mode); }));
}

ReadableFile openForReading(const std::filesystem::path& file)
{
    ReadableFile out;
    out.fd = openFile(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (out.fd.get() < 0 || ::fstat(out.fd.get(), &out.info) != 0) {
        // Saved before the close, which may change errno, and put back afterwards for callers that
        // look there.
        out.error = errno;
        out.fd.close();
        errno = out.error;
    }
    return out;
}

ssize_t readSome(int fd, void* into, std::size_t size)
{
    return retried([&] { return ::read(fd, into, size); });
}

ssize_t readAt(int fd, void* into, std::size_t size, off_t offset)
{
    auto* out = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < size) {
        // Asked for 100 bytes at offset 40 of a 110-byte file, the first pass gets 70, the second
        // asks for 30 at offset 110 and gets 0, and the result is 70.
        const ssize_t n =
            retried([&] { return ::pread(fd, out + done, size - done, offset + static_cast<off_t>(done)); });
        if (n < 0)
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int writeAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = retried([&] { return ::write(fd, bytes, size); });
        if (written < 0)
            return errno;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int copyAll(int from, int to, std::span<char> buffer)
{
    int writeError = 0;
    // Stopping early makes readEach() return 0, so a failed write has to be carried out through
    // writeError.
    const int readError = readEach(from, buffer, [&](std::string_view block) {
        writeError = writeAll(to, block);
        return writeError == 0;
    });
    return readError != 0 ? readError : writeError;
}

int syncToDisk(int fd)
{
    return retried([&] { return ::fsync(fd); }) == 0 ? 0 : errno;
}

int renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two mean that the flag or the call is not supported; any other error, EEXIST among
    // them, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // link() itself fails when the target exists, so no separate check can be overtaken. Until the
    // unlink, both names lead to the same file.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

ssize_t sendSome(int socket, const void* data, std::size_t size, int flags)
{
    return retried([&] { return ::send(socket, data, size, flags); });
}

} // namespace brevant
