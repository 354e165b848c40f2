/*
 * Brings this computer's playback into line with the states the main sends. follow decides whether
 * a state may act, snapshot gathers the local side, policy_ compares the two, and apply carries
 * out the resulting actions one by one. Nothing is applied until the engine is marked as following
 * and the clock has enough samples to place the main's time. isApplying is true while an action
 * runs, so that code called from it can tell that the change comes from the link.
 */
#include <algorithm>
#include <cstdio>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowRenders.h"
#include "App/AppState/ShowSelection.h"
#include "App/Link/LinkController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/Logging.h"

namespace brevant {
namespace {

constexpr const char* missingCueText = "a cue this show doesn't have";
constexpr double longestInstantStop = 0.05;
// The welcome sends the first ping and the watchdog the others, so following starts about two
// watchdog periods after the welcome at the earliest.
constexpr std::size_t clockSamplesNeeded = 3;

// Sets a flag for the lifetime of a scope, early returns included.
class FlagScope {
public:
    // Scopes on one flag must not nest: the inner one's end would clear it for the outer one too.
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

} // namespace

// Without an engine or a state it returns a default Local. Pre-roll and position use one reading
// of the engine's clock, so that they describe the same moment.
LinkFollowPolicy::Local LinkController::snapshot() const
{
    LinkFollowPolicy::Local local;
    if (!engine_ || !state_)
        return local;
    PlaybackEngine& e = *engine_;
    const double engineNow = e.clockNow();
    if (e.hasFile())
        local.loadedCue = e.currentCueID();
    if (e.playlistTitle())
        local.titleID = e.playlistTitle()->id;
    local.playing = e.isPlaying();
    local.inPreRoll = e.inPreRoll();
    // With a pre-roll of 4 s begun at 10, a clock at 11.5 leaves 2.5 s; at 15 the result would be
    // -1 and is held at 0.
    if (e.inPreRoll())
        local.preRollRemaining = std::max(0.0, e.preRollDuration() - (engineNow - e.preRollStart()));
    local.fadingOut = e.isEscFading();
    local.position = e.displayTime(engineNow);
    std::optional<CuePlan::Jump> jump;
    {
        // Held for the copy only.
        std::lock_guard guard(e.scheduler().lock);
        jump = e.scheduler().plan.pendingJump;
    }
    if (jump) {
        local.jumpAt = jump->at;
        local.jumpTo = jump->to;
    }
    local.exitLoop = e.loopExiting();
    local.exitCueLoop = e.cueLoopExiting();
    local.activeLoop = e.activeLoopRange();
    local.clickOn = e.liveClickOn();
    local.guideOn = e.guideOn();
    const Show& show = state_->show();
    local.setlistID = show.activeSetlistID;
    local.preselectedID = state_->selection().preselectedTrackID();
    for (const auto& track : show.tracks)
        local.cues.insert(track.id);
    return local;
}

void LinkController::follow(const LinkState& s)
{
    if (role_ != Role::backup || !engine_ || !state_ || !engine_->isFollowingLink())
        return;
    // While suspended, states of a playing or fading main are ignored. The first one at rest ends
    // the suspension and is itself followed.
    if (suspended_) {
        if (s.playing || s.fadingOut || !connectedMainName_)
            return;
        suspended_ = false;
        setStatus(Status::of(Status::Kind::following, *connectedMainName_));
    }
    const auto mainNow = clock_.mainTime(now());
    if (!mainNow || clock_.samples.size() < clockSamplesNeeded)
        return;
    const auto local = snapshot();
    const double t = now();
    auto decision = policy_.transport(s, *mainNow, local, t);
    // The setlist and the preselection are compared here and appended, so they are applied after
    // the transport actions.
    if (s.setlistID != local.setlistID)
        decision.actions.push_back(LinkFollowPolicy::Actions::Setlist{s.setlistID});
    if (s.preselectedID != local.preselectedID)
        decision.actions.push_back(LinkFollowPolicy::Actions::Preselect{s.preselectedID});
    const std::optional<std::string> wanted =
        decision.missingCue ? std::optional<std::string>(missingCueText) : std::nullopt;
    // The signal goes out only on a change, as a missing cue is found again with every state. A
    // state without one clears the text.
    if (missingCueName_ != wanted) {
        missingCueName_ = wanted;
        emit missingCueNameChanged();
    }
    for (const auto& action : decision.actions)
        apply(action);
}

void LinkController::apply(const LinkFollowPolicy::Action& action)
{
    if (!engine_ || !state_)
        return;
    const FlagScope applying(isApplying);
    PlaybackEngine& e = *engine_;
    AppState& st = *state_;
    if (st.automatedRun()) {
        const std::string line = "DEV engine: link → " + describe(action) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    using A = LinkFollowPolicy::Actions;
    // Loads the cue unless it is already the loaded one; false when the show has no such cue.
    const auto loadSelected = [&](const Uuid& cue) {
        // Loading the cue again is avoided when it is already the current one with its file in
        // place.
        if (e.currentCueID() == cue && e.hasFile())
            return true;
        const Track* track = st.show().tracks.find(cue);
        if (!track)
            return false;
        e.load(*track);
        return true;
    };
    if (const auto* start = std::get_if<A::Start>(&action)) {
        // The main plays on while the cue loads: the start goes where it is by then, or with
        // that much less of the main's pre-roll left.
        const double asked = now();
        const auto startLoaded = [&] {
            // If loading took 0.4 s, a pre-roll of 2.0 s has 1.6 s left and the position stays as
            // sent. Without a pre-roll, a start at 30 goes to 30.4.
            const double spent = std::max(0.0, now() - asked);
            // A start without a pre-roll joins a main already past its own: a cue's pre-roll or
            // a section's count-in run here would leave the backup that far behind.
            e.setLinkPreRollRemaining(start->preRoll ? std::max(0.0, *start->preRoll - spent) : 0.0);
            e.seek(start->preRoll ? start->position : start->position + spent);
            e.startPlaying();
        };
        if (st.selection().selectedTrackID() != start->cue) {
            // The selection loads the cue, parked here; a load that did not run in the call
            // starts the cue at this position when it does.
            e.setChaseStartPosition(std::nullopt);
            e.setChaseParkPosition(start->position);
            st.selection().setSelectedTrackID(start->cue);
            // A park position still set means that the load has not used it yet, so it is
            // exchanged for a start position. If it is gone and a file is there, the cue was
            // loaded within the call and starts now. With neither, nothing starts.
            if (e.chase().parkPosition()) {
                e.setChaseParkPosition(std::nullopt);
                e.setLinkPreRollRemaining(start->preRoll.value_or(0.0));
                e.setChaseStartPosition(start->position);
            } else if (e.hasFile()) {
                startLoaded();
            }
            return;
        }
        if (!loadSelected(start->cue))
            return;
        startLoaded();
    } else if (const auto* park = std::get_if<A::Park>(&action)) {
        if (e.isPlaying())
            e.stopHere();
        if (st.selection().selectedTrackID() != park->cue) {
            // Cleared so that a start left from an earlier action cannot set this cue playing once
            // it loads.
            e.setChaseStartPosition(std::nullopt);
            e.setChaseParkPosition(park->position);
            st.selection().setSelectedTrackID(park->cue);
            return;
        }
        if (!loadSelected(park->cue))
            return;
        e.seek(park->position);
    } else if (const auto* stop = std::get_if<A::Stop>(&action)) {
        // No fade, or one of up to 0.05 s, stops at once; 0.06 s fades.
        if (stop->fade && *stop->fade > longestInstantStop)
            e.fadeOutAndStop(*stop->fade);
        else
            e.stopHere();
    } else if (const auto* seek = std::get_if<A::Seek>(&action)) {
        e.seek(seek->position);
    } else if (const auto* title = std::get_if<A::Title>(&action)) {
        e.playlistJump(title->id);
        // The position belongs to this title, so there is no seek if the jump did not land on it.
        if (title->position && e.playlistTitle() && e.playlistTitle()->id == title->id)
            e.seek(*title->position);
    } else if (const auto* intent = std::get_if<A::Intent>(&action)) {
        PlaybackEngine::TransportIntent wanted;
        // A jump needs both ends. It gets a new id here, as the state carries only the two
        // positions.
        if (intent->jumpAt && intent->jumpTo)
            wanted.jump = CuePlan::Jump{*intent->jumpAt, *intent->jumpTo, Uuid::random()};
        // An exit already under way here is not asked for a second time.
        wanted.exitLoop = intent->exitLoop && !e.loopExiting();
        wanted.exitCueLoop = intent->exitCueLoop && !e.cueLoopExiting();
        e.restore(wanted, e.displayTime(e.clockNow()));
    } else if (const auto* click = std::get_if<A::Click>(&action)) {
        st.renders().setLiveClick(click->cue, click->on);
        // Read before the setter below, which would make the two equal. Volumes are left alone
        // during a fade-out, and without a file there is nothing to apply them to.
        const bool changed = e.liveClickOn() != click->on;
        e.setLiveClickOn(click->on);
        if (changed && e.hasFile() && !e.isEscFading())
            e.applyVolumes(e.currentTime(), std::nullopt);
    } else if (const auto* guide = std::get_if<A::Guide>(&action)) {
        st.renders().setGuide(guide->cue, guide->on);
        const bool changed = e.guideOn() != guide->on;
        e.setGuideOn(guide->on);
        if (changed && e.hasFile() && !e.isEscFading())
            e.applyVolumes(e.currentTime(), std::nullopt);
    } else if (const auto* setlist = std::get_if<A::Setlist>(&action)) {
        const auto& setlists = st.show().setlists;
        // No id switches the active setlist off. An id this show lacks is passed over and the
        // local setlist stays; the ids still differ, so the next state brings the action again.
        if (!setlist->id)
            st.activateSetlist(std::nullopt);
        else if (std::any_of(setlists.begin(), setlists.end(), [&](const auto& s) { return s.id == *setlist->id; }))
            st.activateSetlist(setlist->id);
    } else if (const auto* preselect = std::get_if<A::Preselect>(&action)) {
        // An empty id clears the preselection; a track this show lacks leaves it as it was.
        if (!preselect->id || st.show().tracks.find(*preselect->id))
            st.selection().setPreselectedTrackID(preselect->id);
    }
}

} // namespace brevant
