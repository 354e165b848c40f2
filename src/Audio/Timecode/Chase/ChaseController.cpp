/*
 * Makes playback follow incoming timecode. Each setter stores its value, and nearly all of them
 * then call restart(), which stops the inputs and starts the chosen one afresh. deliver() hands
 * each reading, with a snapshot of the playback, to policy_, and carryOut() turns the resulting
 * action into calls on the playback and the selection. checkSignal() handles the opposite case,
 * readings that stop coming. Until start() has supplied the playback, settings can change but
 * nothing runs.
 */
#include "Audio/Timecode/Chase/ChaseController.h"

#include <cmath>
#include <cstdio>

#include <QPointer>
#include <QTimer>

#include "Platform/Core/Environment.h"
#include "Platform/Core/Logging.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

constexpr const char* enabledKey = "chaseEnabled";
constexpr const char* sourceKey = "chaseSource";
constexpr const char* mtcSourceKey = "chaseMTCSource";
constexpr const char* ltcDeviceKey = "chaseLTCDevice";
constexpr const char* ltcChannelKey = "chaseLTCChannel";
constexpr const char* ltcInputKindKey = "chaseLTCInputKind";
constexpr const char* ltcAppStoreKey = "chaseLTCApp";
constexpr const char* ltcAppNameKey = "chaseLTCAppName";
constexpr const char* ltcAppChannelKey = "chaseLTCAppChannelUnmixed";
constexpr const char* ltcAppMuteKey = "chaseLTCAppMute";
constexpr const char* ltcRateKey = "chaseLTCRate";

// Seconds without a reading. Up to 0.25 nothing changes, from there to 1.0 playback runs on as
// freewheel, and at 1.0 it is stopped.
constexpr double freewheelAfter = 0.25;
constexpr double stopAfter = 1.0;

int storedChannel(const SettingsStore& settings, const char* key)
{
    // A missing value or one outside -1..1024 becomes -1, so 1025 reads as -1. The range check
    // also makes the narrowing to int lossless.
    const auto value = settings.int64Value(key);
    if (!value || *value < -1 || *value > 1024)
        return -1;
    return static_cast<int>(*value);
}

} // namespace

std::string ChaseStatus::label() const
{
    switch (kind) {
    case Kind::locked:
        return "Locked · " + std::string(rate.label());
    case Kind::waitingForApp:
        return "Waiting for " + appName;
    case Kind::off:
        return "Off";
    case Kind::noSignal:
        return "No signal";
    case Kind::freewheel:
        return "Freewheel";
    case Kind::suspended:
        return "Suspended until the master stops";
    }
    return "Off";
}

// Rate and app name count only for the kinds that show them. setStatus() relies on this to stay
// silent when nothing visible has changed.
bool ChaseStatus::operator==(const ChaseStatus& other) const
{
    if (kind != other.kind)
        return false;
    if (kind == Kind::locked)
        return rate == other.rate;
    if (kind == Kind::waitingForApp)
        return appName == other.appName;
    return true;
}

ChaseController::ChaseController(SettingsStore& settings, QObject* parent) : QObject(parent), settings_(settings)
{
    const auto sourceText = settings_.stringValue(sourceKey);
    source_ = sourceText == "ltc" ? Source::ltc : Source::mtc;
    // Without a stored on/off value, chase starts enabled exactly when a valid source is stored:
    // "mtc" alone gives on, an empty store gives off. Any text other than "ltc" selects MTC, but
    // an unknown one does not enable chase.
    const bool sourceStored = sourceText == "mtc" || sourceText == "ltc";
    isEnabled_ = settings_.boolValue(enabledKey).value_or(sourceStored);
    mtcSourceName_ = settings_.stringValue(mtcSourceKey);
    ltcDeviceUID_ = settings_.stringValue(ltcDeviceKey);
    ltcChannel_ = storedChannel(settings_, ltcChannelKey);
    ltcInputKind_ = settings_.stringValue(ltcInputKindKey) == "app" ? LtcInputKind::app : LtcInputKind::device;
    ltcAppKey_ = settings_.stringValue(ltcAppStoreKey);
    ltcAppName_ = settings_.stringValue(ltcAppNameKey);
    ltcAppChannel_ = storedChannel(settings_, ltcAppChannelKey);
    ltcAppMuted_ = settings_.boolValue(ltcAppMuteKey).value_or(false);
    // Through the setter: a stored text that names no rate is removed.
    const auto rateText = settings_.stringValue(ltcRateKey);
    // The restart() inside does no more than emit settingsChanged() here, since start() has not
    // yet supplied a playback.
    setLtcRate(rateText ? TimecodeRate::fromRawValue(*rateText) : std::nullopt);
}

ChaseController::~ChaseController() = default;

// Keeps pointers to the playback and the selection after returning. With ownWatchdog false no
// timer is made, and the caller has to call checkSignal() regularly or lost timecode goes
// unnoticed.
void ChaseController::start(ChasePlayback& playback, ChaseSelection& selection, ChaseInputs inputs, bool ownWatchdog)
{
    playback_ = &playback;
    selection_ = &selection;
    inputs_ = std::move(inputs);
    ownWatchdog_ = ownWatchdog;
    restart();
}

// --- Settings ---

void ChaseController::setEnabled(bool on)
{
    isEnabled_ = on;
    persistBool(enabledKey, on);
    restart();
}

void ChaseController::setSource(Source source)
{
    source_ = source;
    persistText(sourceKey, std::string(source == Source::ltc ? "ltc" : "mtc"));
    restart();
}

void ChaseController::setMtcSourceName(std::optional<std::string> name)
{
    mtcSourceName_ = std::move(name);
    persistText(mtcSourceKey, mtcSourceName_);
    restart();
}

void ChaseController::setLtcDeviceUID(std::optional<std::string> uid)
{
    ltcDeviceUID_ = std::move(uid);
    persistText(ltcDeviceKey, ltcDeviceUID_);
    restart();
}

void ChaseController::setLtcChannel(int channel)
{
    ltcChannel_ = channel;
    persistInt(ltcChannelKey, channel);
    restart();
}

void ChaseController::setLtcInputKind(LtcInputKind kind)
{
    ltcInputKind_ = kind;
    persistText(ltcInputKindKey, std::string(kind == LtcInputKind::app ? "app" : "device"));
    restart();
}

void ChaseController::setLtcAppKey(std::optional<std::string> key)
{
    ltcAppKey_ = std::move(key);
    persistText(ltcAppStoreKey, ltcAppKey_);
    restart();
}

// Does not restart: a new name alone leaves the running input, the policy and a suspension as they
// are.
void ChaseController::setLtcAppName(std::optional<std::string> name)
{
    ltcAppName_ = std::move(name);
    persistText(ltcAppNameKey, ltcAppName_);
    emit settingsChanged();
}

void ChaseController::setLtcAppChannel(int channel)
{
    ltcAppChannel_ = channel;
    persistInt(ltcAppChannelKey, channel);
    restart();
}

void ChaseController::setLtcAppMuted(bool muted)
{
    ltcAppMuted_ = muted;
    persistBool(ltcAppMuteKey, muted);
    restart();
}

void ChaseController::setLtcRate(std::optional<TimecodeRate> rate)
{
    ltcRate_ = rate;
    persistText(ltcRateKey, rate ? std::optional<std::string>(std::string(rate->rawValue())) : std::nullopt);
    restart();
}

// In an automated run the three persist methods write nothing, so changes last only as long as
// this object and the user's stored settings stay untouched.
void ChaseController::persistBool(const char* key, bool value)
{
    if (!isAutomatedRun())
        settings_.setBool(key, value);
}

void ChaseController::persistInt(const char* key, int value)
{
    if (!isAutomatedRun())
        settings_.setInt64(key, value);
}

void ChaseController::persistText(const char* key, const std::optional<std::string>& value)
{
    if (isAutomatedRun())
        return;
    if (value)
        settings_.setString(key, *value);
    else
        settings_.remove(key);
}

// --- Running ---

ChaseStatus ChaseController::idleStatus() const
{
    return waitingForApp_ ? ChaseStatus::waitingFor(*waitingForApp_) : ChaseStatus{ChaseStatus::Kind::noSignal, {}, {}};
}

// deliver() calls this for every reading, so the comparison is what keeps statusChanged() from
// firing each time. The new status is in place before the signal goes out.
void ChaseController::setStatus(ChaseStatus status)
{
    if (status == status_)
        return;
    status_ = std::move(status);
    emit statusChanged();
}

void ChaseController::restart()
{
    emit settingsChanged();
    if (!playback_)
        return;
    if (inputs_.listenMtc)
        inputs_.listenMtc(std::nullopt);
    // Stopped whichever source is chosen: the setters have already overwritten the old choice, so
    // it no longer tells which input was running.
    if (inputs_.stopLtc)
        inputs_.stopLtc();
    if (inputs_.stopAppTap)
        inputs_.stopAppTap();
    waitingForApp_.reset();
    // Deletion is deferred because restart() can be reached from the timer's own timeout, when
    // checkSignal() emits statusChanged() and a slot changes a setting.
    if (watchdog_) {
        watchdog_->stop();
        watchdog_->deleteLater();
        watchdog_ = nullptr;
    }
    // Any restart therefore also ends a suspension and makes the policy decide afresh.
    policy_.reset();
    suspended_ = false;
    playback_->setChasing(isEnabled_);

    if (!isEnabled_) {
        setStatus({});
        return;
    }
    if (source_ == Source::mtc) {
        if (inputs_.listenMtc)
            inputs_.listenMtc(mtcSourceName_);
    } else if (ltcInputKind_ == LtcInputKind::app) {
        if (inputs_.startAppTap)
            waitingForApp_ = inputs_.startAppTap();
    } else if (inputs_.startLtc) {
        // A failed start is logged and shown as a notice but does not end the restart: the status
        // becomes no signal and the watchdog still starts.
        const auto failure = inputs_.startLtc(ltcDeviceUID_, ltcChannel_, ltcRate_);
        std::string line = "engine: chase ltc input: " + (inputs_.ltcInfo ? inputs_.ltcInfo() : std::string());
        if (failure)
            line += " — " + *failure;
        devLog(line);
        if (failure)
            playback_->setNotice(*failure);
    }
    setStatus(idleStatus());
    if (ownWatchdog_) {
        watchdog_ = new QTimer(this);
        // At ten checks a second, playback stops roughly 1.0 to 1.1 s after the last reading.
        watchdog_->setInterval(100);
        connect(watchdog_, &QTimer::timeout, this, &ChaseController::checkSignal);
        watchdog_->start();
    }
}

// With the last reading at 10.0, a check at 10.2 does nothing, one at 10.3 shows freewheel and one
// at 11.0 stops playback. During longer silence the last part runs again at each check, which is
// harmless because the status is compared and the retap is limited.
void ChaseController::checkSignal()
{
    if (!playback_ || !isEnabled_)
        return;
    const double now = playback_->now();
    const double silence = now - lastReadingAt_;
    if (silence <= freewheelAfter)
        return;
    // A suspended chase does not control the playback, so silence must neither stop it nor show it
    // as freewheel.
    const bool following = playback_->isPlaying() && !suspended_;
    if (silence < stopAfter) {
        if (following)
            setStatus({ChaseStatus::Kind::freewheel, {}, {}});
        return;
    }
    if (following) {
        qCInfo(chaseLog) << "Chase: timecode stopped — stopping playback";
        playback_->stopHere();
    }
    // This long a silence counts as the master having stopped, which is what ends a suspension.
    policy_.reset();
    suspended_ = false;
    setStatus(idleStatus());
    // Limits the retap to one call in more than a second instead of one per check.
    if (source_ == Source::ltc && ltcInputKind_ == LtcInputKind::app && now - lastRetapCheck_ > stopAfter) {
        lastRetapCheck_ = now;
        if (inputs_.retapIfNeeded)
            inputs_.retapIfNeeded();
    }
}

void ChaseController::setWaitingForApp(std::optional<std::string> name)
{
    if (!isEnabled_)
        return;
    waitingForApp_ = std::move(name);
    // A given name replaces whatever status is shown. Clearing it touches the status only if that
    // still says waiting, so a locked or freewheel display survives.
    if (waitingForApp_)
        setStatus(ChaseStatus::waitingFor(*waitingForApp_));
    else if (status_.kind == ChaseStatus::Kind::waitingForApp)
        setStatus(idleStatus());
}

// Leaves playback running. The suspension ends through resume(), a restart, or a second without
// readings.
void ChaseController::suspendUntilMasterStops()
{
    if (!isEnabled_)
        return;
    suspended_ = true;
    setStatus({ChaseStatus::Kind::suspended, {}, {}});
}

// The status falls back to idle only until the next reading, which sets it to locked again.
void ChaseController::resume()
{
    if (!isEnabled_ || !suspended_)
        return;
    suspended_ = false;
    policy_.reset();
    setStatus(idleStatus());
}

// Returns true when the wished state holds afterwards, false when the lock refused it.
bool ChaseController::toggleFromControl(std::optional<bool> on, bool locked)
{
    // Both a plain toggle and an explicit "on" resume a suspended chase, even on a locked show,
    // since the enabled setting does not change. Only an explicit "off" goes on to switch it off.
    if (suspended_ && isEnabled_ && on != std::optional<bool>(false)) {
        resume();
        return true;
    }
    const bool wish = on.value_or(!isEnabled_);
    // Comes before the lock check, so asking for the state that already holds succeeds without a
    // notice.
    if (wish == isEnabled_)
        return true;
    if (locked) {
        if (!playback_)
            return false;
        playback_->setNotice(std::string("Show is locked — timecode chase stays ") + (isEnabled_ ? "on" : "off") + ".");
        return false;
    }
    setEnabled(wish);
    return true;
}

// --- Readings ---

void ChaseController::deliver(const TimecodeReading& reading, double arrival)
{
    if (!isEnabled_ || !playback_ || !selection_)
        return;
    const double now = playback_->now();
    // Recorded before the suspension check: checkSignal() must see that the master still runs, or
    // it would end the suspension after a second.
    lastReadingAt_ = now;
    lastReading_ = reading;
    if (suspended_)
        return;
    setStatus(ChaseStatus::locked(reading.rate));

    ChaseSituation situation;
    // arrival must be on the same clock as playback_->now(). Arrival 20.00 and now 20.03 give an
    // age of 0.03; an arrival ahead of now counts as 0.
    situation.age = std::max(0.0, now - arrival);
    situation.enginePosition = playback_->displayTime(now);
    situation.now = now;
    situation.loadedCue = playback_->loadedCue();
    situation.playing = playback_->isPlaying();
    const auto& tracks = selection_->tracks();
    const auto action = policy_.decide(reading, situation, tracks);

    if (isAutomatedRun()) {
        double& throttled = playback_->lastThrottledDevLog();
        // Real actions are logged every time, idle decisions at most about twice a second. The
        // reference writes the time of the last idle line back into the playback.
        const bool write = action.kind != ChaseAction::Kind::none || now - throttled > 0.5;
        if (write) {
            if (action.kind == ChaseAction::Kind::none)
                throttled = now;
            const std::string loaded = situation.loadedCue ? situation.loadedCue->toString().substr(0, 4) : "-";
            char buffer[160];
            // The reading is logged with its age added, so it compares directly with the engine
            // position. The action text is appended outside the buffer and cannot be cut by its
            // size.
            std::snprintf(buffer, sizeof buffer, "engine: chase tc=%.3f engine=%.3f loaded=%s playing=%d → ",
                          reading.seconds + situation.age, situation.enginePosition, loaded.c_str(),
                          situation.playing ? 1 : 0);
            devLog(std::string(buffer) + action.text());
        }
    }
    carryOut(action);
}

void ChaseController::carryOut(const ChaseAction& action)
{
    auto& engine = *playback_;
    auto& selection = *selection_;
    // The result points into the selection's track list, so it is used at once and not kept.
    const auto findTrack = [&](const Uuid& id) -> const Track* {
        for (const auto& track : selection.tracks())
            if (track.id == id)
                return &track;
        return nullptr;
    };
    // Selecting the cue makes the playback section load it, consuming the position the chase
    // left in the engine. A refused selection, or one whose load did not reach the cue, must
    // not leave that position for the next load of any cue.
    const auto selectAndLoad = [&](const Uuid& id) {
        selection.selectTrack(id);
        // Checked as soon as selectTrack() returns, so the load has to happen within that call; a
        // later one would find both positions cleared.
        if (selection.selectedTrackID() != id || engine.loadedCue() != id) {
            engine.setChaseStartPosition(std::nullopt);
            engine.setChaseParkPosition(std::nullopt);
        }
    };
    switch (action.kind) {
    case ChaseAction::Kind::none:
        return;
    case ChaseAction::Kind::seek:
        engine.seek(action.position);
        return;
    case ChaseAction::Kind::stop:
        engine.stopHere();
        return;
    // start and park dereference action.cue, so the policy must set it for both.
    case ChaseAction::Kind::start:
        if (selection.selectedTrackID() == action.cue) {
            if (engine.loadedCue() != action.cue)
                if (const auto* track = findTrack(*action.cue))
                    engine.load(*track);
            // Seeking before startPlaying() lets playback begin at the chased position.
            engine.seek(action.position);
            engine.startPlaying();
        } else {
            // The position must be in place before the cue is selected, because the load that
            // follows consumes it.
            engine.setChaseStartPosition(action.position);
            selectAndLoad(*action.cue);
        }
        return;
    case ChaseAction::Kind::park:
        // Parking leaves the cue standing at the position, so running audio is stopped before
        // anything is loaded or moved.
        if (engine.isPlaying())
            engine.stopHere();
        if (selection.selectedTrackID() == action.cue) {
            if (engine.loadedCue() != action.cue)
                if (const auto* track = findTrack(*action.cue))
                    engine.load(*track);
            engine.seek(action.position);
        } else {
            // Drops a start position still waiting from before, so that the load finds only the
            // park position.
            engine.setChaseStartPosition(std::nullopt);
            engine.setChaseParkPosition(action.position);
            selectAndLoad(*action.cue);
        }
        return;
    }
}

} // namespace brevant
