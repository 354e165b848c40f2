/*
 * Loads the timecode settings, pushes them into the senders, and afterwards handles each change by
 * updating the field, the store and the sender before signalling. LTC route changes go out through
 * a callback instead, since whether LTC may play is decided elsewhere. Destinations are remembered
 * by name and resolved to endpoints whenever the list or the selection changes.
 */
#include "Audio/Timecode/Output/TimecodeController.h"

#include <algorithm>
#include <cmath>

#include "Platform/Core/SettingsStore.h"

namespace brevant {

namespace {
std::vector<std::string> asList(const std::set<std::string>& names)
{
    return {names.begin(), names.end()};
}
} // namespace

double TimecodeController::clampedLtcLevel(double db)
{
    // NaN needs its own case, since std::clamp would hand it back unchanged.
    if (std::isnan(db))
        return defaultLtcLevelDb;
    return std::clamp(db, -40.0, 0.0);
}

TimecodeController::TimecodeController(SettingsStore& settings, MidiSetupWatcher& watcher,
                                       std::unique_ptr<LtcOutput> ltc, QueueFactory queues, QObject* parent)
    : QObject(parent), settings_(settings), midi_(watcher.system()),
      ltcSender_(ltc ? std::move(ltc) : std::make_unique<SilentLtcOutput>()),
      self_(std::make_shared<TimecodeController*>(this))
{
    clock_ = std::make_unique<MidiClockController>(settings, watcher, queues ? queues("clock") : nullptr);
    sender_ = std::make_unique<MtcSender>(midi_, queues ? queues("mtc") : nullptr);

    // A missing or unknown stored rate gives 25 frames per second.
    if (const auto name = settings_.stringValue("timecodeRate"))
        rate_ = TimecodeRate::fromRawValue(*name).value_or(TimecodeRate::fps25);
    enabled_ = settings_.boolValue("timecodeEnabled").value_or(true);
    if (const auto names = settings_.stringListValue("timecodeDestinations"))
        selectedDestinationNames_ = {names->begin(), names->end()};
    virtualPortEnabled_ = settings_.boolValue("timecodeVirtualEnabled").value_or(true);
    if (const auto names = settings_.stringListValue("timecodeKnownDestinations"))
        knownDestinationNames_ = {names->begin(), names->end()};
    ltcEnabled_ = settings_.boolValue("ltcEnabled").value_or(false);
    ltcDeviceUID_ = settings_.stringValue("ltcDeviceUID");
    ltcChannel_ = settings_.int64Value("ltcChannel").value_or(0);
    // A hand-edited level is limited here too: +40 dB must never make a full-scale square wave.
    ltcLevelDb_ = clampedLtcLevel(settings_.doubleValue("ltcLevelDb").value_or(defaultLtcLevelDb));

    // The senders start with their own defaults, so the loaded values are pushed before the
    // destinations are resolved.
    sender_->setRate(rate_);
    sender_->setEnabled(enabled_);
    sender_->setVirtualPortEnabled(virtualPortEnabled_);
    ltcSender_->setRate(rate_);
    ltcSender_->setLevel(ltcLevelDb_);
    refreshDestinations();
    // The observer may outlive this controller. It holds only a weak pointer to self_, so once the
    // controller is gone the lock fails and the call does nothing.
    watcher.addObserver([weak = std::weak_ptr<TimecodeController*>(self_)] {
        if (const auto self = weak.lock())
            (*self)->refreshDestinations();
    });
}

TimecodeController::~TimecodeController() = default;

void TimecodeController::persistRateAndSwitch()
{
    settings_.setString("timecodeRate", std::string(rate_.rawValue()));
    settings_.setBool("timecodeEnabled", enabled_);
}

// MTC and LTC get the rate in the same call, so their labels count alike.
void TimecodeController::setRate(TimecodeRate rate)
{
    rate_ = rate;
    persistRateAndSwitch();
    sender_->setRate(rate);
    ltcSender_->setRate(rate);
    emit rateChanged();
}

void TimecodeController::setEnabled(bool on)
{
    enabled_ = on;
    persistRateAndSwitch();
    sender_->setEnabled(on);
    emit enabledChanged();
}

void TimecodeController::setShowLargeTimecode(bool on)
{
    showLargeTimecode_ = on;
    emit displayChanged();
}

void TimecodeController::setLargeTimecodeBelow(bool on)
{
    largeTimecodeBelow_ = on;
    emit displayChanged();
}

// Names with no connected destination stay in the set and in the store, so a device that returns
// is still selected.
void TimecodeController::setSelectedDestinationNames(std::set<std::string> names)
{
    selectedDestinationNames_ = std::move(names);
    settings_.setStringList("timecodeDestinations", asList(selectedDestinationNames_));
    resolveDestinations();
    emit selectedDestinationNamesChanged();
}

void TimecodeController::setVirtualPortEnabled(bool on)
{
    virtualPortEnabled_ = on;
    settings_.setBool("timecodeVirtualEnabled", on);
    sender_->setVirtualPortEnabled(on);
    emit virtualPortEnabledChanged();
}

// Used for the switch, device and channel, which decide whether LTC may play. The level does not,
// so setLtcLevelDb() bypasses this.
void TimecodeController::ltcRouteChanged()
{
    emit ltcChanged();
    if (ltcRoutingChanged)
        ltcRoutingChanged();
}

void TimecodeController::setLtcEnabled(bool on)
{
    ltcEnabled_ = on;
    settings_.setBool("ltcEnabled", on);
    ltcRouteChanged();
}

void TimecodeController::setLtcDeviceUID(std::optional<std::string> uid)
{
    ltcDeviceUID_ = std::move(uid);
    if (ltcDeviceUID_)
        settings_.setString("ltcDeviceUID", *ltcDeviceUID_);
    else
        settings_.remove("ltcDeviceUID");
    ltcRouteChanged();
}

void TimecodeController::setLtcChannel(std::int64_t channel)
{
    ltcChannel_ = channel;
    settings_.setInt64("ltcChannel", channel);
    ltcRouteChanged();
}

void TimecodeController::setLtcLevelDb(double db)
{
    ltcLevelDb_ = db;
    const double limited = clampedLtcLevel(db);
    // An out-of-range level goes round once more with the limited value: +6 dB comes back as 0 dB,
    // which passes, so it is stored, sent and signalled once.
    if (!(limited == db)) {
        setLtcLevelDb(limited);
        return;
    }
    settings_.setDouble("ltcLevelDb", db);
    ltcSender_->setLevel(db);
    emit ltcChanged();
}

void TimecodeController::toggleDestination(const std::string& name)
{
    // Works on a copy, so that the change goes through the setter with its storing, resolving and
    // signal. erase() returns 0 if the name was not selected, and it is then added.
    auto names = selectedDestinationNames_;
    if (!names.erase(name))
        names.insert(name);
    setSelectedDestinationNames(std::move(names));
}

void TimecodeController::refreshDestinations()
{
    destinations_ = MidiDestinations::all(midi_);
    emit destinationsChanged();
    const auto fresh = MidiDestinations::newNames(destinations_, knownDestinationNames_);
    if (!fresh.empty()) {
        // New names are added to the selection; the ones already chosen stay.
        auto names = selectedDestinationNames_;
        names.insert(fresh.begin(), fresh.end());
        setSelectedDestinationNames(std::move(names));
    }
    settings_.setStringList("timecodeKnownDestinations", asList(knownDestinationNames_));
    // Needed even without new names: a device that comes back under a known name must be resolved
    // against the fresh list.
    resolveDestinations();
}

void TimecodeController::resolveDestinations()
{
    sender_->setDestinations(MidiDestinations::endpoints(destinations_, selectedDestinationNames_));
}

} // namespace brevant
