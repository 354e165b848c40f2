/*
 * Turns timecode chase settings and device lists into picker options and short status texts. Each
 * option pairs a shown label with the value it stands for, and lists that offer None, System
 * Default or Auto put it first. The MIDI source, application and application channel lists add an
 * entry for a stored choice that is no longer present, so the picker can still show it. Nothing is
 * kept between calls, so the result is only as fresh as the lists passed in.
 */
#include "App/Settings/ChaseGroupModel.h"

#include <algorithm>
#include <cmath>

namespace brevant::ChaseGroupModel {
namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

SettingsOptions followOptions()
{
    return {{QStringLiteral("MIDI Timecode"), QStringLiteral("mtc")},
            {QStringLiteral("LTC (audio input)"), QStringLiteral("ltc")}};
}

SettingsOptions midiSourceOptions(const std::vector<std::string>& sources, const std::optional<std::string>& stored)
{
    SettingsOptions options{{QStringLiteral("None"), QString()}};
    for (const auto& name : sources)
        options.push_back({qs(name), qs(name)});
    if (stored && std::find(sources.begin(), sources.end(), *stored) == sources.end())
        options.push_back({qs(*stored) + QStringLiteral(" (not connected)"), qs(*stored)});
    return options;
}

SettingsOptions inputDeviceOptions(const std::vector<AudioDevice>& devices)
{
    SettingsOptions options{{QStringLiteral("System Default"), QString()}};
    for (const AudioDevice& device : devices)
        options.push_back({qs(device.name), qs(device.uid)});
    return options;
}

int deviceChannelCount(const std::vector<AudioDevice>& devices, const std::optional<std::string>& uid)
{
    // A uid that matches no listed device falls through to the same fallback as no uid, so an
    // unplugged input takes the first device's count.
    if (uid)
        for (const AudioDevice& device : devices)
            if (device.uid == *uid)
                return device.channelCount;
    return devices.empty() ? 2 : devices.front().channelCount;
}

SettingsOptions deviceChannelOptions(int channels)
{
    SettingsOptions options{{QStringLiteral("Auto"), -1}};
    // Labels count from 1 while values count from 0: two channels give "Channel 1" with 0 and
    // "Channel 2" with 1. A count of zero or less still offers one channel.
    for (int i = 0; i < std::max(channels, 1); ++i)
        options.push_back({QStringLiteral("Channel %1").arg(i + 1), i});
    return options;
}

SettingsOptions appOptions(const std::vector<AudioProcess>& apps, const std::optional<std::string>& key,
                           const std::optional<std::string>& storedName)
{
    SettingsOptions options{{QStringLiteral("None"), QString()}};
    bool found = false;
    for (const AudioProcess& app : apps) {
        const QString label = qs(app.name) + (app.isPlaying ? QString() : QStringLiteral(" (silent)"));
        options.push_back({label, qs(app.key())});
        found = found || (key && app.key() == *key);
    }
    // The stored name labels an application that is not running; without one the key itself is
    // shown.
    if (key && !found)
        options.push_back({qs(storedName.value_or(*key)) + QStringLiteral(" (not running)"), qs(*key)});
    return options;
}

SettingsOptions appChannelOptions(const std::vector<std::string>& names, int channel)
{
    SettingsOptions options{{QStringLiteral("Auto"), -1}};
    for (std::size_t i = 0; i < names.size(); ++i)
        options.push_back({qs(names[i]), static_cast<int>(i)});
    // The cast matters: compared unsigned, the Auto value -1 would become huge and add an entry.
    // With two names, a stored channel 5 adds "Channel 6".
    if (channel >= static_cast<int>(names.size()))
        options.push_back({QStringLiteral("Channel %1").arg(channel + 1), channel});
    return options;
}

SettingsOptions rateOptions()
{
    SettingsOptions options{{QStringLiteral("Auto"), QString()}};
    for (const auto value : TimecodeRate::allCases) {
        const TimecodeRate rate(value);
        options.push_back({qs(rate.label()), qs(rate.rawValue())});
    }
    return options;
}

std::optional<std::string> appNameForSelection(const std::vector<AudioProcess>& apps,
                                               const std::optional<std::string>& key)
{
    if (!key)
        return std::nullopt;
    for (const AudioProcess& app : apps)
        if (app.key() == *key)
            return app.name;
    // A key that no listed application carries gives none too, so choosing the "not running" entry
    // supplies no new name.
    return std::nullopt;
}

QString levelText(float peak, const std::optional<std::string>& lockedChannel)
{
    // The threshold keeps zero away from the logarithm, and a NaN peak also reads as silent. A
    // peak of 0.5 gives "in -6 dB".
    QString text = peak > silentPeak
                       ? QStringLiteral("in %1 dB").arg(20.0 * std::log10(static_cast<double>(peak)), 0, 'f', 0)
                       : QStringLiteral("in silent");
    if (lockedChannel)
        text += QStringLiteral(" · ") + qs(*lockedChannel);
    return text;
}

QString timecodeText(const std::optional<TimecodeReading>& reading, double readingAt, double now)
{
    // Both times must come from the same clock, in seconds. An age of 0.4 shows the reading and
    // exactly 1.0 shows dashes; the negated test sends a NaN age to dashes as well.
    if (!reading || !(now - readingAt < readingShownFor))
        return QStringLiteral("--:--:--:--");
    return qs(reading->rate.string(reading->seconds));
}

} // namespace brevant::ChaseGroupModel
