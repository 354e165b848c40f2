#pragma once

#include <QObject>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "App/Support/Binding.h"
#include "Models/StageDisplay/StagePanel.h"

namespace brevant {

class SettingsStore;

// The live layout of the stage display: the ordered panel settings, stored under
// "stageDisplay.panels" (a JSON array) after every change. One per run, main thread only.
// Every writer hands in a normalized list (each panel once, weights 1...5).
class StageDisplaySettings : public QObject {
    Q_OBJECT

public:
    // Ready-made layouts, in the order the settings window offers them.
    enum class Preset { countdown, stage, control };
    static constexpr std::array<Preset, 3> allPresets{Preset::countdown, Preset::stage, Preset::control};
    static std::string_view presetRawValue(Preset preset);
    static const std::vector<StagePanelConfig>& presetPanels(Preset preset);

    static constexpr const char* storageKey = "stageDisplay.panels";
    // The on/off switches of an earlier version (the section never had one).
    static const std::array<std::pair<StagePanel, const char*>, 5>& legacyKeys();

    // Loads the layout from `store`; writes nothing until the first change.
    explicit StageDisplaySettings(SettingsStore& store, QObject* parent = nullptr);

    const std::vector<StagePanelConfig>& panels() const { return panels_; }
    // Stores the list and announces a change.
    void setPanels(std::vector<StagePanelConfig> panels);

    // No panel is on.
    bool isEmpty() const;
    // Reads and replaces the setting of one panel. A missing panel (or a settings object that is
    // gone) reads as on, weight 3, unlinked, and takes no writes.
    Binding<StagePanelConfig> binding(StagePanel panel);
    // The panel a row link on `panel` would join: none when it is off, missing or the second
    // panel of a shared row, else the next panel that is on.
    std::optional<StagePanel> linkTarget(StagePanel after) const;
    bool isPairedAsSecond(StagePanel panel) const;
    bool isPaired(StagePanel panel) const;
    // The weight that sizes the panel's row (its own when it is off; 3 when it is missing).
    std::int64_t pairLeaderWeight(StagePanel panel) const;
    std::optional<Preset> activePreset() const;
    void applyPreset(Preset preset);
    void reset();

    // The stored layout (normalized), else the migrated old switches, else the defaults.
    static std::vector<StagePanelConfig> load(const SettingsStore& store);
    // The defaults with the old switches applied; none when no old key is stored.
    static std::optional<std::vector<StagePanelConfig>> migratedFromLegacySwitches(const SettingsStore& store);

signals:
    void panelsChanged();

private:
    void persist();

    SettingsStore& store_;
    std::vector<StagePanelConfig> panels_;
};

} // namespace brevant
