#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "Platform/Core/UniqueFd.h"

// The POSIX file calls the program makes, each retried when a signal interrupts it, so that no
// caller repeats the loop. Functions returning an int give 0 or the errno value; those returning
// a descriptor leave errno set when it is empty. None allocates: the crash handler uses them.
namespace brevant {

// open(2) and openat(2).
UniqueFd openFile(const std::filesystem::path& file, int flags, mode_t mode = 0);
UniqueFd openFileAt(int folder, const char* name, int flags, mode_t mode = 0);

// A file opened for reading and its kind, read from the descriptor itself so that nothing can be
// swapped in between. Opened without blocking, so a pipe never waits for a writer; the caller
// refuses what is not a regular file before reading.
struct ReadableFile {
    UniqueFd fd;
    struct stat info {};
    int error = 0; // of the open or the fstat; the descriptor is empty then
    bool isRegular() const { return error == 0 && S_ISREG(info.st_mode); }
};
ReadableFile openForReading(const std::filesystem::path& file);

// read(2): the count read, 0 at the end, -1 with errno set.
ssize_t readSome(int fd, void* into, std::size_t size);

// pread(2) until `size` bytes or the end: the count read, or -1 with errno set when a read
// failed before anything was read.
ssize_t readAt(int fd, void* into, std::size_t size, off_t offset);

// Reads to the end in blocks of `buffer`, passing each to `take` (a string_view), which returns
// false to stop early. 0 at the end or when stopped, or the errno value of a failed read.
template <class Take>
int readEach(int fd, std::span<char> buffer, Take&& take)
{
    for (;;) {
        const ssize_t got = readSome(fd, buffer.data(), buffer.size());
        if (got < 0)
            return errno;
        if (got == 0 || !take(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            return 0;
    }
}

// write(2) of every byte, across short writes.
int writeAll(int fd, const void* data, std::size_t size);
inline int writeAll(int fd, std::string_view bytes)
{
    return writeAll(fd, bytes.data(), bytes.size());
}

// Copies what is left of `from` to `to` in blocks of `buffer`.
int copyAll(int from, int to, std::span<char> buffer);

// fsync(2).
int syncToDisk(int fd);

// Renames `from` to `to` unless `to` exists (EEXIST then); on a file system without
// renameat2's flag, a hard link that never replaces either, and `from` unlinked.
int renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// send(2) on a socket: the count taken, or -1 with errno set.
ssize_t sendSome(int socket, const void* data, std::size_t size, int flags);

} // namespace brevant
