#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Models/Backup/BackupPackage.h"
#include "Platform/Core/Sha256.h"
#include "Platform/Core/UniqueFd.h"

namespace brevant::linkfiles {

// The folder below the user's documents that received shows go into.
inline constexpr const char* linkFolderName = "Brevant Link";

std::string errorText(int error);

// The names between the slashes of a relative path.
std::vector<std::string> pathPieces(const std::string& path);

// The file being received. Opened, written, hashed, synced and put in place on the writer thread,
// in the order the main thread posted the work: a file holds descriptors only from its opening
// to its settling, which follow each other there, so however many small files wait, at most one
// is open.
struct PartialFile {
    PartialFile(std::vector<std::string> folderNames, std::string leafName)
        : folders(std::move(folderNames)), leaf(std::move(leafName))
    {}
    std::vector<std::string> folders; // below the show's folder
    std::string leaf;
    UniqueFd fd;
    UniqueFd dirFd;
    Sha256 hasher;
    int error = 0; // of the first failed write; nothing is written after it
    std::atomic<bool> cancelled = false;
};

struct Settled {
    enum class Outcome { superseded, placed, mismatch, unsynced, unplaced };
    Outcome outcome = Outcome::superseded;
    int error = 0;
};

// Makes the file's folders and a fresh partial file, on the writer; 0 or the errno value.
int openPartial(PartialFile& file, int folder, std::mutex& names);

// The end of a received file: durable first, and only then, when its hash matched, renamed over
// the target in one step. Any other end removes the partial.
Settled settleFile(PartialFile& file, const std::string& digest, const std::function<int(int)>& sync,
                   std::mutex& names);

// The failure a settled file makes of its transfer, if any.
std::optional<std::string> failureOf(const Settled& settled, const std::string& path);

// The show's folder made and opened, and what it holds already, found off the main thread.
struct Prepared {
    std::shared_ptr<UniqueFd> folder;
    int error = 0; // making the folder failed
    std::optional<BackupPackage::Report> report;
    long double room = -1; // free bytes, negative when unknown
};

Prepared prepareFolder(const std::filesystem::path& folder, const BackupManifest& manifest);

} // namespace brevant::linkfiles
