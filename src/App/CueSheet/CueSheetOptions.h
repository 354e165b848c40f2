#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string_view>

#include "Platform/Core/Environment.h"

namespace brevant {
class SettingsStore;
}

namespace brevant::CueSheet {

// The file a cue sheet is exported as.
enum class Format { pdf, csv };
std::string_view rawValue(Format format);
std::optional<Format> formatFromRawValue(std::string_view raw);

// What a cue sheet shows, and how each cue's events are ordered.
struct Options {
    enum class Order { time, type };

    // One content switch as the window offers it.
    struct Switch {
        std::string_view key; // the settings key after "cueSheet."
        std::string_view title;
        std::string_view symbol;
        std::string_view detail;
        bool Options::*path;
    };

    bool summary = true;
    bool waveform = true;
    bool timecode = true;
    bool notes = true;
    bool midi = true;
    bool osc = true;
    bool audio = true;
    bool control = true;
    Order order = Order::time;

    bool operator==(const Options&) const = default;

    static const std::array<Switch, 8>& switches();

    // Never-stored settings keep their defaults (every switch on, order by time).
    static Options load(const SettingsStore& defaults);
    // Writes nothing in an automated run.
    void save(SettingsStore& defaults, bool automatedRun = isAutomatedRun()) const;
};

std::string_view rawValue(Options::Order order);
std::optional<Options::Order> orderFromRawValue(std::string_view raw);

// The usual readers of a cue sheet.
enum class Preset { complete, band, lighting, sound };
inline constexpr std::array<Preset, 4> allPresets{Preset::complete, Preset::band, Preset::lighting, Preset::sound};
std::string_view rawValue(Preset preset);
// The preset's switches, ordered by time.
Options presetOptions(Preset preset);
// The preset with exactly these eight switches, whatever the order; none when no preset has them.
std::optional<Preset> matchingPreset(const Options& options);

} // namespace brevant::CueSheet
