#include "App/Link/LinkReceivedFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "App/Backup/BackupPackager.h"
#include "Platform/Core/Logging.h"
#include "Platform/Core/PosixFile.h"

namespace brevant::linkfiles {

std::string errorText(int error)
{
    return std::strerror(error);
}

std::vector<std::string> pathPieces(const std::string& path)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return out;
        start = slash + 1;
    }
}

namespace {

std::string hex(const Sha256::Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const auto b : digest) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Opens (and with `create`, makes) each folder below `base` without following a symbolic link
// on the way; empty with errno set when one step fails.
UniqueFd openFolders(int base, const std::vector<std::string>& names, bool create)
{
    UniqueFd fd(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    for (const auto& name : names) {
        if (fd.get() < 0)
            return fd;
        if (create && ::mkdirat(fd.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
            const int error = errno;
            fd.close();
            errno = error;
            return fd;
        }
        UniqueFd next = openFileAt(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        fd = std::move(next);
        errno = error;
    }
    return fd;
}

} // namespace

int openPartial(PartialFile& file, int folder, std::mutex& names)
{
    file.dirFd = openFolders(folder, file.folders, true);
    if (file.dirFd.get() < 0)
        return errno;
    const std::string partial = file.leaf + ".part";
    // A stale partial goes first; the new one is made fresh, never through a link.
    const std::lock_guard lock(names);
    ::unlinkat(file.dirFd.get(), partial.c_str(), 0);
    file.fd = openFileAt(file.dirFd.get(), partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    return file.fd.get() < 0 ? errno : 0;
}

// The end of a received file: durable first, and only then, when its hash matched, renamed over
// the target in one step. Any other end removes the partial. Files stay open until the lock is
// released, so that freeing a large file's blocks never happens under it.
Settled settleFile(PartialFile& file, const std::string& digest, const std::function<int(int)>& sync, std::mutex& names)
{
    using Outcome = Settled::Outcome;
    if (file.fd.get() < 0)
        return {}; // never opened: its failure was told when the opening failed
    const std::string partial = file.leaf + ".part";
    const bool matches = file.error == 0 && hex(file.hasher.finish()) == digest;
    int error = file.error;
    if (error == 0 && !file.cancelled)
        error = sync(file.fd.get());
    struct stat own {};
    if (::fstat(file.fd.get(), &own) != 0)
        return {};
    UniqueFd replaced(-1);
    const std::lock_guard lock(names);
    // After a cancel a newer transfer may have made a partial of the same name: never touch it.
    struct stat named {};
    if (::fstatat(file.dirFd.get(), partial.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != own.st_dev
        || named.st_ino != own.st_ino)
        return {};
    const auto removed = [&](Outcome outcome, int reason) {
        ::unlinkat(file.dirFd.get(), partial.c_str(), 0);
        return Settled{outcome, reason};
    };
    if (file.cancelled)
        return removed(Outcome::superseded, 0);
    if (error != 0)
        return removed(Outcome::unsynced, error);
    if (!matches)
        return removed(Outcome::mismatch, 0);
    replaced = openFileAt(file.dirFd.get(), file.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (::renameat(file.dirFd.get(), partial.c_str(), file.dirFd.get(), file.leaf.c_str()) != 0)
        return removed(Outcome::unplaced, errno);
    return {Outcome::placed, 0};
}

std::optional<std::string> failureOf(const Settled& settled, const std::string& path)
{
    using Outcome = Settled::Outcome;
    switch (settled.outcome) {
    case Outcome::unsynced:
        return "Writing the show failed: " + errorText(settled.error);
    case Outcome::unplaced:
        return path + " could not be put in place: " + errorText(settled.error);
    case Outcome::mismatch:
        // The old file stays; the final verification counts this one.
        qCWarning(linkLog) << "Link: a received file does not match the package:" << QString::fromStdString(path);
        return std::nullopt;
    case Outcome::placed:
    case Outcome::superseded:
        return std::nullopt;
    }
    return std::nullopt;
}

Prepared prepareFolder(const std::filesystem::path& folder, const BackupManifest& manifest)
{
    Prepared out;
    // The user's own Documents folder is taken as it is; below it no link is followed.
    const std::filesystem::path documents = folder.parent_path().parent_path();
    std::error_code made;
    std::filesystem::create_directories(documents, made);
    const UniqueFd base = openFile(documents, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    UniqueFd show =
        base.get() >= 0 ? openFolders(base.get(), {linkFolderName, folder.filename().string()}, true) : UniqueFd();
    const UniqueFd media = show.get() >= 0 ? openFolders(show.get(), {"Media"}, true) : UniqueFd();
    if (media.get() < 0) {
        out.error = errno;
        return out;
    }
    struct statvfs space {};
    if (::fstatvfs(show.get(), &space) == 0)
        out.room = static_cast<long double>(space.f_bavail) * space.f_frsize;
    out.folder = std::make_shared<UniqueFd>(std::move(show));
    out.report = BackupPackager::verify(folder, manifest);
    return out;
}

} // namespace brevant::linkfiles
