/*
 * Finds replacements for missing audio files by name. audioFiles walks a folder and collects
 * candidates; match sorts them by preference, indexes them under three forms of their names and
 * looks up each missing file from the strictest form to the loosest. The folders of the missing
 * files play no part.
 */
#include "App/Files/RelinkMatcher.h"

#include <QString>
#include <algorithm>
#include <iterator>
#include <system_error>
#include <unordered_map>

#include "Kit/AudioExtensions.h"

namespace brevant::RelinkMatcher {
namespace {

namespace fs = std::filesystem;

// The same accented letter may be stored as one code point or as a letter plus a combining mark,
// depending on where the name was written. Composing both makes them compare equal.
QString nfc(const std::string& text)
{
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C);
}

struct Keys {
    QString exact;
    QString folded;
    QString stem;
};

// Cuts at the last dot, so "Take.1.WAV" gives the folded key "take.1.wav" and the stem "take.1". A
// name without a dot is its own stem.
Keys keysOf(const fs::path& file)
{
    const QString name = nfc(file.filename().string());
    const QString folded = name.toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot < 0 ? folded : name.left(dot).toLower();
    return {name, folded, stem};
}

bool isAudioName(const fs::path& file)
{
    const std::string extension = file.extension().string();
    // Turns away names without an extension and names ending in a bare dot, whose extension is
    // just ".".
    if (extension.size() < 2)
        return false;
    return audioExtensions().contains(QString::fromStdString(extension.substr(1)).toLower());
}

} // namespace

std::vector<fs::path> audioFiles(const fs::path& folder, std::size_t limit)
{
    std::vector<fs::path> found;
    // Needed up front, because the limit is tested below only after a file has been added.
    if (limit == 0)
        return found;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    if (error)
        return found;
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error) {
            // An entry that cannot be read: go on past it.
            error.clear();
            if (walk == end)
                break;
            continue;
        }
        const fs::path& path = walk->path();
        if (path.filename().string().rfind('.', 0) == 0) {
            // Skipping a hidden folder's entry would not keep the walk out of it; the descent has
            // to be cancelled before the next increment.
            if (walk->is_directory(error) && !walk->is_symlink(error))
                walk.disable_recursion_pending();
            continue;
        }
        if (!isAudioName(path))
            continue;
        // Links are not regular files here: the entry's own kind, not its target's.
        if (!walk->is_regular_file(error) || walk->is_symlink(error))
            continue;
        found.push_back(path);
        if (found.size() >= limit)
            break;
    }
    return found;
}

std::map<fs::path, Match> match(const std::vector<fs::path>& missing, const std::vector<fs::path>& candidates)
{
    std::map<fs::path, Match> result;
    if (missing.empty() || candidates.empty())
        return result;

    struct Candidate {
        // Points into candidates, which outlives the maps built here; the result receives copies
        // of the paths.
        const fs::path* url;
        std::ptrdiff_t depth;
        QString path;
    };
    std::vector<Candidate> sorted;
    sorted.reserve(candidates.size());
    // Depth is the number of path components: /m/a.wav has 3 and /m/x/a.wav has 4, so the smaller
    // number is nearer the top.
    for (const auto& url : candidates)
        sorted.push_back({&url, std::distance(url.begin(), url.end()), nfc(url.string())});
    std::stable_sort(sorted.begin(), sorted.end(), [](const Candidate& a, const Candidate& b) {
        if (a.depth != b.depth)
            return a.depth < b.depth;
        // Code-point order, not locale order.
        return QString::compare(a.path, b.path, Qt::CaseSensitive) < 0;
    });

    std::unordered_map<QString, const fs::path*> exact;
    std::unordered_map<QString, const fs::path*> folded;
    std::unordered_map<QString, const fs::path*> stem;
    for (const auto& candidate : sorted) {
        const Keys keys = keysOf(*candidate.url);
        // try_emplace keeps the first entry of a key, so the sort above decides between equal
        // names.
        exact.try_emplace(keys.exact, candidate.url);
        folded.try_emplace(keys.folded, candidate.url);
        stem.try_emplace(keys.stem, candidate.url);
    }
    for (const auto& url : missing) {
        const Keys keys = keysOf(url);
        // The kind of match outranks nearness: for Kick.wav, a deep Kick.wav beats a kick.wav at
        // the top. One candidate may serve several missing files.
        if (const auto hit = exact.find(keys.exact); hit != exact.end())
            result[url] = {*hit->second, MatchKind::exact};
        else if (const auto hit2 = folded.find(keys.folded); hit2 != folded.end())
            result[url] = {*hit2->second, MatchKind::caseInsensitive};
        else if (const auto hit3 = stem.find(keys.stem); hit3 != stem.end())
            result[url] = {*hit3->second, MatchKind::differentExtension};
    }
    return result;
}

} // namespace brevant::RelinkMatcher
