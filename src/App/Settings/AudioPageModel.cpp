/*
 * Works out what the audio settings page shows from two sources: a snapshot of the engine's
 * settings taken by AudioPageInputs::of, and live queries to the device catalogue. Most answers
 * about rates start from playingDeviceID, the device in effect and not necessarily the chosen one.
 * The option lists keep a chosen device or rate that is currently unavailable as an entry of its
 * own, so the current setting still has a row. chooseMainOutputDevice is the one function here
 * that changes the engine.
 */
#include "App/Settings/AudioPageModel.h"

#include <algorithm>

#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Output/TimecodeController.h"

namespace brevant {

QString countText(long long count, const QString& noun)
{
    // Only exactly 1 goes without the "s", so a count of 0 reads as a plural.
    return QString::number(count) + u' ' + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

AudioPageInputs AudioPageInputs::of(const PlaybackEngine& engine, const TimecodeController* timecode,
                                    std::vector<AudioDevice> devices)
{
    AudioPageInputs in;
    in.devices = std::move(devices);
    in.outputDeviceUID = engine.outputDeviceUID();
    in.backupOutputDeviceUID = engine.backupOutputDeviceUID();
    in.outputSampleRate = engine.outputSampleRate();
    in.effectiveOutputDeviceUID = engine.effectiveOutputDeviceUID();
    in.playsOnBackup = engine.playsOnBackup();
    // Without a timecode controller the field keeps its default.
    if (timecode)
        in.ltcDeviceUID = timecode->ltcDeviceUID();
    return in;
}

std::optional<AudioDeviceID> AudioPageModel::playingDeviceID() const
{
    // An effective device the catalogue no longer knows falls through to the system's default
    // output.
    if (in_.effectiveOutputDeviceUID)
        if (const auto id = catalogue_.deviceIDForUID(*in_.effectiveOutputDeviceUID))
            return id;
    return catalogue_.defaultOutputDevice();
}

std::vector<double> AudioPageModel::offeredRates() const
{
    const auto id = playingDeviceID();
    return id ? catalogue_.availableSampleRates(*id) : std::vector<double>{};
}

QString AudioPageModel::deviceDefaultRateLabel() const
{
    const QString plain = QStringLiteral("Device Default");
    // With a rate chosen, the device's present rate need not be its default, so the label gives no
    // number.
    if (in_.outputSampleRate)
        return plain;
    const auto id = playingDeviceID();
    if (!id)
        return plain;
    const auto rate = catalogue_.nominalSampleRate(*id);
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // rates.
    if (!rate || !(*rate > 0))
        return plain;
    return plain + QStringLiteral(" (") + QString::fromStdString(PlaybackEngine::sampleRateLabel(*rate)) + u')';
}

std::set<double> AudioPageModel::backupLackingRates(const std::vector<double>& offered) const
{
    if (!in_.backupOutputDeviceUID)
        return {};
    // While the backup is the device in effect, the offered rates are its own, so there is nothing
    // to compare.
    if (in_.effectiveOutputDeviceUID == in_.backupOutputDeviceUID)
        return {};
    const auto backup = catalogue_.deviceIDForUID(*in_.backupOutputDeviceUID);
    if (!backup)
        return {};
    std::vector<double> candidates = offered;
    // The chosen rate joins the candidates even when the playing device does not offer it, because
    // rateCaptionWarns looks it up in the result. The set absorbs the duplicate when it is offered
    // too.
    if (in_.outputSampleRate)
        candidates.push_back(*in_.outputSampleRate);
    const auto available = catalogue_.availableSampleRates(*backup);
    std::set<double> lacking;
    for (const double rate : candidates)
        if (std::find(available.begin(), available.end(), rate) == available.end())
            lacking.insert(rate);
    return lacking;
}

int AudioPageModel::ltcDeviceChannelCount() const
{
    // Timecode without a device of its own is taken to go out through the device in effect.
    const auto uid = in_.ltcDeviceUID ? in_.ltcDeviceUID : in_.effectiveOutputDeviceUID;
    if (uid) {
        const auto found =
            std::find_if(in_.devices.begin(), in_.devices.end(), [&](const AudioDevice& d) { return d.uid == *uid; });
        // The snapshot's list is asked first and the catalogue's default output only when the
        // device is not in it. Both paths give at least 1, and 2 is the answer when there is no
        // default output.
        if (found != in_.devices.end())
            return std::max(found->channelCount, 1);
    }
    const auto fallback = catalogue_.defaultOutputDevice();
    if (!fallback)
        return 2;
    return std::max(catalogue_.channelCount(*fallback, AudioScope::output), 1);
}

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

bool listed(const std::vector<AudioDevice>& devices, const std::string& uid)
{
    return std::any_of(devices.begin(), devices.end(), [&](const AudioDevice& d) { return d.uid == uid; });
}

} // namespace

SettingsOptions AudioPageModel::deviceOptions() const
{
    // The empty string is the value of the "no device chosen" row, here and in backupOptions.
    SettingsOptions options{{QStringLiteral("System Default"), QString()}};
    for (const AudioDevice& device : in_.devices)
        options.push_back({qs(device.name), qs(device.uid)});
    if (in_.outputDeviceUID && !listed(in_.devices, *in_.outputDeviceUID))
        options.push_back({notConnected, qs(*in_.outputDeviceUID)});
    return options;
}

SettingsOptions AudioPageModel::backupOptions() const
{
    SettingsOptions options{{QStringLiteral("None"), QString()}};
    // The chosen main device is left out, since it could not stand in for itself; with none
    // chosen, every device is listed.
    for (const AudioDevice& device : in_.devices)
        if (!in_.outputDeviceUID || device.uid != *in_.outputDeviceUID)
            options.push_back({qs(device.name), qs(device.uid)});
    if (in_.backupOutputDeviceUID && !listed(in_.devices, *in_.backupOutputDeviceUID))
        options.push_back({notConnected, qs(*in_.backupOutputDeviceUID)});
    return options;
}

SettingsOptions AudioPageModel::rateOptions() const
{
    const auto offered = offeredRates();
    const auto lacking = backupLackingRates(offered);
    // The value 0.0 marks the device default row; the other rows carry their rate.
    SettingsOptions options{{deviceDefaultRateLabel(), 0.0}};
    for (const double rate : offered) {
        QString label = qs(PlaybackEngine::sampleRateLabel(rate));
        if (lacking.count(rate))
            label += QStringLiteral(" (not on backup)");
        options.push_back({label, rate});
    }
    // Rates are compared exactly, so a chosen rate that differs slightly from an offered one gets
    // its own "not supported" row.
    if (in_.outputSampleRate && std::find(offered.begin(), offered.end(), *in_.outputSampleRate) == offered.end())
        options.push_back(
            {qs(PlaybackEngine::sampleRateLabel(*in_.outputSampleRate)) + QStringLiteral(" (not supported)"),
             *in_.outputSampleRate});
    return options;
}

QString AudioPageModel::backupCaption() const
{
    return in_.playsOnBackup ? QStringLiteral("Playing on the backup now. Brevant returns to the chosen device once it "
                                              "is connected and nothing is playing.")
                             : QStringLiteral("Takes over if the chosen device disconnects mid-show.");
}

bool AudioPageModel::rateCaptionWarns() const
{
    // With 96000 chosen and a backup that offers 44100 and 48000, the lacking set contains 96000
    // and the caption warns. With no rate chosen it does not warn, even if the backup lacks some
    // offered rates.
    return in_.outputSampleRate && backupLackingRates(offeredRates()).count(*in_.outputSampleRate) > 0;
}

QString AudioPageModel::rateCaption() const
{
    return rateCaptionWarns()
               ? QStringLiteral("The backup device can't run at this rate — after a failover it stays at its own.")
               : QStringLiteral("Changes the interface's own rate — for other apps on it too.");
}

QString AudioPageModel::backupHelp()
{
    return QStringLiteral("If the chosen device disconnects mid-show, playback moves here instead of to the system "
                          "default. Brevant returns to the chosen device once it is connected and nothing is playing.");
}

QString AudioPageModel::rateHelp()
{
    return QStringLiteral("Switches the interface itself — and the backup alike, so both run at one rate. Other apps "
                          "using them change rate too. “Device Default” leaves each as the audio server runs it.");
}

void chooseMainOutputDevice(PlaybackEngine& engine, const std::optional<std::string>& uid)
{
    // Picking the current backup as the main device clears the backup first, so one device never
    // holds both roles, not even between the two calls. The check on uid matters because two empty
    // optionals compare equal: without it, choosing the system default with no backup set would
    // clear the backup needlessly.
    if (uid && engine.backupOutputDeviceUID() == uid)
        engine.setBackupOutputDeviceUID(std::nullopt);
    engine.setOutputDeviceUID(uid);
}

} // namespace brevant
