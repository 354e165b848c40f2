/*
 * Stores and restores what a cue sheet shows, and maps formats, orders and presets to fixed texts.
 * The table in switches() ties each settings key to a member of Options, and load() and save()
 * both run over it, so a switch listed there is read and written without further code. Presets are
 * computed as Options values and recognised again by comparing switches.
 */
#include "App/CueSheet/CueSheetOptions.h"

#include <cstdlib>
#include <string>

#include "Platform/Core/SettingsStore.h"

namespace brevant::CueSheet {
namespace {

constexpr std::string_view orderKey = "cueSheet.order";

std::string settingsKey(std::string_view key)
{
    return "cueSheet." + std::string(key);
}

// Leaves the order out on purpose of matching, so a preset is still recognised when sorted by
// type. A new switch must be added here by hand, since this does not use the switches() table.
constexpr bool sameSwitches(const Options& a, const Options& b)
{
    return a.summary == b.summary && a.waveform == b.waveform && a.timecode == b.timecode && a.notes == b.notes
           && a.midi == b.midi && a.osc == b.osc && a.audio == b.audio && a.control == b.control;
}

// A stored value read as a Boolean: numbers are on when not zero, texts when they read as a
// true word or a non-zero whole number; anything else is off.
bool boolReading(const SettingsStore::Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (text == "YES" || text == "yes" || text == "true" || text == "TRUE" || text == "Y" || text == "y")
            return true;
        // Reads leading digits only: "2x" is on, while "0.5" and "True" both give 0 and are off.
        return std::strtoll(text.c_str(), nullptr, 10) != 0;
    }
    return false;
}

} // namespace

std::string_view rawValue(Format format)
{
    return format == Format::csv ? "csv" : "pdf";
}

std::optional<Format> formatFromRawValue(std::string_view raw)
{
    if (raw == "pdf")
        return Format::pdf;
    if (raw == "csv")
        return Format::csv;
    return std::nullopt;
}

std::string_view rawValue(Options::Order order)
{
    return order == Options::Order::type ? "type" : "time";
}

std::optional<Options::Order> orderFromRawValue(std::string_view raw)
{
    if (raw == "time")
        return Options::Order::time;
    if (raw == "type")
        return Options::Order::type;
    return std::nullopt;
}

const std::array<Options::Switch, 8>& Options::switches()
{
    // The keys become part of the stored settings names, so renaming one makes load() miss the
    // value saved under the old name.
    static const std::array<Switch, 8> table{{
        {"summary", "Summary Page", "list.number", "The running order on page one.", &Options::summary},
        {"waveform", "Waveform", "waveform", "A timeline of each cue with its sections and loops.", &Options::waveform},
        {"timecode", "Timecode", "clock", "The timecode of every event, and where each cue's timecode starts.",
         &Options::timecode},
        {"notes", "Notes", "note.text", "The notes on each cue's timeline.", &Options::notes},
        {"midi", "MIDI Triggers", "pianokeys", "Every MIDI message a cue sends, with channel and value.",
         &Options::midi},
        {"osc", "OSC Triggers", "network", "Every OSC message a cue sends, and where to.", &Options::osc},
        {"audio", "Stems & Routing", "slider.vertical.3", "Lanes, files, levels, fades and outputs.", &Options::audio},
        {"control", "Operator", "keyboard", "The keys and MIDI notes that fire cues and sections, and trimmed files.",
         &Options::control},
    }};
    return table;
}

Options Options::load(const SettingsStore& defaults)
{
    Options options;
    for (const Switch& entry : switches()) {
        const std::string key = settingsKey(entry.key);
        // Skipping missing keys keeps the member's default, and makes sure there is a value before
        // it is dereferenced below.
        if (!defaults.contains(key))
            continue;
        options.*entry.path = boolReading(*defaults.jsonValue(key));
    }
    // An unknown stored text falls back to ordering by time instead of failing the load.
    if (const auto stored = defaults.stringValue(orderKey))
        options.order = orderFromRawValue(*stored).value_or(Order::time);
    return options;
}

void Options::save(SettingsStore& defaults, bool automatedRun) const
{
    if (automatedRun)
        return;
    for (const Switch& entry : switches())
        defaults.setBool(settingsKey(entry.key), this->*entry.path);
    defaults.setString(std::string(orderKey), std::string(rawValue(order)));
}

std::string_view rawValue(Preset preset)
{
    switch (preset) {
    case Preset::complete:
        return "complete";
    case Preset::band:
        return "band";
    case Preset::lighting:
        return "lighting";
    case Preset::sound:
        return "sound";
    }
    return "complete";
}

Options presetOptions(Preset preset)
{
    // Each preset starts from the defaults and only turns switches off, so a switch added later is
    // on in every preset until it is cleared here. Band, for example, keeps the summary, waveform
    // and notes.
    Options options; // all on, by time
    switch (preset) {
    case Preset::complete:
        break;
    case Preset::band:
        options.timecode = options.midi = options.osc = options.audio = options.control = false;
        break;
    case Preset::lighting:
        options.audio = options.control = false;
        break;
    case Preset::sound:
        options.midi = options.osc = options.control = false;
        break;
    }
    return options;
}

std::optional<Preset> matchingPreset(const Options& options)
{
    // Returns the first match in the order of allPresets, so two presets with equal switches could
    // not be told apart.
    for (Preset preset : allPresets)
        if (sameSwitches(presetOptions(preset), options))
            return preset;
    return std::nullopt;
}

} // namespace brevant::CueSheet
