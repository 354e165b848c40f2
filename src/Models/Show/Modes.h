#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Models/Common/EnumText.h"

namespace brevant {

// The application's working state; the show records the mode it was saved in.
enum class AppMode { edit, show };

// The page the edit-mode inspector shows. Never stored.
enum class EditPanelSection { track, lanes };

// Whether the show-wide switch or each cue's own switch hides lanes without audio in show mode.
enum class EmptyLaneHidingScope { show, cue };

template <>
struct EnumText<AppMode> {
    static constexpr std::array<std::pair<AppMode, std::string_view>, 2> names{{
        {AppMode::edit, "edit"},
        {AppMode::show, "show"},
    }};
};

template <>
struct EnumText<EditPanelSection> {
    static constexpr std::array<std::pair<EditPanelSection, std::string_view>, 2> names{{
        {EditPanelSection::track, "track"},
        {EditPanelSection::lanes, "lanes"},
    }};
};

template <>
struct EnumText<EmptyLaneHidingScope> {
    static constexpr std::array<std::pair<EmptyLaneHidingScope, std::string_view>, 2> names{{
        {EmptyLaneHidingScope::show, "show"},
        {EmptyLaneHidingScope::cue, "cue"},
    }};
};

} // namespace brevant
