#pragma once

#include <QString>

#include "Audio/Timecode/Common/TimecodeRate.h"

namespace brevant::CueSheet {

using TimecodeRate = ::brevant::TimecodeRate;

// The timecode label the sheet prints at a time ("HH:MM:SS:FF", ";" before the frames at drop-frame).
inline QString timecodeText(TimecodeRate rate, double seconds)
{
    return QString::fromStdString(rate.string(seconds));
}

inline QString rateLabel(TimecodeRate rate)
{
    const std::string_view label = rate.label();
    return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

} // namespace brevant::CueSheet
