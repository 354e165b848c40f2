#pragma once

#include <QLoggingCategory>

namespace brevant {

// The log category of LTC input and output: "dov.azezizo.ltc".
const QLoggingCategory& ltcLog();

} // namespace brevant
