#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// File rules of rendered click and guide lanes: their names, the folders they may be written to
// and deleted from, and the writing step. Pure apart from the file system; any thread.
namespace brevant::renderfiles {

using Path = std::filesystem::path;

// 32-bit FNV-1a over the bytes of the text.
std::uint32_t fnv1a(std::string_view text);

// "<cue name> <kind> <hash>.caf". The cue name has "/", ":", "\", NUL and control characters
// replaced by "-" and is cut at a character boundary so that the name, and the temporary name
// the writer uses beside it, stay within the file system's 255 bytes.
std::string fileName(std::string_view cueName, std::string_view kindWord, std::string_view fingerprint);

// The path with links resolved as far as it exists; the text as given when that fails.
std::string resolved(const Path& path);

// Whether `file` is a ".caf" lying directly in one of the folders, links of its folder resolved.
bool isRenderFile(const Path& file, const std::vector<Path>& folders);

// A regular file or a symbolic link itself (never what it points to); folders do not count.
bool isFileOrLink(const Path& path);

// The entries of a folder in listing order; none when it cannot be listed.
std::optional<std::vector<Path>> entries(const Path& folder);

// Whether `name` is the temporary name the writer gives `target` while it writes.
bool isPartialOf(std::string_view name, const Path& target);

// Creates the target's folder and writes the samples as mono lossless CAF under a temporary
// name that then replaces the target. False when the target is not a render file of the
// folders, or creating or writing failed.
bool write(std::span<const float> samples, double sampleRate, const Path& target, const std::vector<Path>& folders);

} // namespace brevant::renderfiles
