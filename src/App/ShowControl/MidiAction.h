#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Models/EnumText.h"

namespace brevant {

// The remote actions shared by keys, MIDI, OSC and the browser remote. Coded as the case name.
enum class MidiAction { previous, playPause, stop, next, go, panic, sectionPrevious, sectionNext, chase };

template <>
struct EnumText<MidiAction> {
    static constexpr std::array<std::pair<MidiAction, std::string_view>, 9> names{{
        {MidiAction::previous, "previous"},
        {MidiAction::playPause, "playPause"},
        {MidiAction::stop, "stop"},
        {MidiAction::next, "next"},
        {MidiAction::go, "go"},
        {MidiAction::panic, "panic"},
        {MidiAction::sectionPrevious, "sectionPrevious"},
        {MidiAction::sectionNext, "sectionNext"},
        {MidiAction::chase, "chase"},
    }};
};

} // namespace brevant
