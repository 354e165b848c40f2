/*
 * Runs one audio engine on one output stream and keeps its graph in step with the device it is
 * bound to. The graph can be wired only at a real sample rate, so the constructor tries first and
 * applyDevice tries again until graphWired_ is set; start refuses to run before that. applyDevice
 * finds the device, binds the stream, then fits the chain's rate, the fold width and the channel
 * map, in that order. Connection and start failures don't escape as exceptions: they are logged
 * and handed to onNotice. updateMeters is called from outside to move the published levels on.
 */
#include "Audio/Engine/Output/OutputEngine.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cmath>

#include "Platform/Core/Logging.h"

namespace brevant {

namespace {

constexpr float meterAttack = 0.7f;
constexpr float meterRelease = 0.15f;

// Moves a level part of the way to its target on each call, faster up than down. From 0 towards 1
// it gives 0.7, then 0.91; from 1 towards 0 it gives 0.85, then about 0.72. The speed seen on
// screen therefore depends on how often updateMeters is called.
float follow(float level, float target)
{
    const float k = target > level ? meterAttack : meterRelease;
    return level + (target - level) * k;
}

AudioFormat standardFormat(double rate, int channels)
{
    return AudioFormat{rate, channels};
}

} // namespace

OutputEngine::OutputEngine(RowRoute route, std::optional<std::string> deviceUID, OutputDevices& devices)
    : route(route), deviceUID(std::move(deviceUID)), devices_(devices), engine_(std::make_unique<AudioEngine>()),
      sourceMixer_(std::make_shared<MixerNode>()), foldMixer_(std::make_shared<MixerNode>()),
      gainNode_(std::make_shared<GainNode>()), limiterNode_(std::make_shared<LimiterNode>()),
      self_(std::make_shared<OutputEngine*>(this))
{
    // If opening the stream throws, output_ stays null and the object still gets built:
    // applyDevice then returns false, and the handlers below are not set on it.
    try {
        output_ = devices_.makeOutput(2);
        engine_->setOutput(output_);
    } catch (const std::exception& error) {
        qCCritical(engineLog()).noquote() << "The output graph could not be wired: " + QString(error.what());
    }
    // The handlers hold only a weak reference to this token, never the bus itself, so a call still
    // queued when the bus is destroyed finds nothing and does nothing.
    std::weak_ptr<OutputEngine*> weak = self_;
    // Both may come from the server's thread: they reach the owner queued, on the main thread.
    const auto onMain = [weak](std::function<void()> OutputEngine::*member) {
        return [weak, member] {
            // Without an application object there is no event loop to queue on, so the change is
            // dropped.
            auto* app = QCoreApplication::instance();
            if (app == nullptr) {
                return;
            }
            QMetaObject::invokeMethod(
                app,
                [weak, member] {
                    // The callback is looked up on delivery, not when the handler is made: one
                    // assigned after construction is still called, and an empty one is skipped.
                    if (auto self = weak.lock(); self && (**self).*member) {
                        ((**self).*member)();
                    }
                },
                Qt::QueuedConnection);
        };
    };
    engine_->setConfigurationChangeHandler(onMain(&OutputEngine::onConfigurationChange));
    if (output_) {
        output_->setAudibleChangeHandler(onMain(&OutputEngine::onAudibleChange));
    }
    engine_->attach(sourceMixer_);
    engine_->attach(gainNode_);
    engine_->attach(limiterNode_);
    engine_->attach(foldMixer_);
    // With no device ready the rate may be 0; graphWired_ then stays false and applyDevice wires
    // the graph later.
    graphWired_ = wireGraph(engine_->outputFormat().sampleRate);
    // makeOutput opens the stream on the default device, so that is the one in use until
    // applyDevice binds another.
    appliedDeviceID_ = devices_.defaultOutputDevice();
    if (graphWired_) {
        installMeterTap();
    }
    limiterNode_->setBypass(!limiterEnabled_);
    limiterNode_->setParameter(LimiterNode::kAttackTime, 0.002f);
    limiterNode_->setParameter(LimiterNode::kDecayTime, 0.005f);
    limiterNode_->setParameter(LimiterNode::kPreGain, 0.0f);
    gainNode_->setGlobalGain(gainStageDb);
}

OutputEngine::~OutputEngine()
{
    // Dropped before anything else, so callbacks already queued can no longer reach this object.
    // The handlers are cleared next and the engine stops last, so stopping it doesn't call back
    // into a bus being destroyed.
    self_.reset();
    engine_->setConfigurationChangeHandler({});
    if (output_) {
        output_->setAudibleChangeHandler({});
    }
    engine_->stop();
}

void OutputEngine::notify(const std::string& text) const
{
    if (onNotice) {
        onNotice(text);
    }
}

// Connects the whole chain in stereo at one rate and returns whether it worked. The mono width, if
// the route wants it, is set afterwards by applyMixerOutputFormat.
bool OutputEngine::wireGraph(double rate)
{
    if (!std::isfinite(rate) || rate <= 0) {
        qCInfo(engineLog()) << "Output reports no sample rate — the graph is wired once a device is ready";
        return false;
    }
    const auto format = standardFormat(rate, 2);
    const auto failure = AudioEngine::attempt([&] {
        engine_->connect(*sourceMixer_, *gainNode_, 0, format);
        engine_->connect(*gainNode_, *limiterNode_, 0, format);
        engine_->connect(*limiterNode_, engine_->mainMixer(), 0, format);
        engine_->connect(engine_->mainMixer(), *foldMixer_, 0, format);
        engine_->connect(*foldMixer_, engine_->outputNode(), 0, format);
    });
    if (failure) {
        qCCritical(engineLog()).noquote() << "The output graph could not be wired: " + QString::fromStdString(*failure);
        notify("Couldn't reconfigure the audio output for the current device.");
        return false;
    }
    return true;
}

// May be called again: once a tap is in place nothing happens. After a failure the flag stays
// false and the meters read 0, but playback isn't affected.
void OutputEngine::installMeterTap()
{
    if (meterTapInstalled_) {
        return;
    }
    const auto failure = AudioEngine::attempt(
        [&] { meterTap_ = engine_->installTap(engine_->mainMixer(), meterBufferFrames, nullptr); });
    if (failure) {
        qCCritical(engineLog()).noquote()
            << "The meter tap could not be installed: " + QString::fromStdString(*failure);
        return;
    }
    meterTapInstalled_ = true;
}

// Takes the peaks gathered by the tap and eases the three published values towards them. Without a
// tap the targets are 0, so the meters fall back to rest.
void OutputEngine::updateMeters()
{
    float peakL = 0;
    float peakR = 0;
    if (meterTap_) {
        const auto peaks = meterTap_->takePeaks();
        peakL = peaks[0];
        // A one-channel tap feeds both meters.
        peakR = meterTap_->format().channelCount >= 2 ? peaks[1] : peaks[0];
    }
    meterLevelL = follow(meterLevelL, peakL);
    meterLevelR = follow(meterLevelR, peakR);
    float target = 0;
    if (limiterEnabled_) {
        const float reading = limiterNode_->gainReductionDb();
        // follow would carry a NaN into every later value, so a reading that isn't finite, or is
        // negative, counts as no reduction.
        if (std::isfinite(reading) && reading >= 0) {
            target = reading;
        }
    }
    limiterReductionDb = follow(limiterReductionDb, target);
}

void OutputEngine::setLimiterEnabled(bool enabled)
{
    limiterEnabled_ = enabled;
    limiterNode_->setBypass(!enabled);
    if (!enabled) {
        // Cleared at once, so switching the limiter off doesn't leave the reduction meter falling
        // slowly.
        limiterReductionDb = 0;
    }
}

// Null and already attached nodes are ignored. A node is listed only once the engine has taken it,
// so attachedNodes_ holds no node whose attachment failed.
void OutputEngine::attach(const std::shared_ptr<PlayerNode>& node)
{
    if (!node || std::find(attachedNodes_.begin(), attachedNodes_.end(), node) != attachedNodes_.end()) {
        return;
    }
    const auto failure = AudioEngine::attempt([&] { engine_->attach(node); });
    if (failure) {
        qCCritical(engineLog()).noquote() << "Lane could not be attached: " + QString::fromStdString(*failure);
        return;
    }
    attachedNodes_.push_back(node);
}

void OutputEngine::detach(const std::shared_ptr<PlayerNode>& node)
{
    const auto found = std::find(attachedNodes_.begin(), attachedNodes_.end(), node);
    if (found == attachedNodes_.end()) {
        return;
    }
    // The result is ignored on purpose of the list: the node leaves attachedNodes_ even if the
    // engine refuses to let it go.
    AudioEngine::attempt([&] {
        engine_->disconnectNodeOutput(*node);
        engine_->detach(*node);
    });
    attachedNodes_.erase(found);
}

void OutputEngine::connectSource(PlayerNode& node, std::optional<AudioFormat> format, int toBus)
{
    // A refused connection leaves the lane silent but doesn't stop the caller, which can go on
    // with the other lanes.
    const auto failure = AudioEngine::attempt([&] { engine_->connect(node, *sourceMixer_, toBus, format); });
    if (failure) {
        qCCritical(engineLog()).noquote() << QString("Lane could not be connected on bus %1").arg(toBus);
        notify("Couldn't connect one of this cue's lanes to the output.");
    }
}

void OutputEngine::start()
{
    if (engine_->isRunning()) {
        return;
    }
    if (!graphWired_) {
        qCInfo(engineLog()) << "Audio engine not started — the output graph isn't wired (no device ready)";
        notify("Audio engine failed to start — check the output device in Settings.");
        return;
    }
    // The stream resumes elsewhere in the cue (or on another device): nothing of where it was.
    limiterNode_->clear();
    // Starting can fail in two ways, by a returned message or by an exception. Both become one
    // optional text, empty on success.
    const auto attemptStart = [&]() -> std::optional<std::string> {
        try {
            return AudioEngine::attempt([&] { engine_->start(); });
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    };
    auto failure = attemptStart();
    // The second try is only for a stream that has ended; any other failure goes straight to the
    // notice below.
    if (failure && output_ && output_->hasEnded()) {
        // The stream's server ended after the device was applied (its death is heard on another
        // thread): the show plays on where no one hears it rather than stopping.
        if (const auto silent = devices_.deviceIDForUID(AudioDevices::silentDeviceUID)) {
            qCCritical(engineLog()).noquote() << "The output stream ended as it started — playing on the silent output";
            try {
                devices_.bind(*output_, *silent);
                applyChannelMap(*silent);
                // Recorded so that appliedDeviceID() names the silent device, not the one that was
                // lost.
                appliedDeviceID_ = silent;
                failure = attemptStart();
            } catch (const std::exception& error) {
                failure = error.what();
            }
        }
    }
    if (failure) {
        qCCritical(engineLog()).noquote() << "Audio engine failed to start: " + QString::fromStdString(*failure);
        notify("Audio engine failed to start — check the output device in Settings.");
    }
}

// Returns false, with the current routing left alone, when there is no stream or no device can be
// found. Without a deviceUID it takes whatever the system default is at this moment, so it must be
// called again to follow a change of default.
bool OutputEngine::applyDevice()
{
    if (!output_) {
        return false;
    }
    auto id = deviceUID ? devices_.deviceIDForUID(*deviceUID) : devices_.defaultOutputDevice();
    if (!id && output_->hasEnded()) {
        // The stream died with its server and the device went with it: the show plays on where
        // no one hears it rather than stopping, until the device is back.
        id = devices_.deviceIDForUID(AudioDevices::silentDeviceUID);
        if (id) {
            qCCritical(engineLog()).noquote()
                << QString("Output device not found (uid: %1) and its stream ended — playing on the silent output")
                       .arg(QString::fromStdString(deviceUID.value_or("default")));
        }
    }
    if (!id) {
        qCCritical(engineLog()).noquote() << QString("Output device not found (uid: %1) — keeping current routing")
                                                 .arg(QString::fromStdString(deviceUID.value_or("default")));
        return false;
    }
    try {
        devices_.bind(*output_, *id);
    } catch (const std::exception& error) {
        qCCritical(engineLog()).noquote() << QString("Failed to set output device (%1)").arg(error.what());
    }
    // Binding can give the output its first usable sample rate, so a graph the constructor
    // couldn't wire gets its chance here, and its meter tap with it.
    if (!graphWired_) {
        graphWired_ = wireGraph(engine_->outputFormat().sampleRate);
        if (graphWired_) {
            installMeterTap();
        }
    }
    // The order follows the signal: first the chain up to the main mixer, then the main mixer
    // through the fold mixer to the output, then the device channels.
    applyChainFormat();
    applyMixerOutputFormat();
    applyChannelMap(*id);
    appliedDeviceID_ = id;
    return true;
}

// Brings the connections up to the main mixer to the output's rate. It does nothing while the
// engine runs, so a caller that expects a new rate must stop the engine first.
void OutputEngine::applyChainFormat()
{
    if (engine_->isRunning() || !graphWired_) {
        return;
    }
    const double rate = engine_->outputFormat().sampleRate;
    const auto input = engine_->inputFormat(*gainNode_, 0);
    // The gain node's input stands for the whole chain, as the three connections are made
    // together. At 48000 on both sides nothing is touched; 44100 against 48000 re-wires all three.
    if (input && input->sampleRate == rate) {
        return;
    }
    if (!std::isfinite(rate) || rate <= 0) {
        return;
    }
    qCInfo(engineLog()).noquote() << QString::asprintf("Re-wiring the master chain at %f Hz", rate);
    const auto format = standardFormat(rate, 2);
    safeConnect(*sourceMixer_, *gainNode_, 0, format);
    safeConnect(*gainNode_, *limiterNode_, 0, format);
    safeConnect(*limiterNode_, engine_->mainMixer(), 0, format);
}

void OutputEngine::applyMixerOutputFormat()
{
    const auto device = engine_->outputFormat();
    if (!graphWired_ || device.sampleRate <= 0 || device.channelCount == 0) {
        qCInfo(engineLog()).noquote() << QString::asprintf(
            "Skipping mixer→output reconnect: output device format not ready (rate %f, channels %u)", device.sampleRate,
            static_cast<unsigned>(std::max(device.channelCount, 0)));
        return;
    }
    engine_->mainMixer().setOutputVolume(1.0f);
    // A mono route narrows the link into the fold mixer to one channel and lowers it to about
    // 0.707, roughly 3 dB. The link from there to the output stays stereo either way.
    const int width = route.stereo ? 2 : 1;
    foldMixer_->setOutputVolume(route.stereo ? 1.0f : monoFoldVolume);
    const auto mainOut = engine_->outputFormat(engine_->mainMixer());
    const auto outputIn = engine_->inputFormat(engine_->outputNode(), 0);
    // Reconnects only if the main mixer's width or rate, or the format at the output, is off. A
    // stereo graph at 48000 switched to a mono route has width 2 against 1, so both links are made
    // again.
    const bool needed = !mainOut || mainOut->channelCount != width || mainOut->sampleRate != device.sampleRate
                        || !outputIn || *outputIn != standardFormat(device.sampleRate, 2);
    // A NaN rate passes the earlier test, since comparing it with 0 is false, and is caught here.
    if (!needed || !std::isfinite(device.sampleRate)) {
        return;
    }
    safeConnect(engine_->mainMixer(), *foldMixer_, 0, standardFormat(device.sampleRate, width));
    safeConnect(*foldMixer_, engine_->outputNode(), 0, standardFormat(device.sampleRate, 2));
}

// Picks the device channels for the route, counted from 0, and falls back to the first ones if
// they don't fit. With 4 channels, stereo offset 2 gives {2, 3}; offset 3 would need a fifth
// channel and gives {0, 1}. A device reporting no channels leaves the map as it was.
void OutputEngine::applyChannelMap(AudioDeviceID deviceID)
{
    const int n = devices_.channelCount(deviceID);
    if (n < 1) {
        return;
    }
    // Entry i: the device channel that bus output channel i plays on (-1: nowhere).
    std::vector<int> map{-1, -1};
    const std::int64_t c = route.channel;
    if (route.stereo) {
        if (c >= 0 && c + 1 < n) {
            // A placement that fits clears the memory, so a later fallback is announced again even
            // for the same device and channel.
            lastChannelFallbackWarning_.reset();
            map = {static_cast<int>(c), static_cast<int>(c + 1)};
        } else {
            qCInfo(engineLog()).noquote()
                << QString("Saved output pair (offset %1) exceeds device channels (%2) — using 1-2").arg(c).arg(n);
            warnAboutChannelFallback("Selected output channels aren't available on this device — using channels 1-2.",
                                     deviceID, c);
            // On a one-channel device the right side has nowhere to go.
            map = {0, n > 1 ? 1 : -1};
        }
    } else {
        if (c >= 0 && c < n) {
            lastChannelFallbackWarning_.reset();
            map = {static_cast<int>(c), -1};
        } else {
            qCInfo(engineLog()).noquote()
                << QString("Mono output channel %1 exceeds device channels (%2) — using channel 1").arg(c + 1).arg(n);
            warnAboutChannelFallback("Selected output channel isn't available on this device — using channel 1.",
                                     deviceID, c);
            map = {0, -1};
        }
    }
    output_->setChannelMap(map);
}

// Shows the notice once for each run of the same device and requested channel, as applyDevice may
// be called many times. Another device or another channel is announced anew.
void OutputEngine::warnAboutChannelFallback(const std::string& notice, AudioDeviceID device, std::int64_t requested)
{
    const std::pair<AudioDeviceID, std::int64_t> pair{device, requested};
    if (lastChannelFallbackWarning_ == pair) {
        return;
    }
    lastChannelFallbackWarning_ = pair;
    notify(notice);
}

// Reports a refused connection instead of throwing, so the callers here go on to their next
// connection.
bool OutputEngine::safeConnect(AudioNode& from, AudioNode& to, int toBus, AudioFormat format)
{
    const auto failure = AudioEngine::attempt([&] { engine_->connect(from, to, toBus, format); });
    if (failure) {
        qCCritical(engineLog()).noquote() << "AudioEngine::connect failed: " + QString::fromStdString(*failure);
        notify("Couldn't reconfigure the audio output for the current device.");
        return false;
    }
    return true;
}

} // namespace brevant
