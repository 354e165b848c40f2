#include "Platform/Midi/MidiDestinations.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <set>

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
        result.push_back({endpoint.ref, endpoint.name});
    }
    return result;
}

std::vector<midi::EndpointRef> MidiDestinations::endpoints(const std::vector<MidiDestination>& destinations,
                                                           const std::set<std::string>& selected)
{
    std::vector<midi::EndpointRef> result;
    for (const auto& destination : destinations)
        if (selected.contains(destination.name))
            result.push_back(destination.endpoint);
    return result;
}

std::set<std::string> MidiDestinations::newNames(const std::vector<MidiDestination>& destinations,
                                                 std::set<std::string>& known)
{
    std::set<std::string> fresh;
    for (const auto& destination : destinations)
        if (!known.contains(destination.name))
            fresh.insert(destination.name);
    for (const auto& destination : destinations)
        known.insert(destination.name);
    return fresh;
}

namespace {

// The watchers alive: a task that one posted before it went finds it no more when it runs.
std::mutex& liveSetupWatchersMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<const MidiSetupWatcher*>& liveSetupWatchers()
{
    static std::set<const MidiSetupWatcher*> watchers;
    return watchers;
}

} // namespace

MidiSetupWatcher::MidiSetupWatcher(midi::MidiSystem& system, std::function<void(std::function<void()>)> postToMain)
    : system_(system), postToMain_(std::move(postToMain))
{
    {
        std::lock_guard live(liveSetupWatchersMutex());
        liveSetupWatchers().insert(this);
    }
    system_.setSetupChangedHandler([this] { notify(); });
}

MidiSetupWatcher::~MidiSetupWatcher()
{
    {
        std::lock_guard live(liveSetupWatchersMutex());
        liveSetupWatchers().erase(this);
    }
    system_.setSetupChangedHandler(nullptr);
}

MidiSetupWatcher& MidiSetupWatcher::shared()
{
    static MidiSetupWatcher watcher(midi::sharedMidiSystem(), midi::postToMainThread);
    return watcher;
}

void MidiSetupWatcher::addObserver(std::function<void()> observer)
{
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
}

void MidiSetupWatcher::notify()
{
    postToMain_([this] {
        // The list as it stands when the task runs; an observer may register another.
        std::vector<std::function<void()>> observers;
        {
            std::lock_guard live(liveSetupWatchersMutex());
            if (liveSetupWatchers().count(this) == 0)
                return;
            std::lock_guard lock(mutex_);
            observers = observers_;
        }
        for (const auto& observer : observers)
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
        task();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

} // namespace midi

} // namespace brevant
