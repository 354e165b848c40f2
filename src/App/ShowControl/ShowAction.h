#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Models/Common/EnumText.h"

namespace brevant {

// The remote actions shared by keys, MIDI, OSC and the browser remote. Coded as the case name.
enum class ShowAction { previous, playPause, stop, next, go, panic, sectionPrevious, sectionNext, chase };

template <>
struct EnumText<ShowAction> {
    static constexpr std::array<std::pair<ShowAction, std::string_view>, 9> names{{
        {ShowAction::previous, "previous"},
        {ShowAction::playPause, "playPause"},
        {ShowAction::stop, "stop"},
        {ShowAction::next, "next"},
        {ShowAction::go, "go"},
        {ShowAction::panic, "panic"},
        {ShowAction::sectionPrevious, "sectionPrevious"},
        {ShowAction::sectionNext, "sectionNext"},
        {ShowAction::chase, "chase"},
    }};
};

} // namespace brevant
