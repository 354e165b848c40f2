#pragma once

#include <QFuture>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Models/Backup/BackupPackage.h"
#include "Models/Show/Show.h"

namespace brevant {

// The application's short version text: the project version the build knows, "dev" without one.
std::string appVersion();

// The file work of backup packages: making, planning and verifying package folders, digests
// through a process-wide cache, and the ZIP beside a package. Every call may run off the main
// thread; none keeps state between calls except the digest cache.
namespace BackupPackager {

using Path = std::filesystem::path;

struct Phase {
    enum class Kind { copying, hashing, zipping };
    Kind kind = Kind::copying;
    std::int64_t done = 0;
    std::int64_t total = 0;
    static Phase copying(std::int64_t done, std::int64_t total) { return {Kind::copying, done, total}; }
    static Phase hashing(std::int64_t done, std::int64_t total) { return {Kind::hashing, done, total}; }
    static Phase zipping() { return {Kind::zipping, 0, 0}; }
    bool operator==(const Phase&) const = default;
};

struct Outcome {
    Path folder;
    std::optional<Path> zip;
    std::int64_t fileCount = 0;
    std::int64_t byteCount = 0;
    std::vector<std::string> skippedCues; // once each, ascending
    bool operator==(const Outcome&) const = default;
};

// The archive could not be made; what() is "The ZIP file could not be made. " and its reason.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& reason);
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// A show rewritten into a folder's "Media": the cues whose files could not be gathered, and when
// planning the file each package path takes its bytes from.
struct GatheredMedia {
    Show show;
    std::vector<std::string> skipped;
    // Why each of `skipped` was not gathered ("file missing", "no space left on device", ...).
    std::vector<std::string> skipReasons;
    std::map<std::string, Path> sources;
};
using OnCopy = std::function<void(const Path&)>;
// Pure apart from the file system; any thread. Copying never replaces a file nor leaves a
// partial one under a media name.
GatheredMedia gatherMedia(const Show& show, const Path& folder, bool copying, const OnCopy& onCopy = {});
// "Media/..." for a file below the project's "Media" folder; none otherwise.
std::optional<std::string> relativePath(const Path& file, const std::optional<Path>& projectFolder);
// Whether `path`, links resolved as far as it exists, lies inside the resolved `folder`.
bool liesInside(const Path& path, const Path& folder);

struct Plan {
    BackupManifest manifest;
    std::map<std::string, Path> sources;
};

using Progress = std::function<void(const Phase&)>;
using IsCancelled = std::function<bool()>;
using VerifyProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// Gathers the show's audio into `folder`, writes the show as `fileName` and the manifest, and
// zips the folder when asked. Throws FileError, json::EncodeError or Failure.
Outcome make(const Show& show, const std::string& fileName, const Path& folder, const std::string& appVersion, bool zip,
             std::chrono::system_clock::time_point now, const Progress& progress = {});
// The manifest of the package as it would be, without copying audio: digests of the sources.
Plan plan(const Show& show, const std::string& fileName, const Path& folder, const std::string& appVersion,
          std::chrono::system_clock::time_point now);
// Observes `folder` and compares it with `manifest`; none when cancelled. Never throws.
std::optional<BackupPackage::Report> verify(const Path& folder, const BackupManifest& manifest,
                                            const IsCancelled& isCancelled = {}, const VerifyProgress& progress = {});
// `verify` on the thread pool, observing `cancelled` between files.
QFuture<std::optional<BackupPackage::Report>> verifyInBackground(const Path& folder, const BackupManifest& manifest,
                                                                 std::shared_ptr<const std::atomic<bool>> cancelled);

// Lower-case hex SHA-256 of a regular file, cached by path, device, inode, size and change time
// of the very file read. Throws FileError.
std::string sha256(const Path& file);
// Bytes of a regular file (a link is not followed); none otherwise.
std::optional<std::int64_t> fileSize(const Path& file);
// Package paths of the regular, non-hidden files under folder/"Media", ascending.
std::vector<std::string> mediaFiles(const Path& folder);
// Points renders of a "Generated" folder elsewhere to folder/"Media/Generated/".
void pointMissingRenders(Show& show, const Path& folder);
// Zips `folder` beside itself as `zipFile`; an older file there goes to the Trash only once the
// new archive is complete. Throws Failure or FileError.
void makeZip(const Path& folder, const Path& zipFile);
// The same with the move to the Trash given: true when the file went there.
using MoveToTrash = std::function<bool(const Path&)>;
void makeZip(const Path& folder, const Path& zipFile, const MoveToTrash& moveToTrash);

// How many files the digest cache has read from disk in this process (for tests).
std::uint64_t digestReads();

} // namespace BackupPackager
} // namespace brevant
