/*
 * Adds, duplicates and removes cues of the open show. Each operation edits a copy of the show and
 * hands it over with one setShow, so a refusal leaves the open show as it was and the change
 * arrives as a whole. Growth is checked against the document limits before that assignment. Audio
 * files and empty cues share the same two steps: building a cue with one lane per slot, then
 * placing it in the running order. The selection is adjusted last, once the show it refers to is
 * in place.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "App/AppState/AudioFileFacts.h"
#include "App/AppState/AppState.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowSelection.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Kit/AudioExtensions.h"
#include "Models/Show/ShowLimits.h"
#include "Platform/Media/AudioFile.h"

namespace brevant {

Track AppState::newCue(const Show& show, std::string name, double duration)
{
    Track track;
    track.name = std::move(name);
    track.duration = duration;
    track.endSeconds = duration;
    track.lanes.reserve(show.laneLayout.size());
    for (const LaneSlot& slot : show.laneLayout) {
        Lane lane;
        // The lane takes its slot's id, so lanes of different cues in the same slot have equal
        // ids; a lane id alone does not identify a cue.
        lane.id = slot.id;
        track.lanes.push_back(std::move(lane));
    }
    return track;
}

void AppState::ensureAtLeastOneLaneSlot(Show& show)
{
    // An empty layout is brought to 1 slot, while a layout of 3 asks for the 3 it has. addTracks
    // relies on this when it takes the first lane of a new cue.
    show.ensureLaneCount(std::max<std::int64_t>(static_cast<std::int64_t>(show.laneLayout.size()), 1));
}

void AppState::insertNewCues(Show& show, std::vector<Track> cues, std::optional<std::int64_t> at)
{
    std::vector<Uuid> ids;
    ids.reserve(cues.size());
    // Collected first, because the code below moves the cues out of the vector.
    for (const Track& cue : cues)
        ids.push_back(cue.id);
    // With an active setlist the position counts places in that setlist, so the cues go to the end
    // of the show's own list and only the setlist receives the position.
    if (show.activeSetlist()) {
        for (Track& cue : cues)
            show.tracks.push_back(std::move(cue));
        show.insertIntoActiveSetlist(ids, at);
        return;
    }
    const auto count = static_cast<std::int64_t>(show.tracks.size());
    // In a show of 5 cues, -2 becomes 0, and 9 or none becomes 5. The increment below keeps the
    // given order: two cues added at 2 land at 2 and 3.
    auto position = static_cast<std::size_t>(at ? std::clamp<std::int64_t>(*at, 0, count) : count);
    for (Track& cue : cues)
        show.tracks.insert(position++, std::move(cue));
}

namespace {

struct HeaderRead {
    double duration = 0;
    std::int64_t channelCount = 2;
};

// Reads only the header: a file that cannot be opened or has no positive rate or length is none.
std::optional<HeaderRead> readHeader(const std::filesystem::path& path)
{
    try {
        const auto reader = AudioFileReader::open(path);
        const AudioFormat format = reader->processingFormat();
        // The negated comparison refuses NaN as well as zero, which keeps the division below
        // meaningful: 441000 frames at 44100 Hz give 10 s.
        if (!(format.sampleRate > 0))
            return std::nullopt;
        const double duration = static_cast<double>(reader->length()) / format.sampleRate;
        if (!(duration > 0))
            return std::nullopt;
        return HeaderRead{duration, std::max<std::int64_t>(format.channelCount, 1)};
    } catch (const std::exception&) {
        // A failed open or read becomes an empty result, so one bad file does not stop the rest of
        // the batch.
        return std::nullopt;
    }
}

} // namespace

void AppState::addTracks(const std::vector<Path>& urls, std::optional<std::int64_t> at)
{
    Show next = show_;
    ensureAtLeastOneLaneSlot(next);
    std::vector<Track> cues;
    std::vector<std::string> unreadable;
    for (const Path& url : urls) {
        const auto header = readHeader(url);
        if (!header) {
            unreadable.push_back(url.filename().string());
            continue;
        }
        Track cue = newCue(next, url.stem().string(), header->duration);
        // The layout has at least one slot by now and newCue makes a lane for each, so a first
        // lane exists. The file goes there and the other lanes stay empty.
        Lane& lane = cue.lanes.front();
        lane.url = FileUrl::fromPath(url.string());
        lane.relativePath = BackupPackager::relativePath(url, projectFolderURL_);
        lane.fileDuration = header->duration;
        lane.channelCount = header->channelCount;
        cues.push_back(std::move(cue));
    }
    // Only readable files count: 3 of them added to 10 cues ask for 13. With none there is nothing
    // to refuse. After a refusal the edited copy is dropped, but the unreadable files are still
    // reported.
    if (!cues.empty() && lanes_->refusesToGrow(next.tracks.size() + cues.size(), next.laneLayout.size())) {
        lanes_->reportUnreadable(unreadable);
        return;
    }
    // Taken before the cues are moved away in the next step.
    const std::optional<Uuid> first = cues.empty() ? std::nullopt : std::optional<Uuid>(cues.front().id);
    insertNewCues(next, std::move(cues), at);
    next.normalizeLanes();
    setShow(std::move(next));
    // An existing selection stays; the first new cue is selected only when nothing was.
    // addEmptyCues, in contrast, selects its first cue every time.
    if (!selection_->selectedTrackID() && first)
        selection_->setSelectedTrackID(first);
    lanes_->reportUnreadable(unreadable);
}

void AppState::addTracksPanel()
{
    const auto chosen = prompter_.chooseItemsToOpen(
        {"Choose audio files to add to the show", "Audio files", AudioFileFacts::patterns(), true, false});
    // Without this test an empty choice would still assign the show, since addTracks calls setShow
    // even for an empty list.
    if (!chosen.empty())
        addTracks(chosen, std::nullopt);
}

std::optional<Uuid> AppState::addEmptyCue(std::optional<std::int64_t> at, const std::string& name)
{
    const auto ids = addEmptyCues(1, at, name);
    return ids.empty() ? std::nullopt : std::optional<Uuid>(ids.front());
}

std::vector<Uuid> AppState::addEmptyCues(std::int64_t count, std::optional<std::int64_t> at, const std::string& name)
{
    // Also makes the unsigned casts below valid and guarantees a first id to select at the end.
    if (count < 1)
        return {};
    // Counted before anything is made: a count past the limit would take memory without bound.
    const std::size_t rows = std::max<std::size_t>(show_.laneLayout.size(), 1);
    if (static_cast<std::uint64_t>(count) > Show::maxCues) {
        // Called for the message to the operator, with the smallest number over the limit. Leaving
        // here also keeps the sum in the next check small enough not to overflow.
        lanes_->refusesToGrow(Show::maxCues + 1, rows);
        return {};
    }
    if (lanes_->refusesToGrow(show_.tracks.size() + static_cast<std::size_t>(count), rows))
        return {};
    Show next = show_;
    ensureAtLeastOneLaneSlot(next);
    std::vector<Track> cues;
    std::vector<Uuid> ids;
    for (std::int64_t i = 0; i < count; ++i) {
        cues.push_back(newCue(next, name, 0));
        ids.push_back(cues.back().id);
    }
    insertNewCues(next, std::move(cues), at);
    setShow(std::move(next));
    selection_->setSelectedTrackID(ids.front());
    return ids;
}

void AppState::duplicateTrack(const Uuid& id)
{
    const auto index = show_.tracks.indexOf(id);
    // An unknown id returns before the limit is asked about, so it raises no message.
    if (!index || lanes_->refusesToGrow(show_.tracks.size() + 1, show_.laneLayout.size()))
        return;
    Show next = show_;
    Track copy = next.tracks[*index];
    // Only the cue gets a new id; its lanes keep theirs, because those are the ids of the slots
    // they belong to.
    copy.id = Uuid::random();
    copy.name += " Copy";
    const Uuid copyID = copy.id;
    next.tracks.insert(*index + 1, std::move(copy));
    // The copy follows its source in the active setlist only; other setlists do not change. If the
    // active one lacks the source, the copy is added to the show alone.
    if (next.activeSetlistID) {
        const auto setlist = std::find_if(next.setlists.begin(), next.setlists.end(),
                                          [&](const Setlist& s) { return s.id == *next.activeSetlistID; });
        if (setlist != next.setlists.end()) {
            auto& ids = setlist->trackIDs;
            const auto source = std::find(ids.begin(), ids.end(), id);
            if (source != ids.end())
                ids.insert(source + 1, copyID);
        }
    }
    setShow(std::move(next));
    selection_->setSelectedTrackID(copyID);
}

void AppState::removeTracks(const std::set<Uuid>& ids)
{
    // A deleted cue must not keep sounding, and the engine must not be left on a cue that is gone.
    if (engine_ && engine_->currentCueID() && ids.contains(*engine_->currentCueID()))
        engine_->stop();

    Show next = show_;
    TrackList kept;
    kept.reserve(next.tracks.size());
    // The kept cues are passed on as shared pointers, so removing one cue does not copy the
    // others.
    for (std::size_t i = 0; i < next.tracks.size(); ++i)
        if (!ids.contains(next.tracks[i].id))
            kept.pushShared(next.tracks.shared(i));
    // When no id matched, the track list is left as it is instead of being replaced by an equal
    // one.
    if (kept.size() != next.tracks.size())
        next.tracks = std::move(kept);
    for (Setlist& setlist : next.setlists)
        std::erase_if(setlist.trackIDs, [&](const Uuid& id) { return ids.contains(id); });
    // The mappings are keyed by the cue id as text; an entry whose key does not parse as an id is
    // kept.
    const auto namesRemoved = [&](const auto& entry) {
        const auto id = Uuid::parse(entry.first);
        return id && ids.contains(*id);
    };
    std::erase_if(next.midiTrackMappings, namesRemoved);
    std::erase_if(next.keyMappings, namesRemoved);
    // One assignment: a single undo step restores the cues with their setlist places and mappings.
    setShow(std::move(next));
    notifyShowReplaced();

    // Removing the selected cue moves the selection to the first one left: with A, B and C and B
    // removed, A is selected, and none when the show is empty.
    if (selection_->selectedTrackID() && ids.contains(*selection_->selectedTrackID())) {
        selection_->setSelectedTrackID(show_.tracks.empty() ? std::nullopt
                                                            : std::optional<Uuid>(show_.tracks.front().id));
    } else {
        // The selected cue survives here, so only the removed ones are taken out of a multiple
        // selection.
        std::set<Uuid> selected = selection_->selectedTrackIDs();
        std::erase_if(selected, [&](const Uuid& id) { return ids.contains(id); });
        selection_->setSelectedTrackIDs(std::move(selected));
    }
}

} // namespace brevant
