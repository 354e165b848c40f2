#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "Platform/Core/AtomicFile.h"

// File operations of the document and recovery handling. Each throws FileError with the
// user-facing reason.
namespace brevant::documentfiles {

// Reads a whole regular file. FIFOs, devices, sockets and folders are refused before any read
// can block. Files above `limit` bytes are refused.
std::string readRegularFile(const std::filesystem::path& file, std::size_t limit = std::size_t{1} << 30);

// Copies the regular file `from` to `to`, which must not exist yet: an existing file is never
// replaced, even one that appears while copying, and a failed or killed copy leaves nothing under
// the name. The copy may be read and written as the original; it is never executable. Throws
// when the copy cannot be made.
void copyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a file aside under a name that is free (with the file system's atomic files).
using brevant::moveAsideWithoutReplacing;

// Removes the hidden temporaries an atomic write of `target` leaves behind when it was killed;
// one that a write in progress holds, in any process, is kept.
void removeInterruptedWrites(const std::filesystem::path& target);
// The same for every show document of `folder`: the hidden ".<name>.bv.tmp-…" files of saves
// that were killed. Nothing else of the folder is touched.
void removeInterruptedShowWrites(const std::filesystem::path& folder);

// Why a file was not copied, in the words of a list of such files: "file missing", "no space
// left on device", "read-only file system", ... from the system's error (0: "file unreadable").
std::string uncopiedReason(int error);

// The path with the home folder written as "~".
std::string withHomeAbbreviated(const std::filesystem::path& path);

} // namespace brevant::documentfiles
