/*
 * Sends fired triggers as three-byte MIDI messages to a virtual source and to the selected
 * destinations, and ends each note by a timer. Selected names are resolved to endpoints again
 * whenever the selection or the MIDI setup changes. Each note-on takes a fresh token, and a
 * timer's note-off goes out only while that token still holds the note, so a retrigger or a panic
 * disarms the older timers. The stored settings must be read before the first refresh, which
 * compares against them and writes them back.
 */
#include "App/ShowControl/MidiOutputController.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>

#include "App/Support/TimerSource.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

constexpr const char* enabledKey = "midiTriggersEnabled";
constexpr const char* destinationsKey = "midiTriggersDestinations";
// Holds a single name. It is read only when there is no list under destinationsKey, and is not
// written here.
constexpr const char* olderDestinationKey = "midiTriggersDestination";
constexpr const char* virtualKey = "midiTriggersVirtualEnabled";
constexpr const char* knownKey = "midiTriggersKnownDestinations";

// Clamps at 64 bits before narrowing: 300 limited to 0..127 gives 127, where a bare cast would
// give 44. Both bounds must fit in 0..255.
std::uint8_t clamped(std::int64_t value, std::int64_t low, std::int64_t high)
{
    return static_cast<std::uint8_t>(std::clamp(value, low, high));
}

std::vector<std::string> listOf(const std::set<std::string>& names)
{
    return {names.begin(), names.end()};
}

} // namespace

// If note 60 is triggered with token 1 and again with token 2 before the first timer fires, the
// first timer finds 2 and gets false; the second matches and removes the entry.
bool NoteOffSchedule::noteOffDue(std::uint8_t channel, std::uint8_t note, std::int64_t token)
{
    const auto it = held.find(noteKey(channel, note));
    if (it == held.end() || it->second != token)
        return false;
    held.erase(it);
    return true;
}

MidiOutputController::MidiOutputController(SettingsStore& settings, MidiSetupWatcher& watcher,
                                           std::shared_ptr<TimerSource> timers, QObject* parent)
    : QObject(parent), settings_(settings), system_(watcher.system()), timers_(std::move(timers)),
      self_(std::make_shared<MidiOutputController*>(this))
{
    enabled_ = settings_.boolValue(enabledKey).value_or(true);
    if (const auto names = settings_.stringListValue(destinationsKey))
        selectedDestinationNames_ = {names->begin(), names->end()};
    else if (const auto older = settings_.stringValue(olderDestinationKey))
        selectedDestinationNames_ = {*older};
    virtualPortEnabled_ = settings_.boolValue(virtualKey).value_or(true);
    // Loaded before refreshDestinations, which tells new destinations from known ones by this set.
    if (const auto known = settings_.stringListValue(knownKey))
        knownDestinationNames_ = {known->begin(), known->end()};

    // The source exists whatever the switch says; the switch only decides what is emitted on it.
    virtualSource_ = system_.createVirtualSource(virtualSourceName);
    outputPort_ = system_.createOutputPort(outputPortName);
    refreshDestinations();
    std::weak_ptr<MidiOutputController*> weak = self_;
    watcher.addObserver([weak] {
        if (const auto self = weak.lock())
            (*self)->refreshDestinations();
    });
}

MidiOutputController::~MidiOutputController()
{
    // A timer or watcher callback that still runs after this finds no controller.
    self_.reset();
    noteOffTimers_.clear();
    if (outputPort_ != 0)
        system_.setDestinations(outputPort_, {});
}

// Switching off stops new triggers but not note-offs already scheduled, since emitMessage does not
// look at enabled_. The value is stored even when unchanged.
void MidiOutputController::setEnabled(bool on)
{
    settings_.setBool(enabledKey, on);
    if (enabled_ != on) {
        enabled_ = on;
        emit enabledChanged();
    }
}

void MidiOutputController::setVirtualPortEnabled(bool on)
{
    settings_.setBool(virtualKey, on);
    if (virtualPortEnabled_ != on) {
        virtualPortEnabled_ = on;
        emit virtualPortEnabledChanged();
    }
}

void MidiOutputController::setSelectedDestinationNames(std::set<std::string> names)
{
    // Compared before the move. The signal comes last, so listeners see the stored names and
    // resolved endpoints already updated.
    const bool changed = names != selectedDestinationNames_;
    selectedDestinationNames_ = std::move(names);
    settings_.setStringList(destinationsKey, listOf(selectedDestinationNames_));
    resolveDestinations();
    if (changed)
        emit selectedDestinationNamesChanged();
}

void MidiOutputController::toggleDestination(const std::string& name)
{
    // Edits a copy, because setSelectedDestinationNames compares the new set with the current one.
    auto names = selectedDestinationNames_;
    if (!names.erase(name))
        names.insert(name);
    setSelectedDestinationNames(std::move(names));
}

void MidiOutputController::refreshDestinations()
{
    auto listed = MidiDestinations::all(system_);
    const bool changed = listed != destinations_;
    destinations_ = std::move(listed);
    // Names reported as new join the selection by themselves, while a known name the operator
    // deselected stays off.
    const auto fresh = MidiDestinations::newNames(destinations_, knownDestinationNames_);
    if (!fresh.empty()) {
        auto names = selectedDestinationNames_;
        names.insert(fresh.begin(), fresh.end());
        setSelectedDestinationNames(std::move(names));
    }
    settings_.setStringList(knownKey, listOf(knownDestinationNames_));
    // Needed even without new names: a selected destination may have come back or gone away.
    resolveDestinations();
    if (changed)
        emit destinationsChanged();
}

// A selected name with no destination present yields no endpoint but stays selected, so it
// resolves again when the destination returns.
void MidiOutputController::resolveDestinations()
{
    resolvedDestinations_ = MidiDestinations::endpoints(destinations_, selectedDestinationNames_);
    if (outputPort_ != 0)
        system_.setDestinations(outputPort_, resolvedDestinations_);
}

// The stamp is the earlier of now and the due time: due at 5 ms but sent at 7 ms is stamped 5 ms.
// Without a due time, INT64_MAX leaves now as the smaller.
bool MidiOutputController::emitMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                       std::optional<std::int64_t> dueNs)
{
    const std::array<std::uint8_t, 3> bytes{status, data1, data2};
    // A message that is late goes out stamped with the time it was due, so the MIDI layer's one
    // period of delay absorbs a timer that fires a little late.
    const std::int64_t now = std::min(midi::monotonicNanoseconds(), dueNs.value_or(INT64_MAX));
    // Each call below stands left of the ||, so the destinations are still served after the
    // virtual source has carried the message.
    bool carried = false;
    if (virtualPortEnabled_ && virtualSource_ != 0)
        carried = system_.publish(virtualSource_, bytes, now) || carried;
    if (outputPort_ != 0 && !resolvedDestinations_.empty())
        carried = system_.send(outputPort_, bytes, now) || carried;
    return carried;
}

bool MidiOutputController::send(const MidiTrigger& trigger)
{
    if (!enabled_)
        return false;
    // Triggers count channels from 1 and status bytes from 0: channel 10 becomes 9, giving a
    // note-on status of 0x99.
    const std::uint8_t channel = clamped(trigger.channel, 1, 16) - 1;
    const std::uint8_t number = clamped(trigger.number, 0, 127);
    const std::uint8_t value = clamped(trigger.value, 0, 127);
    // Any other type goes out as a control change, which needs no note-off.
    if (trigger.type != MidiTriggerType::noteOn)
        return emitMessage(static_cast<std::uint8_t>(0xB0 + channel), number, value);

    const std::int64_t token = ++noteOffs_.nextToken;
    const auto key = NoteOffSchedule::noteKey(channel, number);
    const auto previous = noteOffs_.held.find(key);
    // Must be read before the new token overwrites the entry. Storing that token then keeps the
    // earlier trigger's timer from cutting the new note short.
    const bool sounding = previous != noteOffs_.held.end();
    noteOffs_.held[key] = token;
    // The same note still sounding from an earlier trigger ends first.
    if (sounding)
        emitMessage(static_cast<std::uint8_t>(0x80 + channel), number, 0);
    // One time serves as the note-on's stamp and the start of its duration, so a late note-off is
    // still stamped exactly that duration after it.
    const std::int64_t sentAt = midi::monotonicNanoseconds();
    const bool carried = emitMessage(static_cast<std::uint8_t>(0x90 + channel), number, value, sentAt);
    // A NaN passes through std::max and is caught below. So 0 and NaN give 0.01 s, while infinity
    // and 200000 give 86400 s.
    double seconds = std::max(trigger.durationSeconds, minimumNoteSeconds);
    if (!std::isfinite(seconds) || seconds > maximumNoteSeconds)
        seconds = std::isnan(seconds) ? minimumNoteSeconds : maximumNoteSeconds;
    scheduleNoteOff(seconds, channel, number, token, sentAt + static_cast<std::int64_t>(seconds * 1e9));
    return carried;
}

void MidiOutputController::scheduleNoteOff(double seconds, std::uint8_t channel, std::uint8_t note, std::int64_t token,
                                           std::int64_t dueNs)
{
    // Timers that have fired are dropped here rather than from inside their own firing.
    std::erase_if(noteOffTimers_, [](const auto& timer) { return !timer->isActive(); });
    std::weak_ptr<MidiOutputController*> weak = self_;
    auto timer = timers_->makeTimer([weak, channel, note, token, dueNs] {
        const auto self = weak.lock();
        if (self && (*self)->noteOffs_.noteOffDue(channel, note, token))
            (*self)->emitMessage(static_cast<std::uint8_t>(0x80 + channel), note, 0, dueNs);
    });
    timer->start(seconds, 0, false);
    // The list owns the timer until a later note's sweep finds it inactive.
    noteOffTimers_.push_back(std::move(timer));
}

void MidiOutputController::sendAllNotesOff()
{
    if (!enabled_)
        return;
    // Timers still running then find no entry and send nothing, and a note triggered after the
    // panic has a new token they cannot match.
    noteOffs_.held.clear();
    // Controller 123 is All Notes Off, sent with status bytes 0xB0 to 0xBF.
    for (std::uint8_t channel = 0; channel < 16; ++channel)
        emitMessage(static_cast<std::uint8_t>(0xB0 + channel), 123, 0);
}

} // namespace brevant
