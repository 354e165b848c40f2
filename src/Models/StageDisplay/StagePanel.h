#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevant {

// The readouts the stage display can show, in the order missing panels are appended.
enum class StagePanel { cueName, countdown, section, note, nextCue, timecode };

inline constexpr std::array<StagePanel, 6> allStagePanels{StagePanel::cueName, StagePanel::countdown,
                                                          StagePanel::section, StagePanel::note,
                                                          StagePanel::nextCue, StagePanel::timecode};

std::string_view stagePanelRawValue(StagePanel panel);
std::optional<StagePanel> stagePanelFromRawValue(std::string_view text);
std::string_view stagePanelTitle(StagePanel panel);
std::string_view stagePanelSymbolName(StagePanel panel);

// One panel's place in the stage layout: shown or not, its relative size, and whether it
// shares its row with the next shown panel.
struct StagePanelConfig {
    StagePanel panel = StagePanel::cueName;
    bool isOn = true;
    std::int64_t weight = 3;
    bool sharesRowWithNext = false;

    static constexpr std::int64_t minWeight = 1;
    static constexpr std::int64_t maxWeight = 5;

    bool operator==(const StagePanelConfig&) const = default;
    StagePanel id() const { return panel; }

    static const std::vector<StagePanelConfig>& defaults();
    // Each panel once (the first occurrence wins), weights within 1...5, missing panels
    // appended with their defaults.
    static std::vector<StagePanelConfig> normalized(const std::vector<StagePanelConfig>& configs);

    // Every key is required and typed: unlike the show, this record has no tolerant reading.
    // Throws std::runtime_error with the reason.
    static StagePanelConfig fromJson(const nlohmann::json& value);
    nlohmann::json toJson() const;
};

// A whole layout as a JSON array; one bad element fails the whole array (none).
std::optional<std::vector<StagePanelConfig>> decodeStageLayout(const nlohmann::json& value);
nlohmann::json encodeStageLayout(const std::vector<StagePanelConfig>& configs);

// The size labels of weights 1 to 5 ("Tiny" ... "Huge").
std::string_view stageWeightLabel(std::int64_t weight);

} // namespace brevant
