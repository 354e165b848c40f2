#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/ShowCheck/ShowCheck.h"
#include "Platform/Audio/Devices/JackApplications.h"

namespace brevant {

class PublishedState;
class AudioDeviceCatalogue;
class ChaseController;
class KeyMapController;
class LinkController;
class MidiOutputController;
class OSCController;
class PlaybackEngine;
class Speech;
class TimecodeController;
namespace midi {
class MidiSystem;
}

namespace ShowCheck {

// What the show check reads of a running web remote.
struct WebRemoteReading {
    bool enabled = false;
    bool listening = false;
    std::optional<std::string> problem;
};

// Where gather looks besides the controllers it is handed. A part left unset keeps the fields
// it would fill at their initial values.
struct GatherSources {
    const AudioDeviceCatalogue* catalogue = nullptr; // the system's when none
    midi::MidiSystem* midi = nullptr; // MIDI destinations and chase sources
    std::function<std::vector<AudioProcess>()> audioProcesses; // other applications on JACK
    std::shared_ptr<Speech> speech; // the system's voices when none
    ChaseController* chase = nullptr;
    KeyMapController* keys = nullptr;
    LinkController* link = nullptr;
    // The running web remote, none while there is none.
    std::function<std::optional<WebRemoteReading>()> webRemote;
};

// The snapshot of everything the show relies on, read on the main thread.
Environment gather(PublishedState& appState, PlaybackEngine& engine, TimecodeController& timecode,
                   MidiOutputController& midiOutput, OSCController& osc, const GatherSources& sources = {});

} // namespace ShowCheck

} // namespace brevant
