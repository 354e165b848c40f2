#include "App/ShowControl/ShowControlWiring.h"
#include "App/WebRemote/WebRemoteController.h"

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/ShowControl/OscController.h"
#include "App/ShowControl/ShowModeKeys.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/ChaseController.h"

namespace brevant {

ShowControlWiring::ShowControlWiring(Parts parts, QObject* parent) : QObject(parent), parts_(parts)
{
    // Every change of the open show (a replaced show, undo, an edit) brings its cue keys along.
    connect(&parts_.state, &AppState::showChanged, this, &ShowControlWiring::pushShowMappings);
    connect(&parts_.state, &AppState::showChanged, this, &ShowControlWiring::pushOSCTriggerRoute);
}

void ShowControlWiring::install()
{
    auto& state = parts_.state;
    auto& engine = parts_.engine;
    auto& midi = parts_.midi;
    auto& keys = parts_.keys;

    midi.actionHandler = [this](MidiAction action) { dispatch(action); };
    keys.actionHandler = [this](MidiAction action) { dispatch(action); };
    midi.trackActionHandler = [this](const Uuid& id) { fireCue(id); };
    keys.cueHandler = [this](const Uuid& id) { fireCue(id); };
    midi.onTrackMappingsChanged = [&state](const std::map<Uuid, MidiKey>& m) { state.setMidiTrackMappings(m); };
    keys.onCueMappingsChanged = [&state](const std::map<Uuid, KeyStroke>& m) { state.setKeyMappings(m); };
    keys.onSectionKeyLearned = [&state](const Uuid& cue, const Uuid& section, const std::optional<KeyStroke>& key) {
        const auto binding = state.sectionBinding(cue, section);
        Section value = binding.get();
        value.hotkey = key ? std::optional<std::string>(key->token()) : std::nullopt;
        binding.set(value);
    };
    state.selection().setCueChangeRefused([this] { return refuseCueChange(); });

    engine.onMidiTrigger = [this](const MidiTrigger& trigger) {
        if (triggerGate(trigger))
            sendTrigger(trigger);
    };
    engine.onOSCTrigger = [this](const OSCTrigger& trigger) {
        if (triggerGate(trigger))
            sendTrigger(trigger);
    };
    engine.onPanic = [this] { panicked(); };
    engine.onStopWhileChasing = [this] {
        if (parts_.chase)
            parts_.chase->suspendUntilMasterStops();
    };
    engine.onReachedEnd = [this] { reachedEnd(); };
    engine.onCrossfadePoint = [this](double seconds) { return crossfadePoint(seconds); };
    pushShowMappings();
    installOSC();
    installWebRemote();
}

void ShowControlWiring::installWebRemote()
{
    WebRemoteController* remote = WebRemoteController::current();
    if (!remote)
        return;
    auto& state = parts_.state;
    auto& engine = parts_.engine;
    const auto cueAt = [&state](std::int64_t n) -> std::optional<Uuid> {
        const auto order = state.show().playOrder();
        if (n < 1 || n > static_cast<std::int64_t>(order.size()))
            return std::nullopt;
        return order[static_cast<std::size_t>(n - 1)].id;
    };
    remote->actionHandler = [this](MidiAction action) { dispatch(action); };
    remote->goIndexHandler = [&state, &engine, cueAt](std::int64_t n) {
        if (const auto id = cueAt(n))
            ShowModeKeys::goToTrack(*id, state, engine, false);
    };
    remote->selectIndexHandler = [&state, &engine, cueAt](std::int64_t n) {
        if (const auto id = cueAt(n))
            ShowModeKeys::pickCue(*id, state, engine);
    };
    remote->sectionJumpHandler = [&state, &engine](std::int64_t n) {
        if (n >= 1)
            ShowModeKeys::jumpToSection(n - 1, state, engine);
    };
}

void ShowControlWiring::installOSC()
{
    if (!parts_.osc)
        return;
    auto& osc = *parts_.osc;
    auto& state = parts_.state;
    auto& engine = parts_.engine;
    osc.actionHandler = [this](MidiAction action) { dispatch(action); };
    osc.selectIndexHandler = [&state](std::int64_t n) {
        const auto order = state.show().playOrder();
        if (n >= 1 && n <= static_cast<std::int64_t>(order.size()))
            state.selection().setSelectedTrackID(order[static_cast<std::size_t>(n - 1)].id);
    };
    osc.goIndexHandler = [&state, &engine](std::int64_t n) {
        const auto order = state.show().playOrder();
        if (n >= 1 && n <= static_cast<std::int64_t>(order.size()))
            ShowModeKeys::goToTrack(order[static_cast<std::size_t>(n - 1)].id, state, engine, false);
    };
    osc.sectionJumpHandler = [&state, &engine](std::int64_t n) {
        if (n >= 1)
            ShowModeKeys::jumpToSection(n - 1, state, engine);
    };
    osc.modeHandler = [&state](const std::string& text) {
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
        const bool enabled = on.value_or(!cue->liveClickEnabled);
        state.setLiveClick(id, enabled);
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
    engine.onRoutingSwapped = [this](const PlaybackEngine::RoutingResume& resume) {
        parts_.engine.followRouting(parts_.state.show(), resume);
    };
    state.setRegenerateRenders([this] {
        if (parts_.store)
            parts_.state.regenerateMissingRenders(parts_.store, &parts_.engine);
    });
}

void ShowControlWiring::showReplaced()
{
    auto& state = parts_.state;
    auto& engine = parts_.engine;
    pushShowMappings();
    // Read again at each step: the show may change under the calls.
    engine.setRouting(state.show().routingTable());
    engine.clickSlotIndex = state.show().slotIndex(GeneratedAudio::Kind::click);
    engine.guideSlotIndex = state.show().slotIndex(GeneratedAudio::Kind::guide);
    state.setLegacyOutputDeviceUID(engine.outputDeviceUID());
}

void ShowControlWiring::pushShowMappings()
{
    parts_.midi.setTrackMappings(parts_.state.midiTrackMappings());
    if (auto cueKeys = parts_.state.keyMappings(); cueKeys != parts_.keys.cueMappings())
        parts_.keys.setCueMappings(std::move(cueKeys));
}

void ShowControlWiring::dispatch(MidiAction action)
{
    auto& state = parts_.state;
    auto& engine = parts_.engine;
    switch (action) {
    case MidiAction::previous: ShowModeKeys::stepCue(-1, state, engine); break;
    case MidiAction::next: ShowModeKeys::stepCue(1, state, engine); break;
    case MidiAction::playPause: {
        if (engine.refuseWhileChasing())
            break;
        if (const Track* selected = state.selection().selectedTrack(); selected && engine.currentCueID() != selected->id)
            engine.load(Track(*selected));
        if (engine.isPlaying())
            engine.pause();
        else
            engine.play();
        break;
    }
    case MidiAction::stop: engine.fadeOutAndStop(engine.stopFadeSeconds()); break;
    case MidiAction::go: ShowModeKeys::go(state, engine, parts_.waveform); break;
    case MidiAction::panic: engine.panic(); break;
    case MidiAction::sectionPrevious:
    case MidiAction::sectionNext:
        ShowModeKeys::stepSection(action == MidiAction::sectionPrevious ? -1 : 1, state, engine,
                                  clock ? std::optional<double>(clock()) : std::nullopt);
        break;
    case MidiAction::chase:
        if (parts_.chase)
            parts_.chase->toggleFromControl(std::nullopt, state.lock().isShowLocked());
        break;
    }
}

void ShowControlWiring::fireCue(const Uuid& id)
{
    ShowModeKeys::goToTrack(id, parts_.state, parts_.engine, true);
}

bool ShowControlWiring::refuseCueChange()
{
    auto& engine = parts_.engine;
    const bool slaved = engine.isChasing || engine.isFollowingLink();
    if (!slaved || !engine.isPlaying() || engine.chaseStartPosition || linkApplying())
        return false;
    engine.refuseWhileChasing();
    return true;
}

bool ShowControlWiring::sendTrigger(const FiredTrigger& trigger)
{
    if (const auto* midi = std::get_if<MidiTrigger>(&trigger))
        return parts_.midiOutput.send(*midi);
    const auto& osc = std::get<OSCTrigger>(trigger);
    return oscTriggerSender ? oscTriggerSender(osc) : false;
}

int ShowControlWiring::sendLateTriggers(const std::vector<FiredTrigger>& triggers)
{
    int sent = 0;
    for (const auto& trigger : triggers)
        if (sendTrigger(trigger))
            ++sent;
    return sent;
}

bool ShowControlWiring::crossfadePoint(double seconds)
{
    auto& state = parts_.state;
    auto& engine = parts_.engine;
    if (state.mode() != AppMode::show || engine.isFollowingLink())
        return false;
    const auto next = ShowModeKeys::nextTrack(state);
    if (!next || !next->autoplay)
        return false;
    engine.crossfadeNextLoad = seconds;
    ShowModeKeys::advance(state, engine);
    return true;
}

void ShowControlWiring::reachedEnd()
{
    if (parts_.state.mode() == AppMode::show)
        ShowModeKeys::advance(parts_.state, parts_.engine);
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
