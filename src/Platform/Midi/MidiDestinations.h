#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Platform/Midi/MidiSystem.h"

namespace brevant {

// One MIDI destination: its endpoint and its display name; whether it may be selected by itself
// when first seen (never another instance's port: only the operator wires instances together).
struct MidiDestination {
    midi::EndpointRef endpoint = 0;
    std::string name;
    bool automatic = true;
    bool operator==(const MidiDestination&) const = default;
};

// Listing destinations, resolving selected names, spotting names never seen before, and the
// names of our own virtual sources.
namespace MidiDestinations {

const std::set<std::string>& ownSourceNames();
// Every destination of the system in its order, without nameless ones and without those whose
// name (or own short name) is one of ours. Never fails.
std::vector<MidiDestination> all(midi::MidiSystem& system);
// The endpoints of the listed destinations whose name is selected, in list order.
std::vector<midi::EndpointRef> endpoints(const std::vector<MidiDestination>& destinations,
                                         const std::set<std::string>& selected);
// The listed names not yet known that may be selected by themselves; afterwards every listed name
// is known.
std::set<std::string> newNames(const std::vector<MidiDestination>& destinations, std::set<std::string>& known);

} // namespace MidiDestinations

// Tells its observers, on the main thread and in registration order, whenever the MIDI setup
// changes. Observers are appended and never removed.
class MidiSetupWatcher {
public:
    // `postToMain` runs a task later on the main thread.
    MidiSetupWatcher(midi::MidiSystem& system, std::function<void(std::function<void()>)> postToMain);
    ~MidiSetupWatcher();
    MidiSetupWatcher(const MidiSetupWatcher&) = delete;
    MidiSetupWatcher& operator=(const MidiSetupWatcher&) = delete;

    // The application's watcher over the shared MIDI service, made on first use.
    static MidiSetupWatcher& shared();

    void addObserver(std::function<void()> observer);
    midi::MidiSystem& system() { return system_; }

private:
    void notify();

    struct Observers {
        std::mutex mutex;
        std::vector<std::function<void()>> list;
    };

    midi::MidiSystem& system_;
    std::function<void(std::function<void()>)> postToMain_;
    // Shared with the tasks posted to the main thread, which hold it only while they run.
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

namespace midi {
// The application's MIDI service (JACK), made on first use.
MidiSystem& sharedMidiSystem();
// Runs a task on the Qt main thread (or at once when there is no application object).
void postToMainThread(std::function<void()> task);
} // namespace midi

} // namespace brevant
