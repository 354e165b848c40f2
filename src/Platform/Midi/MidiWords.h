#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "Platform/Midi/MidiSystem.h"

namespace brevant::midi {

// Turns one complete MIDI 1.0 byte message into universal packet words, group 0: system
// messages as type 1, channel voice as type 2, system exclusive (F0 ... F7, either byte
// optional) as type 3 in packets of up to six data bytes. False when the message does not fit
// the packet (a system exclusive longer than 192 data bytes) or is not a message at all.
bool toUniversalWords(std::span<const std::uint8_t> bytes, EventPacket& packet);

} // namespace brevant::midi
