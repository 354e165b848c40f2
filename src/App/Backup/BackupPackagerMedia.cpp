// Media gathering: the show's audio copied into a folder's "Media", for project folders and
// packages alike.
#include <algorithm>
#include <set>
#include <unordered_map>
#include <sys/stat.h>
#include <system_error>

#include "App/Backup/BackupPackager.h"
#include "App/Files/DocumentFiles.h"
#include "Platform/Core/FileError.h"

namespace brevant::BackupPackager {
namespace {

namespace fs = std::filesystem;

// A regular file at the path, links followed; pipes, devices and folders do not count.
bool isRegularFile(const fs::path& path)
{
    // A failed stat, as for a link whose target is gone, counts as no regular file.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Copies a regular file to `to`, which must not exist, never leaving a partial file under a media
// name. Why it failed; none when copied.
std::optional<std::string> copyWithoutReplacing(const fs::path& from, const fs::path& to)
{
    try {
        documentfiles::copyToNewFile(from, to);
        return std::nullopt;
    } catch (const FileError& error) {
        // Only a FileError becomes a reason here, so one uncopied cue does not end the gathering
        // of the others.
        return documentfiles::uncopiedReason(error.errorNumber());
    }
}

// Why a file that is not a regular file cannot be copied.
std::string missingReason(const fs::path& source)
{
    std::error_code error;
    // The error overload returns false instead of throwing, so a path that cannot be examined also
    // reads as "file missing".
    return fs::exists(source, error) ? "not a regular file" : "file missing";
}

const std::string outsideReason = "the Media folder lies outside the project";

std::set<std::string> entryNames(const fs::path& folder)
{
    // Folders and hidden files count too, since their names are just as taken. A folder that
    // cannot be listed gives an empty set.
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.insert(it->path().filename().string());
    return names;
}

std::string numberedName(const fs::path& file, int number)
{
    // "kick.wav" with 2 becomes "kick 2.wav", and "a.tar.gz" becomes "a.tar 2.gz". A name without
    // an extension gets the number at its end.
    const std::string extension = file.extension().string();
    const std::string stem = extension.empty() ? file.filename().string() : file.stem().string();
    return stem + " " + std::to_string(number) + extension;
}

// The item fields media gathering rewrites, shared by lanes and playlist titles.
template <class Item>
void point(Item& item, const fs::path& location, std::string relative)
{
    item.url = FileUrl::fromPath(location.string());
    item.relativePath = std::move(relative);
}

} // namespace

// Whether `path`, links resolved as far as it exists, lies inside the resolved `folder`.
bool liesInside(const fs::path& path, const fs::path& folder)
{
    std::error_code error;
    const fs::path root = fs::weakly_canonical(folder, error);
    if (error)
        return false;
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error)
        return false;
    // Compared component by component, not by character, so "/a/show2/x" is not inside "/a/show".
    // The folder itself does not count either: something must be left of the path after the root.
    auto [rootEnd, at] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    return rootEnd == root.end() && at != resolved.end();
}

std::optional<std::string> relativePath(const Path& file, const std::optional<Path>& projectFolder)
{
    if (!projectFolder)
        return std::nullopt;
    // The closing slash keeps a sibling such as "Media2" from matching. The comparison is of text
    // only and resolves no links: with project "/p", "/p/Media/Generated/a.wav" gives
    // "Media/Generated/a.wav".
    const std::string media = (*projectFolder / "Media").string() + "/";
    const std::string text = file.string();
    if (text.size() <= media.size() || text.compare(0, media.size(), media) != 0)
        return std::nullopt;
    return "Media/" + text.substr(media.size());
}

// Hands each lane and playlist title to `gather`, which leaves the item alone, points it at its
// place in the package, or lists its track as skipped. Planning takes the same path but records
// sources instead of writing files.
GatheredMedia gatherMedia(const Show& show, const Path& folder, bool copying, const OnCopy& onCopy)
{
    const Path media = folder / "Media";
    const Path generated = media / "Generated";
    std::error_code error;
    if (copying)
        fs::create_directories(media, error);
    // A "Media" that resolves outside the project (a link) takes no copies.
    const bool mediaInside = liesInside(media, folder);
    // Read from disk once; afterwards `gather` adds each name it gives out directly in "Media".
    std::set<std::string> names = entryNames(media);
    std::unordered_map<std::string, Path> copied; // source path -> destination
    std::unordered_map<std::string, int> nextNumber;
    GatheredMedia result;
    const std::string mediaPrefix = media.string() + "/";

    // Both lists grow together, so a reason has the index of its track name. A track with two
    // failing items is listed twice.
    auto skip = [&result](const std::string& trackName, std::string reason) {
        result.skipped.push_back(trackName);
        result.skipReasons.push_back(std::move(reason));
    };
    auto gather = [&](auto& item, bool isRender, const std::string& trackName) {
        if (!item.url)
            return;
        const Path source = item.url->path();
        // An item already below the folder's "Media" keeps its url and is not checked for
        // existence; at most its relative path is renewed.
        if (source.string().rfind(mediaPrefix, 0) == 0) {
            if (auto relative = relativePath(source, folder))
                item.relativePath = std::move(relative);
            return;
        }
        if (isRender) {
            const std::string name = source.filename().string();
            const Path target = generated / name;
            // Renders keep their file name, so a file of that name already in "Generated" stands
            // for the render. This also serves a second lane that uses a render copied a moment
            // ago.
            if (fs::exists(target, error) && liesInside(target, folder)) {
                point(item, target, "Media/Generated/" + name);
                return;
            }
            // A render whose file is gone stays as it was and is not reported as skipped.
            if (!isRegularFile(source))
                return;
            if (!copying) {
                result.sources["Media/Generated/" + name] = source;
                point(item, target, "Media/Generated/" + name);
                return;
            }
            fs::create_directories(generated, error);
            // "Generated" can itself be a link leading elsewhere, so it is checked apart from
            // "Media", before anything is copied into it.
            if (!mediaInside || !liesInside(generated, folder)) {
                skip(trackName, outsideReason);
                return;
            }
            if (auto failure = copyWithoutReplacing(source, target)) {
                skip(trackName, std::move(*failure));
                return;
            }
            if (onCopy)
                onCopy(target);
            point(item, target, "Media/Generated/" + name);
            return;
        }
        if (!isRegularFile(source)) {
            skip(trackName, missingReason(source));
            return;
        }
        // Cues that share a source share one copy. Failed copies are not entered here, so the next
        // cue with that source tries again.
        if (const auto known = copied.find(source.string()); known != copied.end()) {
            point(item, known->second, "Media/" + known->second.filename().string());
            return;
        }
        std::string name = source.filename().string();
        // Names only join N, so numbers tried before for this name are still taken.
        int& number = nextNumber[name];
        if (names.count(name) != 0) {
            // With "kick.wav" and "kick 2.wav" taken, the number starts at 2, moves to 3 and gives
            // "kick 3.wav". Another source called "kick.wav" then starts its search at 3.
            number = std::max(number, 2);
            for (name = numberedName(source.filename(), number); names.count(name) != 0;)
                name = numberedName(source.filename(), ++number);
        }
        const Path target = media / name;
        if (!copying) {
            // Reserving the name as a copy would keeps a later source of the same file name from
            // being planned onto this package path.
            names.insert(name);
            copied[source.string()] = target;
            result.sources["Media/" + name] = source;
            point(item, target, "Media/" + name);
            return;
        }
        if (!mediaInside) {
            skip(trackName, outsideReason);
            return;
        }
        if (auto failure = copyWithoutReplacing(source, target)) {
            skip(trackName, std::move(*failure));
            return;
        }
        if (onCopy)
            onCopy(target);
        // Entered only after the copy succeeded, so a failed one neither blocks the name nor is
        // reused by another cue.
        names.insert(name);
        copied[source.string()] = target;
        point(item, target, "Media/" + name);
    };

    result.show = show;
    TrackList tracks = show.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        Track track = tracks[i];
        // A lane is a render only if it has `generated` and its file lies directly in a folder
        // called "Generated". One in "Generated/old" is gathered like ordinary audio.
        for (auto& lane : track.lanes)
            gather(lane,
                   lane.generated.has_value()
                       && Path(lane.url ? lane.url->path() : "").parent_path().filename() == "Generated",
                   track.name);
        if (track.playlist) {
            for (auto& title : track.playlist->titles)
                gather(title, false, track.name);
        }
        // Each track is edited as a copy and set back only if gathering changed it.
        if (!(track == tracks[i]))
            tracks.set(i, std::move(track));
    }
    result.show.tracks = std::move(tracks);
    return result;
}

} // namespace brevant::BackupPackager
