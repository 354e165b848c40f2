#pragma once

namespace brevant {

// Limits shared by the model, the engine and the forms.
struct Constraint {
    // The highest linear gain a cue or lane may take: +15 dB. Player gains are divided by it
    // and each output bus adds it back, so the players never clip internally.
    static constexpr double maxTrackAmplitude = 5.623413251903491;
};

} // namespace brevant
