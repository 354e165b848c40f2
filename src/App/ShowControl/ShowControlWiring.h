#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "App/ShowControl/ShowAction.h"
#include "Models/ShowControl/KeyStroke.h"
#include "Models/ShowControl/MidiKey.h"
#include "Models/Timeline/TimelineItems.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class AppState;
class ChaseController;
class KeyMapController;
class MidiController;
class MidiOutputController;
class OSCController;
class PlaybackEngine;
class WaveformController;
class WaveformStore;
class WebRemoteController;

// A cue trigger the engine fired, as the instance link's gate and late release see it.
using FiredTrigger = std::variant<MidiTrigger, OSCTrigger>;

// The application's wiring of show control: the one action dispatcher of MIDI, keys and the
// remotes, the cue handlers, the mapping write-back and push, the refusal of cue changes while
// slaved, and the engine's trigger, panic, stop, end and crossfade signals. Made once by the
// shell's controllers, after the controllers it wires and before anything that may call it;
// install() connects each signal once and replaces every closure it sets, and the wiring takes
// the closures back when it goes (its connections end with it). The instance link plugs in
// through the hooks below.
class ShowControlWiring : public QObject {
    Q_OBJECT

public:
    struct Parts {
        AppState& state;
        PlaybackEngine& engine;
        WaveformController& waveform;
        MidiController& midi;
        KeyMapController& keys;
        MidiOutputController& midiOutput;
        ChaseController* chase = nullptr; // none: chasing controls do nothing
        WaveformStore* store = nullptr; // none: missing renders are not made again
        OSCController* osc = nullptr; // none: no OSC commands or OSC trigger output
    };

    explicit ShowControlWiring(Parts parts, QObject* parent = nullptr);
    ~ShowControlWiring() override;

    // --- Hooks for the instance link and the OSC output ---
    // Whether a fired trigger may be sent now; passes everything until the link lands.
    std::function<bool(const FiredTrigger&)> triggerGate = [](const FiredTrigger&) { return true; };
    // Whether the link is driving the engine and the state itself.
    std::function<bool()> linkApplying = [] { return false; };
    // Told after a panic, once notes are off and chasing is suspended.
    std::function<void()> onPanic;
    // Sends one OSC trigger; true when sent. None until the OSC output lands.
    std::function<bool(const OSCTrigger&)> oscTriggerSender;
    // The engine clock's instant now, for section stepping; the monotonic clock when not set.
    std::function<double()> clock;

    // Connects the controllers' and the engine's signals and sets the closures on the state, the
    // engine and OSC.
    void install();
    // Everything the application needs once it shows: the closures, the following of replaced
    // shows, and the open show's cue keys, routing and missing renders.
    void start();
    // Pushes the open show's cue keys into the MIDI input and the key map.
    void pushShowMappings();
    // Lets the engine follow every replaced show (its cue keys, routing, click and guide slots,
    // the output device kept for older documents), rebuild the loaded cue after a routing swap
    // and make missing renders again. Replaces the closures set before.
    void installShowFollowing();
    void showReplaced();
    // Pushes the open show's OSC trigger target into the OSC controller.
    void pushOSCTriggerRoute();
    // The OSC controller's command handlers.
    void installOSC();
    // The web remote's four command handlers.
    void installWebRemote(WebRemoteController& remote);

    // The shared action dispatcher.
    void dispatch(ShowAction action);
    void fireCue(const Uuid& id);
    // Whether a change of the selected cue is refused now (publishing the engine's notice).
    bool refuseCueChange();
    // The trigger sender the link is given: sends while the output is enabled; true only when
    // a path carried the trigger.
    bool sendTrigger(const FiredTrigger& trigger);
    // Triggers a backup held back and now releases: how many were sent.
    int sendLateTriggers(const std::vector<FiredTrigger>& triggers);
    // The engine's crossfade-point callback: true when the next cue took over.
    bool crossfadePoint(double seconds);
    void reachedEnd();
    void panicked();

private:
    void uninstall();
    template <class Trigger>
    void fired(const Trigger& trigger)
    {
        if (triggerGate(trigger))
            sendTrigger(trigger);
    }
    void stoppedWhileChasing();
    void keepMidiCueKeys(const std::map<Uuid, MidiKey>& mappings);
    void keepCueKeys(const std::map<Uuid, KeyStroke>& mappings);
    void keepSectionKey(const Uuid& cue, const Uuid& section, const std::optional<KeyStroke>& key);
    // The web remote's n-th cue of the running order (1-based), none out of bounds.
    std::optional<Uuid> cueAt(std::int64_t n) const;
    void remoteGo(std::int64_t n);
    void remoteSelect(std::int64_t n);
    void remoteSection(std::int64_t n);

    Parts parts_;
    bool followingRouting_ = false;
};

} // namespace brevant
