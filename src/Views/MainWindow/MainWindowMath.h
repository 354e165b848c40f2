#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "Audio/Timecode/Chase/ChaseController.h"
#include "Models/Show/Routing.h"

namespace brevant {

// The arithmetic of the main window, kept apart from the widgets so each rule is checked alone.
namespace mainwindow {

// Window minimum: never below 900 × 600, wider when the header or the title row needs it.
constexpr double minimumWidth = 900;
constexpr double minimumHeight = 600;
double minimumContentWidth(double headerNeeded, double titleRowNeeded);

// Main split: the lower area keeps 220 and the handle takes 1.
constexpr double lowerAreaMinimum = 220;
constexpr double defaultPlaybackShare = 0.45;
double splitMaxTop(double total, double playbackMin);
double splitTopHeight(double total, double maxTop, double playbackMin, std::optional<double> share);
// The share a dragged handle position stands for; none when the split has no height.
std::optional<double> splitShareFor(double position, double total);

// Bottom split: the show list on the left, the context panel on the right.
constexpr double showListMinimum = 280;
constexpr double contextPanelMinimum = 320;
double bottomMaxLeft(double width, double minLeft, double minRight);
double bottomLeftWidth(double width, std::optional<double> stored, double minLeft, double minRight);

// The large timecode's digit size and area height for the measured section width.
double largeTimecodeFontSize(double width);
double largeTimecodeAreaHeight(double width);

// Output meter: 48 steps over the top 60 dB. A peak that is not a positive number is empty.
constexpr int meterSteps = 48;
double meterFill(float peak);
bool meterClipping(float peak);

struct MeterBar {
    enum class Kind { level, timecode };
    Kind kind = Kind::level;
    double fill = 0;
    bool clipping = false;
    bool operator==(const MeterBar&) const = default;
};
using MeterBars = std::array<MeterBar, 2>;

struct MeterInputs {
    bool playing = false;
    RowRoute mainRoute;
    bool ltcEnabled = false;
    bool ltcDeviceSet = false;
    std::int64_t ltcChannel = 0;
    float peakL = 0;
    float peakR = 0;
};
MeterBars meterBars(const MeterInputs& in);
QString meterToolTip(bool stereo);

// Limiter: the reduction in dB rounded to halves; 0 while stopped or for a reading that is no
// finite number.
float limiterReading(bool playing, float reductionDb);
bool limiterLit(bool enabled, float reading);
QString limiterToolTip(bool enabled, float reading);

// Chase chip.
QColor chaseColor(const ChaseStatus& status);
QString chaseHelpText(bool enabled, ChaseController::Source source, const ChaseStatus& status, bool suspended,
                      bool locked);

// The header's timecode readout tooltip.
QString timecodeReadoutToolTip(TimecodeRate rate);

} // namespace mainwindow
} // namespace brevant
