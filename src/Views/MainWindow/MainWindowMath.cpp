#include "Views/MainWindow/MainWindowMath.h"

#include <algorithm>
#include <cmath>

#include "Views/Theme/Theme.h"

namespace brevant::mainwindow {

double minimumContentWidth(double headerNeeded, double titleRowNeeded)
{
    return std::max({minimumWidth, headerNeeded, titleRowNeeded});
}

double splitMaxTop(double total, double playbackMin)
{
    return std::max(playbackMin, total - lowerAreaMinimum - 1);
}

double splitTopHeight(double total, double maxTop, double playbackMin, std::optional<double> share)
{
    return std::min(maxTop, std::max(playbackMin, total * share.value_or(defaultPlaybackShare)));
}

std::optional<double> splitShareFor(double position, double total)
{
    if (!(total > 0))
        return std::nullopt;
    return position / total;
}

double bottomMaxLeft(double width, double minLeft, double minRight)
{
    return std::max(minLeft, width - minRight);
}

double bottomLeftWidth(double width, std::optional<double> stored, double minLeft, double minRight)
{
    const double wanted = stored.value_or(width * 0.5);
    return std::min(bottomMaxLeft(width, minLeft, minRight), std::max(minLeft, wanted));
}

double largeTimecodeFontSize(double width)
{
    return std::max(width / 5.9, 14.0);
}

double largeTimecodeAreaHeight(double width)
{
    return std::min(std::max(width / 5, 40.0), 320.0);
}

double meterFill(float peak)
{
    // A broken reading shows nothing rather than a full bar.
    if (!std::isfinite(peak) || peak <= 0)
        return 0;
    const double f = (20 * std::log10(double(peak)) + 60) / 60;
    const double steps = f >= 1 ? meterSteps : std::max(f, 0.0) * meterSteps;
    return std::round(steps) / meterSteps;
}

bool meterClipping(float peak)
{
    return std::isfinite(peak) && peak >= 1.0f;
}

MeterBars meterBars(const MeterInputs& in)
{
    const auto level = [&](float peak) {
        return MeterBar{MeterBar::Kind::level, in.playing ? meterFill(peak) : 0.0, in.playing && meterClipping(peak)};
    };
    const bool timecodeBar = !in.mainRoute.stereo && in.ltcEnabled && !in.ltcDeviceSet
                             && std::llabs(in.ltcChannel - in.mainRoute.channel) == 1;
    MeterBars bars{level(in.peakL), MeterBar{}};
    if (timecodeBar)
        bars[1] = MeterBar{MeterBar::Kind::timecode, 0, false};
    else if (in.mainRoute.stereo)
        bars[1] = level(in.peakR);
    return bars;
}

QString meterToolTip(bool stereo)
{
    return stereo ? QStringLiteral("Output level")
                  : QStringLiteral("Output level — the main mix is routed to a single channel");
}

float limiterReading(bool playing, float reductionDb)
{
    if (!playing || !std::isfinite(reductionDb) || reductionDb <= 0)
        return 0;
    return std::round(2 * reductionDb) / 2;
}

bool limiterLit(bool enabled, float reading)
{
    return enabled && reading >= 0.5f;
}

QString limiterToolTip(bool enabled, float reading)
{
    if (!enabled)
        return QStringLiteral("Master limiter is off");
    if (reading >= 0.5f)
        return QStringLiteral("Master limiter: −%1 dB gain reduction").arg(double(reading), 0, 'f', 1);
    return QStringLiteral("Master limiter (0 dBFS) — not limiting");
}

QColor chaseColor(const ChaseStatus& status)
{
    switch (status.kind) {
    case ChaseStatus::Kind::locked:
        return Color::loopGreen();
    case ChaseStatus::Kind::freewheel:
        return Color::marker();
    case ChaseStatus::Kind::suspended:
        return Color::warning();
    case ChaseStatus::Kind::waitingForApp:
    case ChaseStatus::Kind::off:
    case ChaseStatus::Kind::noSignal:
        break;
    }
    return foregroundColor(Foreground::secondary);
}

QString chaseHelpText(bool enabled, ChaseController::Source source, const ChaseStatus& status, bool suspended,
                      bool locked)
{
    QString state = QStringLiteral("off");
    if (enabled) {
        state = (source == ChaseController::Source::mtc ? QStringLiteral("MIDI Timecode")
                                                        : QStringLiteral("LTC (audio input)"))
                + QStringLiteral(" — ") + QString::fromStdString(status.label());
    }
    const QString advice = suspended ? QStringLiteral("Click to resume following the master")
                           : locked  ? QStringLiteral("Locked with the show")
                                     : QStringLiteral("Click to switch on or off");
    return QStringLiteral("Timecode chase: ") + state + QStringLiteral(". ") + advice
           + QStringLiteral("; right-click for options and Settings → Timecode");
}

QString timecodeReadoutToolTip(TimecodeRate rate)
{
    QString label;
    switch (rate.value()) {
    case TimecodeRate::fps24:
        label = QStringLiteral("24 fps");
        break;
    case TimecodeRate::fps25:
        label = QStringLiteral("25 fps");
        break;
    case TimecodeRate::fps2997df:
        label = QStringLiteral("29.97 fps drop");
        break;
    case TimecodeRate::fps30:
        label = QStringLiteral("30 fps");
        break;
    }
    return QStringLiteral("MIDI Timecode out (") + label
           + QStringLiteral(") — right-click to toggle; set the per-track start in the Edit panel");
}

} // namespace brevant::mainwindow
