// Creation, settings and the published state of the playback engine.
#include "Audio/Engine/PlaybackEngine.h"

#include <chrono>
#include <cmath>

#include "Platform/Core/Environment.h"
#include "Platform/Core/Logging.h"

namespace brevant {

namespace {

constexpr const char* outputDeviceKey = "outputDeviceUID";
constexpr const char* backupOutputDeviceKey = "backupOutputDeviceUID";
constexpr const char* outputSampleRateKey = "outputSampleRate";
constexpr const char* stopFadeKey = "stopFadeSeconds";
constexpr const char* limiterKey = "limiterEnabled";

// A steady clock doesn't jump when the system time is changed. It is used only if the options
// bring no clock of their own.
double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

MidiTrigger defaultPreRollMidiTrigger()
{
    MidiTrigger trigger;
    trigger.type = MidiTriggerType::cc;
    trigger.channel = 1;
    trigger.number = 60;
    trigger.value = 127;
    trigger.durationSeconds = 0.1;
    return trigger;
}

} // namespace

// The order matters: devices_ must be set before the routing is adopted, as that looks up the
// device, and adoptRouting sets mainRoute_, which the main bus is built with. Lane nodes can be
// attached only once that bus exists.
PlaybackEngine::PlaybackEngine(SettingsStore& settings, Options options, QObject* parent)
    : QObject(parent), settings_(settings), clock_(options.clock ? std::move(options.clock) : Clock(monotonicSeconds)),
      schedulerTiming_(options.schedulerTiming), devices_(std::move(options.devices)),
      scheduler_(std::make_unique<CueScheduler>(schedulerTiming_)),
      spareScheduler_(std::make_unique<CueScheduler>(schedulerTiming_))
{
    scheduler_->setSeamNotices(seamNotices_);
    setUpPlaylist(std::move(options.playlistRandom));
    if (!devices_) {
        devices_ = std::make_shared<SystemOutputDevices>(AudioDevices::shared());
    }
    catalogue_ = std::move(options.catalogue);
    const double created = now();
    tickDate_ = created;
    preRollMidiTrigger_ = defaultPreRollMidiTrigger();
    preRollOSCTrigger_ = OSCTrigger{};

    outputDeviceUID_ = settings_.stringValue(outputDeviceKey);
    backupOutputDeviceUID_ = settings_.stringValue(backupOutputDeviceKey);
    // A stored 0 means no chosen rate, which is how setOutputSampleRate saves an empty one.
    if (const auto rate = settings_.doubleValue(outputSampleRateKey); rate && *rate > 0) {
        outputSampleRate_ = rate;
    }
    if (const auto stored = settings_.doubleValue(stopFadeKey)) {
        // Goes through the setter, so a stored value out of range is clamped and written back.
        setStopFadeSeconds(*stored);
    }
    if (const auto stored = settings_.boolValue(limiterKey)) {
        limiterEnabled_ = *stored;
        settings_.setBool(limiterKey, *stored);
    }

    makeOutputSwitching();
    adoptRouting();
    mainBus_ = std::make_shared<OutputEngine>(mainRoute_, effectiveOutputDeviceUID(), *devices_);
    QPointer<PlaybackEngine> weak(this);
    mainBus_->onNotice = [weak](const std::string& text) {
        if (weak) {
            weak->setNotice(text);
        }
    };
    mainBus_->onConfigurationChange = [weak] {
        if (weak) {
            weak->handleEngineConfigurationChange();
        }
    };
    // A server's stream opens after the bus was bound: whether anyone hears it is known only then.
    mainBus_->onAudibleChange = [weak] {
        if (weak) {
            emit weak->mainOutputChanged();
        }
    };
    mainBus_->setLimiterEnabled(limiterEnabled_);
    attachLaneNodes();
    // Created after the main bus, so a device change reported through it finds a bus to act on.
    deviceListener_ = std::make_unique<AudioDeviceListener>(*catalogue_, this, [this] { handleDeviceChange(); });
    prepareBackupSampleRate();
    applyOutputDevice();
}

PlaybackEngine::~PlaybackEngine()
{
    // The listener and the timers go first, so none of them can call into an engine whose other
    // members are being destroyed.
    deviceListener_.reset();
    timer_.reset();
    if (tail_) {
        tail_->timer.reset();
    }
}

void PlaybackEngine::devLine(const std::string& text) const
{
    if (isAutomatedRun()) {
        devLog("engine: " + text);
    }
}

// --- Settings ---

void PlaybackEngine::setStopFadeSeconds(double seconds)
{
    // NaN needs its own test, since std::clamp would hand it back unchanged. Negative values
    // become 0.
    const double clamped = std::isnan(seconds) ? defaultStopFadeSeconds : std::clamp(seconds, 0.0, maxStopFadeSeconds);
    stopFadeSeconds_ = clamped;
    settings_.setDouble(stopFadeKey, clamped);
    emit stopFadeSecondsChanged();
}

// Reaches the buses that exist now; one made later by engineFor takes the value from
// limiterEnabled_.
void PlaybackEngine::setLimiterEnabled(bool enabled)
{
    limiterEnabled_ = enabled;
    settings_.setBool(limiterKey, enabled);
    if (mainBus_) {
        mainBus_->setLimiterEnabled(enabled);
    }
    for (auto& [route, bus] : extraBuses_) {
        bus->setLimiterEnabled(enabled);
    }
    emit limiterEnabledChanged();
}

void PlaybackEngine::setOutputDeviceUID(std::optional<std::string> uid)
{
    outputDeviceUID_ = std::move(uid);
    emit outputDeviceUIDChanged();
    // An automated run changes the device for itself only and leaves the saved choice alone.
    // Otherwise an empty UID removes the key, so the next launch finds no choice.
    if (!isAutomatedRun()) {
        if (outputDeviceUID_) {
            settings_.setString(outputDeviceKey, *outputDeviceUID_);
        } else {
            settings_.remove(outputDeviceKey);
        }
    }
    // Told last, when the new value is already in place and published.
    switching_->outputDeviceSet();
}

void PlaybackEngine::setBackupOutputDeviceUID(std::optional<std::string> uid)
{
    backupOutputDeviceUID_ = std::move(uid);
    emit backupOutputDeviceUIDChanged();
    if (!isAutomatedRun()) {
        if (backupOutputDeviceUID_) {
            settings_.setString(backupOutputDeviceKey, *backupOutputDeviceUID_);
        } else {
            settings_.remove(backupOutputDeviceKey);
        }
    }
    switching_->backupSet();
}

void PlaybackEngine::setOutputSampleRate(std::optional<double> rate)
{
    // Written as a negated comparison so that NaN is refused along with 0 and negative rates.
    // Since -1 becomes empty, setting it when no rate is chosen ends at the next test without a
    // signal.
    if (rate && !(*rate > 0)) {
        rate.reset();
    }
    if (rate == outputSampleRate_) {
        return;
    }
    outputSampleRate_ = rate;
    emit outputSampleRateChanged();
    if (!isAutomatedRun()) {
        settings_.setDouble(outputSampleRateKey, rate.value_or(0));
    }
    switching_->sampleRateSet();
}

// An empty value clears the notice. The signal is sent even if the text is the same, so a repeated
// failure is announced again.
void PlaybackEngine::setNotice(std::optional<std::string> text)
{
    notice_ = std::move(text);
    emit noticeChanged();
}

void PlaybackEngine::setChasing(bool on)
{
    // The loops are applied again only when chase_ answers true.
    if (chase_.setChasing(on)) {
        applyLoops();
    }
}

// --- Published setters ---

void PlaybackEngine::bumpPositionEpoch()
{
    // A counter, so each call publishes a new value even if the position itself is the same.
    ++positionEpoch_;
    emit positionEpochChanged();
}

// Like the setters below, it signals without comparing, so setting the same value again still
// notifies.
void PlaybackEngine::setDuration(double value)
{
    duration_ = value;
    emit durationChanged();
}

void PlaybackEngine::setActiveLoopID(std::optional<Uuid> value)
{
    activeLoopID_ = value;
    emit activeLoopIDChanged();
}

void PlaybackEngine::setLoopExiting(bool value)
{
    loopExiting_ = value;
    emit loopExitingChanged();
}

// Kept apart from loopExiting_: setting one leaves the other as it is.
void PlaybackEngine::setCueLoopExiting(bool value)
{
    cueLoopExiting_ = value;
    emit cueLoopExitingChanged();
}

} // namespace brevant
