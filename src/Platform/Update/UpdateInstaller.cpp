/*
 * Unpacks a ZIP update beside the installed folder and swaps the two by exchanging their names, or
 * files the download away under a free name. installBundle drives the first path: it clears old
 * staging, calls unpack, which checks names with safeRelative and writes files through writeEntry,
 * then exchanges, syncs the parent and renames the old version aside. Refusals before the exchange
 * surface as UpdateError. What carries over between calls is on disk, in the sibling folders named
 * by stagingFolder and previousFolder.
 */
#include "Platform/Update/UpdateInstaller.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "Platform/Update/UpdateVerification.h"

namespace brevant {

namespace {

struct ZipClose {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

[[noreturn]] void refuse(const std::string& why)
{
    throw UpdateError("The update could not be installed: " + why);
}

// Entry names are relative paths of plain parts: no absolute name, no "." or "..", no backslash.
std::filesystem::path safeRelative(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos
        || name.find('\0') != std::string::npos)
        refuse("the archive names a path outside its folder.");
    std::filesystem::path out;
    std::size_t at = 0;
    while (at <= name.size()) {
        const std::size_t slash = name.find('/', at);
        const std::size_t end = slash == std::string::npos ? name.size() : slash;
        const std::string part = name.substr(at, end - at);
        // An empty part is accepted just at the very end, so "a/b/" gives a/b while "a//b" is
        // refused.
        if (part == "." || part == ".." || (part.empty() && end != name.size()))
            refuse("the archive names a path outside its folder.");
        if (!part.empty())
            out /= part;
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    if (out.empty())
        refuse("the archive names a path outside its folder.");
    return out;
}

// A failure may leave a partial file behind; the catch block in unpack clears the whole folder, so
// nothing is deleted here.
void writeEntry(zip_t* archive, zip_uint64_t index, const std::filesystem::path& target, mode_t mode)
{
    const std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        refuse(zip_strerror(archive));
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    // O_EXCL makes a second entry of the same name fail, which refuses the archive instead of
    // overwriting the first file. The process umask can still narrow the mode.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        refuse(target.filename().string() + ": " + std::strerror(errno));
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // A short write counts as a failure, so a full disk is not mistaken for a complete file.
        if (::write(fd, buffer, static_cast<std::size_t>(got)) != got) {
            ok = false;
            break;
        }
    }
    // The calls stand left of && so that fsync and close run even after a failed read or write;
    // the other way round the descriptor would leak.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        refuse(target.filename().string() + " could not be written.");
}

// Flushes the folder's own entries, so that names created or renamed in it survive a power loss.
// Best effort: a failure is not reported.
void syncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// Gives /opt/app.staging for /opt/app, a sibling because the exchange cannot cross file systems.
// The path must not end in a slash: filename() would be empty and the result would lie inside the
// installed folder.
std::filesystem::path UpdateInstaller::stagingFolder(const std::filesystem::path& installed)
{
    return installed.parent_path() / (installed.filename().string() + ".staging");
}

std::filesystem::path UpdateInstaller::previousFolder(const std::filesystem::path& installed)
{
    return installed.parent_path() / (installed.filename().string() + ".previous");
}

bool UpdateInstaller::downloadOnly(UpdateInstallKind kind, const std::filesystem::path& installedFolder)
{
    if (kind != UpdateInstallKind::bundle)
        return true;
    // The parent counts too, because the staging and previous folders are made and renamed there.
    // A missing folder also fails access and so yields true.
    return ::access(installedFolder.c_str(), W_OK) != 0 || ::access(installedFolder.parent_path().c_str(), W_OK) != 0;
}

void UpdateInstaller::unpack(const std::filesystem::path& archive, const std::filesystem::path& into)
{
    int code = 0;
    const std::unique_ptr<zip_t, ZipClose> zip(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!zip)
        refuse("the archive cannot be read.");
    std::error_code error;
    // create_directory returns false for a folder that already exists. The check stays outside the
    // try block, so that the cleanup there does not delete a folder this call did not make.
    if (!std::filesystem::create_directory(into, error) || error)
        refuse("the staging folder cannot be made.");
    try {
        const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            const char* rawName = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
            if (rawName == nullptr)
                refuse("the archive cannot be read.");
            const std::string name = rawName;
            const bool folder = name.ends_with('/');
            const std::filesystem::path relative = safeRelative(folder ? name.substr(0, name.size() - 1) : name);
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            zip_file_get_external_attributes(zip.get(), index, 0, &system, &attributes);
            mode_t mode = folder ? 0755 : 0644;
            // For entries made on Unix the upper 16 bits hold the file mode: 0100755 is a regular
            // file with mode 0755. Otherwise the defaults above stay.
            if (system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
                // A file stored as 0100775 ends up 0755, and one stored as 0100444 ends up 0644.
                // Folders get at least 0700, or later entries could not be written into them.
                const auto unixMode = static_cast<mode_t>(attributes >> 16);
                const mode_t type = unixMode & S_IFMT;
                if (type != 0 && type != S_IFREG && type != S_IFDIR)
                    refuse("the archive holds a link or a special file.");
                // The type bits must agree with the trailing slash of the name; with type 0 none
                // were stored and the slash alone decides.
                if ((type == S_IFDIR) != folder && type != 0)
                    refuse("the archive cannot be read.");
                // Keep execute bits; never set-id bits or write access for others.
                mode = (unixMode & 0755) | (folder ? 0700 : 0600);
            }
            const std::filesystem::path target = into / relative;
            if (folder) {
                std::filesystem::create_directories(target, error);
                if (error || std::filesystem::is_symlink(std::filesystem::symlink_status(target)))
                    refuse("the staging folder cannot be written.");
                ::chmod(target.c_str(), mode);
            } else {
                writeEntry(zip.get(), index, target, mode);
            }
        }
        syncFolder(into);
    } catch (...) {
        // The error_code form reports a failed removal without throwing, so the caller still gets
        // the original exception.
        std::filesystem::remove_all(into, error);
        throw;
    }
}

void UpdateInstaller::installBundle(const std::filesystem::path& archive, const std::filesystem::path& installed,
                                    const std::function<void(Step)>& onStep)
{
    const std::filesystem::path staging = stagingFolder(installed);
    const std::filesystem::path previous = previousFolder(installed);
    std::error_code error;
    // Leftovers of an install that was stopped part way.
    std::filesystem::remove_all(staging, error);
    // symlink_status does not follow links, so a link in place of the installed folder is refused
    // too.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(installed, error)))
        refuse("the installed folder is missing.");
    unpack(archive, staging);
    if (onStep)
        onStep(Step::unpacked);
    // Both names must exist and are swapped atomically. If that fails, installed is untouched and
    // staging still holds the new version, which is thrown away.
    if (::renameat2(AT_FDCWD, installed.c_str(), AT_FDCWD, staging.c_str(), RENAME_EXCHANGE) != 0) {
        const std::string why = std::strerror(errno);
        std::filesystem::remove_all(staging, error);
        refuse("the new version could not be put in place (" + why + ").");
    }
    syncFolder(installed.parent_path());
    if (onStep)
        onStep(Step::exchanged);
    // The staging name now holds the old version; it waits as ".previous".
    std::filesystem::remove_all(previous, error);
    // Errors are ignored because the new version is already in place. If this rename fails, the
    // old version stays under the staging name and the next install clears it.
    std::filesystem::rename(staging, previous, error);
    syncFolder(installed.parent_path());
    if (onStep)
        onStep(Step::done);
}

void UpdateInstaller::removePrevious(const std::filesystem::path& installed)
{
    std::error_code error;
    std::filesystem::remove_all(previousFolder(installed), error);
}

std::filesystem::path UpdateInstaller::moveToDownloads(const std::filesystem::path& file,
                                                       const std::filesystem::path& downloads, const std::string& name)
{
    std::error_code error;
    std::filesystem::create_directories(downloads, error);
    const std::filesystem::path base(name);
    // For a.zip this tries a.zip, then "a (2).zip" up to "a (999).zip". Only the last extension is
    // split off, so a.tar.gz becomes "a.tar (2).gz".
    for (int n = 1; n < 1000; ++n) {
        const std::filesystem::path target =
            downloads
            / (n == 1 ? base
                      : std::filesystem::path(base.stem().string() + " (" + std::to_string(n) + ")"
                                              + base.extension().string()));
        // RENAME_NOREPLACE: an existing file is never replaced.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        // A rename cannot cross file systems, so the file is copied instead. Should the target
        // appear after the exists check, copy_file fails rather than overwrite it.
        if (errno == EXDEV) {
            if (std::filesystem::exists(target, error))
                continue;
            std::filesystem::copy_file(file, target, std::filesystem::copy_options::none, error);
            if (error)
                break;
            std::filesystem::remove(file, error);
            return target;
        }
        if (errno != EEXIST)
            break;
    }
    throw UpdateError("The update could not be saved in the Downloads folder.");
}

} // namespace brevant
