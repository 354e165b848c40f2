/*
 * Keeps the audio engine and the waveform in step with the selected cue by comparing snapshots.
 * Any relevant signal leads to evaluate(), which takes a new Observed, swaps it with last_ and
 * calls a handler for each part that differs. Ordinary cues reach the engine as FollowBounds and
 * playlist cues as a PlaylistKey, both through the EngineFollowTarget interface that EngineTarget
 * implements for the real engine. Construction only records the starting state; appear() applies
 * the two parts of it that need an initial push.
 */
#include "Views/PlaybackSection/EngineFollow.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "App/AppState/PublishedState.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/ShowSelection.h"
#include "App/Playback/SelectionLoader.h"
#include "App/ShowControl/ShowCommands.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Models/Common/Constraint.h"

namespace brevant {

namespace {

// Used for both the visible grid and the pre-roll click, so the two share tempo and anchor. Bars
// have four beats here, whatever the cue holds.
BeatGrid cueGrid(const Track& cue)
{
    BeatGrid grid;
    grid.bpm = cue.bpm;
    grid.anchorSeconds = cue.beatOffsetSeconds;
    grid.barsPerLine = cue.beatgridBars;
    grid.beatsPerBar = 4;
    return grid;
}

// Passes calls on to a PlaybackEngine it does not own, so the engine must outlive it. Most methods
// forward directly; the loops, the click lanes and the title ids take a step more.
class EngineTarget final : public EngineFollowTarget {
public:
    explicit EngineTarget(PlaybackEngine& engine) : e_(engine) {}
    std::optional<Uuid> currentCueID() const override { return e_.currentCueID(); }
    bool isPlaying() const override { return e_.isPlaying(); }
    bool isEscFading() const override { return e_.isEscFading(); }
    bool hasFile() const override { return e_.hasFile(); }
    double duration() const override { return e_.duration(); }
    double currentTime() const override { return e_.currentTime(); }
    void load(const Track& cue) override { e_.load(cue); }
    void stop() override { e_.stop(); }
    void setBounds(double start, double end, double duration) override { e_.setBounds(start, end, duration); }
    void setFades(double in, double out) override { e_.setFadeSeconds(in, out); }
    void applyVolumes() override { e_.applyVolumes(e_.currentTime(), std::nullopt); }
    void setTrackVolume(float volume) override { e_.setTrackVolume(volume); }
    void setTrackLoops(const std::vector<Loop>& loops, bool loopCue) override
    {
        // Storing the loops and applying them are separate engine calls; the interface joins them
        // so that callers cannot leave out the second.
        e_.setTrackLoops(loops, loopCue);
        e_.applyLoops();
    }
    void setBeatGrid(const std::optional<BeatGrid>& grid) override { e_.setBeatGrid(grid); }
    void setPreRollClickGrid(const std::optional<BeatGrid>& grid) override { e_.setPreRollClickGrid(grid); }
    void setSectionCountIns(const std::vector<Track::SectionCountIn>& countIns) override
    {
        e_.setSectionCountIns(countIns);
    }
    double clickRate() const override { return e_.clickRate(); }
    void setClickRate(double rate) override { e_.setClickRateValue(rate); }
    void updateClickLanes() override
    {
        auto& scheduler = e_.scheduler();
        // The lock is held from fetching the active lanes to the last write. Grid and rate are
        // copied from the engine, so the new values must already be set there, as pushBounds()
        // does.
        std::lock_guard guard(scheduler.lock);
        for (auto* lane : scheduler.activeLanesLocked())
            if (lane->clickFormat) {
                lane->clickGrid = e_.beatGrid();
                lane->clickRate = e_.clickRate();
            }
    }
    bool liveClickOn() const override { return e_.liveClickOn(); }
    void setLiveClickOn(bool on) override { e_.setLiveClickOn(on); }
    bool guideOn() const override { return e_.guideOn(); }
    void setGuideOn(bool on) override { e_.setGuideOn(on); }
    void setAutomation(bool enabled, const std::vector<AutomationPoint>& points) override
    {
        e_.setAutomation(enabled, points);
    }
    void setLanes(const std::vector<Lane>& lanes) override { e_.setLanes(lanes); }
    void syncLoadedCue(const Show& show) override { e_.syncLoadedCue(show); }
    void setMidiTriggers(bool enabled, const std::vector<MidiTrigger>& triggers, bool preRollEnabled,
                         const MidiTrigger& preRoll) override
    {
        e_.setMidiTriggerState(enabled, triggers, preRollEnabled, preRoll);
    }
    void setOSCTriggers(bool enabled, const std::vector<OSCTrigger>& triggers, bool preRollEnabled,
                        const OSCTrigger& preRoll) override
    {
        e_.setOSCTriggerState(enabled, triggers, preRollEnabled, preRoll);
    }
    void setTimecodeStart(double start, double preRoll) override { e_.setTimecodeStart(start, preRoll); }
    void setAuditionLoop(std::optional<std::pair<double, double>> range) override { e_.setAuditionLoop(range); }
    const std::set<Uuid>& auditionSoloLaneIDs() const override { return e_.auditionSoloLaneIDs(); }
    void setAuditionSoloLaneIDs(const std::set<Uuid>& ids) override { e_.setAuditionSoloLaneIDs(ids); }
    void setNextCrossfadeSeconds(double seconds) override { e_.setNextCrossfadeSeconds(seconds); }
    bool playlistIsLoaded() const override { return e_.playlistIsLoaded(); }
    Track resolvedForEngine(const Track& cue) override { return e_.resolvedForEngine(cue); }
    std::optional<Uuid> sessionTitleID() const override
    {
        const auto& session = e_.playlist().session();
        // The index is checked against the order before use: with three titles only 0 to 2 yield
        // an id, and anything else counts as no title.
        if (!session || session->index < 0 || session->index >= std::ptrdiff_t(session->order.size()))
            return std::nullopt;
        return session->order[std::size_t(session->index)];
    }
    std::optional<Uuid> shownTitleID() const override
    {
        const auto& title = e_.playlistTitle();
        return title ? std::optional<Uuid>(title->id) : std::nullopt;
    }

private:
    PlaybackEngine& e_;
};

} // namespace

std::unique_ptr<EngineFollowTarget> makeEngineTarget(PlaybackEngine& engine)
{
    return std::make_unique<EngineTarget>(engine);
}

// What is pushed when no cue is selected, so the engine is given neutral values instead of keeping
// those of the last cue. Built once and shared.
const FollowBounds& FollowBounds::empty()
{
    static const FollowBounds values = [] {
        FollowBounds b;
        b.preRollMidiTrigger = MidiTrigger{};
        b.preRollOSCTrigger = OSCTrigger{};
        return b;
    }();
    return values;
}

// Has three outcomes: the neutral values without a cue, nothing for a playlist, and a full set
// otherwise. The empty result tells evaluate() to push no bounds, since pushPlaylist() handles
// those cues.
std::optional<FollowBounds> trimBounds(const Track* cue)
{
    if (!cue)
        return FollowBounds::empty();
    if (cue->isPlaylist())
        return std::nullopt;
    FollowBounds b;
    b.start = cue->startSeconds;
    // An end that does not lie after the start means the cue runs to the end of the file. With a
    // duration of 180, a start of 10 and an end of 0 give 180, while an end of 60 is kept.
    b.end = cue->startSeconds < cue->endSeconds ? cue->endSeconds : cue->duration;
    b.duration = cue->duration;
    b.fadeIn = cue->fade.fadeInSeconds;
    b.fadeOut = cue->fade.fadeOutSeconds;
    b.volume = cue->volume;
    b.loops = cue->loops;
    b.loopCue = cue->loopCue;
    b.timecodeStart = cue->timecodeStartSeconds;
    b.timecodePreRoll = cue->effectivePreRollSeconds();
    b.automationEnabled = cue->volumeAutomationEnabled;
    b.automation = cue->volumeAutomation;
    b.lanes = cue->lanes;
    b.midiTriggersEnabled = cue->midiTriggersEnabled;
    b.midiTriggers = cue->midiTriggers;
    b.preRollMidiTriggerEnabled = cue->preRollMidiTriggerEnabled;
    b.preRollMidiTrigger = cue->preRollMidiTrigger;
    b.oscTriggersEnabled = cue->oscTriggersEnabled;
    b.oscTriggers = cue->oscTriggers;
    b.preRollOSCTriggerEnabled = cue->preRollOSCTriggerEnabled;
    b.preRollOSCTrigger = cue->preRollOSCTrigger;
    if (cue->beatgridEnabled)
        b.beatGrid = cueGrid(*cue);
    // Decided separately from the visible grid, so either of the two can be present without the
    // other as far as this code is concerned.
    if (cue->playsPreRollClick())
        b.preRollClick = cueGrid(*cue);
    b.liveClick = cue->liveClickEnabled;
    b.guide = cue->guideEnabled;
    b.sectionCountIns = cue->sectionCountIns();
    b.clickRate = cue->clickRate;
    return b;
}

// The volume is part of the key because trimBounds() returns nothing for a playlist, and a change
// of its volume would go unnoticed otherwise.
std::optional<PlaylistKey> playlistKey(const Track* cue)
{
    if (!cue || !cue->playlist)
        return std::nullopt;
    return PlaylistKey{cue->volume, *cue->playlist};
}

// Holds just what the viewport depends on, so other edits to the cue do not touch the zoom. The
// end follows the same rule as in trimBounds().
ViewBoundsKey viewBoundsKey(AppMode mode, const Track* cue)
{
    ViewBoundsKey key;
    key.mode = mode;
    if (!cue)
        return key;
    key.trackID = cue->id;
    key.duration = cue->duration;
    key.start = cue->startSeconds;
    key.end = cue->startSeconds < cue->endSeconds ? cue->endSeconds : cue->duration;
    return key;
}

// Trim points as fractions of the file, in show mode only: a start of 30 and an end of 90 in 120
// seconds give 0.25 to 0.75. The negated comparison rejects a NaN duration along with zero and
// negative ones.
std::optional<WaveformController::ViewBounds> viewBoundsFraction(const ViewBoundsKey& key)
{
    if (key.mode != AppMode::show || !(key.duration > 0))
        return std::nullopt;
    const double lower = std::clamp(key.start / key.duration, 0.0, 1.0);
    const double upper = std::clamp(key.end / key.duration, 0.0, 1.0);
    // A thousandth of the file or less is too narrow to serve as a view, and the result is then
    // empty; for a file of 200 seconds that is 0.2 seconds.
    if (!(upper - lower > 0.001))
        return std::nullopt;
    return WaveformController::ViewBounds{lower, upper};
}

EngineFollow::EngineFollow(PublishedState& state, WaveformController& waveform,
                           std::unique_ptr<EngineFollowTarget> target, PlaybackEngine* engine, QObject* parent)
    : QObject(parent), state_(state), waveform_(waveform), target_(std::move(target))
{
    // Taken before the connections are made, so the first signal is compared with the state at
    // construction. It needs target_, which the initialiser list has already filled.
    last_ = observe();
    connectShowChangesButNoteBodies(state_, this, &EngineFollow::evaluate);
    connect(&state_, &PublishedState::modeChanged, this, &EngineFollow::evaluate);
    for (auto signal : {&ShowSelection::selectedTrackIDChanged, &ShowSelection::preselectedTrackIDChanged})
        connect(&state_.selection(), signal, this, &EngineFollow::evaluate);
    for (auto signal : {&WaveformController::markedLaneIDsChanged, &WaveformController::followPlayheadChanged,
                        &WaveformController::multitrackExpandedChanged})
        connect(&waveform_, signal, this, &EngineFollow::evaluate);
    connect(&waveform_, &WaveformController::selectionChanged, this, [this](WaveformController::Strip strip) {
        if (strip == WaveformController::Strip::waveform)
            evaluate();
    });
    // The engine is optional, as a target can stand alone. Without it a change of the playing
    // state is noticed only when another signal triggers evaluate().
    if (engine)
        connect(engine, &PlaybackEngine::isPlayingChanged, this, &EngineFollow::evaluate);
}

EngineFollow::~EngineFollow() = default;

// The next cue's crossfade counts only if that cue starts by itself and has crossfading switched
// on. Every other case gives 0, and a negative length is raised to 0.
double EngineFollow::nextCrossfadeSeconds() const
{
    const auto next = ShowCommands::nextTrack(state_);
    if (!next || !next->autoplay || !next->crossfadeEnabled)
        return 0;
    return std::max(next->crossfadeInSeconds, 0.0);
}

// Reads without changing anything. A value to be followed needs a field filled here and a
// comparison in evaluate(), as well as a signal that triggers it.
EngineFollow::Observed EngineFollow::observe() const
{
    const Track* cue = state_.selection().selectedTrack();
    Observed o;
    o.selectedID = state_.selection().selectedTrackID();
    o.bounds = trimBounds(cue);
    o.selection = waveform_.selectionRange();
    o.markedLanes = waveform_.markedLaneIDs();
    o.playing = target_->isPlaying();
    o.follow = waveform_.followPlayhead();
    o.playlist = playlistKey(cue);
    o.nextCrossfade = nextCrossfadeSeconds();
    o.viewBounds = viewBoundsKey(state_.mode(), cue);
    o.multitrack = waveform_.multitrackExpanded();
    return o;
}

// The engine can hold a cue other than the selected one, and the selected id can lack a track.
// Handlers ask this before sending values meant for the selected cue alone.
bool EngineFollow::selectedIsLoaded() const
{
    const auto& id = state_.selection().selectedTrackID();
    return id && state_.selection().selectedTrack() && target_->currentCueID() == id;
}

// Passing the same key twice makes refitViewport() apply the bounds without seeing a cue switch,
// so the zoom is not refitted on appearance.
void EngineFollow::appear()
{
    target_->setNextCrossfadeSeconds(last_.nextCrossfade);
    refitViewport(last_.viewBounds, last_.viewBounds);
}

void EngineFollow::evaluate()
{
    // A handler's own writes (a cleared selection, a load) come back here: run them after.
    if (evaluating_) {
        again_ = true;
        return;
    }
    evaluating_ = true;
    do {
        again_ = false;
        const Observed now = observe();
        // last_ is replaced before any handler runs. Changes the handlers cause are then measured
        // against the state being handled, and the next pass of the loop picks up just those.
        const Observed was = std::exchange(last_, now);
        // The cue switch comes first so that the load has happened by the time the later steps ask
        // selectedIsLoaded(). The other handlers still work from the snapshot taken before it; a
        // region cleared by the switch is dealt with in the following pass.
        if (now.selectedID != was.selectedID)
            cueSwitch(now.selectedID);
        if (now.bounds != was.bounds && now.bounds)
            pushBounds(*now.bounds);
        if (now.selection != was.selection && selectedIsLoaded())
            target_->setAuditionLoop(now.selection);
        if (now.markedLanes != was.markedLanes)
            auditionSolo(now.markedLanes);
        // Starting and stopping both affect the scrolling, but the loaded cue is synchronised only
        // once playback has stopped.
        if (now.playing != was.playing) {
            syncFollowScroll();
            if (!now.playing)
                target_->syncLoadedCue(state_.show());
        }
        if (now.follow != was.follow)
            syncFollowScroll();
        if (now.playlist != was.playlist && now.playlist)
            pushPlaylist(*now.playlist);
        if (now.nextCrossfade != was.nextCrossfade)
            target_->setNextCrossfadeSeconds(now.nextCrossfade);
        if (now.viewBounds != was.viewBounds)
            refitViewport(was.viewBounds, now.viewBounds);
        if (now.multitrack != was.multitrack) {
            state_.selection().setLaneViewActive(now.multitrack);
            state_.selection().setEditPanelSection(now.multitrack ? EditPanelSection::lanes : EditPanelSection::track);
        }
    } while (again_);
    evaluating_ = false;
}

// Marks belong to the cue being left, so they are cleared before the next one is loaded. Without a
// selection a null cue is handed on.
void EngineFollow::cueSwitch(const std::optional<Uuid>& id)
{
    waveform_.clearAllSelections();
    switchEngineCue(id ? state_.selection().selectedTrack() : nullptr, *target_);
}

// The guard applies only while something is selected. With no selection the neutral values from
// FollowBounds::empty() go through to the engine.
void EngineFollow::pushBounds(const FollowBounds& b)
{
    // Another cue may be loaded (a chase park, a link follow): this cue's values must not reach
    // the one that plays. Its own load takes them anyway.
    if (state_.selection().selectedTrackID() && !selectedIsLoaded())
        return;
    auto& e = *target_;
    e.setBounds(b.start, b.end, b.duration);
    // Negative fades become 0, and the volume below is limited to the permitted range before it is
    // narrowed to float.
    e.setFades(std::max(b.fadeIn, 0.0), std::max(b.fadeOut, 0.0));
    // A running stop fade controls the volumes itself; re-applying them in the middle would
    // override it. The same condition guards each further call in this method.
    if (!e.isEscFading())
        e.applyVolumes();
    e.setTrackVolume(float(std::clamp(b.volume, 0.0, Constraint::maxTrackAmplitude)));
    if (!e.isEscFading())
        e.applyVolumes();
    e.setTrackLoops(b.loops, b.loopCue);
    e.setBeatGrid(b.beatGrid);
    e.setPreRollClickGrid(b.preRollClick);
    e.setSectionCountIns(b.sectionCountIns);
    // The old rate must be read before the new one is stored, or the comparison would never
    // differ. The click and guide switches below follow the same pattern.
    const bool rateChanged = e.clickRate() != b.clickRate;
    e.setClickRate(b.clickRate);
    // Runs after both the grid and the rate have been set, because the active lanes copy the two
    // from the engine.
    if (rateChanged)
        e.updateClickLanes();
    const bool clickChanged = e.liveClickOn() != b.liveClick;
    e.setLiveClickOn(b.liveClick);
    if (clickChanged && e.hasFile() && !e.isEscFading())
        e.applyVolumes();
    const bool guideChanged = e.guideOn() != b.guide;
    e.setGuideOn(b.guide);
    if (guideChanged && e.hasFile() && !e.isEscFading())
        e.applyVolumes();
    e.setAutomation(b.automationEnabled, b.automation);
    e.setLanes(b.lanes);
    e.syncLoadedCue(state_.show());
    e.setMidiTriggers(b.midiTriggersEnabled, b.midiTriggers, b.preRollMidiTriggerEnabled, b.preRollMidiTrigger);
    e.setOSCTriggers(b.oscTriggersEnabled, b.oscTriggers, b.preRollOSCTriggerEnabled, b.preRollOSCTrigger);
    e.setTimecodeStart(b.timecodeStart, b.timecodePreRoll);
}

// An unchanged set is skipped, which spares the engine a needless volume update, and marks on a
// cue that is not loaded are not sent.
void EngineFollow::auditionSolo(const std::set<Uuid>& ids)
{
    if (!selectedIsLoaded() || target_->auditionSoloLaneIDs() == ids)
        return;
    target_->setAuditionSoloLaneIDs(ids);
    // During a stop fade the fade owns the volumes; the set takes effect with the next re-apply.
    if (!target_->isEscFading())
        target_->applyVolumes();
}

// Places the view by the share of the file already played: 45 of 180 seconds is 0.25. Ending the
// viewport gesture comes first, and a duration of zero never reaches the division.
void EngineFollow::syncFollowScroll()
{
    waveform_.endViewportGesture();
    const double duration = target_->duration();
    if (waveform_.followPlayhead() && selectedIsLoaded() && duration > 0) {
        waveform_.setScrollX(waveform_.followScroll(target_->currentTime() / duration, waveform_.viewWidth()));
        // The live scroll value is kept only while the engine plays; at a standstill the position
        // just set is the one that counts.
        if (!target_->isPlaying())
            waveform_.liveFollowScrollX.reset();
        return;
    }
    waveform_.liveFollowScrollX.reset();
}

// The volume goes out first, and the lanes follow only if the playlist is the cue in the engine.
void EngineFollow::pushPlaylist(const PlaylistKey& key)
{
    const Track* cue = state_.selection().selectedTrack();
    if (!cue)
        return;
    target_->setTrackVolume(float(std::clamp(key.volume, 0.0, Constraint::maxTrackAmplitude)));
    if (!target_->isEscFading())
        target_->applyVolumes();
    if (selectedIsLoaded() && target_->playlistIsLoaded()) {
        const Track resolved = target_->resolvedForEngine(*cue);
        // The lanes are replaced only when the session's current title is also the one shown, so
        // lanes resolved for one title are not set while another is displayed. Two empty ids
        // compare as equal.
        if (target_->sessionTitleID() == target_->shownTitleID())
            target_->setLanes(resolved.lanes);
    }
    target_->syncLoadedCue(state_.show());
}

// The bounds are applied on every call, and outside show mode they are empty. Fitting the zoom is
// reserved for a change of cue in show mode, so moving a trim point of the same cue leaves the
// zoom alone.
void EngineFollow::refitViewport(const ViewBoundsKey& from, const ViewBoundsKey& to)
{
    waveform_.applyViewBounds(viewBoundsFraction(to));
    if (to.mode == AppMode::show && from.trackID != to.trackID
        && waveform_.fitsOnCueSwitch(true, state_.preserveZoomOnTrackSwitch()))
        waveform_.fit();
}

} // namespace brevant
