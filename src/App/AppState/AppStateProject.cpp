#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <unordered_map>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "App/AppState/AppState.h"
#include "App/DocumentFiles.h"
#include "Platform/Media/AudioFile.h"
#include "Platform/Core/FileError.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;

// A regular file at the path, links followed; pipes, devices and folders do not count.
bool isRegularFile(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Copies a regular file to `to`, which must not exist, never leaving a partial file under a media
// name.
bool copyWithoutReplacing(const fs::path& from, const fs::path& to)
{
    try {
        documentfiles::copyToNewFile(from, to);
        return true;
    } catch (const FileError&) {
        return false;
    }
}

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
    auto [rootEnd, at] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    return rootEnd == root.end() && at != resolved.end();
}

std::set<std::string> entryNames(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.insert(it->path().filename().string());
    return names;
}

std::string numberedName(const fs::path& file, int number)
{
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

std::optional<std::string> AppState::relativePath(const Path& file, const std::optional<Path>& projectFolder)
{
    if (!projectFolder)
        return std::nullopt;
    const std::string media = (*projectFolder / "Media").string() + "/";
    const std::string text = file.string();
    if (text.size() <= media.size() || text.compare(0, media.size(), media) != 0)
        return std::nullopt;
    return "Media/" + text.substr(media.size());
}

double AppState::duration(const Path& file)
{
    try {
        const auto reader = AudioFileReader::open(file);
        const double rate = reader->processingFormat().sampleRate;
        return rate > 0 ? static_cast<double>(reader->length()) / rate : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

std::int64_t AppState::channelCount(const Path& file)
{
    try {
        const auto reader = AudioFileReader::open(file);
        return std::max(1, reader->processingFormat().channelCount);
    } catch (const std::exception&) {
        return 2;
    }
}

AppState::GatheredMedia AppState::gatherMedia(const Show& show, const Path& folder, bool copying, const OnCopy& onCopy)
{
    const Path media = folder / "Media";
    const Path generated = media / "Generated";
    std::error_code error;
    if (copying)
        fs::create_directories(media, error);
    // A "Media" that resolves outside the project (a link) takes no copies.
    const bool mediaInside = liesInside(media, folder);
    std::set<std::string> names = entryNames(media);
    std::unordered_map<std::string, Path> copied; // source path -> destination
    std::unordered_map<std::string, int> nextNumber;
    GatheredMedia result;
    const std::string mediaPrefix = media.string() + "/";

    auto gather = [&](auto& item, bool isRender, const std::string& trackName) {
        if (!item.url)
            return;
        const Path source = item.url->path();
        if (source.string().rfind(mediaPrefix, 0) == 0) {
            if (auto relative = relativePath(source, folder))
                item.relativePath = std::move(relative);
            return;
        }
        if (isRender) {
            const std::string name = source.filename().string();
            const Path target = generated / name;
            if (fs::exists(target, error) && liesInside(target, folder)) {
                point(item, target, "Media/Generated/" + name);
                return;
            }
            if (!isRegularFile(source))
                return;
            if (!copying) {
                result.sources["Media/Generated/" + name] = source;
                point(item, target, "Media/Generated/" + name);
                return;
            }
            fs::create_directories(generated, error);
            if (mediaInside && liesInside(generated, folder) && copyWithoutReplacing(source, target)) {
                if (onCopy)
                    onCopy(target);
                point(item, target, "Media/Generated/" + name);
            } else {
                result.skipped.push_back(trackName);
            }
            return;
        }
        if (!isRegularFile(source)) {
            result.skipped.push_back(trackName);
            return;
        }
        if (const auto known = copied.find(source.string()); known != copied.end()) {
            point(item, known->second, "Media/" + known->second.filename().string());
            return;
        }
        std::string name = source.filename().string();
        // Names only join N, so numbers tried before for this name are still taken.
        int& number = nextNumber[name];
        if (names.count(name) != 0) {
            number = std::max(number, 2);
            for (name = numberedName(source.filename(), number); names.count(name) != 0;)
                name = numberedName(source.filename(), ++number);
        }
        const Path target = media / name;
        if (!copying) {
            names.insert(name);
            copied[source.string()] = target;
            result.sources["Media/" + name] = source;
            point(item, target, "Media/" + name);
            return;
        }
        if (!mediaInside || !copyWithoutReplacing(source, target)) {
            result.skipped.push_back(trackName);
            return;
        }
        if (onCopy)
            onCopy(target);
        names.insert(name);
        copied[source.string()] = target;
        point(item, target, "Media/" + name);
    };

    result.show = show;
    TrackList tracks = show.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        Track track = tracks[i];
        for (auto& lane : track.lanes)
            gather(lane, lane.generated.has_value() && Path(lane.url ? lane.url->path() : "").parent_path().filename() == "Generated", track.name);
        if (track.playlist) {
            for (auto& title : track.playlist->titles)
                gather(title, false, track.name);
        }
        if (!(track == tracks[i]))
            tracks.set(i, std::move(track));
    }
    result.show.tracks = std::move(tracks);
    return result;
}

void AppState::reportUncopiedMedia(const std::vector<std::string>& names)
{
    if (names.empty())
        return;
    const std::set<std::string> distinct(names.begin(), names.end());
    std::string list;
    for (const auto& name : distinct)
        list += (list.empty() ? "" : "\n") + name;
    prompter_.alert({"Some files could not be copied",
                     "The following tracks were not copied into the project Media folder (file missing or unreadable):\n\n"
                         + list,
                     {"OK"},
                     Prompter::Style::warning});
}

void AppState::consolidateMedia(const Path& folder)
{
    auto gathered = gatherMedia(show_, folder, true);
    if (!(gathered.show == show_))
        setShow(std::move(gathered.show));
    reportUncopiedMedia(gathered.skipped);
}

bool AppState::saveProject(const Path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error)
        fs::create_directories(folder / "Media", error);
    if (error) {
        showFailure("Could not create the project folder.", error.message());
        return false;
    }
    // The show, the project folder and the document location change together, and only once
    // the document is written: a failed write leaves the open show as it was.
    auto gathered = gatherMedia(show_, folder, true);
    const Path file = folder / (folder.filename().string() + ".bv");
    Show document = gathered.show;
    document.lastMode = mode_;
    if (!writeDocument(file, document)) {
        reportUncopiedMedia(gathered.skipped);
        return false;
    }
    if (!(gathered.show == show_))
        setShow(std::move(gathered.show));
    setProjectFolderURL(folder);
    setCurrentFileURL(file);
    reportUncopiedMedia(gathered.skipped);
    finishWrite(file);
    return true;
}

void AppState::resolveProjectPaths(const Path& showFileURL)
{
    const Path folder = showFileURL.parent_path();
    bool anyRelative = false;
    for (const auto& track : show_.tracks) {
        for (const auto& lane : track.lanes)
            anyRelative = anyRelative || lane.relativePath.has_value();
        if (track.playlist) {
            for (const auto& title : track.playlist->titles)
                anyRelative = anyRelative || title.relativePath.has_value();
        }
    }
    if (!anyRelative)
        return;
    setProjectFolderURL(folder);

    // A path the document names counts only while it stays inside the project folder.
    auto inside = [&](const std::string& relative) -> std::optional<Path> {
        const auto safe = safeRelativePath(relative);
        if (!safe)
            return std::nullopt;
        const Path candidate = folder / *safe;
        if (!liesInside(candidate, folder))
            return std::nullopt;
        return candidate;
    };
    auto exists = [](const Path& path) {
        std::error_code error;
        return fs::exists(path, error);
    };

    TrackList tracks = show_.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        Track track = tracks[i];
        for (auto& lane : track.lanes) {
            if (!lane.relativePath)
                continue;
            const auto candidate = inside(*lane.relativePath);
            if (!candidate)
                continue;
            const bool renderPlace = lane.generated && lane.relativePath->rfind("Media/Generated/", 0) == 0
                                     && lane.relativePath->size() > 4
                                     && lane.relativePath->compare(lane.relativePath->size() - 4, 4, ".caf") == 0;
            // A render is re-made where its lane points: only ever a render file of the project.
            if (lane.generated ? renderPlace : exists(*candidate))
                lane.url = FileUrl::fromPath(candidate->string());
        }
        if (track.playlist) {
            for (auto& title : track.playlist->titles) {
                if (!title.relativePath)
                    continue;
                if (const auto candidate = inside(*title.relativePath); candidate && exists(*candidate))
                    title.url = FileUrl::fromPath(candidate->string());
            }
        }
        if (!(track == tracks[i]))
            tracks.set(i, std::move(track));
    }
    if (!(tracks == show_.tracks)) {
        Show resolved = show_;
        resolved.tracks = std::move(tracks);
        setShow(std::move(resolved));
    }
}

} // namespace brevant
