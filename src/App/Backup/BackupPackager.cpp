/*
 * Builds a backup folder from a show, with its media, show document and manifest of digests, can
 * zip it, and checks such a folder against a manifest. make gathers the media into the folder and
 * lists what is on disk; plan hashes the sources where they lie and returns their locations. Both
 * settle the show's paths before the document is written, and write it before it is hashed.
 * Digests go through sha256 and a cache shared by the process. A failed archive is thrown as
 * Failure, while verify leaves an unreadable file without a digest.
 */
#include "App/Backup/BackupPackager.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <tuple>
#include <unistd.h>

#include "Audio/Analysis/BackgroundJob.h"
#include "Kit/AudioExtensions.h"
#include "Models/Common/Json.h"
#include "Platform/Archive/ZipArchive.h"
#include "Platform/Core/AtomicFile.h"
#include "Platform/Core/FileError.h"
#include "Platform/Core/Sha256.h"
#include "Platform/Core/PosixFile.h"

namespace brevant {

std::string appVersion()
{
#ifdef BREVANT_APP_VERSION
    const std::string version = BREVANT_APP_VERSION;
    if (!version.empty())
        return version;
#endif
    return "dev";
}

namespace BackupPackager {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr std::size_t readChunk = 1 << 20;
const std::string generatedPrefix = "Media/Generated/";

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // Blank text is answered here, since substr with a start of npos would throw.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

[[noreturn]] void throwFileError(const std::string& what, const Path& file, int error)
{
    throw FileError(what + " \"" + file.string() + "\": " + std::generic_category().message(error));
}

// The digests of files read in this process, keyed by what identifies the bytes that were read.
class DigestCache {
public:
    // A file that is replaced or rewritten normally changes inode, size or modification time and
    // so gets a new key and a new digest. The defaulted comparison gives the order that std::map
    // needs.
    struct Key {
        std::string path;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNanoseconds = 0;
        auto operator<=>(const Key&) const = default;
    };

    static DigestCache& shared()
    {
        static DigestCache cache;
        return cache;
    }

    std::optional<std::string> find(const Key& key)
    {
        const std::lock_guard lock(mutex_);
        const auto it = values_.find(key);
        return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

    // Counts one finished read of a file. The lock is not held during hashing, so two threads that
    // miss the same key both read the file and both count, and the second store writes over the
    // first.
    void store(Key key, const std::string& digest)
    {
        const std::lock_guard lock(mutex_);
        values_[std::move(key)] = digest;
        ++reads_;
    }

    std::uint64_t reads()
    {
        const std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    std::mutex mutex_;
    std::map<Key, std::string> values_;
    std::uint64_t reads_ = 0;
};

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string resolved(const Path& path)
{
    std::error_code error;
    const auto canonical = fs::canonical(path, error);
    return error ? std::string() : canonical.string();
}

bool isAudioFile(const Path& file)
{
    const auto extension = QString::fromStdString(file.extension().string()).mid(1).toLower();
    return audioExtensions().contains(extension);
}

void checkBareName(const std::string& fileName)
{
    if (auto refusal = BackupManifest::showPathRefusal(fileName); refusal || fileName.empty())
        throw FileError("The show file name \"" + fileName + "\" is not a plain file name.");
}

// Records the file under `path`, its place in the package, while reading it from `file`; in plan
// the two can be unrelated. The size is also added to the caller's running total.
BackupManifest::Entry digestEntry(const std::string& path, const Path& file, bool generated, std::int64_t& bytes)
{
    const std::int64_t size = fileSize(file).value_or(0);
    BackupManifest::Entry entry{path, size, sha256(file), generated};
    bytes += size;
    return entry;
}

// Drops the URLs that point into `folder` where the item also names its place inside the
// package: a planned package lives in a folder made for one transfer, and a document naming that
// folder would differ, and be sent again, on every transfer of an unchanged show. Opening the
// received document finds each file by its relative path.
void detachFromFolder(Show& show, const Path& folder)
{
    // The slash at the end keeps a folder /b/Tour from matching files in /b/Tour2.
    const std::string prefix = folder.string() + "/";
    auto detach = [&prefix](auto& item) {
        if (item.url && item.relativePath && startsWith(item.url->path(), prefix)) {
            item.url.reset();
            return true;
        }
        return false;
    };
    TrackList tracks = show.tracks;
    bool changed = false;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        Track track = tracks[i];
        bool trackChanged = false;
        // detach stands on the left of || so that it runs for every lane, also after one has
        // already changed.
        for (auto& lane : track.lanes)
            trackChanged = detach(lane) || trackChanged;
        if (track.playlist)
            for (auto& title : track.playlist->titles)
                trackChanged = detach(title) || trackChanged;
        if (trackChanged) {
            tracks.set(i, std::move(track));
            changed = true;
        }
    }
    if (changed)
        show.tracks = std::move(tracks);
}

} // namespace

Failure::Failure(const std::string& reason)
    : std::runtime_error("The ZIP file could not be made. " + trimmed(reason)), reason_(trimmed(reason))
{}

std::string sha256(const Path& file)
{
    // Non-blocking so that a FIFO is refused below instead of waiting for a writer.
    const ReadableFile source = openForReading(file);
    if (source.error != 0)
        throwFileError("Couldn't read", file, source.error);
    const struct stat& info = source.info;
    if (!S_ISREG(info.st_mode))
        throw FileError("Couldn't read \"" + file.string() + "\": not a regular file");
    // The key describes the file that is open, so bytes read here are never stored under the
    // identity of a file that replaced it in between.
    std::error_code error;
    DigestCache::Key key{fs::absolute(file, error).lexically_normal().string(), static_cast<std::uint64_t>(info.st_dev),
                         static_cast<std::uint64_t>(info.st_ino), static_cast<std::int64_t>(info.st_size),
                         static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
    auto& cache = DigestCache::shared();
    if (auto known = cache.find(key))
        return *known;

    ::posix_fadvise(source.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 hasher;
    std::vector<char> buffer(readChunk);
    const int readError = readEach(source.fd.get(), buffer, [&](std::string_view block) {
        hasher.update(block);
        return true;
    });
    // Thrown before the store, so the digest of a partly read file never enters the cache.
    if (readError != 0)
        throwFileError("Couldn't read", file, readError);
    const std::string digest = toHex(hasher.finish());
    cache.store(std::move(key), digest);
    return digest;
}

std::uint64_t digestReads()
{
    return DigestCache::shared().reads();
}

// lstat does not follow links, so a link has no size here even when it leads to a regular file.
// verify relies on that to leave links out.
std::optional<std::int64_t> fileSize(const Path& file)
{
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(info.st_size);
}

// Lists the regular files below Media as sorted paths relative to the folder, such as
// "Media/Generated/a.wav". Hidden entries and links are left out, and a folder or Media that
// cannot be resolved gives an empty list.
std::vector<std::string> mediaFiles(const Path& folder)
{
    std::vector<std::string> paths;
    const std::string root = resolved(folder);
    if (root.empty())
        return paths;
    const std::string prefix = root == "/" ? root : root + "/";
    // Links are never followed below "Media", so a file's resolved path is that of "Media"
    // followed by its path inside it.
    const Path media = folder / "Media";
    const std::string mediaRoot = resolved(media);
    // Media may itself be a link; when it resolves to a place outside the folder, nothing is
    // listed.
    if (!startsWith(mediaRoot, prefix))
        return paths;
    std::error_code error;
    fs::recursive_directory_iterator walk(media, fs::directory_options::skip_permission_denied, error);
    if (error)
        return paths;
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error)
            break;
        const std::string name = walk->path().filename().string();
        const auto status = walk->symlink_status(error);
        if (error) {
            error.clear();
            continue;
        }
        if (!name.empty() && name.front() == '.') {
            if (fs::is_directory(status))
                walk.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(status))
            continue;
        // The walked path is rebased onto the resolved Media, so it starts with the resolved
        // folder's prefix even when `folder` was given through a link.
        const std::string path = (Path(mediaRoot) / walk->path().lexically_relative(media)).lexically_normal().string();
        if (startsWith(path, prefix))
            paths.push_back(path.substr(prefix.size()));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

void pointMissingRenders(Show& show, const Path& folder)
{
    const std::string media = (folder / "Media").string() + "/";
    TrackList tracks = show.tracks;
    bool changed = false;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        Track track = tracks[i];
        bool trackChanged = false;
        for (auto& lane : track.lanes) {
            if (!lane.generated || !lane.url)
                continue;
            const Path file = lane.url->path();
            if (file.parent_path().filename() != "Generated" || startsWith(file.string(), media))
                continue;
            const std::string name = file.filename().string();
            lane.url = FileUrl::fromPath((folder / "Media" / "Generated" / name).string());
            lane.relativePath = generatedPrefix + name;
            trackChanged = true;
        }
        if (trackChanged) {
            tracks.set(i, std::move(track));
            changed = true;
        }
    }
    if (changed)
        show.tracks = std::move(tracks);
}

Outcome make(const Show& show, const std::string& fileName, const Path& folder, const std::string& version, bool zip,
             system_clock::time_point now, const Progress& progress)
{
    const auto report = [&](const Phase& phase) {
        if (progress)
            progress(phase);
    };
    checkBareName(fileName);
    std::error_code error;
    fs::create_directories(folder / "Media", error);
    if (error)
        throw FileError("Couldn't create the folder \"" + (folder / "Media").string() + "\": " + error.message());

    std::set<std::string> distinct;
    for (const auto& track : show.tracks) {
        for (const auto& url : track.audioURLs())
            distinct.insert(url.path());
    }
    const auto total = static_cast<std::int64_t>(distinct.size());
    report(Phase::copying(0, total));
    std::int64_t copied = 0;
    // The total was counted from the show's distinct paths before gathering, so the reported
    // number is held to it should more callbacks arrive.
    auto gathered = gatherMedia(show, folder, true, [&](const Path&) {
        ++copied;
        report(Phase::copying(std::min(copied, total), total));
    });
    pointMissingRenders(gathered.show, folder);
    writeFileAtomically(folder / fileName, writeShowDocument(gathered.show));

    // Taken from the disk and not from the gathered result, so the manifest covers what Media
    // really holds, including files left by an earlier run into the same folder.
    const auto media = mediaFiles(folder);
    const auto hashTotal = static_cast<std::int64_t>(media.size()) + 1;
    report(Phase::hashing(0, hashTotal));
    std::vector<BackupManifest::Entry> entries;
    std::int64_t bytes = 0;
    for (const auto& path : media) {
        entries.push_back(digestEntry(path, folder / path, startsWith(path, generatedPrefix), bytes));
        report(Phase::hashing(static_cast<std::int64_t>(entries.size()), hashTotal));
    }
    auto showEntry = digestEntry(fileName, folder / fileName, false, bytes);
    report(Phase::hashing(hashTotal, hashTotal));

    const auto manifest = BackupManifest::make(version, floor<seconds>(now), std::move(showEntry), std::move(entries));
    // Written once the digests are known, and mediaFiles looks only below Media, so the manifest
    // does not list itself. Its own size is not part of byteCount.
    writeFileAtomically(folder / std::string(BackupManifest::fileName), manifest.encode());

    Outcome outcome;
    outcome.folder = folder;
    if (zip) {
        report(Phase::zipping());
        // Zipping comes after the manifest is written so that the folder is complete. A path
        // ending in a slash has an empty file name, so /b/Tour/ is turned into /b/Tour and the
        // archive becomes /b/Tour.zip beside it.
        Path named = folder.lexically_normal();
        if (!named.has_filename())
            named = named.parent_path();
        const Path zipFile = named.parent_path() / (named.filename().string() + ".zip");
        makeZip(named, zipFile);
        outcome.zip = zipFile;
    }
    outcome.fileCount = static_cast<std::int64_t>(manifest.files.size()) + 1;
    outcome.byteCount = bytes;
    std::set<std::string> skipped(gathered.skipped.begin(), gathered.skipped.end());
    outcome.skippedCues.assign(skipped.begin(), skipped.end());
    return outcome;
}

// Returns the manifest together with a map from package path to the file that holds the bytes, so
// the media can be read from its present place.
Plan plan(const Show& show, const std::string& fileName, const Path& folder, const std::string& version,
          system_clock::time_point now)
{
    checkBareName(fileName);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw FileError("Couldn't create the folder \"" + folder.string() + "\": " + error.message());
    auto gathered = gatherMedia(show, folder, false);
    pointMissingRenders(gathered.show, folder);
    // Has to follow pointMissingRenders, which writes URLs inside `folder`; those are dropped here
    // too.
    detachFromFolder(gathered.show, folder);
    writeFileAtomically(folder / fileName, writeShowDocument(gathered.show));

    std::vector<BackupManifest::Entry> entries;
    std::int64_t bytes = 0;
    for (const auto& [path, source] : gathered.sources)
        entries.push_back(digestEntry(path, source, startsWith(path, generatedPrefix), bytes));
    auto showEntry = digestEntry(fileName, folder / fileName, false, bytes);
    // Added after the loop, so that the show file is not also entered as a media entry.
    gathered.sources[fileName] = folder / fileName;
    return {BackupManifest::make(version, floor<seconds>(now), std::move(showEntry), std::move(entries)),
            std::move(gathered.sources)};
}

std::optional<BackupPackage::Report> verify(const Path& folder, const BackupManifest& manifest,
                                            const IsCancelled& isCancelled, const VerifyProgress& progress)
{
    std::map<std::string, std::int64_t> expected;
    for (const auto& entry : manifest.files)
        expected.emplace(entry.path, entry.size);
    expected.emplace(manifest.show.path, manifest.show.size);

    std::vector<std::string> candidates = mediaFiles(folder);
    // The show path comes from the manifest, so it is held to a bare name before it is joined to
    // the folder; otherwise it could lead out of it.
    const bool showInside = !manifest.show.path.empty() && !BackupManifest::showPathRefusal(manifest.show.path);
    if (showInside && std::find(candidates.begin(), candidates.end(), manifest.show.path) == candidates.end())
        candidates.push_back(manifest.show.path);

    std::map<std::string, BackupPackage::Found> found;
    const auto count = static_cast<std::int64_t>(candidates.size());
    for (std::int64_t i = 0; i < count; ++i) {
        // Asked between files, so a cancel during a large file takes effect once its digest is
        // done.
        if (isCancelled && isCancelled())
            return std::nullopt;
        const std::string& path = candidates[static_cast<std::size_t>(i)];
        const Path file = folder / path;
        const auto size = fileSize(file);
        if (!size)
            continue;
        BackupPackage::Found observation{*size, std::nullopt};
        // A file that is not listed or has the wrong size is recorded without a digest, which
        // spares reading it.
        const auto listed = expected.find(path);
        // Candidates are media found inside the package or the show file itself (a bare name
        // that is not a link), so nothing outside is opened.
        if (listed != expected.end() && listed->second == *size) {
            // A file that cannot be read keeps an empty digest and the check goes on with the next
            // one.
            try {
                observation.sha256 = sha256(file);
            } catch (const std::exception&) {}
        }
        found[path] = std::move(observation);
        if (progress)
            progress(i + 1, count);
    }
    return BackupPackage::compare(manifest, found);
}

QFuture<std::optional<BackupPackage::Report>> verifyInBackground(const Path& folder, const BackupManifest& manifest,
                                                                 std::shared_ptr<const std::atomic<bool>> cancelled)
{
    // The job holds its own copies of folder and manifest and a share of the flag, so the caller's
    // may go away. `cancelled` must not be null, as it is read before each file.
    return runInBackground(
        [folder, manifest, cancelled] { return verify(folder, manifest, [cancelled] { return cancelled->load(); }); },
        JobPriority::utility);
}

void makeZip(const Path& folder, const Path& zipFile)
{
    makeZip(folder, zipFile, [](const Path& file) { return QFile::moveToTrash(QFile::decodeName(file.c_str())); });
}

void makeZip(const Path& folder, const Path& zipFile, const MoveToTrash& moveToTrash)
{
    // The new archive is written under a hidden name beside the target, so that a failure
    // leaves the old one in place.
    static std::atomic<unsigned> serial{0};
    // Being in the target's folder, the partial file can be renamed over it within one file
    // system. Process id and serial keep parallel runs apart: Tour.zip in process 812 starts with
    // .Tour.zip.812.0.partial.
    const Path partial = zipFile.parent_path()
                         / ("." + zipFile.filename().string() + "." + std::to_string(::getpid()) + "."
                            + std::to_string(serial++) + ".partial");
    std::error_code error;
    fs::remove(partial, error);
    try {
        ZipArchive::create(folder, partial, isAudioFile);
    } catch (const ZipArchive::Error& failure) {
        fs::remove(partial, error);
        throw Failure(failure.what());
    }
    // symlink_status sees the link itself, so a link whose target is gone is moved to the Trash as
    // well. By now the new archive is complete, so a failure above has not touched the old one.
    if (fs::exists(fs::symlink_status(zipFile, error))) {
        if (!moveToTrash(zipFile)) {
            fs::remove(partial, error);
            throw FileError("Couldn't move the older \"" + zipFile.filename().string() + "\" to the Trash.");
        }
    }
    if (::rename(partial.c_str(), zipFile.c_str()) != 0) {
        // Saved first, because removing the partial file may overwrite errno.
        const int reason = errno;
        fs::remove(partial, error);
        throwFileError("Couldn't write", zipFile, reason);
    }
}

} // namespace BackupPackager
} // namespace brevant
