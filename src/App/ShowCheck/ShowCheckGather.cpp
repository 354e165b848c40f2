/*
 * Copies the live state of the engine, the controllers and the devices into one Environment, so
 * the checks can judge values without touching live objects. gather fills most fields itself and
 * hands the chase input and the guide voice to two helpers that write into the same Environment.
 * Optional sources are tested before use, and a source left out leaves its fields alone or makes
 * its input read as unavailable. A fallback device catalogue has to be in place before the device
 * list, the chase input and the default output are read from it.
 */
#include "App/ShowCheck/ShowCheckGather.h"

#include "App/AppState/PublishedState.h"
#include "App/AppState/ShowRenders.h"
#include "App/Link/LinkController.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/ShowControl/OscController.h"
#include "Audio/Engine/Output/AudioDeviceCatalogue.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Rendering/GuideRenderer.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Audio/Timecode/MidiClock/MidiClockController.h"
#include "Audio/Timecode/Mtc/MtcChaseInput.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Platform/Media/Speech.h"
#include "Platform/Midi/MidiDestinations.h"
#include "Platform/Net/UdpLink.h"
#include "Platform/Net/UdpListener.h"

namespace brevant::ShowCheck {

namespace {

// With chase off the chase fields keep their initial values. Otherwise exactly one input is
// judged: an MTC source by name, an application by key, or an LTC device by UID.
void gatherChase(const ChaseController& chase, const GatherSources& sources, Environment& env)
{
    if (!chase.isEnabled())
        return;
    if (chase.source() == ChaseController::Source::mtc) {
        env.chaseSource = "mtc";
        const auto& name = chase.mtcSourceName();
        bool present = false;
        // With no source name chosen or no MIDI system, present stays false and the input reads as
        // unavailable.
        if (name && sources.midi)
            for (const auto& source : MtcChaseInput::sourceNames(*sources.midi))
                present = present || source == *name;
        env.chaseInputAvailable = present;
        return;
    }
    env.chaseSource = "ltc";
    if (chase.ltcInputKind() == ChaseController::LtcInputKind::app) {
        env.chaseFromApp = true;
        // The key stands in when no name is stored. Availability is judged by the key alone, so a
        // missing name cannot make the input look absent.
        env.chaseAppName = chase.ltcAppName() ? chase.ltcAppName() : chase.ltcAppKey();
        const auto& key = chase.ltcAppKey();
        // The order matters: the key is dereferenced and the function called only after both are
        // known to be set, since calling an empty std::function throws.
        env.chaseInputAvailable =
            key && sources.audioProcesses && !AudioProcess::matching(*key, sources.audioProcesses()).empty();
        return;
    }
    const auto& device = chase.ltcDeviceUID();
    const AudioDeviceCatalogue* catalogue = sources.catalogue;
    // No chosen device counts as available; a chosen one must resolve to an input device in the
    // catalogue.
    env.chaseInputAvailable = !device || (catalogue && catalogue->inputDeviceIDForUID(*device).has_value());
}

void gatherVoice(const PublishedState& appState, const GatherSources& sources, Environment& env)
{
    const GuideVoice& voice = appState.show().guideVoice;
    std::shared_ptr<Speech> speech = sources.speech ? sources.speech : Speech::system();
    if (!speech) {
        // Without a speech system, a show that names a voice reads as not installed, while one
        // that names none still reads as installed.
        env.guideVoiceInstalled = !voice.identifier;
        env.guideVoiceStandIn = "the system voice";
        return;
    }
    env.guideVoiceInstalled = !voice.identifier || GuideVoices::installed(voice, *speech).has_value();
    // Asked separately from the installed test: that one concerns the voice the show names, this
    // one supplies the name to show, with a generic text when nothing resolves.
    const auto resolved = GuideVoices::resolve(voice, *speech);
    env.guideVoiceStandIn = resolved ? GuideVoices::displayName(*resolved) : std::string("the system voice");
}

} // namespace

Environment gather(PublishedState& appState, PlaybackEngine& engine, TimecodeController& timecode,
                   MidiOutputController& midiOutput, OSCController& osc, const GatherSources& given)
{
    GatherSources sources = given;
    // Declared at function scope because sources.catalogue may point into it until the return.
    // sources is a copy, so that pointer never reaches the caller's struct.
    std::optional<SystemAudioDeviceCatalogue> system;
    if (!sources.catalogue) {
        system.emplace(AudioDevices::shared());
        sources.catalogue = &*system;
    }
    Environment env;

    // One device list: the default output is matched in it by its id.
    std::vector<AudioDevice> devices;
    if (sources.catalogue)
        devices = sources.catalogue->devices(AudioScope::output);
    for (const auto& device : devices)
        env.outputDevices.push_back({device.uid, device.name, device.channelCount});

    env.outputDeviceUID = engine.outputDeviceUID();
    env.backupOutputDeviceUID = engine.backupOutputDeviceUID();
    // Left unset when the engine has adopted no device, so readers can fall back to the output
    // device or the system default.
    if (const auto& adopted = engine.adoptedDevice())
        env.routingDeviceUID = adopted->uid;

    if (ChaseController* chase = sources.chase)
        gatherChase(*chase, sources, env);

    // If the default's id is not in the list read above, the UID stays unset.
    if (sources.catalogue)
        if (const auto id = sources.catalogue->defaultOutputDevice())
            for (const auto& device : devices)
                if (device.id == *id)
                    env.systemDefaultDeviceUID = device.uid;

    const Show& show = appState.show();
    // A show without a stored main route gets this fixed one, so the checks always have a route to
    // read; mainRouted is carried separately.
    env.mainRoute = show.storedMainRoute.value_or(RowRoute{0, true});
    env.mainRouted = show.mainRouted;

    if (sources.midi)
        for (const auto& destination : MidiDestinations::all(*sources.midi))
            env.midiDestinationNames.insert(destination.name);
    env.midiTriggersEnabled = midiOutput.enabled();
    env.midiTriggerVirtualPort = midiOutput.virtualPortEnabled();
    env.midiTriggerDestinations = midiOutput.selectedDestinationNames();
    env.timecodeEnabled = timecode.enabled();
    env.timecodeRate = timecode.rate();
    env.timecodeVirtualPort = timecode.virtualPortEnabled();
    env.timecodeDestinations = timecode.selectedDestinationNames();
    MidiClockController& clock = timecode.clock();
    env.midiClockEnabled = clock.enabled();
    env.midiClockVirtualPort = clock.virtualPortEnabled();
    env.midiClockDestinations = clock.selectedDestinationNames();
    env.ltcEnabled = timecode.ltcEnabled();
    env.ltcDeviceUID = timecode.ltcDeviceUID();
    env.ltcChannel = timecode.ltcChannel();

    env.oscEnabled = osc.enabled();
    // Enabled and listening are kept apart: a listener that is absent or not yet ready gives
    // enabled true and listening false. The two connections below follow the same pattern.
    env.oscListening = osc.listener() && osc.listener()->state() == UdpListener::State::ready;
    env.oscFeedbackEnabled = osc.feedbackEnabled();
    env.oscFeedbackHost = osc.feedbackHost();
    env.oscFeedbackReady = osc.feedbackConnection() && osc.feedbackConnection()->state() == UdpLink::State::ready;
    env.oscTriggerOutputEnabled = osc.triggerOutputEnabled();
    env.oscTriggerHost = osc.triggerHost();
    env.oscTriggerReady = osc.triggerConnection() && osc.triggerConnection()->state() == UdpLink::State::ready;

    // Two levels of absence: the function may be unset, or it may return nothing because no remote
    // is running. Both leave the remote fields untouched.
    if (sources.webRemote)
        if (const auto remote = sources.webRemote()) {
            env.remoteEnabled = remote->enabled;
            env.remoteListening = remote->listening;
            env.remoteProblem = remote->problem;
        }
    if (KeyMapController* keys = sources.keys)
        env.keyActionMappings = keys->actionMappings();
    if (LinkController* link = sources.link) {
        env.linkRole = link->role();
        env.linkStatus = link->status();
        env.linkShowDifference = link->showDifference();
    }

    // True once the show has a file; this says nothing about unsaved edits.
    env.showIsSaved = appState.currentFileURL().has_value();
    env.limiterEnabled = engine.limiterEnabled();
    gatherVoice(appState, sources, env);
    env.standInRenders = appState.renders().standInRenders();
    env.package = appState.packageCheck();
    return env;
}

} // namespace brevant::ShowCheck
