/*
 * Builds the show-control controllers on one MIDI watcher, either the caller's or one over a
 * private loopback. Input and output controllers share that watcher, and MIDI input also gets a
 * way to post tasks to the application's thread.
 */
#include "App/Shell/ShowControlServices.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/ShowControl/OscController.h"
#include "App/ShowControl/OscDiagnostics.h"
#include "App/Support/TimerSource.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Platform/Midi/MidiDestinations.h"

namespace brevant {

// The watcher is built from `midi`, so `midi` must stay declared first: it is then constructed
// before the watcher and destroyed after it. Tasks run at once on the calling thread.
class LoopbackMidiHolder {
public:
    LoopbackMidiHolder() : watcher(midi, [](std::function<void()> task) { task(); }) {}
    midi::LoopbackMidi midi;
    MidiSetupWatcher watcher;
};

namespace {

// Queued even when called from the application's own thread, so the task runs later from its event
// loop. The application object must already exist.
void postToMain(std::function<void()> task)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

} // namespace

ShowControlServices::ShowControlServices(SettingsStore& settings, MidiSetupWatcher* midiWatcher,
                                         const std::filesystem::path& supportDirectory)
{
    if (!midiWatcher)
        loopback_ = std::make_unique<LoopbackMidiHolder>();
    // `loopback_` is empty only when `midiWatcher` was given, so one of the two is there to
    // dereference.
    MidiSetupWatcher& watcher = loopback_ ? loopback_->watcher : *midiWatcher;
    midi_ = std::make_unique<MidiController>(settings, watcher, postToMain);
    keys_ = std::make_unique<KeyMapController>(settings);
    midiOutput_ = std::make_unique<MidiOutputController>(settings, watcher, makeEventLoopTimers());
    oscLog_ = std::make_unique<OSCDiagnostics>(supportDirectory);
    osc_ = std::make_unique<OSCController>(settings, makeEventLoopTimers(), *oscLog_);
}

// Defined here because the unique_ptr members need their complete types to delete them.
ShowControlServices::~ShowControlServices() = default;

} // namespace brevant
