#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "Audio/Timecode/Ltc/LtcOutput.h"
#include "Audio/Timecode/MidiClock/MidiClockController.h"
#include "Audio/Timecode/Mtc/MtcSender.h"
#include "Audio/Timecode/Common/TimecodeRate.h"
#include "Platform/Midi/MidiDestinations.h"

namespace brevant {

class SettingsStore;

// The one controller of outgoing timecode: the rate shared by MTC and LTC, MTC on or off, its
// destinations and virtual source, LTC on or off with its device, channel and level. Stores
// each setting as it changes and pushes it into the senders it owns (MTC, LTC, and the MIDI
// clock's controller). Destinations listed for the first time are selected. Main thread only.
class TimecodeController : public QObject {
    Q_OBJECT

public:
    using QueueFactory = std::function<std::unique_ptr<PacedQueue>(const char* name)>;

    // `ltc` null: a silent stand-in. `queues` null: urgent queues of our own.
    TimecodeController(SettingsStore& settings, MidiSetupWatcher& watcher, std::unique_ptr<LtcOutput> ltc = nullptr,
                       QueueFactory queues = nullptr, QObject* parent = nullptr);
    ~TimecodeController() override;

    static constexpr double defaultLtcLevelDb = -18.0;
    // Not a number: −18; else limited to −40 … 0 dB.
    static double clampedLtcLevel(double db);

    TimecodeRate rate() const { return rate_; }
    bool enabled() const { return enabled_; }
    bool showLargeTimecode() const { return showLargeTimecode_; }
    bool largeTimecodeBelow() const { return largeTimecodeBelow_; }
    const std::set<std::string>& selectedDestinationNames() const { return selectedDestinationNames_; }
    bool virtualPortEnabled() const { return virtualPortEnabled_; }
    const std::vector<MidiDestination>& destinations() const { return destinations_; }
    bool ltcEnabled() const { return ltcEnabled_; }
    const std::optional<std::string>& ltcDeviceUID() const { return ltcDeviceUID_; }
    std::int64_t ltcChannel() const { return ltcChannel_; }
    double ltcLevelDb() const { return ltcLevelDb_; }
    const std::set<std::string>& knownDestinationNames() const { return knownDestinationNames_; }

    void setRate(TimecodeRate rate);
    void setEnabled(bool on);
    void setShowLargeTimecode(bool on);
    void setLargeTimecodeBelow(bool on);
    void setSelectedDestinationNames(std::set<std::string> names);
    void setVirtualPortEnabled(bool on);
    void setLtcEnabled(bool on);
    void setLtcDeviceUID(std::optional<std::string> uid);
    void setLtcChannel(std::int64_t channel);
    void setLtcLevelDb(double db);
    void toggleDestination(const std::string& name);
    void refreshDestinations();

    std::function<void()> ltcRoutingChanged;
    std::optional<std::string> ltcSilencedReason;

    MtcSender& sender() { return *sender_; }
    LtcOutput& ltcSender() { return *ltcSender_; }
    MidiClockController& clock() { return *clock_; }

signals:
    void rateChanged();
    void enabledChanged();
    void displayChanged();
    void selectedDestinationNamesChanged();
    void virtualPortEnabledChanged();
    void destinationsChanged();
    void ltcChanged();

private:
    void persistRateAndSwitch();
    void resolveDestinations();
    void ltcRouteChanged();

    SettingsStore& settings_;
    midi::MidiSystem& midi_;
    TimecodeRate rate_ = TimecodeRate::fps25;
    bool enabled_ = true;
    bool showLargeTimecode_ = false;
    bool largeTimecodeBelow_ = false;
    std::set<std::string> selectedDestinationNames_;
    bool virtualPortEnabled_ = true;
    std::vector<MidiDestination> destinations_;
    bool ltcEnabled_ = false;
    std::optional<std::string> ltcDeviceUID_;
    std::int64_t ltcChannel_ = 0;
    double ltcLevelDb_ = defaultLtcLevelDb;
    std::set<std::string> knownDestinationNames_;

    std::unique_ptr<LtcOutput> ltcSender_;
    std::unique_ptr<MidiClockController> clock_;
    std::unique_ptr<MtcSender> sender_;
    std::shared_ptr<TimecodeController*> self_;
};

} // namespace brevant
