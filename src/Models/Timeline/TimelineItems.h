#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Models/Common/EnumText.h"
#include "Models/Common/Json.h"
#include "Models/Common/Uuid.h"

// Small records placed at points of a cue's timeline.
namespace brevant {

// An operator note at a time of the cue.
struct Note {
    Uuid id = Uuid::random();
    std::string name;
    std::string body;
    double timeSeconds = 0;

    bool operator==(const Note&) const = default;

    static Note fromJson(const json::Json& value);
    json::Json toJson() const;
};

enum class MidiTriggerType { noteOn, cc };

template <>
struct EnumText<MidiTriggerType> {
    static constexpr std::array<std::pair<MidiTriggerType, std::string_view>, 2> names{{
        {MidiTriggerType::noteOn, "noteOn"},
        {MidiTriggerType::cc, "cc"},
    }};
};

// A MIDI message sent when playback passes its time. Numbers are kept as stored; the MIDI
// output brings them into range when it sends.
struct MidiTrigger {
    Uuid id = Uuid::random();
    std::string name;
    double timeSeconds = 0;
    MidiTriggerType type = MidiTriggerType::cc;
    std::int64_t channel = 1; // counted from 1
    std::int64_t number = 60;
    std::int64_t value = 127;
    double durationSeconds = 0.1; // note-on only

    // "CC 7 = 100 · Ch 16" or "Note 60 vel 127 · Ch 1".
    std::string summary() const;

    bool operator==(const MidiTrigger&) const = default;

    static MidiTrigger fromJson(const json::Json& value);
    json::Json toJson() const;
};

enum class OSCArgumentKind { none, int32, float32, string };

template <>
struct EnumText<OSCArgumentKind> {
    static constexpr std::array<std::pair<OSCArgumentKind, std::string_view>, 4> names{{
        {OSCArgumentKind::none, "none"},
        {OSCArgumentKind::int32, "int"},
        {OSCArgumentKind::float32, "float"},
        {OSCArgumentKind::string, "string"},
    }};
};

// An OSC message with at most one argument, sent when playback passes its time.
struct OSCTrigger {
    Uuid id = Uuid::random();
    std::string name;
    double timeSeconds = 0;
    std::string address = "/cue/1/go";
    OSCArgumentKind argumentKind = OSCArgumentKind::none;
    std::string argumentText; // as typed; converted when sent

    // The address, then a space and the argument text unless the kind is none.
    std::string summary() const;

    bool operator==(const OSCTrigger&) const = default;

    static OSCTrigger fromJson(const json::Json& value);
    json::Json toJson() const;
};

// One point of a cue's volume automation; `db` 0 means unchanged.
struct AutomationPoint {
    Uuid id = Uuid::random();
    double timeSeconds = 0;
    double db = 0;

    bool operator==(const AutomationPoint&) const = default;

    static AutomationPoint fromJson(const json::Json& value);
    json::Json toJson() const;
};

namespace VolumeAutomation {
// The automation level in dB at `timeSeconds`, linear in dB between points. The points must
// be in ascending time order (not sorted here); no points give 0.
double db(double timeSeconds, std::span<const AutomationPoint> points);
} // namespace VolumeAutomation

} // namespace brevant
