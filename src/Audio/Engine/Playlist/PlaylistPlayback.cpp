// Loading a playlist cue and resolving its titles into title cues.
#include "Audio/Engine/Playlist/PlaylistPlayback.h"

#include "Audio/Engine/Playlist/PlaylistTitleResolver.h"
#include "Platform/Core/Logging.h"
#include "Platform/Core/NumberText.h"

namespace brevant {

// The host is held by reference, so it must outlive this object. A null `random` is replaced by a
// system-seeded source, which is why the other methods dereference random_ without a check.
PlaylistPlayback::PlaylistPlayback(PlaylistHost& host, std::unique_ptr<PlaylistRandom> random)
    : host_(host), random_(random ? std::move(random) : std::make_unique<PlaylistSystemRandom>())
{}

// Points into cue_, so the result is valid only until cue_ is assigned or reset.
const Playlist* PlaylistPlayback::playlist() const
{
    if (!cue_ || !cue_->playlist) {
        return nullptr;
    }
    return &*cue_->playlist;
}

void PlaylistPlayback::setTitle(std::optional<PlaylistTitle> title)
{
    if (title == title_) {
        return;
    }
    // Stored before the signal, so a host that reads title() in its handler sees the new value.
    title_ = std::move(title);
    host_.playlistTitleChanged();
}

void PlaylistPlayback::setPreselectedID(std::optional<Uuid> id)
{
    if (id == preselectedID_) {
        return;
    }
    preselectedID_ = id;
    host_.playlistPreselectedIDChanged();
}

// Keeps memory_, so a playlist cue fired later can still resume. The session is gone before the
// two signals go out.
void PlaylistPlayback::leave()
{
    session_.reset();
    cue_.reset();
    laneIndex_.reset();
    setTitle(std::nullopt);
    setPreselectedID(std::nullopt);
}

std::optional<PlaylistSession> PlaylistPlayback::candidateFor(const Track& track)
{
    const Playlist& playlist = *track.playlist;
    // The same cue loaded again (an edit, a routing reload) keeps its current title.
    if (session_ && session_->cueID == track.id && host_.loadedCueID() == track.id) {
        return session_->reconciled(playlist, *random_);
    }
    const auto remembered = memory_.find(track.id);
    if (remembered == memory_.end()) {
        return std::nullopt;
    }
    // A cue fired again goes on with the title after the one that last started.
    auto session = remembered->second.reconciled(playlist, *random_);
    // With every title removed there is no place to resume from; the caller then decides what to
    // load.
    if (session.order.empty()) {
        return std::nullopt;
    }
    // With three titles, a remembered index 1 resumes at 2; a remembered index 2 was the last and
    // falls through to a new pass.
    if (session.index + 1 < static_cast<std::ptrdiff_t>(session.order.size())) {
        ++session.index;
        return session;
    }
    // Firing the cue again opens a new pass even without repeat. currentID() is read here, before
    // order and index change, so a shuffle does not open with the title just played.
    session.order = PlaylistSession::orderOf(playlist, session.currentID(), *random_);
    session.shuffled = playlist.shuffle;
    session.index = 0;
    return session;
}

void PlaylistPlayback::loadPlaylist(const Track& track)
{
    if (!track.playlist) {
        return;
    }
    const Playlist& playlist = *track.playlist;
    auto candidate = candidateFor(track);
    // A session whose index names no listed title is dropped for a fresh one. An empty playlist
    // leaves no candidate at all.
    if (!candidate || !candidate->current(playlist)) {
        candidate.reset();
        if (!playlist.titles.empty()) {
            candidate = PlaylistSession::fresh(track.id, playlist, *random_);
        }
    }
    // Must come before loadTitle, which takes its cue and playlist from cue_.
    cue_ = track;
    if (candidate && candidate->current(playlist)) {
        session_ = std::move(candidate);
        loadTitle(0);
        return;
    }
    session_.reset();
    setTitle(std::nullopt);
    host_.loadCue(track);
}

bool PlaylistPlayback::loadTitle(double crossfade)
{
    const Playlist* list = playlist();
    if (list == nullptr || !session_) {
        return false;
    }
    // Works on a copy: resolvedForEngine assigns cue_, and a reference into it would not survive
    // that during the host calls below.
    const Track cue = *cue_;
    const Playlist& playlist = *cue.playlist;
    // Asked before any load, while the host still describes the title that is sounding.
    const bool continuing = host_.isPlaying() && host_.currentCueID() == cue.id && !host_.carryingOnAfterRoutingSwap();
    const auto preselected = preselectedID_;

    // The search includes the current title. In the order A, B, C at index 1 with B missing, it
    // yields the session at index 2.
    const auto found = session_->nextPlayable(
        playlist, playlist.repeats, 1,
        [&](const PlaylistTitle& title) { return PlaylistTitleResolver::isLoadable(title, preselected); }, *random_);
    const auto title = found ? found->current(playlist) : std::nullopt;
    // session_ and the preselection stay as they were on this path; false lets advanceTitle end
    // the cue.
    if (!title) {
        setTitle(std::nullopt);
        host_.loadCue(cue);
        host_.showNotice("No title of this playlist can be played — files missing: " + cue.displayName());
        return false;
    }

    // Only the title at the starting position is reported; skipped-on-purpose titles are not.
    if (found->currentID() != session_->currentID()) {
        // session_ still holds the starting position here, so this has to run before it is
        // replaced by `found`.
        if (const auto skipped = session_->current(playlist); skipped && skipped->fileMissing()) {
            host_.showNotice("Skipped a missing title: " + skipped->displayName());
        }
    }
    session_ = found;
    // The preselection is used up by this load, so a title marked skip gets past the test only
    // once.
    setPreselectedID(std::nullopt);
    laneIndex_ = PlaylistTitleResolver::titleLane(cue, host_.clickSlotIndex(), host_.guideSlotIndex());
    const Track titleCue = PlaylistTitleResolver::titleCue(cue, *title, host_.clickSlotIndex(), host_.guideSlotIndex());

    PlaylistTitleHandOver handOver;
    handOver.crossfade = crossfade;
    handOver.continuing = continuing;
    // A crossfade of 4 gives a fade-in of 4 when the playlist is already playing; otherwise fadeIn
    // stays empty.
    if (continuing && crossfade > 0) {
        handOver.fadeIn = crossfade;
    }
    host_.beginTitleLoad(handOver);
    host_.loadCue(titleCue);
    host_.endTitleLoad();
    setTitle(*title);

    // Counts the whole order from 1, titles marked skip included, unlike
    // PlaylistSession::position.
    std::string line = "engine: playlist: " + std::to_string(found->index + 1) + "/"
                       + std::to_string(found->order.size()) + " " + title->displayName();
    if (crossfade > 0) {
        line += " crossfade " + formatC("%g", crossfade) + " s";
    }
    devLog(line);
    return true;
}

// Loads nothing itself, but brings cue_ and session_ up to date with an edited track when it
// belongs to the live session.
Track PlaylistPlayback::resolvedForEngine(const Track& track)
{
    if (!track.playlist) {
        return track;
    }
    const Playlist& playlist = *track.playlist;
    const auto click = host_.clickSlotIndex();
    const auto guide = host_.guideSlotIndex();
    if (host_.loadedCueID() == track.id && !title_) {
        // Loaded without a title: the first title that could play stands in.
        if (session_ && session_->cueID == track.id) {
            cue_ = track;
        }
        if (const auto first = PlaylistTitleResolver::firstPlainTitle(playlist)) {
            return PlaylistTitleResolver::titleCue(track, *first, click, guide);
        }
        return track;
    }
    if (session_ && session_->cueID == track.id) {
        cue_ = track;
        auto reconciled = session_->reconciled(playlist, *random_);
        // Reconciling may draw random places for new titles. Storing the result keeps the next
        // call from drawing others.
        if (reconciled != *session_) {
            session_ = reconciled;
        }
        if (const auto current = reconciled.current(playlist)) {
            return PlaylistTitleResolver::titleCue(track, *current, click, guide);
        }
    }
    return track;
}

void PlaylistPlayback::rememberPosition()
{
    if (session_) {
        // Overwrites the cue's earlier entry; candidateFor later goes one title on from this
        // index.
        memory_[session_->cueID] = *session_;
    }
}

PlaylistPlayback::ReadoutWindow PlaylistPlayback::readoutWindow(const Track* track) const
{
    if (track != nullptr && track->isPlaylist() && host_.currentCueID() == track->id) {
        const double start = host_.startTime();
        const double end = host_.endTime();
        // An end counts only when it lies after the start: start 0, end 0 and duration 200 give a
        // window of 0 to 200.
        return {0, start < end ? end : host_.duration()};
    }
    if (track == nullptr) {
        return {0, host_.duration()};
    }
    return {track->startSeconds, track->endSeconds > track->startSeconds ? track->endSeconds : track->duration};
}

} // namespace brevant
