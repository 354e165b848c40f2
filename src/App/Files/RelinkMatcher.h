#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <vector>

namespace brevant {

// Finds moved, renamed or converted audio files below a folder by their names.
namespace RelinkMatcher {

// In order of precedence.
enum class MatchKind { exact, caseInsensitive, differentExtension };

struct Match {
    std::filesystem::path url;
    MatchKind kind = MatchKind::exact;
    bool operator==(const Match&) const = default;
};

// The audio files below `folder`, at most `limit`, in walk order. Links are not followed,
// names beginning with "." are skipped, unreadable folders are passed over; an unreadable
// folder gives an empty list.
std::vector<std::filesystem::path> audioFiles(const std::filesystem::path& folder, std::size_t limit);

// For each missing file the candidate that matches it best: exact name, then the name ignoring
// case, then the name without its extension ignoring case; among equals the one nearest the
// folder, then the first by path. Missing files without a match have no entry.
std::map<std::filesystem::path, Match> match(const std::vector<std::filesystem::path>& missing,
                                             const std::vector<std::filesystem::path>& candidates);

} // namespace RelinkMatcher
} // namespace brevant
