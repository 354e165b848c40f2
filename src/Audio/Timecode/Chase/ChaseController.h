#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "Audio/Timecode/Chase/ChasePlayback.h"
#include "Audio/Timecode/Chase/ChasePolicy.h"
#include "Audio/Timecode/Common/TimecodeReading.h"

class QTimer;

namespace brevant {

class SettingsStore;

// What the chase is doing, with its label for the chase chip.
struct ChaseStatus {
    enum class Kind { off, noSignal, locked, freewheel, suspended, waitingForApp };
    Kind kind = Kind::off;
    TimecodeRate rate; // locked
    std::string appName; // waitingForApp

    static ChaseStatus locked(TimecodeRate r) { return {Kind::locked, r, {}}; }
    static ChaseStatus waitingFor(std::string name) { return {Kind::waitingForApp, {}, std::move(name)}; }
    std::string label() const;
    bool operator==(const ChaseStatus& other) const;
};

// The inputs the chase runs: each is started by the controller and hands its readings back
// through `ChaseController::deliver` on the main thread. Unset members do nothing.
struct ChaseInputs {
    // Listens to the MIDI sources of that name; none: to nothing.
    std::function<void(std::optional<std::string>)> listenMtc;
    // A device's LTC: uid (none: the default device), channel (−1: automatic), forced rate.
    // Returns the failure text when it cannot start.
    std::function<std::optional<std::string>(std::optional<std::string>, int, std::optional<TimecodeRate>)> startLtc;
    std::function<void()> stopLtc;
    std::function<std::string()> ltcInfo;
    // Another application's audio: starts the tap and returns the application's name when it
    // is not running.
    std::function<std::optional<std::string>()> startAppTap;
    std::function<void()> stopAppTap;
    std::function<void()> retapIfNeeded;
};

// Makes playback follow incoming timecode: its settings (stored on every assignment), the one
// running input, the decision on each reading, a 0.1 s watchdog that freewheels through short
// dropouts and stops playback when the timecode stops, and the operator's suspension. Every
// date is the engine's monotonic clock. Main thread only.
class ChaseController : public QObject {
    Q_OBJECT

public:
    enum class Source { mtc, ltc };
    enum class LtcInputKind { device, app };

    explicit ChaseController(SettingsStore& settings, QObject* parent = nullptr);
    ~ChaseController() override;

    // The watchdog is a timer of its own unless `ownWatchdog` is false (tests call checkSignal).
    void start(ChasePlayback& playback, ChaseSelection& selection, ChaseInputs inputs, bool ownWatchdog = true);

    bool isEnabled() const { return isEnabled_; }
    Source source() const { return source_; }
    const std::optional<std::string>& mtcSourceName() const { return mtcSourceName_; }
    const std::optional<std::string>& ltcDeviceUID() const { return ltcDeviceUID_; }
    int ltcChannel() const { return ltcChannel_; }
    LtcInputKind ltcInputKind() const { return ltcInputKind_; }
    const std::optional<std::string>& ltcAppKey() const { return ltcAppKey_; }
    const std::optional<std::string>& ltcAppName() const { return ltcAppName_; }
    int ltcAppChannel() const { return ltcAppChannel_; }
    bool ltcAppMuted() const { return ltcAppMuted_; }
    const std::optional<TimecodeRate>& ltcRate() const { return ltcRate_; }
    const ChaseStatus& status() const { return status_; }
    const std::optional<TimecodeReading>& lastReading() const { return lastReading_; }
    // When the last reading arrived, on the playback clock.
    double lastReadingAt() const { return lastReadingAt_; }
    bool suspended() const { return suspended_; }
    const ChasePolicy& policy() const { return policy_; }

    // Each assignment, also of an equal value, is stored and restarts the input.
    void setEnabled(bool on);
    void setSource(Source source);
    void setMtcSourceName(std::optional<std::string> name);
    void setLtcDeviceUID(std::optional<std::string> uid);
    void setLtcChannel(int channel);
    void setLtcInputKind(LtcInputKind kind);
    void setLtcAppKey(std::optional<std::string> key);
    void setLtcAppName(std::optional<std::string> name); // stored only
    void setLtcAppChannel(int channel);
    void setLtcAppMuted(bool muted);
    void setLtcRate(std::optional<TimecodeRate> rate);

    // A reading and its arrival date (engine clock), on the main thread.
    void deliver(const TimecodeReading& reading, double arrival);
    // The watchdog's body; runs every 0.1 s while chasing.
    void checkSignal();

    // The application the chase waits for (none: it runs again), from a rebuild of the tap.
    void setWaitingForApp(std::optional<std::string> name);

    void suspendUntilMasterStops();
    void resume();
    // on: none toggles. False when refused (show locked).
    bool toggleFromControl(std::optional<bool> on, bool locked);

signals:
    void settingsChanged();
    void statusChanged();

private:
    void restart();
    void setStatus(ChaseStatus status);
    ChaseStatus idleStatus() const;
    void carryOut(const ChaseAction& action);
    void persistBool(const char* key, bool value);
    void persistInt(const char* key, int value);
    void persistText(const char* key, const std::optional<std::string>& value);

    SettingsStore& settings_;
    bool isEnabled_ = false;
    Source source_ = Source::mtc;
    std::optional<std::string> mtcSourceName_;
    std::optional<std::string> ltcDeviceUID_;
    int ltcChannel_ = -1;
    LtcInputKind ltcInputKind_ = LtcInputKind::device;
    std::optional<std::string> ltcAppKey_;
    std::optional<std::string> ltcAppName_;
    int ltcAppChannel_ = -1;
    bool ltcAppMuted_ = false;
    std::optional<TimecodeRate> ltcRate_;
    ChaseStatus status_;
    std::optional<TimecodeReading> lastReading_;

    ChasePlayback* playback_ = nullptr;
    ChaseSelection* selection_ = nullptr;
    ChaseInputs inputs_;
    ChasePolicy policy_;
    std::optional<std::string> waitingForApp_;
    double lastReadingAt_ = -std::numeric_limits<double>::infinity();
    double lastRetapCheck_ = -std::numeric_limits<double>::infinity();
    bool suspended_ = false;
    bool ownWatchdog_ = true;
    QTimer* watchdog_ = nullptr;
};

} // namespace brevant
