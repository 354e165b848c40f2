#include "Platform/Core/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "Platform/Core/FileError.h"
#include "Platform/Core/PosixFile.h"

namespace brevant {
namespace {

[[noreturn]] void fail(const std::filesystem::path& target, const std::string& reason)
{
    throw FileError("Couldn't write \"" + target.string() + "\": " + reason);
}

std::string reasonFor(int error)
{
    return std::generic_category().message(error);
}

constexpr std::size_t suffixLength = 10;

std::string temporaryPrefix(const std::filesystem::path& target)
{
    return "." + target.filename().string() + ".tmp-";
}

std::filesystem::path folderOf(const std::filesystem::path& target)
{
    return target.has_parent_path() ? target.parent_path() : ".";
}

std::string randomSuffix()
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uniform_int_distribution<int> pick(0, 35);
    std::string suffix(suffixLength, '0');
    for (char& c : suffix)
        c = digits[pick(generator)];
    return suffix;
}

// The temporary file: open, removed again unless committed.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target)
    {
        const std::filesystem::path folder = folderOf(target);
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = folder / (temporaryPrefix(target) + randomSuffix());
            fd_ = openFile(path_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_.get() < 0) {
                if (errno != EEXIST)
                    fail(target, reasonFor(errno));
                continue;
            }
            if (holdLock())
                return;
            // A sweep took the new file for a leftover before it was locked: start over.
            fd_.close();
        }
        fail(target, fd_.get() < 0 ? reasonFor(EEXIST) : "the temporary file kept disappearing");
    }
    ~TemporaryFile()
    {
        fd_.close();
        if (!committed_)
            ::unlink(path_.c_str());
        lockFd_.close();
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }
    // Closes the file; returns the error of close, 0 on success.
    int close() { return fd_.close(); }
    void commit() { committed_ = true; }

private:
    // Held on a descriptor of its own until the rename is done or the process ends: tells a
    // write in progress from the leftover of a killed one. A sweep holds the lock only while it
    // looks, so waiting for it is brief; a file it removed meanwhile is no longer under the name.
    bool holdLock()
    {
        lockFd_ = openFile(path_, O_RDONLY | O_CLOEXEC);
        if (lockFd_.get() < 0 || ::flock(lockFd_.get(), LOCK_EX) != 0)
            return true; // no lock to be had: written unguarded, as before locks
        struct stat named {};
        struct stat held {};
        if (::stat(path_.c_str(), &named) == 0 && ::fstat(fd_.get(), &held) == 0 && named.st_dev == held.st_dev
            && named.st_ino == held.st_ino)
            return true;
        lockFd_.close();
        return false;
    }

    std::filesystem::path path_;
    UniqueFd fd_;
    UniqueFd lockFd_;
    bool committed_ = false;
};

void syncFolder(const std::filesystem::path& folder)
{
    // Makes the rename itself durable. Best effort: some file systems refuse to sync a folder.
    const UniqueFd fd = openFile(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd.get() >= 0)
        syncToDisk(fd.get());
}

// Removes the regular files of `folder` whose names `matches` and whose lock no write holds.
template <typename Matches>
void removeUnlockedTemporaries(const std::filesystem::path& folder, const Matches& matches)
{
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (!matches(it->path().filename().string()))
            continue;
        const UniqueFd fd = openFile(it->path(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd.get() < 0)
            continue;
        struct stat info {};
        if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlink(it->path().c_str());
    }
}

} // namespace

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes)
{
    if (target.filename().empty())
        fail(target, "no file name");
    struct stat existing {};
    const bool targetExists = ::stat(target.c_str(), &existing) == 0;
    if (targetExists && S_ISDIR(existing.st_mode))
        fail(target, reasonFor(EISDIR));

    TemporaryFile temporary(target);
    if (const int error = writeAll(temporary.fd(), bytes))
        fail(target, reasonFor(error));
    if (targetExists && S_ISREG(existing.st_mode))
        ::fchmod(temporary.fd(), existing.st_mode & 07777);
    if (const int error = syncToDisk(temporary.fd()))
        fail(target, reasonFor(error));
    if (const int error = temporary.close())
        fail(target, reasonFor(error));
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        fail(target, reasonFor(errno));
    temporary.commit();
    syncFolder(folderOf(target));
}

void removeStaleTemporaries(const std::filesystem::path& target)
{
    if (target.filename().empty())
        return;
    const std::string prefix = temporaryPrefix(target);
    removeUnlockedTemporaries(folderOf(target), [&prefix](const std::string& name) {
        return name.size() == prefix.size() + suffixLength && name.compare(0, prefix.size(), prefix) == 0;
    });
}

void removeStaleTemporariesIn(const std::filesystem::path& folder, std::string_view extension)
{
    if (extension.empty())
        return;
    // "." + a name of at least one character ending in the extension + ".tmp-" + the suffix.
    const std::string marker = std::string(extension) + ".tmp-";
    removeUnlockedTemporaries(folder, [&marker](const std::string& name) {
        if (name.size() < 2 + marker.size() + suffixLength || name.front() != '.')
            return false;
        const std::size_t at = name.size() - suffixLength - marker.size();
        if (name.compare(at, marker.size(), marker) != 0)
            return false;
        return std::all_of(name.end() - suffixLength, name.end(),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
    });
}

std::filesystem::path moveAsideWithoutReplacing(const std::filesystem::path& from, const std::string& stem,
                                                const std::string& extension)
{
    const auto folder = from.parent_path();
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const std::string name = attempt == 1 ? stem + extension : stem + " " + std::to_string(attempt) + extension;
        const auto target = folder / name;
        const int error = renameWithoutReplacing(from, target);
        if (error == 0)
            return target;
        if (error != EEXIST)
            throw FileError("Couldn't move \"" + from.string() + "\" to \"" + target.string()
                            + "\": " + reasonFor(error));
    }
    throw FileError("Couldn't move \"" + from.string() + "\": too many files of that name");
}

} // namespace brevant
