/*
 * Turns the MIDI service's endpoint list into selectable destinations and relays setup changes to
 * the main thread. Selections are kept as names and resolved to endpoint references against a
 * fresh listing. The watcher registers itself as the service's single setup handler, and each
 * change posts a task that calls the observers.
 */
#include "Platform/Midi/MidiDestinations.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "Platform/Midi/JackMidi.h"

namespace brevant {

const std::set<std::string>& MidiDestinations::ownSourceNames()
{
    static const std::set<std::string> names{"Brevant MTC", "Brevant Triggers", "Brevant Clock"};
    return names;
}

std::vector<MidiDestination> MidiDestinations::all(midi::MidiSystem& system)
{
    std::vector<MidiDestination> result;
    const auto& own = ownSourceNames();
    for (const midi::Endpoint& endpoint : system.destinations()) {
        if (endpoint.name.empty() || own.contains(endpoint.name) || own.contains(endpoint.shortName))
            continue;
        result.push_back({endpoint.ref, endpoint.name, !endpoint.sameProgram});
    }
    return result;
}

// Endpoints sharing a selected name are all returned; a selected name that is not listed adds
// nothing.
std::vector<midi::EndpointRef> MidiDestinations::endpoints(const std::vector<MidiDestination>& destinations,
                                                           const std::set<std::string>& selected)
{
    std::vector<midi::EndpointRef> result;
    for (const auto& destination : destinations)
        if (selected.contains(destination.name))
            result.push_back(destination.endpoint);
    return result;
}

// With A known, and B automatic and C not automatic listed, this returns {B} and leaves A, B and C
// known.
std::set<std::string> MidiDestinations::newNames(const std::vector<MidiDestination>& destinations,
                                                 std::set<std::string>& known)
{
    std::set<std::string> fresh;
    for (const auto& destination : destinations)
        if (destination.automatic && !known.contains(destination.name))
            fresh.insert(destination.name);
    // A separate pass, so that a name shared by a non-automatic and an automatic endpoint still
    // counts as new whichever is listed first.
    for (const auto& destination : destinations)
        known.insert(destination.name);
    return fresh;
}

MidiSetupWatcher::MidiSetupWatcher(midi::MidiSystem& system, std::function<void(std::function<void()>)> postToMain)
    : system_(system), postToMain_(std::move(postToMain))
{
    system_.setSetupChangedHandler([this] { notify(); });
}

MidiSetupWatcher::~MidiSetupWatcher()
{
    // The installed handler captures `this`, so it must not outlive the watcher.
    system_.setSetupChangedHandler(nullptr);
}

MidiSetupWatcher& MidiSetupWatcher::shared()
{
    // The service is constructed before the watcher is complete, so at exit it is destroyed after
    // it, and the destructor above still has a live service to call.
    static MidiSetupWatcher watcher(midi::sharedMidiSystem(), midi::postToMainThread);
    return watcher;
}

void MidiSetupWatcher::addObserver(std::function<void()> observer)
{
    std::lock_guard lock(observers_->mutex);
    observers_->list.push_back(std::move(observer));
}

void MidiSetupWatcher::notify()
{
    // A task still queued when the watcher goes finds its observers gone and does nothing.
    postToMain_([weak = std::weak_ptr<Observers>(observers_)] {
        const auto observers = weak.lock();
        if (!observers)
            return;
        // The list as it stands when the task runs; an observer may register another.
        std::vector<std::function<void()>> list;
        {
            std::lock_guard lock(observers->mutex);
            list = observers->list;
        }
        // Runs without the lock, since `addObserver` takes the same mutex. An observer added
        // during this loop is first called by a later task.
        for (const auto& observer : list)
            observer();
    });
}

namespace midi {

MidiSystem& sharedMidiSystem()
{
    static JackMidi system("Brevant MIDI", {}, JackMidiOptions{.lookInBackground = true});
    return system;
}

void postToMainThread(std::function<void()> task)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        // Without an application object there is no event loop to queue on, so the task runs on
        // the calling thread.
        task();
        return;
    }
    // Queued even when the caller is already on the main thread, so the task never runs inside
    // this call.
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

} // namespace midi

} // namespace brevant
