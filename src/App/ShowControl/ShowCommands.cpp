/*
 * Turns cue, playlist and section commands into changes of the show's selection and calls on the
 * playback engine, keeping nothing between calls. In show mode with the engine playing, stepping
 * and picking cues move only the preselection, which nextTrack prefers and advance consumes.
 * Section commands settle on a working cue and end in the jumpToSection overload that takes a
 * Section, except that a playing playlist steps by title. GO, goToTrack, walkPlaylist and section
 * jumps ask refuseWhileChasing and give up when it returns true.
 */
#include "App/ShowControl/ShowCommands.h"

#include <algorithm>
#include <mutex>

#include "App/AppState/PublishedState.h"
#include "App/AppState/ShowSelection.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Audio/Devices/StreamParts.h"

namespace brevant {
namespace {

std::optional<Track> findTrack(const TrackList& tracks, const std::optional<Uuid>& id)
{
    if (id)
        for (const auto& track : tracks)
            if (track.id == *id)
                return track;
    return std::nullopt;
}

std::optional<std::size_t> positionOf(const TrackList& order, const std::optional<Uuid>& id)
{
    if (id)
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i].id == *id)
                return i;
    return std::nullopt;
}

std::optional<Track> selectedTrack(const PublishedState& state)
{
    if (const Track* track = state.selection().selectedTrack())
        return *track;
    return std::nullopt;
}

} // namespace

// --- Cues ---

void ShowCommands::go(PublishedState& state, PlaybackEngine& engine, WaveformController& waveform)
{
    // Chasing is tested before following, each with its own notice.
    if (engine.refuseWhileChasing())
        return;
    // A cue fading out on the stop fade is being stopped: GO plays, as it would once it stood.
    if (!engine.isPlaying() || engine.isEscFading())
        startPlayback(state, engine, waveform);
    else if (engine.playlistIsLoaded())
        engine.stepTitle(1);
    else
        engine.requestLoopExit();
}

void ShowCommands::startPlayback(PublishedState& state, PlaybackEngine& engine, WaveformController& waveform)
{
    const auto track = selectedTrack(state);
    if (!track || engine.refuseWhileChasing())
        return;
    // A cue already loaded is not loaded again, so play() carries on from where it stands unless a
    // waveform selection moves it below.
    if (engine.currentCueID() != track->id)
        engine.load(*track);
    engine.setAuditionLoop(waveform.selectionRange());
    if (waveform.markedLaneIDs() != engine.auditionSoloLaneIDs()) {
        engine.setAuditionSoloLaneIDs(waveform.markedLaneIDs());
        engine.applyVolumes(engine.currentTime(), std::nullopt);
    }
    // Seeking has to come after the load and before play(), so that the sound begins at the
    // selection's start.
    if (const auto start = waveform.selectionStartSeconds())
        engine.seek(*start);
    engine.play();
}

std::optional<Track> ShowCommands::nextTrack(const PublishedState& state, const std::optional<TrackList>& order)
{
    // Looked up in the whole track list, so a preselected cue counts even if it is marked skip or
    // is not in the running order.
    if (auto preselected = findTrack(state.show().tracks, state.selection().preselectedTrackID()))
        return preselected;
    const TrackList running = order ? *order : state.show().playOrder();
    const auto at = positionOf(running, state.selection().selectedTrackID());
    if (!state.selection().selectedTrackID() || !at)
        return std::nullopt;
    // Searches forward only, without wrapping: with A selected in A, B (skip), C the answer is C,
    // and with C selected there is none.
    for (std::size_t i = *at + 1; i < running.size(); ++i)
        if (!running[i].skip)
            return running[i];
    return std::nullopt;
}

void ShowCommands::advance(PublishedState& state, PlaybackEngine& engine)
{
    const auto next = nextTrack(state);
    if (!next)
        return;
    // Cleared only after nextTrack has read it; left in place, it would be chosen again at the
    // next advance.
    state.selection().setPreselectedTrackID(std::nullopt);
    // The flag must be set before either branch below, as both lead to the load it applies to.
    engine.setAutoPlayOnNextLoad(next->autoplay);
    // A preselection can name the selected cue itself. The selection then does not change, so the
    // cue is loaded here directly.
    if (state.selection().selectedTrackID() == next->id)
        engine.load(*next);
    else
        state.selection().setSelectedTrackID(next->id); // the selection's reaction loads it
}

void ShowCommands::stepCue(int delta, PublishedState& state, PlaybackEngine& engine)
{
    if (state.mode() == AppMode::show && engine.isPlaying())
        preselectAdjacentTrack(state, delta);
    else
        selectAdjacentTrack(state, delta);
}

void ShowCommands::selectAdjacentTrack(PublishedState& state, int delta)
{
    const TrackList order = state.show().playOrder();
    if (order.empty())
        return;
    const auto at = positionOf(order, state.selection().selectedTrackID());
    if (!at) {
        state.selection().setSelectedTrackID(order[0].id);
        return;
    }
    // Signed, so that stepping back from index 0 gives -1 and is refused; with 3 cues, stepping on
    // from index 2 gives 3 and is refused too. Cues marked skip are not passed over here.
    const auto j = static_cast<std::int64_t>(*at) + delta;
    if (j < 0 || j >= static_cast<std::int64_t>(order.size()))
        return;
    state.selection().setSelectedTrackID(order[static_cast<std::size_t>(j)].id);
}

void ShowCommands::preselectAdjacentTrack(PublishedState& state, int delta)
{
    const TrackList order = state.show().playOrder();
    if (order.empty())
        return;
    // Repeated steps go on from the preselection: with index 2 selected, a first step of 1
    // preselects 3 and a second one 4.
    const auto anchor = state.selection().preselectedTrackID() ? state.selection().preselectedTrackID()
                                                               : state.selection().selectedTrackID();
    const auto at = positionOf(order, anchor);
    if (!at) {
        state.selection().setPreselectedTrackID(order[0].id);
        return;
    }
    const auto j = static_cast<std::int64_t>(*at) + delta;
    if (j < 0 || j >= static_cast<std::int64_t>(order.size()))
        return;
    const Uuid& id = order[static_cast<std::size_t>(j)].id;
    // Stepping back onto the playing cue cancels the preselection.
    state.selection().setPreselectedTrackID(state.selection().selectedTrackID() == id ? std::nullopt
                                                                                      : std::optional<Uuid>(id));
}

void ShowCommands::pickCue(const Uuid& id, PublishedState& state, PlaybackEngine& engine)
{
    if (state.mode() == AppMode::show && engine.isPlaying()) {
        if (state.selection().selectedTrackID() == id || state.selection().preselectedTrackID() == id)
            state.selection().setPreselectedTrackID(std::nullopt);
        else
            state.selection().setPreselectedTrackID(id);
        return;
    }
    if (state.selection().selectedTrackID() != id)
        state.selection().setSelectedTrackID(id);
}

void ShowCommands::goToTrack(const Uuid& id, PublishedState& state, PlaybackEngine& engine, bool restartFromStart)
{
    const auto track = findTrack(state.show().tracks, id);
    if (!track || engine.refuseWhileChasing())
        return;
    // A cue that is already playing is not loaded again: a playlist moves to its next title, and
    // another cue restarts or leaves its loop, as restartFromStart says.
    if (engine.isPlaying() && engine.currentCueID() == id) {
        if (track->isPlaylist())
            engine.stepTitle(1);
        else if (restartFromStart)
            engine.seek(track->startSeconds);
        else
            engine.requestLoopExit();
        return;
    }
    if (state.selection().selectedTrackID() == id) {
        if (engine.currentCueID() == id)
            engine.seek(track->startSeconds);
        else
            engine.load(*track);
        engine.play();
        return;
    }
    engine.setAutoPlayOnNextLoad(true);
    state.selection().setSelectedTrackID(id);
}

bool ShowCommands::walkPlaylist(int delta, PublishedState& state, PlaybackEngine& engine)
{
    const auto track = selectedTrack(state);
    if (!track || !track->playlist || track->playlist->titles.empty() || engine.refuseWhileChasing())
        return false;
    if (engine.currentCueID() != track->id)
        engine.load(*track);
    if (!engine.playlistIsLoaded())
        return false;

    std::optional<Uuid> anchor;
    // In show mode a walk goes on from the title already preselected, so repeated presses move
    // further; otherwise it starts from the current title.
    if (state.mode() == AppMode::show)
        anchor = engine.playlistPreselectedID();
    if (!anchor && engine.playlistTitle())
        anchor = engine.playlistTitle()->id;

    const auto& titles = track->playlist->titles;
    const auto n = static_cast<std::int64_t>(titles.size());
    // Without an anchor the start lies just outside the list: a delta of -1 goes from n to the
    // last title, a delta of 1 from -1 to the first.
    std::int64_t i = delta < 1 ? n : -1;
    if (anchor)
        for (std::int64_t k = 0; k < n; ++k)
            if (titles[static_cast<std::size_t>(k)].id == *anchor) {
                i = k;
                break;
            }
    // The remainder of a negative number is negative in C++, hence the second step: with n = 4, -1
    // gives -1 + 4 = 3, and 4 gives 0.
    const auto wrap = [n](std::int64_t v) { return ((v % n) + n) % n; };
    std::int64_t p = wrap(i + delta);
    // At most n - 1 further steps, so the loop ends even if every title is marked skip; stepping
    // by one from an anchor, it then comes back to the anchor.
    if (n > 1)
        for (std::int64_t step = 0; step < n - 1 && titles[static_cast<std::size_t>(p)].skip; ++step)
            p = wrap(p + delta);

    const auto& title = titles[static_cast<std::size_t>(p)];
    if (engine.isPlaying() && state.mode() == AppMode::show) {
        const bool playingNow = engine.playlistTitle() && engine.playlistTitle()->id == title.id;
        engine.playlistPreselect(playingNow ? std::nullopt : std::optional<Uuid>(title.id));
    } else {
        engine.playlistJump(title.id);
    }
    return true;
}

// --- Sections ---

std::optional<Track> ShowCommands::workingCue(const PublishedState& state, const PlaybackEngine& engine)
{
    if (auto loaded = findTrack(state.show().tracks, engine.currentCueID()))
        return loaded;
    return selectedTrack(state);
}

void ShowCommands::jumpToSection(const Section& section, const Track& track, PublishedState& state,
                                 PlaybackEngine& engine)
{
    if (engine.refuseWhileChasing())
        return;
    if (engine.currentCueID() != track.id) {
        state.selection().setSelectedTrackID(track.id);
        engine.load(track);
    }
    // Where the section being played ends, never past the cue's out point.
    const auto sectionEnd = [track](double t) -> std::optional<double> {
        // The lambda keeps its own copy of the track, so it stays usable after the caller's track
        // is gone.
        const auto playing = track.sectionAt(t);
        if (!playing)
            return std::nullopt;
        // An out point not after the in point counts as none, and the cue then ends at its
        // duration: start 0, end 0 and duration 180 give 180, which also caps a section end of
        // 200.
        const double cueEnd = track.endSeconds > track.startSeconds ? track.endSeconds : track.duration;
        return std::min(track.endOf(*playing), cueEnd);
    };
    engine.jump(section.timeSeconds, track.sectionJumpQuantize, track.countInBars(section), sectionEnd);
}

bool ShowCommands::stepSection(int direction, PublishedState& state, PlaybackEngine& engine, std::optional<double> now)
{
    if (engine.playlistIsLoaded() && engine.isPlaying()) {
        if (engine.refuseWhileChasing())
            return false;
        engine.stepTitle(direction < 0 ? -1 : 1);
        return true;
    }
    const auto track = workingCue(state, engine);
    if (!track)
        return false;
    const bool isLoaded = engine.currentCueID() == track->id;
    std::optional<double> position;
    if (isLoaded) {
        // A quantized jump still waiting: step on from its target.
        std::lock_guard guard(engine.scheduler().lock);
        // Read under the scheduler's lock, which this block gives up before the jump below. While
        // a jump to 20 s waits, the next step is reckoned from 20 s and not from the position
        // still playing.
        if (const auto& pending = engine.scheduler().plan.pendingJump)
            position = pending->to;
    }
    if (!position)
        position = isLoaded ? engine.displayTime(now.value_or(devices::monotonicSeconds())) : track->startSeconds;
    const auto target = track->sectionStep(*position, direction, sectionRestartWindow);
    if (!target)
        return false;
    // The step yields a time, not a section, so the section is found again by exact equality; of
    // two at the same time the first in the list is taken.
    for (const auto& section : track->sections)
        if (section.timeSeconds == *target) {
            jumpToSection(section, *track, state, engine);
            return true;
        }
    return false;
}

bool ShowCommands::jumpToSection(std::int64_t index, PublishedState& state, PlaybackEngine& engine)
{
    const auto track = workingCue(state, engine);
    if (!track || index < 0 || index >= static_cast<std::int64_t>(track->sections.size()))
        return false;
    jumpToSection(track->sections[static_cast<std::size_t>(index)], *track, state, engine);
    return true;
}

bool ShowCommands::jumpToSection(const KeyStroke& hotkey, PublishedState& state, PlaybackEngine& engine)
{
    const auto track = workingCue(state, engine);
    if (!track)
        return false;
    // Candidates are tried in their order across all sections, so an earlier candidate wins over
    // an earlier section.
    for (const auto& candidate : hotkey.candidates())
        for (const auto& section : track->sections)
            if (section.hotkey && *section.hotkey == candidate.token()) {
                jumpToSection(section, *track, state, engine);
                return true;
            }
    return false;
}

} // namespace brevant
