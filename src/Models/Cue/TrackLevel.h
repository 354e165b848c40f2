#pragma once

#include <optional>
#include <string>
#include <string_view>

// Cue and lane levels as decibel text.
namespace brevant::TrackLevel {

// "-6.0 dB"; "-∞" at or below a gain of 0.0001.
std::string dbLabel(double gain);
// The gain of typed decibel text ("-6", "-3,5", "-inf", "-∞"), capped at +15 dB; none when
// the text is not a level.
std::optional<double> amplitude(std::string_view text);

} // namespace brevant::TrackLevel
