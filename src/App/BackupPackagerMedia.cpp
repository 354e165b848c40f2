// Media gathering for packages. Project folders gather media the same way; once they share one
// gathering, this file forwards to it.
#include <set>
#include <system_error>
#include <unistd.h>

#include "App/BackupPackager.h"

namespace brevant::BackupPackager {
namespace {

namespace fs = std::filesystem;

std::set<std::string> entryNames(const Path& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.insert(it->path().filename().string());
    return names;
}

bool isRegular(const Path& file)
{
    std::error_code error;
    return fs::is_regular_file(fs::status(file, error));
}

// Copies under a hidden name first, so a failed copy never leaves a partial file under the
// media name; never replaces an existing file.
bool copyWhole(const Path& from, const Path& to)
{
    const Path partial = to.parent_path() / ("." + to.filename().string() + ".partial");
    std::error_code error;
    fs::remove(partial, error);
    if (!fs::copy_file(from, partial, error) || error) {
        fs::remove(partial, error);
        return false;
    }
    const bool linked = ::link(partial.c_str(), to.c_str()) == 0;
    fs::remove(partial, error);
    return linked;
}

template <class Item>
void point(Item& item, const Path& file, std::string relative)
{
    item.url = FileUrl::fromPath(file.string());
    item.relativePath = std::move(relative);
}

} // namespace

GatheredMedia gatherMedia(const Show& show, const Path& folder, bool copying, const OnCopy& onCopy)
{
    const Path media = folder / "Media";
    const std::string mediaPrefix = media.string() + "/";
    std::error_code error;
    if (copying)
        fs::create_directories(media, error);
    std::set<std::string> names = entryNames(media);
    std::map<std::string, Path> copied;
    GatheredMedia result;

    auto gather = [&](auto& item, bool isRender, const std::string& trackName) {
        if (!item.url)
            return;
        const Path source = item.url->path();
        if (source.string().rfind(mediaPrefix, 0) == 0) {
            item.relativePath = "Media/" + source.string().substr(mediaPrefix.size());
            return;
        }
        if (isRender) {
            const std::string name = source.filename().string();
            const Path target = media / "Generated" / name;
            if (fs::exists(target, error)) {
                point(item, target, "Media/Generated/" + name);
            } else if (!isRegular(source)) {
                return;
            } else if (!copying) {
                result.sources["Media/Generated/" + name] = source;
                point(item, target, "Media/Generated/" + name);
            } else if (fs::create_directories(media / "Generated", error), copyWhole(source, target)) {
                if (onCopy)
                    onCopy(target);
                point(item, target, "Media/Generated/" + name);
            } else {
                result.skipped.push_back(trackName);
            }
            return;
        }
        if (!isRegular(source)) {
            result.skipped.push_back(trackName);
            return;
        }
        if (const auto known = copied.find(source.string()); known != copied.end()) {
            point(item, known->second, "Media/" + known->second.filename().string());
            return;
        }
        std::string name = source.filename().string();
        for (int number = 2; names.count(name) != 0; ++number)
            name = source.stem().string() + " " + std::to_string(number) + source.extension().string();
        const Path target = media / name;
        if (copying && !copyWhole(source, target)) {
            result.skipped.push_back(trackName);
            return;
        }
        if (copying && onCopy)
            onCopy(target);
        if (!copying)
            result.sources["Media/" + name] = source;
        names.insert(name);
        copied[source.string()] = target;
        point(item, target, "Media/" + name);
    };

    result.show = show;
    TrackList tracks = show.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        Track track = tracks[i];
        for (auto& lane : track.lanes) {
            const bool render = lane.generated && lane.url && Path(lane.url->path()).parent_path().filename() == "Generated";
            gather(lane, render, track.name);
        }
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

} // namespace brevant::BackupPackager
