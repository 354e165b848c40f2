/*
 * Opens regular files for reading, owns their descriptors and words the failures. open() gets the
 * descriptor first and then judges it with fstat, so the refusals after that point close it by
 * hand; once a MediaFile is returned, its destructor does. An fd_ of -1 marks an object that owns
 * nothing. Reads carry their own offset, so this class keeps no read position.
 */
#include "Platform/Media/MediaFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Core/PosixFile.h"
#include "Platform/Media/AudioFormat.h"

namespace brevant::media {

namespace {

std::string reasonForErrno(int error)
{
    switch (error) {
    case ENOENT:
    // ENOTDIR means that a parent in the path is not a folder, so nothing can exist below it.
    case ENOTDIR:
        return "the file does not exist";
    case EACCES:
    case EPERM:
        return "permission denied";
    case ELOOP:
        return "too many symbolic links";
    default:
        return std::strerror(error);
    }
}

std::string reasonForType(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return "it is a folder, not a file";
    }
    if (S_ISFIFO(mode)) {
        return "it is a pipe, not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket, not a regular file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "it is a device, not a regular file";
    }
    return "it is not a regular file";
}

} // namespace

std::string readFailure(const std::string& displayName, const std::string& reason)
{
    return "Cannot read \"" + displayName + "\": " + reason + ".";
}

MediaFile MediaFile::open(const std::filesystem::path& path)
{
    std::string name = path.filename().string();
    // A path that ends in a slash has an empty filename: "/music/" is then named in full.
    if (name.empty()) {
        name = path.string();
    }
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the type is checked on the
    // descriptor itself so that nothing can be swapped in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        throw MediaError(readFailure(name, reasonForErrno(errno)));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // close() may overwrite errno, so the cause is saved first.
        const int error = errno;
        ::close(fd);
        throw MediaError(readFailure(name, reasonForErrno(error)));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw MediaError(readFailure(name, reasonForType(info.st_mode)));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return MediaFile(fd, static_cast<std::int64_t>(info.st_size), std::move(name));
}

MediaFile::MediaFile(MediaFile&& other) noexcept : fd_(other.fd_), size_(other.size_), name_(std::move(other.name_))
{
    // Without this, both destructors would close the same number, which could by then belong to
    // another open file.
    other.fd_ = -1;
}

MediaFile& MediaFile::operator=(MediaFile&& other) noexcept
{
    // A self-move would otherwise close the descriptor and go on using it.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        size_ = other.size_;
        name_ = std::move(other.name_);
        other.fd_ = -1;
    }
    return *this;
}

MediaFile::~MediaFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::int64_t MediaFile::readAt(void* into, std::int64_t bytes, std::int64_t offset) const
{
    // A negative count would become a huge size_t in the cast below.
    if (bytes <= 0 || offset < 0) {
        return 0;
    }
    return brevant::readAt(fd_, into, static_cast<std::size_t>(bytes), static_cast<off_t>(offset));
}

} // namespace brevant::media
