#pragma once

#include <QFuture>
#include <functional>
#include <optional>

#include "Audio/Analysis/LoudnessMatch.h"
#include "Audio/Analysis/LoudnessMeasurement.h"

namespace brevant {

// Measures one mix off the main thread; none when it cannot be read.
using MeasureLoudness = std::function<QFuture<std::optional<LoudnessMeasurement>>(const LoudnessMatch::Mix&)>;

} // namespace brevant
