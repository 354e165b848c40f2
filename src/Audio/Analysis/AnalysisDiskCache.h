#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Audio/Analysis/LoudnessMatch.h"
#include "Audio/Analysis/LoudnessMeasurement.h"
#include "Audio/Analysis/WaveformLoader.h"

namespace brevant {

// Analysis results kept on disk between runs: one headerless little-endian file per analysed
// file and kind (or per measured mix), named by a SHA-256 of the kind and a fingerprint of the
// audio (path, size, modification time, file number and a content sample). Nothing here throws;
// every failure gives none. Reading refreshes a result's modification time, so pruning deletes
// the least recently used first. Only files named in the cache's own form are ever deleted.
namespace AnalysisDiskCache {

enum class Kind { peaks, bands, loudness };
std::string_view name(Kind kind);

constexpr std::int64_t sizeLimit = 524'288'000; // 500 MiB
constexpr std::int64_t pruneEvery = 26'214'400; // 25 MiB written
constexpr std::int64_t contentWindow = 65'536;
// No file gives more peak buckets (nor band triples) than this.
constexpr std::int64_t maximumPeakCount = 300'000;
// The largest payload of a kind: a larger result file is read as missing.
std::int64_t maximumPayload(Kind kind);

// "path|size|mtime|inode|sample": changes whenever the file is replaced, edited, touched or moved.
std::optional<std::string> fingerprint(const std::filesystem::path& url);
// 32 hex digits: the first half of a SHA-256 over three 64 KiB windows (start, middle, end).
std::optional<std::string> contentSample(const std::filesystem::path& url, std::int64_t size);
// The file name of a result: 64 hex digits, ".", the kind.
std::string key(Kind kind, const std::string& fingerprint);
// The file name of a mix's measurement; none when a lane's file cannot be fingerprinted.
std::optional<std::string> loudnessKey(const LoudnessMatch::Mix& mix);
// Whether a name is of the cache's own form (and so may be pruned).
bool isCacheFileName(std::string_view name);

std::string encode(const Peaks& peaks);
std::string encode(const Bands& bands);
std::string encode(const LoudnessMeasurement& measurement);
// None for a size that does not fit the kind. Peaks and bands that are not finite are damaged
// and give none; a loudness measurement is returned as read, infinities and not-a-number
// included (consumers use only finite measurements).
std::optional<Peaks> decodeFloats(std::string_view bytes);
std::optional<Bands> decodeBands(std::string_view bytes);
std::optional<LoudnessMeasurement> decodeLoudness(std::string_view bytes);

std::optional<Peaks> peaks(const std::filesystem::path& url, const std::filesystem::path& folder);
std::optional<Bands> bands(const std::filesystem::path& url, const std::filesystem::path& folder);
std::optional<LoudnessMeasurement> loudness(const LoudnessMatch::Mix& mix, const std::filesystem::path& folder);

// Writes a result atomically under `name`, counts the bytes and prunes when due. False when
// nothing was written.
bool write(const std::filesystem::path& folder, const std::string& name, const std::string& payload);

// Counts bytes written into a folder; true (and the count restarts) once `threshold` is reached.
bool noteWritten(std::int64_t bytes, const std::filesystem::path& folder, std::int64_t threshold);
// Deletes the cache's own files, oldest first, until the folder's cache files total at most `limit`.
void prune(std::int64_t limit, const std::filesystem::path& folder);

} // namespace AnalysisDiskCache

} // namespace brevant
