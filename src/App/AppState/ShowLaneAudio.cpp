/*
 * Puts audio on the lanes of a cue and takes it off again: linking, adding several files at once,
 * unlinking, moving, swapping, copying and pasting. An edit finds its lane by identifier, changes
 * a copy of the cue, refreshes the derived lane state and hands the copy to the show history, so a
 * missing cue or lane changes nothing. Where an engine is passed, it is told last because it reads
 * the show just stored. Adding several files edits a copy of the whole show instead, since it may
 * also extend the lane layout.
 */
#include "App/AppState/ShowLanes.h"
#include "App/AppState/AudioFileFacts.h"
#include "App/Backup/BackupPackager.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/PublishedValue.h"
#include "App/Support/Prompter.h"
#include "App/Support/TimerSource.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowRenders.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Media/AudioFile.h"

namespace brevant {
namespace {

// Positions, not pointers: they hold only for the show they were looked up in, so look them up
// again after a change.
struct LanePlace {
    std::size_t track;
    std::size_t lane;
};

// Gives nullopt both when the cue is gone and when the cue has no such lane; callers treat the two
// alike.
std::optional<LanePlace> findLane(const Show& show, const Uuid& trackID, const Uuid& laneID)
{
    const auto track = show.tracks.indexOf(trackID);
    if (!track)
        return std::nullopt;
    const auto& lanes = show.tracks[*track].lanes;
    const auto it = std::find_if(lanes.begin(), lanes.end(), [&](const Lane& lane) { return lane.id == laneID; });
    if (it == lanes.end())
        return std::nullopt;
    return LanePlace{*track, static_cast<std::size_t>(it - lanes.begin())};
}

// The fields that travel with a lane's audio; level, flags and fade stay with the lane.
void takeAudio(Lane& to, const Lane& from)
{
    // The identifier is not copied, so the lane still matches its slot in the layout.
    to.url = from.url;
    to.relativePath = from.relativePath;
    to.fileDuration = from.fileDuration;
    to.channelCount = from.channelCount;
    to.offsetSeconds = from.offsetSeconds;
    to.trimStartSeconds = from.trimStartSeconds;
    to.trimEndSeconds = from.trimEndSeconds;
    // Travels along so that a render is still known as one in its new lane, which unlinking relies
    // on to find the file.
    to.generated = from.generated;
}

// What one opening of a file yields, kept so that placing the files later needs no second read.
struct ReadableFile {
    std::filesystem::path url;
    double duration = 0;
    std::int64_t channelCount = 2;
    std::optional<std::string> relativePath;
};

} // namespace

// Call it after the show is stored: it passes on the current show, so an earlier call would hand
// over the old lanes. A null engine is skipped.
void ShowLanes::resyncEngine(PlaybackEngine* engine) const
{
    if (engine)
        engine->syncLoadedCue(state_.show());
}

void ShowLanes::linkLane(const Uuid& trackID, const Uuid& laneID, const Path& url, WaveformStore& store,
                         PlaybackEngine* engine)
{
    const auto at = findLane(state_.show(), trackID, laneID);
    if (!at)
        return;
    // Measured before anything is changed, so an unreadable file leaves the lane with the audio it
    // had. The negated test below also catches a duration that is not a number.
    const double d = AudioFileFacts::duration(url);
    if (!(d > 0)) {
        reportUnreadable({url.filename().string()});
        return;
    }
    Track track = state_.show().tracks[at->track];
    Lane& lane = track.lanes[at->lane];
    lane.url = FileUrl::fromPath(url.string());
    lane.relativePath = BackupPackager::relativePath(url, state_.projectFolderURL());
    lane.fileDuration = d;
    lane.channelCount = AudioFileFacts::channelCount(url);
    // The lane now plays a file the user picked, so it no longer counts as a render.
    lane.generated.reset();
    // The trims were set for the earlier file and may not fit the length of the new one.
    clampLaneTrims(lane);
    refreshLaneDerivedState(track);
    commit(track, at->track);
    // Reached even when the commit found nothing to change, so linking the same file again still
    // asks the store for its waveform.
    store.retry(url);
    store.prerender(url);
    resyncEngine(engine);
}

// Reads all the files first, then places them on one copy of the show and stores it once, so the
// whole import is a single change. Returns the identifiers of the filled lanes in the order the
// files were placed.
std::vector<Uuid> ShowLanes::addLanes(const Uuid& trackID, const std::vector<Path>& urls,
                                      std::optional<std::int64_t> at)
{
    const auto ti = state_.show().tracks.indexOf(trackID);
    if (!ti)
        return {};
    std::vector<ReadableFile> readable;
    std::vector<std::string> unreadable;
    for (const Path& url : urls) {
        try {
            const auto reader = AudioFileReader::open(url);
            const AudioFormat format = reader->processingFormat();
            // Length in seconds is frames over sample rate: 441000 frames at 44100 Hz give 10. A
            // rate of zero gives 0, which the next test rejects.
            const double length = format.sampleRate > 0 ? static_cast<double>(reader->length()) / format.sampleRate : 0;
            if (!(format.sampleRate > 0) || !(length > 0)) {
                unreadable.push_back(url.filename().string());
                continue;
            }
            readable.push_back({url, length, std::max(1, format.channelCount),
                                BackupPackager::relativePath(url, state_.projectFolderURL())});
        } catch (const std::exception&) {
            // A file that cannot be opened is only noted; the rest of the list goes on.
            unreadable.push_back(url.filename().string());
        }
    }
    if (readable.empty()) {
        reportUnreadable(unreadable);
        return {};
    }

    // The slots of the click and guide, each with the word that steers a file to it.
    std::vector<std::pair<std::size_t, std::string>> specials;
    std::set<std::size_t> specialIndexes;
    if (const auto click = state_.show().slotIndex(GeneratedAudio::Kind::click))
        specials.emplace_back(*click, "click");
    if (const auto guide = state_.show().slotIndex(GeneratedAudio::Kind::guide))
        specials.emplace_back(*guide, "guide");
    for (const auto& special : specials)
        specialIndexes.insert(special.first);
    // -1: no index given.
    const std::int64_t given = at && *at >= 0 ? *at : -1;
    // Where the search for a free lane starts. It moves past each lane the search fills, so files
    // keep their order.
    std::size_t next = given >= 0 ? static_cast<std::size_t>(given) : 0;

    Show edited = state_.show();
    std::vector<Uuid> filled;
    for (const ReadableFile& file : readable) {
        const Track& track = edited.tracks[*ti];
        // Looks at the edited copy, so lanes filled by earlier files in this loop count as taken.
        const auto hasFile = [&](std::size_t i) { return i < track.lanes.size() && track.lanes[i].url.has_value(); };
        std::optional<std::size_t> target;
        const auto words = nameWords(file.url);
        for (const auto& [index, word] : specials) {
            // A word need only begin with the slot's word: "clicks" matches "click". A match does
            // not move the search position, so the other files carry on where they were.
            const bool named =
                std::any_of(words.begin(), words.end(), [&](const std::string& w) { return w.rfind(word, 0) == 0; });
            if (named && index < track.lanes.size() && !hasFile(index)) {
                target = index;
                break;
            }
        }
        if (!target) {
            for (std::size_t i = next; i < edited.laneLayout.size(); ++i) {
                // Click and guide slots are passed over unless the caller asked for that very
                // index. With the click at 2 and lanes 1 to 3 free, starting at 1 fills 1 and then
                // 3; starting at 2 fills 2 first.
                if (!hasFile(i) && (!specialIndexes.contains(i) || static_cast<std::int64_t>(i) == given)) {
                    target = i;
                    break;
                }
            }
            if (!target) {
                // Documents with more slots are refused when read, so the layout stops here.
                if (edited.laneLayout.size() >= Show::maxLaneSlots) {
                    qWarning().noquote() << "Not added, the lane layout is full:"
                                         << QString::fromStdString(file.url.filename().string());
                    // Goes on rather than stopping, as a later file may still match a free click
                    // or guide lane by name.
                    continue;
                }
                // So are documents with more lanes in all: the operator is told once, and the
                // files that found a free lane stay added.
                if (refusesToGrow(edited.tracks.size(), edited.laneLayout.size() + 1))
                    break;
                LaneSlot slot;
                slot.name = file.url.stem().string();
                edited.laneLayout.push_back(std::move(slot));
                // Gives the cues a lane for the new slot; the update below indexes that lane.
                edited.normalizeLanes();
                target = edited.laneLayout.size() - 1;
            }
            next = *target + 1;
        }
        edited.tracks.update(*ti, [&](Track& t) {
            Lane& lane = t.lanes[*target];
            lane.url = FileUrl::fromPath(file.url.string());
            lane.relativePath = file.relativePath;
            lane.fileDuration = file.duration;
            lane.channelCount = file.channelCount;
            lane.generated.reset();
        });
        filled.push_back(edited.tracks[*ti].lanes[*target].id);
    }
    // Readable files may still have found no lane; the show is then left as it was.
    if (filled.empty()) {
        reportUnreadable(unreadable);
        return {};
    }
    edited.tracks.update(*ti, [&](Track& t) { refreshLaneDerivedState(t); });
    state_.setShow(std::move(edited));
    reportUnreadable(unreadable);
    return filled;
}

void ShowLanes::unlinkLane(const Uuid& trackID, const Uuid& laneID, PlaybackEngine* engine)
{
    const auto at = findLane(state_.show(), trackID, laneID);
    if (!at)
        return;
    Track track = state_.show().tracks[at->track];
    Lane& lane = track.lanes[at->lane];
    // Taken before the lane is cleared, as the path is lost afterwards. A file the user linked is
    // not a render and is never passed on for deletion.
    const std::optional<Path> render =
        lane.generated && lane.url ? std::optional<Path>(lane.url->path()) : std::nullopt;
    clearLaneAudio(lane);
    refreshLaneDerivedState(track);
    commit(track, at->track);
    // Comes after the commit, when the show no longer has the render on this lane.
    state_.renders().deleteUnusedRender(render);
    resyncEngine(engine);
}

// Clears all the given lanes in one commit, so one undo brings them back together. Identifiers
// that are not in this cue are ignored.
void ShowLanes::unlinkLanes(const Uuid& trackID, const std::set<Uuid>& laneIDs, PlaybackEngine* engine)
{
    const auto ti = state_.show().tracks.indexOf(trackID);
    if (!ti)
        return;
    Track track = state_.show().tracks[*ti];
    std::vector<Path> renders;
    for (Lane& lane : track.lanes) {
        if (!laneIDs.contains(lane.id))
            continue;
        if (lane.generated && lane.url)
            renders.emplace_back(lane.url->path());
        clearLaneAudio(lane);
    }
    refreshLaneDerivedState(track);
    commit(track, *ti);
    for (const Path& render : renders)
        state_.renders().deleteUnusedRender(render);
    resyncEngine(engine);
}

void ShowLanes::moveLaneAudio(const Uuid& trackID, const Uuid& sourceLaneID, const Uuid& targetLaneID,
                              PlaybackEngine* engine)
{
    const auto source = findLane(state_.show(), trackID, sourceLaneID);
    const auto target = findLane(state_.show(), trackID, targetLaneID);
    // Moving a lane onto itself must stop here: the clearing below would wipe the audio it had
    // just taken.
    if (!source || !target || source->lane == target->lane)
        return;
    Track track = state_.show().tracks[source->track];
    takeAudio(track.lanes[target->lane], track.lanes[source->lane]);
    clearLaneAudio(track.lanes[source->lane]);
    refreshLaneDerivedState(track);
    commit(track, source->track);
    resyncEngine(engine);
}

void ShowLanes::swapLaneAudio(const Uuid& trackID, const Uuid& laneID, const Uuid& withLaneID, PlaybackEngine* engine)
{
    const auto first = findLane(state_.show(), trackID, laneID);
    const auto second = findLane(state_.show(), trackID, withLaneID);
    if (!first || !second || first->lane == second->lane)
        return;
    Track track = state_.show().tracks[first->track];
    // Kept whole because the next line overwrites the first lane's audio before the second lane
    // has received it.
    const Lane copy = track.lanes[first->lane];
    takeAudio(track.lanes[first->lane], track.lanes[second->lane]);
    takeAudio(track.lanes[second->lane], copy);
    refreshLaneDerivedState(track);
    commit(track, first->track);
    resyncEngine(engine);
}

void ShowLanes::confirmMoveLaneAudio(const Uuid& trackID, const Uuid& sourceLaneID, const Uuid& targetLaneID,
                                     PlaybackEngine* engine)
{
    const auto target = findLane(state_.show(), trackID, targetLaneID);
    if (!target)
        return;
    // An empty target has nothing to lose, so the move happens without a question.
    if (state_.show().tracks[target->track].lanes[target->lane].isEmpty()) {
        moveLaneAudio(trackID, sourceLaneID, targetLaneID, engine);
        return;
    }
    // Asked after the drag or drop that wanted the move has finished.
    timers_.post(this, [self = QPointer<ShowLanes>(this), engine = QPointer<PlaybackEngine>(engine), trackID,
                        sourceLaneID, targetLaneID] {
        // Both pointers turn null if their object is destroyed before the posted call runs.
        if (!self)
            return;
        const int answer = self->prompter_.alertWithDestructiveButton(
            {"Replace or Swap Audio?",
             "The target lane already has audio. Swap the two lanes' audio, or replace the target's audio and leave "
             "the source lane empty?",
             {"Swap", "Cancel", "Replace"},
             Prompter::Style::warning},
            2);
        // Checked again, since this object may have gone while the question was open.
        if (!self)
            return;
        // Answers are button positions: 0 swaps, 2 replaces, and anything else leaves both lanes
        // alone. The lanes are looked up again by identifier, so one deleted meanwhile makes the
        // call do nothing.
        if (answer == 0)
            self->swapLaneAudio(trackID, sourceLaneID, targetLaneID, engine.data());
        else if (answer == 2)
            self->moveLaneAudio(trackID, sourceLaneID, targetLaneID, engine.data());
    });
}

void ShowLanes::copyLaneAudio(const Uuid& trackID, const Uuid& laneID)
{
    const auto at = findLane(state_.show(), trackID, laneID);
    if (!at)
        return;
    const Lane& lane = state_.show().tracks[at->track].lanes[at->lane];
    // Holds a copy of the lane by value, so later edits to the source do not reach it. An empty
    // lane leaves the earlier copy in place.
    if (!lane.isEmpty())
        assignPublished(*this, copiedLaneAudio_, std::optional<Lane>(lane), &ShowLanes::copiedLaneAudioChanged);
}

void ShowLanes::pasteLaneAudio(const Uuid& trackID, const Uuid& laneID, PlaybackEngine* engine)
{
    if (!copiedLaneAudio_)
        return;
    const auto at = findLane(state_.show(), trackID, laneID);
    if (!at)
        return;
    Track track = state_.show().tracks[at->track];
    // Takes only the audio fields, so the target keeps its own level, flags and fade. The copy
    // stays and can be pasted again, into other cues too.
    takeAudio(track.lanes[at->lane], *copiedLaneAudio_);
    refreshLaneDerivedState(track);
    commit(track, at->track);
    resyncEngine(engine);
}

} // namespace brevant
