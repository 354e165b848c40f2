#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "Models/Common/EnumText.h"
#include "Models/Common/Json.h"

namespace brevant {

// A learned MIDI input key: a note or a controller on one channel.
struct MidiKey {
    enum class Kind { note, cc };

    Kind kind = Kind::note;
    std::int64_t channel = 0; // 0-15, as in the low four bits of the status byte
    std::int64_t number = 0; // note or controller number, 0-127

    // Channel 0-15 and number 0-127.
    bool isValid() const { return channel >= 0 && channel <= 15 && number >= 0 && number <= 127; }

    bool operator==(const MidiKey&) const = default;

    // All three keys are required.
    static MidiKey fromJson(const json::Json& value);
    json::Json toJson() const;
};

template <>
struct EnumText<MidiKey::Kind> {
    static constexpr std::array<std::pair<MidiKey::Kind, std::string_view>, 2> names{{
        {MidiKey::Kind::note, "note"},
        {MidiKey::Kind::cc, "cc"},
    }};
};

} // namespace brevant
