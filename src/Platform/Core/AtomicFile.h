#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace brevant {

// Replaces `target` with `bytes` so that readers see either the old file or the whole new one,
// even across a crash: the bytes go to a temporary file in the same folder, are flushed to
// disk, and the temporary is renamed over the target. An existing target keeps its permissions;
// a new one gets the usual ones (0666 less the umask). The folder must exist.
//
// Throws FileError with the reason when anything fails; the target is then untouched and the
// temporary file is removed.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Removes the temporary files a write of `target` left behind when the process was killed part
// way (by a signal or a file size limit). A temporary that a write in progress holds, in this
// process or another, is kept. Best effort: nothing is reported.
void removeStaleTemporaries(const std::filesystem::path& target);
// The same for every file of `folder` whose name ends in `extension` (".bv"): the temporaries
// of writes that were killed, whatever file they were to replace. Files of other names, and
// temporaries a write in progress holds, are kept.
void removeStaleTemporariesIn(const std::filesystem::path& folder, std::string_view extension);

// Moves `from` into its own folder under `stem` + `extension`, or `stem` + " 2" + `extension`,
// " 3", ... when that name is taken; never replaces a file. Returns the name used. Throws
// FileError with the reason when it cannot be moved.
std::filesystem::path moveAsideWithoutReplacing(const std::filesystem::path& from, const std::string& stem,
                                                const std::string& extension);

} // namespace brevant
