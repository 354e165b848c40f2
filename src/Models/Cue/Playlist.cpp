/*
 * Supplies the names, totals, reordering and JSON form of a playlist cue. Reordering has two
 * steps: blockMove turns a drag into indexes, and applyBlockMove carries them out on a list of the
 * same length and order. Reading also accepts documents that store a crossfade length without a
 * switch. Titles are identified by id when dragged, but a finished move refers to positions only,
 * so it is valid just for the order it was made from.
 */
#include "Models/Cue/Playlist.h"

#include <algorithm>

#include "Models/Common/RecordCoding.h"
#include "Models/Common/TextTrim.h"

namespace brevant {

std::string PlaylistTitle::displayName() const
{
    // An empty name counts as no name and falls through to the file name.
    if (name && !name->empty())
        return *name;
    if (url)
        return url->baseName();
    return "Title";
}

std::string PlaylistTitle::fullName() const
{
    if (artist && !artist->empty())
        return displayName() + " \u2013 " + *artist;
    return displayName();
}

bool PlaylistTitle::fileMissing() const
{
    // A title without a URL counts as missing here, whereas a lane without one is merely empty.
    return !url || !url->exists();
}

std::optional<std::string> PlaylistTitle::cleanArtist(const std::optional<std::string>& artist,
                                                      const std::optional<std::string>& title)
{
    if (!artist)
        return std::nullopt;
    const std::string_view trimmed = trimmedWhiteSpace(*artist, true);
    if (trimmed.empty())
        return std::nullopt;
    // The artist is compared after trimming but the title as given, so white space around the
    // title prevents a match. Only ASCII letters ignore case.
    if (title && equalsIgnoringAsciiCase(trimmed, *title))
        return std::nullopt;
    // Copied because trimmed is only a view into the artist argument.
    return std::string(trimmed);
}

PlaylistTitle PlaylistTitle::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "playlist title");
    PlaylistTitle title;
    title.id = json::readId(reader);
    title.url = reader.optional<FileUrl>("url");
    if (auto path = reader.optional<std::string>("relativePath"))
        title.relativePath = safeRelativePath(*path);
    title.fileDuration = json::readNumber(reader, "fileDuration", 0);
    title.channelCount = reader.value<std::int64_t>("channelCount", 2);
    title.name = reader.optional<std::string>("name");
    title.artist = reader.optional<std::string>("artist");
    // A non-finite measurement is read as none, so isMeasured reports the title as not measured
    // instead of passing the bad value on.
    title.lufs = json::readOptionalNumber(reader, "lufs");
    title.peakDb = json::readOptionalNumber(reader, "peakDb");
    title.truePeakDb = json::readOptionalNumber(reader, "truePeakDb");
    title.skip = reader.value("skip", false);
    return title;
}

json::Json PlaylistTitle::toJson() const
{
    json::ObjectWriter writer;
    writer.set("id", id);
    writer.setIfPresent("url", url);
    writer.setIfPresent("relativePath", relativePath);
    writer.set("fileDuration", fileDuration);
    writer.set("channelCount", channelCount);
    writer.setIfPresent("name", name);
    writer.setIfPresent("artist", artist);
    writer.setIfPresent("lufs", lufs);
    writer.setIfPresent("peakDb", peakDb);
    writer.setIfPresent("truePeakDb", truePeakDb);
    writer.set("skip", skip);
    return writer.take();
}

double Playlist::totalDuration() const
{
    // A title whose duration is 0 adds nothing, and crossfade overlaps are not subtracted.
    double total = 0;
    for (const PlaylistTitle& title : titles)
        if (!title.skip)
            total += title.fileDuration;
    return total;
}

std::size_t Playlist::measuredCount() const
{
    return static_cast<std::size_t>(
        std::count_if(titles.begin(), titles.end(), [](const PlaylistTitle& title) { return title.isMeasured(); }));
}

std::optional<Playlist::BlockMove> Playlist::blockMove(const std::set<Uuid>& dragged, const Uuid& target,
                                                       const std::vector<PlaylistTitle>& titles)
{
    // Dropping a block onto one of its own titles is no move.
    if (dragged.contains(target))
        return std::nullopt;
    const auto targetIt =
        std::find_if(titles.begin(), titles.end(), [&](const PlaylistTitle& title) { return title.id == target; });
    if (targetIt == titles.end())
        return std::nullopt;
    const auto t = static_cast<std::size_t>(targetIt - titles.begin());

    BlockMove move;
    // Walking in index order makes from ascending, which applyBlockMove relies on. Dragged ids
    // that are not in the list are ignored.
    for (std::size_t i = 0; i < titles.size(); ++i)
        if (dragged.contains(titles[i].id))
            move.from.push_back(i);
    if (move.from.empty())
        return std::nullopt;
    // The first dragged title sets the direction: from above the target the block lands after it,
    // otherwise before it. In A B C D, dragging A onto C gives to = 3 and B C A D; dragging D onto
    // B gives to = 1 and A D B C.
    move.to = move.from.front() < t ? t + 1 : t;

    std::vector<Uuid> before;
    before.reserve(titles.size());
    for (const PlaylistTitle& title : titles)
        before.push_back(title.id);
    // The move is tried out on the ids alone, so the titles are neither copied nor changed, and a
    // move that leaves the order as it was is dropped.
    std::vector<Uuid> after = before;
    applyBlockMove(after, move);
    if (after == before)
        return std::nullopt;
    return move;
}

Playlist Playlist::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "playlist");
    Playlist playlist;
    playlist.titles = reader.value("titles", std::vector<PlaylistTitle>{});

    // Older documents had no switch: a positive length meant the crossfade was on.
    const std::optional<bool> enabled = reader.optional<bool>("crossfadeEnabled");
    const std::optional<double> seconds = json::readOptionalNumber(reader, "crossfadeSeconds");
    if (enabled) {
        playlist.crossfadeEnabled = *enabled;
        // With the switch present, the length is kept even when the crossfade is off. A negative
        // length becomes 0 and a missing one 3.
        playlist.crossfadeSeconds = seconds ? std::max(*seconds, 0.0) : 3.0;
    } else {
        // Without the switch, a length of 5 means on with 5 s, while 0 or no length means off. The
        // 3 s default then stands ready for when the crossfade is turned on.
        playlist.crossfadeEnabled = seconds && *seconds > 0;
        playlist.crossfadeSeconds = playlist.crossfadeEnabled ? *seconds : 3.0;
    }

    playlist.shuffle = reader.value("shuffle", false);
    playlist.repeats = reader.value("repeats", true);
    playlist.loudnessMatch = reader.value("loudnessMatch", false);
    playlist.targetLufs = json::readNumber(reader, "targetLufs", -16.0);
    return playlist;
}

json::Json Playlist::toJson() const
{
    json::ObjectWriter writer;
    // The switch is written every time, so a saved playlist takes the first branch in fromJson
    // when read again.
    writer.set("titles", titles);
    writer.set("crossfadeEnabled", crossfadeEnabled);
    writer.set("crossfadeSeconds", crossfadeSeconds);
    writer.set("shuffle", shuffle);
    writer.set("repeats", repeats);
    writer.set("loudnessMatch", loudnessMatch);
    writer.set("targetLufs", targetLufs);
    return writer.take();
}

} // namespace brevant
