/*
 * Joins the key, MIDI, OSC and browser remote controllers and the playback engine to the show's
 * state, sending cue and section commands through ShowCommands. start() installs the hooks and
 * then brings the open show's mappings and routing to the controllers and the engine; a later
 * replacement runs showReplaced for the same. The other way round, engine signals such as the end
 * of a cue or a panic come back here and advance the show or suspend the chase. Closures stored in
 * other objects point back here or into the state, so uninstall() takes them away. The OSC and
 * chase parts may be absent.
 */
#include "App/ShowControl/ShowControlWiring.h"
#include "App/WebRemote/WebRemoteController.h"

#include "App/AppState/AppState.h"
#include "App/AppState/TimelineEdits.h"
#include "App/AppState/ShowRenders.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/ShowControl/OscController.h"
#include "App/ShowControl/ShowCommands.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Chase/ChaseController.h"

namespace brevant {

ShowControlWiring::ShowControlWiring(Parts parts, QObject* parent) : QObject(parent), parts_(parts)
{
    // Every change of the open show (a replaced show, undo, an edit) brings its cue keys along.
    connect(&parts_.state, &AppState::showChanged, this, &ShowControlWiring::pushShowMappings);
    connect(&parts_.state, &AppState::showChanged, this, &ShowControlWiring::pushOSCTriggerRoute);
}

ShowControlWiring::~ShowControlWiring()
{
    uninstall();
}

void ShowControlWiring::start()
{
    auto& state = parts_.state;
    auto& engine = parts_.engine;
    install();
    state.setRoutingDeviceInUse(engine.adoptedDevice());
    installShowFollowing();
    // The hook just installed fires for later replacements; the show already open has to be
    // brought over by hand.
    showReplaced();
    if (!state.show().tracks.empty())
        state.renders().regenerateMissingRenders(parts_.store, &engine);
}

// Nothing may call into the wiring once it is gone. Its signal connections end with it; the
// closures it set are taken back here.
void ShowControlWiring::uninstall()
{
    parts_.engine.setCrossfadeTakeOver(nullptr);
    parts_.state.selection().setCueChangeRefused(nullptr);
    parts_.state.setOnShowReplaced(nullptr);
    parts_.state.setRegenerateRenders(nullptr);
    if (auto* osc = parts_.osc) {
        osc->actionHandler = nullptr;
        osc->selectIndexHandler = nullptr;
        osc->goIndexHandler = nullptr;
        osc->sectionJumpHandler = nullptr;
        osc->modeHandler = nullptr;
        osc->chaseHandler = nullptr;
        osc->clickHandler = nullptr;
        osc->setlistHandler = nullptr;
        osc->onTriggerRouteChanged = nullptr;
    }
}

void ShowControlWiring::install()
{
    auto& state = parts_.state;
    auto& engine = parts_.engine;
    auto* midi = &parts_.midi;
    auto* keys = &parts_.keys;
    // Unique: installing again connects nothing twice.
    constexpr auto once = Qt::UniqueConnection;

    connect(midi, &MidiController::actionFired, this, &ShowControlWiring::dispatch, once);
    connect(keys, &KeyMapController::actionFired, this, &ShowControlWiring::dispatch, once);
    connect(midi, &MidiController::cueFired, this, &ShowControlWiring::fireCue, once);
    connect(keys, &KeyMapController::cueFired, this, &ShowControlWiring::fireCue, once);
    connect(midi, &MidiController::trackMappingsEdited, this, &ShowControlWiring::keepMidiCueKeys, once);
    connect(keys, &KeyMapController::cueMappingsEdited, this, &ShowControlWiring::keepCueKeys, once);
    connect(keys, &KeyMapController::sectionKeyLearned, this, &ShowControlWiring::keepSectionKey, once);
    state.selection().setCueChangeRefused([this] { return refuseCueChange(); });

    connect(&engine, &PlaybackEngine::midiTriggerFired, this, &ShowControlWiring::fired<MidiTrigger>, once);
    connect(&engine, &PlaybackEngine::oscTriggerFired, this, &ShowControlWiring::fired<OSCTrigger>, once);
    connect(&engine, &PlaybackEngine::panicked, this, &ShowControlWiring::panicked, once);
    connect(&engine, &PlaybackEngine::stoppedWhileChasing, this, &ShowControlWiring::stoppedWhileChasing, once);
    connect(&engine, &PlaybackEngine::reachedEnd, this, &ShowControlWiring::reachedEnd, once);
    engine.setCrossfadeTakeOver([this](double seconds) { return crossfadePoint(seconds); });
    pushShowMappings();
    installOSC();
}

void ShowControlWiring::installWebRemote(WebRemoteController& remote)
{
    constexpr auto once = Qt::UniqueConnection;
    connect(&remote, &WebRemoteController::actionFired, this, &ShowControlWiring::dispatch, once);
    connect(&remote, &WebRemoteController::goIndexRequested, this, &ShowControlWiring::remoteGo, once);
    connect(&remote, &WebRemoteController::selectIndexRequested, this, &ShowControlWiring::remoteSelect, once);
    connect(&remote, &WebRemoteController::sectionJumpRequested, this, &ShowControlWiring::remoteSection, once);
}

std::optional<Uuid> ShowControlWiring::cueAt(std::int64_t n) const
{
    const auto order = parts_.state.show().playOrder();
    // Numbers from outside count from 1 in the running order: with 5 cues, 1 gives index 0 and 5
    // gives index 4, while 0 and 6 give none.
    if (n < 1 || n > static_cast<std::int64_t>(order.size()))
        return std::nullopt;
    return order[static_cast<std::size_t>(n - 1)].id;
}

void ShowControlWiring::remoteGo(std::int64_t n)
{
    // With restartFromStart false, asking for the cue that is playing leaves its loop or steps its
    // playlist and does not restart it.
    if (const auto id = cueAt(n))
        ShowCommands::goToTrack(*id, parts_.state, parts_.engine, false);
}

void ShowControlWiring::remoteSelect(std::int64_t n)
{
    if (const auto id = cueAt(n))
        ShowCommands::pickCue(*id, parts_.state, parts_.engine);
}

void ShowControlWiring::remoteSection(std::int64_t n)
{
    // Only the lower bound is tested here, which also keeps n - 1 from overflowing; jumpToSection
    // tests the upper one against the cue's sections.
    if (n >= 1)
        ShowCommands::jumpToSection(n - 1, parts_.state, parts_.engine);
}

void ShowControlWiring::keepMidiCueKeys(const std::map<Uuid, MidiKey>& mappings)
{
    parts_.state.setMidiTrackMappings(mappings);
}

void ShowControlWiring::keepCueKeys(const std::map<Uuid, KeyStroke>& mappings)
{
    parts_.state.setKeyMappings(mappings);
}

void ShowControlWiring::keepSectionKey(const Uuid& cue, const Uuid& section, const std::optional<KeyStroke>& key)
{
    // The whole section is read, changed in one field and written back, so its other fields
    // survive. An empty key clears the hotkey; a set one is kept as its token, which the hotkey
    // overload of jumpToSection compares.
    const auto binding = TimelineEdits(parts_.state).sectionBinding(cue, section);
    Section value = binding.get();
    value.hotkey = key ? std::optional<std::string>(key->token()) : std::nullopt;
    binding.set(value);
}

void ShowControlWiring::stoppedWhileChasing()
{
    // A master that runs on could otherwise set the stopped engine going again.
    if (parts_.chase)
        parts_.chase->suspendUntilMasterStops();
}

void ShowControlWiring::installOSC()
{
    if (!parts_.osc)
        return;
    auto& osc = *parts_.osc;
    auto& state = parts_.state;
    auto& engine = parts_.engine;
    osc.actionHandler = [this](ShowAction action) { dispatch(action); };
    // Goes straight to the selection, where remoteSelect goes through pickCue and so may only
    // preselect.
    osc.selectIndexHandler = [&state](std::int64_t n) {
        const auto order = state.show().playOrder();
        if (n >= 1 && n <= static_cast<std::int64_t>(order.size()))
            state.selection().setSelectedTrackID(order[static_cast<std::size_t>(n - 1)].id);
    };
    osc.goIndexHandler = [&state, &engine](std::int64_t n) {
        const auto order = state.show().playOrder();
        if (n >= 1 && n <= static_cast<std::int64_t>(order.size()))
            ShowCommands::goToTrack(order[static_cast<std::size_t>(n - 1)].id, state, engine, false);
    };
    osc.sectionJumpHandler = [&state, &engine](std::int64_t n) {
        if (n >= 1)
            ShowCommands::jumpToSection(n - 1, state, engine);
    };
    osc.modeHandler = [&state](const std::string& text) {
        // Only the exact text "show" selects show mode; any other text, "Show" included, means
        // edit mode.
        state.setMode(text == "show" ? AppMode::show : AppMode::edit);
    };
    osc.chaseHandler = [this, &state](std::optional<bool> on) {
        if (parts_.chase)
            parts_.chase->toggleFromControl(on, state.lock().isShowLocked());
    };
    osc.clickHandler = [&state](std::optional<bool> on) {
        const Track* cue = state.selection().selectedTrack();
        if (!cue || !OSCController::clickStatus(cue).second)
            return;
        // Copied first: the edit replaces the cue the pointer points into.
        const Uuid id = cue->id;
        // A message without a value toggles: with the click on it gives false, while an explicit
        // value is taken as it is.
        const bool enabled = on.value_or(!cue->liveClickEnabled);
        state.renders().setLiveClick(id, enabled);
    };
    osc.setlistHandler = [&state](const OSCController::SetlistChoice& choice) {
        if (const auto id = OSCController::setlistID(choice, state.show().setlists))
            state.activateSetlist(*id);
    };
    osc.onTriggerRouteChanged = [&state](const std::string& host, std::int64_t port) {
        state.setOSCTriggerRoute(host, port);
    };
    oscTriggerSender = [&osc](const OSCTrigger& trigger) { return osc.send(trigger); };
    pushOSCTriggerRoute();
}

void ShowControlWiring::pushOSCTriggerRoute()
{
    if (parts_.osc)
        parts_.osc->applyTriggerRoute(parts_.state.show().oscTriggerHost, parts_.state.show().oscTriggerPort);
}

void ShowControlWiring::installShowFollowing()
{
    auto& state = parts_.state;
    auto& engine = parts_.engine;
    state.setOnShowReplaced([this](const Show&) { showReplaced(); });
    // Qt::UniqueConnection cannot recognise a lambda connected before, so this flag keeps a second
    // call from connecting it twice, which would follow each routing swap twice.
    if (!followingRouting_) {
        followingRouting_ = true;
        connect(&engine, &PlaybackEngine::routingSwapped, this, [this](const PlaybackEngine::RoutingResume& resume) {
            parts_.engine.followRouting(parts_.state.show(), resume);
        });
    }
    state.setRegenerateRenders([this] {
        if (parts_.store)
            parts_.state.renders().regenerateMissingRenders(parts_.store, &parts_.engine);
    });
}

void ShowControlWiring::showReplaced()
{
    auto& state = parts_.state;
    auto& engine = parts_.engine;
    pushShowMappings();
    // Read again at each step: the show may change under the calls.
    engine.setRouting(state.show().routingTable());
    engine.setClickSlotIndex(state.show().slotIndex(GeneratedAudio::Kind::click));
    engine.setGuideSlotIndex(state.show().slotIndex(GeneratedAudio::Kind::guide));
    // Asked last, so the state gets the device the engine reports once the new routing is set.
    state.setLegacyOutputDeviceUID(engine.outputDeviceUID());
}

void ShowControlWiring::pushShowMappings()
{
    parts_.midi.setTrackMappings(parts_.state.midiTrackMappings());
    // Keys the controller already holds are not set again, as when keepCueKeys has just stored
    // what the controller itself reported.
    if (auto cueKeys = parts_.state.keyMappings(); cueKeys != parts_.keys.cueMappings())
        parts_.keys.setCueMappings(std::move(cueKeys));
}

void ShowControlWiring::dispatch(ShowAction action)
{
    auto& state = parts_.state;
    auto& engine = parts_.engine;
    switch (action) {
    case ShowAction::previous:
        ShowCommands::stepCue(-1, state, engine);
        break;
    case ShowAction::next:
        ShowCommands::stepCue(1, state, engine);
        break;
    case ShowAction::playPause: {
        // Asked before the load, so that a refused press leaves the loaded cue as it is.
        if (engine.refuseWhileChasing())
            break;
        if (const Track* selected = state.selection().selectedTrack();
            selected && engine.currentCueID() != selected->id)
            engine.load(Track(*selected));
        // Asked after the load, so with another cue selected the choice rests on the engine's
        // state once that cue is in.
        if (engine.isPlaying())
            engine.pause();
        else
            engine.play();
        break;
    }
    case ShowAction::stop:
        engine.fadeOutAndStop(engine.stopFadeSeconds());
        break;
    case ShowAction::go:
        ShowCommands::go(state, engine, parts_.waveform);
        break;
    case ShowAction::panic:
        engine.panic();
        break;
    case ShowAction::sectionPrevious:
    case ShowAction::sectionNext:
        // With no clock set here, stepSection falls back to the monotonic clock.
        ShowCommands::stepSection(action == ShowAction::sectionPrevious ? -1 : 1, state, engine,
                                  clock ? std::optional<double>(clock()) : std::nullopt);
        break;
    case ShowAction::chase:
        if (parts_.chase)
            parts_.chase->toggleFromControl(std::nullopt, state.lock().isShowLocked());
        break;
    }
}

void ShowControlWiring::fireCue(const Uuid& id)
{
    // Restarts the cue from its in point if it is already playing, unlike the numbered commands; a
    // playlist steps to its next title instead.
    ShowCommands::goToTrack(id, parts_.state, parts_.engine, true);
}

bool ShowControlWiring::refuseCueChange()
{
    auto& engine = parts_.engine;
    const bool slaved = engine.isChasing() || engine.isFollowingLink();
    // True refuses the change. Refusal needs a playing engine that chases or follows Link; with a
    // chase start position, or while linkApplying() holds, the change goes through.
    if (!slaved || !engine.isPlaying() || engine.chase().startPosition() || linkApplying())
        return false;
    // The decision is already made; this call is for the notice it gives.
    engine.refuseWhileChasing();
    return true;
}

bool ShowControlWiring::sendTrigger(const FiredTrigger& trigger)
{
    if (const auto* midi = std::get_if<MidiTrigger>(&trigger))
        return parts_.midiOutput.send(*midi);
    // Whatever is not MIDI must be OSC here: std::get throws on another alternative, so a new kind
    // of trigger needs its own branch above.
    const auto& osc = std::get<OSCTrigger>(trigger);
    return oscTriggerSender ? oscTriggerSender(osc) : false;
}

int ShowControlWiring::sendLateTriggers(const std::vector<FiredTrigger>& triggers)
{
    // One failure does not stop the rest: with 3 triggers of which one fails, all are tried and 2
    // is returned.
    int sent = 0;
    for (const auto& trigger : triggers)
        if (sendTrigger(trigger))
            ++sent;
    return sent;
}

// True tells the engine that the move to the next cue has been made. False leaves the current cue
// to run to its end, where reachedEnd advances in show mode.
bool ShowControlWiring::crossfadePoint(double seconds)
{
    auto& state = parts_.state;
    auto& engine = parts_.engine;
    if (state.mode() != AppMode::show || engine.isFollowingLink())
        return false;
    const auto next = ShowCommands::nextTrack(state);
    if (!next || !next->autoplay)
        return false;
    // Has to be set before advance(), which brings about the load that the fade belongs to.
    engine.setCrossfadeNextLoad(seconds);
    ShowCommands::advance(state, engine);
    return true;
}

void ShowControlWiring::reachedEnd()
{
    // Whether the next cue also starts is up to its autoplay, which advance() hands to the engine.
    // In edit mode the show stays on the cue that ended.
    if (parts_.state.mode() == AppMode::show)
        ShowCommands::advance(parts_.state, parts_.engine);
}

void ShowControlWiring::panicked()
{
    parts_.midiOutput.sendAllNotesOff();
    if (parts_.chase)
        parts_.chase->suspendUntilMasterStops();
    if (onPanic)
        onPanic();
}

} // namespace brevant
