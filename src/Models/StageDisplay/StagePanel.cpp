/*
 * Holds the texts of the stage panels and the rules for storing a layout. A stored array goes
 * through decodeStageLayout, which runs fromJson on each element and gives up at the first bad
 * one; encodeStageLayout goes the other way. Decoding checks presence and type but accepts
 * repeated panels and weights outside the limits, so a decoded layout is sure to be complete and
 * in range only after normalized, which fills gaps from defaults.
 */
#include "Models/StageDisplay/StagePanel.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace brevant {
namespace {

struct PanelText {
    StagePanel panel;
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

// The rows must stay in the order of the StagePanel enumerators, because textOf uses the
// enumerator's value as the index. The raw text is what gets stored, so changing one makes saved
// layouts that contain it fail to decode.
constexpr std::array<PanelText, 6> panelTexts{{
    {StagePanel::cueName, "cueName", "Cue Name", "music.note"},
    {StagePanel::countdown, "countdown", "Countdown", "timer"},
    {StagePanel::section, "section", "Section", "rectangle.split.3x1"},
    {StagePanel::note, "note", "Note", "note.text"},
    {StagePanel::nextCue, "nextCue", "Next Cue", "forward.end"},
    {StagePanel::timecode, "timecode", "Timecode", "clock"},
}};

const PanelText& textOf(StagePanel panel)
{
    return panelTexts[static_cast<std::size_t>(panel)];
}

const nlohmann::json& required(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw std::runtime_error(std::string("missing \"") + key + "\"");
    return *it;
}

bool requiredBool(const nlohmann::json& object, const char* key)
{
    const auto& value = required(object, key);
    if (!value.is_boolean())
        throw std::runtime_error(std::string("\"") + key + "\" is not a Boolean");
    return value.get<bool>();
}

} // namespace

std::string_view stagePanelRawValue(StagePanel panel)
{
    return textOf(panel).raw;
}
std::string_view stagePanelTitle(StagePanel panel)
{
    return textOf(panel).title;
}
std::string_view stagePanelSymbolName(StagePanel panel)
{
    return textOf(panel).symbol;
}

// The match is exact and case-sensitive: "cueName" is found, "CueName" gives none.
std::optional<StagePanel> stagePanelFromRawValue(std::string_view text)
{
    for (const auto& entry : panelTexts)
        if (entry.raw == text)
            return entry.panel;
    return std::nullopt;
}

const std::vector<StagePanelConfig>& StagePanelConfig::defaults()
{
    // Needs an entry for every panel, since normalized can append only what is listed here. The
    // order of the entries is the order in which missing panels are appended.
    static const std::vector<StagePanelConfig> list{
        {StagePanel::cueName, true, 2, false},  {StagePanel::countdown, true, 5, false},
        {StagePanel::section, false, 2, false}, {StagePanel::note, true, 3, false},
        {StagePanel::nextCue, true, 2, true},   {StagePanel::timecode, true, 2, false},
    };
    return list;
}

// Keeps the caller's order and appends what is missing at the end. Given only timecode with weight
// 9, the result is timecode with weight 5, followed by the other five panels as in defaults(). An
// empty input yields the defaults.
std::vector<StagePanelConfig> StagePanelConfig::normalized(const std::vector<StagePanelConfig>& configs)
{
    std::vector<StagePanelConfig> result;
    result.reserve(allStagePanels.size());
    std::set<StagePanel> seen;
    for (const auto& config : configs) {
        // The insert fails for a panel already seen, so a later duplicate is dropped along with
        // its settings.
        if (!seen.insert(config.panel).second)
            continue;
        auto kept = config;
        kept.weight = std::min(std::max(kept.weight, minWeight), maxWeight);
        result.push_back(kept);
    }
    for (const auto& fallback : defaults())
        if (!seen.contains(fallback.panel))
            result.push_back(fallback);
    return result;
}

// Each type is checked before the value is taken out. That keeps failures to std::runtime_error,
// the only type decodeStageLayout catches; the JSON library's own exceptions do not derive from
// it.
StagePanelConfig StagePanelConfig::fromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        throw std::runtime_error("a panel setting is not an object");
    const auto& panelValue = required(value, "panel");
    if (!panelValue.is_string())
        throw std::runtime_error("\"panel\" is not a text");
    const auto panel = stagePanelFromRawValue(panelValue.get_ref<const std::string&>());
    if (!panel)
        throw std::runtime_error("unknown panel \"" + panelValue.get<std::string>() + "\"");
    const auto& weightValue = required(value, "weight");
    if (!weightValue.is_number_integer())
        throw std::runtime_error("\"weight\" is not an integer");
    std::int64_t weight = 0;
    // The library keeps non-negative parsed integers as unsigned 64-bit values. One above
    // INT64_MAX would turn negative in the conversion, so it is refused first.
    if (weightValue.is_number_unsigned()) {
        const auto unsignedWeight = weightValue.get<std::uint64_t>();
        if (unsignedWeight > static_cast<std::uint64_t>(INT64_MAX))
            throw std::runtime_error("\"weight\" is out of range");
        weight = static_cast<std::int64_t>(unsignedWeight);
    } else {
        weight = weightValue.get<std::int64_t>();
    }
    return {*panel, requiredBool(value, "isOn"), weight, requiredBool(value, "sharesRowWithNext")};
}

nlohmann::json StagePanelConfig::toJson() const
{
    return {{"panel", std::string(stagePanelRawValue(panel))},
            {"isOn", isOn},
            {"weight", weight},
            {"sharesRowWithNext", sharesRowWithNext}};
}

std::optional<std::vector<StagePanelConfig>> decodeStageLayout(const nlohmann::json& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<StagePanelConfig> configs;
    configs.reserve(value.size());
    try {
        for (const auto& element : value)
            configs.push_back(StagePanelConfig::fromJson(element));
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    return configs;
}

nlohmann::json encodeStageLayout(const std::vector<StagePanelConfig>& configs)
{
    auto array = nlohmann::json::array();
    for (const auto& config : configs)
        array.push_back(config.toJson());
    return array;
}

std::string_view stageWeightLabel(std::int64_t weight)
{
    static constexpr std::array<std::string_view, 5> labels{"Tiny", "Small", "Medium", "Large", "Huge"};
    const auto clamped = std::min(std::max(weight, StagePanelConfig::minWeight), StagePanelConfig::maxWeight);
    // Weights start at 1 and indexes at 0: weight 3 gives "Medium", while 0 is clamped to 1 and
    // gives "Tiny".
    return labels[static_cast<std::size_t>(clamped - 1)];
}

} // namespace brevant
