/*
 * Turns a cue's beat grid and sections into click and guide audio files, ties them to lanes and
 * decides which files may be deleted. Its own edits to the show are made on a copy handed back
 * through setShow, so tracks are looked up again after a call that may have replaced the show.
 * Generation checks the cue, picks a lane, writes the samples through writeRender and then, in
 * finishRender, installs the file. A path sits in rendersInFlight_ while it is being written,
 * which the clean-up passes consult, and each insertion needs its own releaseRender. Missing files
 * are rebuilt cue by cue from a snapshot, by one run at a time.
 */
#include "App/AppState/ShowRenders.h"

#include <QPromise>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <system_error>

#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowRecovery.h"
#include "App/Files/DocumentFiles.h"
#include "App/Render/RenderFiles.h"
#include "Audio/Analysis/BackgroundJob.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Rendering/GuideRenderer.h"
#include "Models/Cue/RenderFingerprint.h"
#include "Models/Show/ShowLimits.h"
#include "Platform/Media/AudioFile.h"

namespace brevant {

namespace fs = std::filesystem;

namespace {

using Kind = GeneratedAudio::Kind;

// Gives a future that is already finished, so that early exits can return the same type as a real
// render. The result has to be added before finish(), since a finished promise takes no more
// results.
template <typename T>
QFuture<T> ready(T value)
{
    QPromise<T> promise;
    auto future = promise.future();
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return future;
}

QFuture<void> readyVoid()
{
    QPromise<void> promise;
    auto future = promise.future();
    promise.start();
    promise.finish();
    return future;
}

QFuture<std::optional<std::string>> message(const GeneratedLaneError::Case kind, std::string name = {})
{
    return ready(std::optional<std::string>(GeneratedLaneError{kind, std::move(name)}.message()));
}

// A grid is usable when its length in seconds is above zero: four beats of 60 / bpm seconds, times
// the bars. At 120 bpm with 8 bars that is 2 * 8 = 16 seconds; with 0 bars it is 0 and the grid is
// refused. The bpm test stands first so that the division is not reached with zero.
bool usableGrid(const Track& track)
{
    return track.beatgridEnabled && track.bpm > 0 && 4 * 60 / track.bpm * track.beatgridBars > 0;
}

// Converts bars of four beats into seconds: 2 bars at 60 bpm give 2 * 4 * 60 / 60 = 8 seconds.
// Without a usable grid, or when the quotient is not finite, the lead falls back to 2 seconds, so
// a guide can be made for a cue that has no tempo.
double leadSeconds(const Track& track, double leadBars)
{
    const double lead = leadBars * 4 * 60 / track.bpm;
    return usableGrid(track) && std::isfinite(lead) ? lead : 2.0;
}

Speech& speechOf(const std::shared_ptr<Speech>& speech)
{
    return speech ? *speech : *Speech::system();
}

// Uses lstat, so a symbolic link counts with its own size and not that of the file it points to.
// This matches the removal, which deletes the link alone. An entry that cannot be examined counts
// as 0 bytes.
std::int64_t entrySize(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

// With a start position of 0, rfind looks at the first character only, so this is a plain "starts
// with a dot" test.
bool isHidden(const fs::path& path)
{
    return path.filename().string().rfind('.', 0) == 0;
}

// Paths are stored resolved, so lookups in the set must pass their path through
// renderfiles::resolved too; a raw path could miss its own entry.
void addLaneFiles(const Show& show, std::set<std::string>& into)
{
    for (const Track& track : show.tracks)
        for (const Lane& lane : track.lanes)
            if (lane.url)
                into.insert(renderfiles::resolved(lane.url->path()));
}

} // namespace

// Keeps a reference to the history, which therefore has to outlive this object.
ShowRenders::ShowRenders(ShowHistory& state, std::filesystem::path supportDirectory)
    : state_(state), supportDirectory_(std::move(supportDirectory))
{}

ShowRenders::~ShowRenders() = default;

// --- Switches ---

std::optional<std::size_t> ShowRenders::slotIndexFor(Kind kind)
{
    // An existing slot is reused, so repeated calls do not add a second slot for the same kind.
    if (const auto found = state_.show().slotIndex(kind))
        return found;
    // Documents with more slots or lanes are refused when read; the caller says why.
    if (!showHolds(state_.show().tracks.size(), state_.show().laneLayout.size() + 1))
        return std::nullopt;
    Show next = state_.show();
    LaneSlot slot;
    slot.name = kind == Kind::click ? "Click" : "Guide";
    slot.role = kind;
    next.laneLayout.push_back(std::move(slot));
    // generatedTarget uses the slot index as an index into a track's lanes, so the tracks must be
    // brought in line with the longer layout before the show is stored.
    next.normalizeLanes();
    // Lane states are not derived again while a lane is being dragged.
    if (!state_.lanes().isDraggingLane())
        for (std::size_t i = 0; i < next.tracks.size(); ++i)
            next.tracks.update(i, [](Track& track) { ShowLanes::deriveLaneState(track); });
    state_.setShow(std::move(next));
    // The slot was appended, so its index is the last one: a layout of 5 slots grows to 6 and 5 is
    // returned.
    return state_.show().laneLayout.size() - 1;
}

// The track is checked first, so that an unknown id does not add a click slot to the show.
void ShowRenders::setLiveClick(const Uuid& trackID, bool enabled)
{
    if (!state_.show().tracks.find(trackID))
        return;
    if (enabled)
        slotIndexFor(Kind::click);
    // Copied only after slotIndexFor, which may have stored a new show. A copy taken earlier would
    // drop the new slot again when it is set.
    Show next = state_.show();
    next.tracks.update(trackID, [&](Track& track) { track.liveClickEnabled = enabled; });
    state_.setShow(std::move(next));
}

void ShowRenders::setGuide(const Uuid& trackID, bool enabled)
{
    // The copy is stored only if update reports success, so a failed lookup leaves the show as it
    // was.
    Show next = state_.show();
    if (next.tracks.update(trackID, [&](Track& track) { track.guideEnabled = enabled; }))
        state_.setShow(std::move(next));
}

void ShowRenders::setGuideVoice(const GuideVoice& voice)
{
    // A rate that is not a number would never compare equal and cannot be written.
    if (!std::isfinite(voice.rate) || state_.show().guideVoice == voice)
        return;
    Show next = state_.show();
    next.guideVoice = voice;
    state_.setShow(std::move(next));
}

void ShowRenders::setClickRate(const Uuid& trackID, double rate)
{
    // The exact comparison is sound here because 0.5, 1 and 2 have exact binary forms. A value
    // that is not a number differs from all three and is refused as well.
    if (rate != 0.5 && rate != 1.0 && rate != 2.0)
        return;
    Show next = state_.show();
    if (next.tracks.update(trackID, [&](Track& track) { track.clickRate = rate; }))
        state_.setShow(std::move(next));
}

// Turning the count-in on also turns on the timecode pre-roll and sets its length, with at least
// one bar: 0 or -2 becomes 1. Passing no value only turns off the pre-roll click; the timecode
// pre-roll and its bars stay as they are.
void ShowRenders::setCountIn(const Uuid& trackID, std::optional<std::int64_t> bars)
{
    if (!state_.show().tracks.find(trackID))
        return;
    if (bars)
        slotIndexFor(Kind::click);
    Show next = state_.show();
    next.tracks.update(trackID, [&](Track& track) {
        if (bars) {
            track.timecodePreRollEnabled = true;
            track.timecodePreRollBars = std::max<std::int64_t>(*bars, 1);
        }
        track.preRollClickEnabled = bars.has_value();
    });
    state_.setShow(std::move(next));
}

// Both the cue and the section must exist before anything changes, so that a wrong id cannot add a
// click slot. A count of 2 is stored as 2, while 0, a negative count or no value clears the
// section's count-in.
void ShowRenders::setSectionCountIn(const Uuid& trackID, const Uuid& sectionID, std::optional<std::int64_t> bars)
{
    const Track* track = state_.show().tracks.find(trackID);
    if (!track || std::none_of(track->sections.begin(), track->sections.end(), [&](const Section& s) {
            return s.id == sectionID;
        }))
        return;
    if (bars)
        slotIndexFor(Kind::click);
    Show next = state_.show();
    next.tracks.update(trackID, [&](Track& t) {
        for (Section& section : t.sections)
            if (section.id == sectionID)
                section.countInBars = bars && *bars > 0 ? bars : std::nullopt;
    });
    state_.setShow(std::move(next));
}

// Compares against the id of the layout slot, relying on lanes carrying the id of their slot. The
// id alone therefore does not tell cues apart, which is why other methods take a track id beside
// the lane id.
bool ShowRenders::isClickLane(const Uuid& laneID) const
{
    const auto slot = state_.show().slotIndex(Kind::click);
    return slot && state_.show().laneLayout[*slot].id == laneID;
}

bool ShowRenders::isGuideLane(const Uuid& laneID) const
{
    const auto slot = state_.show().slotIndex(Kind::guide);
    return slot && state_.show().laneLayout[*slot].id == laneID;
}

// Applies solo, mute and hidden first, then the switch of the generated lane. Once a lane of the
// cue is soloed, only soloed lanes sound and mute no longer counts, so a lane both soloed and
// muted is heard; a hidden lane is silent either way. The click and guide lanes additionally need
// their switch on, even when soloed.
bool ShowRenders::laneIsAudible(const Lane& lane, const Track& track) const
{
    const bool sounds = ShowLanes::hasSoloedLane(track) ? lane.soloed && !lane.hidden : !lane.hidden && !lane.muted;
    if (!sounds)
        return false;
    if (isClickLane(lane.id) && !track.liveClickEnabled)
        return false;
    if (isGuideLane(lane.id))
        return track.guideEnabled;
    return true;
}

// --- Render files ---

ShowRenders::Path ShowRenders::generatedFolder() const
{
    return state_.projectFolderURL() ? *state_.projectFolderURL() / "Media" / "Generated"
                                     : supportDirectory_ / "Generated";
}

// Lists where renders may lie, whereas generatedFolder picks the one place for new files. The
// support folder stays in the list when a project is open, so lanes that still point there are
// recognised as holding renders.
std::vector<ShowRenders::Path> ShowRenders::renderFolders() const
{
    std::vector<Path> folders{supportDirectory_ / "Generated"};
    if (state_.projectFolderURL())
        folders.push_back(*state_.projectFolderURL() / "Media" / "Generated");
    return folders;
}

ShowRenders::Path ShowRenders::generatedURL(const Track& track, const std::string& kind,
                                            const std::string& fingerprint) const
{
    return generatedFolder() / renderfiles::fileName(track.displayName(), kind, fingerprint);
}

// Finds the lane a render may go into, adding the slot if needed. This can replace the show, so
// callers must not use track or lane pointers taken before the call. It succeeds for an empty lane
// or one that already holds a render.
std::variant<Uuid, GeneratedLaneError> ShowRenders::generatedTarget(const Uuid& trackID, Kind role)
{
    const auto slot = slotIndexFor(role);
    if (!slot)
        return GeneratedLaneError{GeneratedLaneError::Case::layoutFull, role == Kind::click ? "Click" : "Guide"};
    const Track* track = state_.show().tracks.find(trackID);
    if (!track || *slot >= track->lanes.size())
        return GeneratedLaneError{GeneratedLaneError::Case::noCue, {}};
    const Lane& lane = track->lanes[*slot];
    // The operator's own audio is never overwritten; a render is replaced.
    if (!lane.url || lane.generated)
        return lane.id;
    return GeneratedLaneError{GeneratedLaneError::Case::laneHoldsAudio,
                              state_.show().laneName(static_cast<std::int64_t>(*slot))};
}

double ShowRenders::renderSampleRate(const Track& track)
{
    // Generated lanes are passed over so that a render takes its rate from the cue's own audio and
    // not from an earlier render.
    for (const Lane& lane : track.lanes) {
        if (lane.generated || !lane.url)
            continue;
        // A file that cannot be opened does not fail the render; the search moves on to the next
        // lane.
        try {
            const double rate = AudioFileReader::open(lane.url->path())->processingFormat().sampleRate;
            if (rate > 0)
                return rate;
        } catch (const std::exception&) {}
    }
    return 48000;
}

std::vector<ClickRenderer::Beat> ShowRenders::clickLaneBeats(const Track& track, bool sectionCountIns)
{
    // No list and an empty list are different values here: the list exists whenever section
    // count-ins are asked for, even if the cue has no sections. Sections without a count-in are
    // passed on too, with their time and an empty bar count.
    std::optional<std::vector<Track::SectionCountIn>> countIns;
    if (sectionCountIns) {
        countIns.emplace();
        for (const Section& section : track.sections)
            countIns->push_back({section.timeSeconds, section.countInBars});
    }
    BeatGrid grid;
    grid.bpm = track.bpm;
    grid.anchorSeconds = track.beatOffsetSeconds;
    // Four beats to the bar, as in usableGrid and leadSeconds; these have to change together.
    grid.beatsPerBar = 4;
    return ClickRenderer::laneBeats(grid, track.duration, track.clickRate, countIns);
}

// Registers the target before the job starts, so there is no moment at which a clean-up could take
// the file for unused. The caller must call releaseRender once the outcome is handled, whether or
// not the write succeeded.
QFuture<bool> ShowRenders::writeRender(std::function<std::vector<float>()> make, double sampleRate, const Path& target)
{
    rendersInFlight_.insert(target);
    // The job owns copies of all it needs, and the folders are worked out here, before it starts,
    // so the worker does not read the show's state.
    auto work = [make = std::move(make), sampleRate, target, folders = renderFolders()] {
        const std::vector<float> samples = make();
        return renderfiles::write(samples, sampleRate, target, folders);
    };
    return renderRunner_ ? renderRunner_(std::move(work))
                         : runInBackground(std::move(work), JobPriority::userInitiated);
}

void ShowRenders::releaseRender(const Path& target)
{
    // Erases by iterator to take away a single entry. Erasing by value would remove all equal
    // entries of the multiset and leave another write to the same path unprotected.
    if (const auto it = rendersInFlight_.find(target); it != rendersInFlight_.end())
        rendersInFlight_.erase(it);
}

// Protects the target of a write under way and also its partial file, which must lie in the same
// folder and have a name that isPartialOf accepts. Without the second test a sweep could remove a
// file still being filled.
bool ShowRenders::keepsForRender(const Path& entry) const
{
    const std::string resolvedEntry = renderfiles::resolved(entry);
    const std::string folder = renderfiles::resolved(entry.parent_path());
    const std::string name = entry.filename().string();
    return std::any_of(rendersInFlight_.begin(), rendersInFlight_.end(), [&](const Path& target) {
        return renderfiles::resolved(target) == resolvedEntry
               || (renderfiles::resolved(target.parent_path()) == folder && renderfiles::isPartialOf(name, target));
    });
}

// Writes to a given path without touching lanes or the fingerprint. The click branch computes its
// beats at once and leaves the rendering to the job; the guide branch first waits for the speech
// and only then starts the write. The lead applies to guides only.
QFuture<bool> ShowRenders::render(const GeneratedAudio& generated, const Track& track, double leadBars, const Path& to)
{
    const double rate = renderSampleRate(track);
    const double duration = track.duration;
    auto promise = std::make_shared<QPromise<bool>>();
    auto future = promise->future();
    promise->start();
    const auto write = [this, promise, rate, to](std::function<std::vector<float>()> make) {
        thenOnMain(writeRender(std::move(make), rate, to), this, [this, promise, to](bool written) {
            releaseRender(to);
            promise->addResult(written);
            promise->finish();
        });
    };
    if (generated.kind == Kind::guide) {
        const GuideVoice voice = generated.voice.value_or(GuideVoice{});
        auto speech = speech_ ? speech_ : Speech::system();
        thenOnMain(GuideRenderer::render(track.sections, leadSeconds(track, leadBars), duration, rate, voice, speech),
                   this, [write](std::vector<float> samples) {
                       // std::function needs a callable that can be copied, and copying this one
                       // copies a pointer instead of the whole sample buffer.
                       auto shared = std::make_shared<const std::vector<float>>(std::move(samples));
                       write([shared] { return *shared; });
                   });
    } else {
        auto beats = clickLaneBeats(track, generated.sectionCountIns);
        write([beats = std::move(beats), duration, rate] { return ClickRenderer::render(beats, duration, rate); });
    }
    return future;
}

// --- Render flows ---

ShowRenders::RenderMessage ShowRenders::finishRender(QFuture<bool> written, const Uuid& trackID, Kind kind, Path file,
                                                     GeneratedAudio generated, QPointer<WaveformStore> store,
                                                     QPointer<PlaybackEngine> engine)
{
    // Takes over one in-flight entry of the file from its caller. Each path through the callback
    // ends in finish, which releases that entry and completes the promise; a path that skipped it
    // would keep the file protected and leave the waiting code without an answer.
    auto promise = std::make_shared<QPromise<std::optional<std::string>>>();
    auto future = promise->future();
    promise->start();
    thenOnMain(written, this, [=, this](bool ok) {
        const auto finish = [&](std::optional<std::string> text) {
            releaseRender(file);
            promise->addResult(std::move(text));
            promise->finish();
        };
        if (!ok)
            return finish(GeneratedLaneError{GeneratedLaneError::Case::writeFailed, {}}.message());
        // The show may have changed while the file was written.
        const auto target = generatedTarget(trackID, kind);
        if (const auto* error = std::get_if<GeneratedLaneError>(&target))
            return finish(error->message());
        // If the waveform store is gone, the written file is not installed and no message is
        // given.
        if (!store)
            return finish(std::nullopt);
        // Installation comes before finish releases the file, so protection passes from the
        // in-flight entry to the lane that now names it.
        install(file, std::get<Uuid>(target), trackID, generated, *store, engine.data());
        // A new click is switched on at once; the guide's switch is left as it was.
        if (kind == Kind::click)
            setLiveClick(trackID, true);
        // A render spoken by the named voice is no longer a substitute.
        if (kind == Kind::guide && !generated.standIn)
            standInRenders_.erase(file);
        finish(std::nullopt);
    });
    return future;
}

ShowRenders::RenderMessage ShowRenders::generateClickLane(const Uuid& trackID, bool sectionCountIns,
                                                          WaveformStore& store, PlaybackEngine* engine)
{
    using Case = GeneratedLaneError::Case;
    const Track* found = state_.show().tracks.find(trackID);
    if (!found)
        return message(Case::noCue);
    if (!usableGrid(*found))
        return message(Case::noBeatGrid);
    // Refused before a lane is claimed, so a request that cannot be met does not add a slot to the
    // layout.
    if (sectionCountIns && std::none_of(found->sections.begin(), found->sections.end(), [](const Section& s) {
            return s.countInBars && *s.countInBars > 0;
        }))
        return message(Case::noSectionCountIns);
    const auto target = generatedTarget(trackID, Kind::click);
    if (const auto* error = std::get_if<GeneratedLaneError>(&target))
        return ready(std::optional<std::string>(error->message()));
    // Looked up again because generatedTarget may have replaced the show, which makes the earlier
    // pointer unusable. The dereference relies on generatedTarget returning an id only after it
    // has found this track.
    const Track track = *state_.show().tracks.find(trackID);

    GeneratedAudio generated;
    generated.kind = Kind::click;
    generated.sectionCountIns = sectionCountIns;
    generated.fingerprint = renderFingerprint(Kind::click, std::nullopt, sectionCountIns, GuideVoice{}, track);
    const Path file = generatedURL(track, "Click", generated.fingerprint);
    const double rate = renderSampleRate(track);
    auto written = writeRender([beats = clickLaneBeats(track, sectionCountIns), duration = track.duration,
                                rate] { return ClickRenderer::render(beats, duration, rate); },
                               rate, file);
    return finishRender(written, trackID, Kind::click, file, generated, &store, engine);
}

ShowRenders::RenderMessage ShowRenders::generateGuideLane(const Uuid& trackID, double leadBars, WaveformStore& store,
                                                          PlaybackEngine* engine)
{
    using Case = GeneratedLaneError::Case;
    const Track* found = state_.show().tracks.find(trackID);
    if (!found)
        return message(Case::noCue);
    if (found->sections.empty())
        return message(Case::noSections);
    const auto target = generatedTarget(trackID, Kind::guide);
    if (const auto* error = std::get_if<GeneratedLaneError>(&target))
        return ready(std::optional<std::string>(error->message()));
    const Track track = *state_.show().tracks.find(trackID);
    const GuideVoice voice = state_.show().guideVoice;

    GeneratedAudio generated;
    generated.kind = Kind::guide;
    generated.fingerprint = renderFingerprint(Kind::guide, std::nullopt, false, voice, track);
    generated.voice = voice;
    // A substitute only arises when the voice names an identifier that is not installed. A voice
    // without an identifier asks for no particular voice, so its render is not marked.
    generated.standIn = voice.identifier && !GuideVoices::installed(voice, speechOf(speech_));
    const Path file = generatedURL(track, "Guide", generated.fingerprint);
    const double rate = renderSampleRate(track);

    auto promise = std::make_shared<QPromise<std::optional<std::string>>>();
    auto future = promise->future();
    promise->start();
    // Counted as in use from the start, so that a save while the voice speaks keeps it.
    rendersInFlight_.insert(file);
    auto speech = speech_ ? speech_ : Speech::system();
    thenOnMain(GuideRenderer::render(track.sections, leadSeconds(track, leadBars), track.duration, rate, voice, speech),
               this,
               [=, this, storeGuard = QPointer<WaveformStore>(&store),
                engineGuard = QPointer<PlaybackEngine>(engine)](std::vector<float> samples) {
                   auto shared = std::make_shared<const std::vector<float>>(std::move(samples));
                   auto written = writeRender([shared] { return *shared; }, rate, file);
                   // Gives back the entry made before the speech began, after writeRender has
                   // added its own. The count for the file goes 1, 2, 1 and does not touch 0 in
                   // between; finishRender gives back the last one. Releasing before writeRender
                   // would leave a gap.
                   releaseRender(file);
                   thenOnMain(finishRender(written, trackID, Kind::guide, file, generated, storeGuard, engineGuard),
                              this, [promise](std::optional<std::string> text) {
                                  promise->addResult(std::move(text));
                                  promise->finish();
                              });
               });
    return future;
}

// Works in three steps: reset the lane's timing, link the file, then mark the lane as generated.
// The mark comes last because it is what later allows the audio to be replaced, and it must not
// land on a lane that kept some other file.
void ShowRenders::install(const Path& file, const Uuid& laneID, const Uuid& trackID, const GeneratedAudio& generated,
                          WaveformStore& store, PlaybackEngine* engine)
{
    const auto laneIn = [&](const Track& track) {
        return std::find_if(track.lanes.begin(), track.lanes.end(), [&](const Lane& l) { return l.id == laneID; });
    };
    const Track* track = state_.show().tracks.find(trackID);
    if (!track || laneIn(*track) == track->lanes.end())
        return;
    const Lane& before = *laneIn(*track);
    // What is needed from the old lane is copied out now, since the reference points into a show
    // that the next setShow replaces.
    const bool hadRender = before.generated.has_value();
    const std::optional<Path> previous =
        hadRender && before.url ? std::optional<Path>(before.url->path()) : std::nullopt;

    Show next = state_.show();
    next.tracks.update(trackID, [&](Track& t) {
        Lane& lane = *std::find_if(t.lanes.begin(), t.lanes.end(), [&](const Lane& l) { return l.id == laneID; });
        // The render is made for the cue's full duration, so a shift or trim left from earlier
        // audio would move or cut it.
        lane.offsetSeconds = 0;
        lane.trimStartSeconds = 0;
        lane.trimEndSeconds = 0;
    });
    state_.setShow(std::move(next));
    state_.lanes().linkLane(trackID, laneID, file, store, engine);

    // A file the lane could not take is not marked as its render.
    track = state_.show().tracks.find(trackID);
    if (!track || laneIn(*track) == track->lanes.end() || !laneIn(*track)->url
        || laneIn(*track)->url->path() != FileUrl::fromPath(file.string()).path())
        return;
    // Copied afresh so that the link just made by linkLane is part of the show being stored.
    next = state_.show();
    next.tracks.update(trackID, [&](Track& t) {
        Lane& lane = *std::find_if(t.lanes.begin(), t.lanes.end(), [&](const Lane& l) { return l.id == laneID; });
        lane.generated = generated;
        // A new render does not follow the cue's volume automation; a replaced one keeps the setting.
        if (!hadRender)
            lane.bypassMainAutomation = true;
    });
    state_.setShow(std::move(next));
    // With an unchanged fingerprint the new file can have the same path as the old one, and
    // deleting "the previous render" would then delete the new one. The old file goes only after
    // the lane has let go of it, because deleteUnusedRender spares files that lanes name.
    if (previous && *previous != file)
        deleteUnusedRender(previous);
}

void ShowRenders::removeGeneratedClick(const Uuid& trackID, PlaybackEngine* engine)
{
    const Track* track = state_.show().tracks.find(trackID);
    if (!track)
        return;
    const auto lane = std::find_if(track->lanes.begin(), track->lanes.end(), [](const Lane& l) {
        return l.generated && l.generated->kind == Kind::click && l.url;
    });
    if (lane == track->lanes.end())
        return;
    // The path is copied before unlinking, which changes the lane it is read from. Unlinking has
    // to come before the deletion, as deleteUnusedRender keeps a file that a lane still names.
    const Path file = lane->url->path();
    state_.lanes().unlinkLanes(trackID, {lane->id}, engine);
    deleteUnusedRender(file);
}

// --- Freshness ---

bool ShowRenders::renderNeedsUpdate(const Lane& lane, const Track& track) const
{
    if (!lane.generated || !lane.url)
        return false;
    const GeneratedAudio& g = *lane.generated;
    // The mark can come from the lane itself or from standInRenders_, where regeneration records
    // it because it changes no lane.
    const bool substitute = g.standIn || standInRenders_.contains(Path(lane.url->path()));
    const std::string now =
        renderFingerprint(g.kind, g.countInBars, g.sectionCountIns, state_.show().guideVoice, track);
    // A changed fingerprint means the cue or voice settings no longer match what was rendered,
    // whoever spoke it.
    if (now != g.fingerprint)
        return true;
    if (!substitute)
        return false;
    // A substitute with a matching fingerprint becomes stale once its named voice is installed.
    // Until then it counts as current, because another render would only give a substitute again.
    // One that names no voice is stale at once.
    return !g.voice || !g.voice->identifier || GuideVoices::installed(*g.voice, speechOf(speech_)).has_value();
}

std::vector<Uuid> ShowRenders::staleGuideTrackIDs() const
{
    std::vector<Uuid> ids;
    for (const Track& track : state_.show().tracks) {
        // generateGuideLane refuses a cue without sections, so listing it would only produce an
        // error on each update.
        if (track.sections.empty())
            continue;
        if (std::any_of(track.lanes.begin(), track.lanes.end(), [&](const Lane& lane) {
                return lane.generated && lane.generated->kind == Kind::guide && renderNeedsUpdate(lane, track);
            }))
            ids.push_back(track.id);
    }
    return ids;
}

ShowRenders::RenderMessage ShowRenders::updateAllGuideLanes(WaveformStore& store, PlaybackEngine* engine)
{
    auto promise = std::make_shared<QPromise<std::optional<std::string>>>();
    auto future = promise->future();
    promise->start();
    // The list of cues is fixed here, before the first render. A cue deleted while earlier ones
    // are rendered is still visited and yields the message for a missing cue.
    stepUpdateAllGuides(std::make_shared<std::vector<Uuid>>(staleGuideTrackIDs()), 0,
                        std::make_shared<std::optional<std::string>>(), promise, &store, engine);
    return future;
}

// Renders one guide, then calls itself for the next, so the guides are made one after another. A
// failure does not stop the rest, but only the first message is kept: if cues 2 and 4 fail, the
// caller gets the message of cue 2. The chain ends early if the store is destroyed.
void ShowRenders::stepUpdateAllGuides(std::shared_ptr<std::vector<Uuid>> ids, std::size_t next,
                                      std::shared_ptr<std::optional<std::string>> first,
                                      std::shared_ptr<QPromise<std::optional<std::string>>> promise,
                                      QPointer<WaveformStore> store, QPointer<PlaybackEngine> engine)
{
    if (next >= ids->size() || !store) {
        promise->addResult(*first);
        promise->finish();
        return;
    }
    thenOnMain(generateGuideLane((*ids)[next], 1, *store, engine.data()), this,
               [=, this](std::optional<std::string> text) {
                   if (text && !*first)
                       *first = std::move(text);
                   stepUpdateAllGuides(ids, next + 1, first, promise, store, engine);
               });
}

// --- Regeneration of missing renders ---

struct ShowRenders::RegenerationRun {
    QPromise<void> promise;
    QPointer<WaveformStore> store;
    QPointer<PlaybackEngine> engine;
    // A snapshot of the tracks, so that edits to the show during the run cannot shift the cue
    // index.
    TrackList cues;
    std::size_t cue = 0;
    // The missing files of the current cue only; nextMissing counts those already started. Both
    // are reset before moving to the next cue.
    std::vector<std::pair<GeneratedAudio, Path>> missing;
    std::size_t nextMissing = 0;
    // Files of the current cue that were written successfully and are still to be announced to the
    // store.
    std::vector<Path> rendered;
};

QFuture<void> ShowRenders::regenerateMissingRenders(WaveformStore* store, PlaybackEngine* engine)
{
    // A request during a run only asks for another pass. The future returned here is already
    // finished, so it does not tell when that pass is done.
    if (isRegeneratingRenders_) {
        regenerateRendersAgain_ = true;
        return readyVoid();
    }
    isRegeneratingRenders_ = true;
    auto run = std::make_shared<RegenerationRun>();
    run->store = store;
    run->engine = engine;
    run->promise.start();
    auto future = run->promise.future();
    regenerationPass(run);
    return future;
}

void ShowRenders::regenerationPass(const std::shared_ptr<RegenerationRun>& run)
{
    // Cleared at the start of the pass, not at its end, so that a request arriving while the pass
    // runs is still seen when the last cue is finished.
    regenerateRendersAgain_ = false;
    run->cues = state_.show().tracks;
    run->cue = 0;
    run->missing.clear();
    run->nextMissing = 0;
    run->rendered.clear();
    regenerateCue(run);
}

// One step of the run, called again after each write. It looks for a cue with missing files,
// starts one write and returns; when the cue has none left to start, it refreshes the store and
// engine and moves on. The search loop is skipped in the middle of a cue because missing stays
// filled until then.
void ShowRenders::regenerateCue(const std::shared_ptr<RegenerationRun>& run)
{
    const std::vector<Path> folders = renderFolders();
    // Finds the next cue with missing renders.
    while (run->missing.empty() && run->cue < run->cues.size()) {
        for (const Lane& lane : run->cues[run->cue].lanes) {
            // Descriptions with countInBars are left out, since render() does not take that value
            // into account.
            if (!lane.generated || lane.generated->countInBars || !lane.url)
                continue;
            const Path file = lane.url->path();
            std::error_code error;
            // Only where renders belong: a document never chooses where files appear.
            if (renderfiles::isRenderFile(file, folders) && !fs::exists(file, error))
                run->missing.emplace_back(*lane.generated, file);
        }
        if (run->missing.empty())
            ++run->cue;
    }
    if (run->cue >= run->cues.size()) {
        // The running flag stays set across the extra pass, and the promise finishes only after a
        // pass during which no new request came.
        if (regenerateRendersAgain_)
            return regenerationPass(run);
        isRegeneratingRenders_ = false;
        run->promise.finish();
        return;
    }
    const Track& track = run->cues[run->cue];
    if (run->nextMissing < run->missing.size()) {
        const GeneratedAudio generated = run->missing[run->nextMissing].first;
        const Path file = run->missing[run->nextMissing].second;
        // Advanced before the write begins, so a file that fails is not tried again in this pass
        // and cannot hold up the run.
        ++run->nextMissing;
        thenOnMain(render(generated, track, 1, file), this, [this, run, generated, file](bool written) {
            if (written) {
                run->rendered.push_back(file);
                const bool substitute = generated.kind == Kind::guide && generated.voice && generated.voice->identifier
                                        && !GuideVoices::installed(*generated.voice, speechOf(speech_));
                if (substitute)
                    standInRenders_.insert(file);
                else
                    standInRenders_.erase(file);
            }
            regenerateCue(run);
        });
        return;
    }
    if (!run->rendered.empty()) {
        if (run->store)
            for (const Path& file : run->rendered)
                run->store->retry(file);
        PlaybackEngine* engine = run->engine.data();
        // Only a cue that is loaded and not playing is reloaded, so playback is not interrupted.
        // It is loaded from the present show instead of the snapshot, which may be out of date,
        // and the position is put back if loading moved it.
        if (engine && engine->currentCueID() == track.id && !engine->isPlaying()) {
            if (const Track* current = state_.show().tracks.find(track.id)) {
                const double time = engine->currentTime();
                engine->load(*current);
                if (engine->currentTime() != time)
                    engine->seek(time);
            }
        }
    }
    ++run->cue;
    run->missing.clear();
    run->nextMissing = 0;
    run->rendered.clear();
    regenerateCue(run);
}

// --- Housekeeping ---

void ShowRenders::sweepGeneratedFolder(const Path& projectFolder)
{
    const Path folder = projectFolder / "Media" / "Generated";
    const auto list = renderfiles::entries(folder);
    if (!list)
        return;
    // Entries are compared by resolved path, so a link is kept when the file it leads to is used
    // by a lane.
    std::set<std::string> keep;
    addLaneFiles(state_.show(), keep);
    for (const Path& entry : *list) {
        // Folders are never the sweep's: only render files and links to them.
        if (!renderfiles::isFileOrLink(entry) || keep.contains(renderfiles::resolved(entry)) || keepsForRender(entry))
            continue;
        std::error_code ignored;
        fs::remove(entry, ignored);
    }
}

std::set<std::string> ShowRenders::rendersInUse() const
{
    std::set<std::string> paths;
    addLaneFiles(state_.show(), paths);
    // Reaches beyond the open show because the support folder is shared: a render the open show
    // does not use may still belong to a recent show or to the recovery copy.
    std::vector<Path> documents = state_.recentShowURLs();
    documents.push_back(state_.recovery().recoveryFile());
    for (const Path& document : documents) {
        // A document that cannot be read adds no paths and does not stop the others from being
        // read.
        try {
            addLaneFiles(readShowDocument(documentfiles::readRegularFile(document)), paths);
        } catch (const std::exception&) {}
    }
    return paths;
}

// Being static, this cannot know about writes under way; removeUnusedSharedRenders checks those
// separately before it deletes.
std::vector<ShowRenders::Path> ShowRenders::unusedRenders(const Path& folder, const std::set<std::string>& keeping)
{
    std::vector<Path> unused;
    for (const Path& entry : renderfiles::entries(folder).value_or(std::vector<Path>{}))
        if (!isHidden(entry) && renderfiles::isFileOrLink(entry) && !keeping.contains(renderfiles::resolved(entry)))
            unused.push_back(entry);
    return unused;
}

ShowRenders::RenderedAudioUsage ShowRenders::removeUnusedSharedRenders(const Path& folder)
{
    RenderedAudioUsage removed;
    for (const Path& entry : unusedRenders(folder, rendersInUse())) {
        if (keepsForRender(entry))
            continue;
        // The size is read before the removal, because afterwards entrySize would give 0. Only an
        // entry that was really removed is counted.
        const std::int64_t size = entrySize(entry);
        std::error_code error;
        if (fs::remove(entry, error) && !error) {
            ++removed.files;
            removed.bytes += size;
        }
    }
    return removed;
}

ShowRenders::RenderedAudioUsage ShowRenders::renderedAudioUsage(const Path& folder)
{
    RenderedAudioUsage usage;
    for (const Path& entry : renderfiles::entries(folder).value_or(std::vector<Path>{})) {
        // The same filter as in unusedRenders, so the usage shown and the files offered for
        // removal cover the same kind of entries.
        if (isHidden(entry) || !renderfiles::isFileOrLink(entry))
            continue;
        ++usage.files;
        usage.bytes += entrySize(entry);
    }
    return usage;
}

// Acts only on a file or link that counts as a render inside the render folders, so audio from
// elsewhere is left alone. Lanes are compared both by plain and by resolved path, which also
// spares a file that a lane reaches through a link. A failed removal is ignored.
void ShowRenders::deleteUnusedRender(const std::optional<Path>& url)
{
    if (!url || !renderfiles::isRenderFile(*url, renderFolders()) || !renderfiles::isFileOrLink(*url))
        return;
    const std::string resolved = renderfiles::resolved(*url);
    for (const Track& track : state_.show().tracks)
        for (const Lane& lane : track.lanes)
            if (lane.url && (Path(lane.url->path()) == *url || renderfiles::resolved(lane.url->path()) == resolved))
                return;
    std::error_code ignored;
    fs::remove(*url, ignored);
}

} // namespace brevant
