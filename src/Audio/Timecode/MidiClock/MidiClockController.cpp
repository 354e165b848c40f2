/*
 * Connects the stored MIDI clock settings to the sender that produces the clock. Each setter keeps
 * the new value, saves it, passes its effect to the sender and then emits its signal. Destinations
 * are chosen by name and matched against the known endpoints again when the choice or the MIDI
 * setup changes. update() passes the playback position straight on.
 */
#include "Audio/Timecode/MidiClock/MidiClockController.h"

#include "Platform/Core/SettingsStore.h"

namespace brevant {

namespace {
std::vector<std::string> asList(const std::set<std::string>& names)
{
    return {names.begin(), names.end()};
}
} // namespace

MidiClockController::MidiClockController(SettingsStore& settings, MidiSetupWatcher& watcher,
                                         std::unique_ptr<PacedQueue> queue, QObject* parent)
    : QObject(parent), settings_(settings), midi_(watcher.system()),
      sender_(std::make_unique<MidiClockSender>(watcher.system(), std::move(queue))),
      self_(std::make_shared<MidiClockController*>(this))
{
    // Without saved values the clock is off, the virtual port is on and no destination is
    // selected.
    enabled_ = settings_.boolValue("midiClockEnabled").value_or(false);
    virtualPortEnabled_ = settings_.boolValue("midiClockVirtualEnabled").value_or(true);
    if (const auto names = settings_.stringListValue("midiClockDestinations"))
        selectedDestinationNames_ = {names->begin(), names->end()};
    applySwitch();
    sender_->setVirtualPortEnabled(virtualPortEnabled_);
    destinations_ = MidiDestinations::all(midi_);
    resolveDestinations();
    // The observer holds only a weak pointer, so once the controller has gone and released self_,
    // a later notice does nothing.
    watcher.addObserver([weak = std::weak_ptr<MidiClockController*>(self_)] {
        if (const auto self = weak.lock())
            (*self)->refreshDestinations();
    });
}

MidiClockController::~MidiClockController() = default;

void MidiClockController::applySwitch()
{
    const bool running = sender_->applySwitch(enabled_);
    // Switching off also halts the sender; switching on wakes it only if it reports that it is
    // running.
    if (!enabled_)
        sender_->halt();
    else if (running)
        sender_->wake();
}

void MidiClockController::setEnabled(bool on)
{
    enabled_ = on;
    settings_.setBool("midiClockEnabled", on);
    applySwitch();
    emit enabledChanged();
}

void MidiClockController::setVirtualPortEnabled(bool on)
{
    virtualPortEnabled_ = on;
    settings_.setBool("midiClockVirtualEnabled", on);
    sender_->setVirtualPortEnabled(on);
    emit virtualPortEnabledChanged();
}

void MidiClockController::setSelectedDestinationNames(std::set<std::string> names)
{
    selectedDestinationNames_ = std::move(names);
    settings_.setStringList("midiClockDestinations", asList(selectedDestinationNames_));
    resolveDestinations();
    emit selectedDestinationNamesChanged();
}

void MidiClockController::toggleDestination(const std::string& name)
{
    auto names = selectedDestinationNames_;
    // erase() returns 0 when the name was not selected, which makes this a toggle. Working on a
    // copy lets the setter do the saving, resolving and signalling.
    if (!names.erase(name))
        names.insert(name);
    setSelectedDestinationNames(std::move(names));
}

void MidiClockController::refreshDestinations()
{
    destinations_ = MidiDestinations::all(midi_);
    // Directly connected slots run here before the sender has the new endpoints. Selected names
    // that are now absent stay selected, so they can match again on a later refresh.
    emit destinationsChanged();
    resolveDestinations();
}

void MidiClockController::resolveDestinations()
{
    // Needs both the list and the names up to date, so callers change those first.
    sender_->setDestinations(MidiDestinations::endpoints(destinations_, selectedDestinationNames_));
}

void MidiClockController::update(double cueSeconds, std::optional<PlayedSpans::Seam> seam, std::optional<BeatGrid> grid)
{
    sender_->update(cueSeconds, seam, grid);
}

void MidiClockController::update(double cueSeconds, std::optional<PlayedSpans::Seam> seam, std::optional<BeatGrid> grid,
                                 double renderHostSeconds, std::optional<std::uint32_t> renderServerFrame)
{
    sender_->update(cueSeconds, seam, grid, renderHostSeconds, renderServerFrame);
}

} // namespace brevant
