/*
 * Provides a fixture in which real show-control controllers run over fake devices, loopback MIDI
 * and OSC, so a test can alter one of them and take a fresh snapshot. gather() reads the members
 * as they stand at the call, and check() evaluates such a snapshot against the current show. The
 * guide voices are static state shared beyond one rig, so both constructor and destructor
 * invalidate them.
 */
#pragma once

// The show check's snapshot taken over the real controllers and the project's fakes.

#include <memory>
#include <vector>

#include "App/ShowCheck/ShowCheckGather.h"
#include "App/ShowCheck/ShowCheckTestSupport.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/ShowControl/OscTestSupport.h"
#include "Audio/Engine/Output/AudioDeviceTestSupport.h"
#include "Audio/Rendering/GuideRenderer.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Platform/Media/Speech.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Platform/Midi/MidiDestinations.h"

namespace brevant::testing {

// Reports a fixed voice list and makes no sound: rendering gives empty audio.
class ListedVoices final : public Speech {
public:
    explicit ListedVoices(std::vector<SpeechVoice> voices) : voices_(std::move(voices)) {}
    std::vector<SpeechVoice> voices() override { return voices_; }
    SpeechAudio render(const std::string&, const std::string&, double) override { return {}; }
    std::future<std::optional<std::string>> speak(const std::string&, const std::string&, double) override
    {
        // The promise is fulfilled before its future is handed out, so a caller waiting on it
        // never blocks.
        std::promise<std::optional<std::string>> done;
        done.set_value(std::nullopt);
        return done.get_future();
    }
    void stop() override {}

private:
    std::vector<SpeechVoice> voices_;
};

// The real controllers over the project's fakes: an application state, the engine on the
// offline device, MIDI on the in-process loopback, OSC on real sockets.
struct GatherRig {
    GatherRig()
    {
        app.start();
        // The last two numbers are output and input channels: the microphone has no outputs and
        // the desk no inputs.
        devices.add({1, "system", "Built-in", 2, 2});
        devices.add({2, "mic", "Microphone", 0, 1});
        devices.add({3, "desk", "Desk", 8, 0});
        devices.setDefault(3);
        // These pointers aim at members of this rig, so a copied rig would still read the
        // original's devices and controllers.
        sources.catalogue = &devices;
        sources.midi = &midi;
        sources.chase = &chase;
        sources.keys = &keys;
        sources.speech = speech;
        GuideVoices::invalidate();
    }
    ~GatherRig() { GuideVoices::invalidate(); }

    ShowCheck::Environment gather()
    {
        return ShowCheck::gather(*app.state, *app.engine.engine, timecode, midiOutput, *osc.osc, sources);
    }
    std::vector<ShowCheck::Finding> check() { return ShowCheck::evaluate(app.state->show(), gather()); }

    AppRig app;
    test::FakeAudioDevices devices;
    midi::LoopbackMidi midi;
    // Tasks run at once on the calling thread, without an event loop. The watcher must stay
    // declared after the loopback and before the controllers that take it, because members are
    // constructed in declaration order.
    MidiSetupWatcher watcher{midi, [](std::function<void()> task) { task(); }};
    TimecodeController timecode{app.settings, watcher};
    MidiOutputController midiOutput{app.settings, watcher, app.timers};
    SettingsStore chaseSettings;
    ChaseController chase{chaseSettings};
    OscRig osc;
    SettingsStore keySettings;
    KeyMapController keys{keySettings, KeyMapController::Options{true}};
    std::shared_ptr<Speech> speech =
        std::make_shared<ListedVoices>(std::vector<SpeechVoice>{{"en-us", "English (America)", "en-US"}});
    ShowCheck::GatherSources sources;
    // Whatever a world needs kept alive beside the rig (a peer holding a port, ...).
    std::vector<std::shared_ptr<void>> held;
};

} // namespace brevant::testing
