#pragma once

#include "Models/Common/EnumText.h"

namespace brevant {

// Where a section jump or a loop exit takes effect.
enum class JumpQuantize { section, bar, beat, immediate };

template <>
struct EnumText<JumpQuantize> {
    static constexpr std::array<std::pair<JumpQuantize, std::string_view>, 4> names{{
        {JumpQuantize::section, "section"},
        {JumpQuantize::bar, "bar"},
        {JumpQuantize::beat, "beat"},
        {JumpQuantize::immediate, "immediate"},
    }};
};

} // namespace brevant
