/*
 * Keeps the stage display's ordered panel list and answers layout questions from it. Construction
 * picks the list through load, which writes nothing back. After that, presets, reset and the
 * per-panel bindings end in setPanels, which swaps the list, stores it and then signals. Row
 * pairing is not kept here: the queries work it out from the current list through
 * StageLayout::rows, so a new list changes their answers at once.
 */
#include "App/StageDisplay/StageDisplaySettings.h"

#include <QPointer>
#include <algorithm>

#include "Models/StageDisplay/StageLayout.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {

std::string_view StageDisplaySettings::presetRawValue(Preset preset)
{
    switch (preset) {
    case Preset::countdown:
        return "countdown";
    case Preset::stage:
        return "stage";
    case Preset::control:
        return "control";
    }
    return {};
}

// Each entry gives panel, on/off, weight and the link to the next panel. Panels that are off stay
// listed, so they have a place and a weight ready when switched on.
const std::vector<StagePanelConfig>& StageDisplaySettings::presetPanels(Preset preset)
{
    using P = StagePanel;
    static const std::vector<StagePanelConfig> countdown{
        {P::countdown, true, 5, false}, {P::cueName, true, 1, false},  {P::section, false, 2, false},
        {P::note, false, 3, false},     {P::nextCue, false, 2, false}, {P::timecode, false, 2, false}};
    static const std::vector<StagePanelConfig> stage{{P::cueName, true, 2, false},  {P::note, true, 5, false},
                                                     {P::section, true, 2, true},   {P::countdown, true, 2, false},
                                                     {P::nextCue, false, 2, false}, {P::timecode, false, 2, false}};
    static const std::vector<StagePanelConfig> control{{P::timecode, true, 5, false}, {P::countdown, true, 4, true},
                                                       {P::nextCue, true, 3, false},  {P::cueName, true, 2, false},
                                                       {P::section, false, 2, false}, {P::note, false, 3, false}};
    switch (preset) {
    case Preset::countdown:
        return countdown;
    case Preset::stage:
        return stage;
    case Preset::control:
        return control;
    }
    return countdown;
}

const std::array<std::pair<StagePanel, const char*>, 5>& StageDisplaySettings::legacyKeys()
{
    static const std::array<std::pair<StagePanel, const char*>, 5> keys{{
        {StagePanel::countdown, "stageDisplay.countdown"},
        {StagePanel::note, "stageDisplay.note"},
        {StagePanel::nextCue, "stageDisplay.nextCue"},
        {StagePanel::timecode, "stageDisplay.timecode"},
        {StagePanel::cueName, "stageDisplay.cueName"},
    }};
    return keys;
}

StageDisplaySettings::StageDisplaySettings(SettingsStore& store, QObject* parent)
    : QObject(parent), store_(store), panels_(load(store))
{}

void StageDisplaySettings::setPanels(std::vector<StagePanelConfig> panels)
{
    // Compared before the move, while both lists are intact. An equal list is still stored, so
    // applying the layout already shown saves one that so far came from old switches or defaults.
    const bool changed = panels != panels_;
    panels_ = std::move(panels);
    persist();
    if (changed)
        emit panelsChanged();
}

bool StageDisplaySettings::isEmpty() const
{
    return std::none_of(panels_.begin(), panels_.end(), [](const StagePanelConfig& c) { return c.isOn; });
}

Binding<StagePanelConfig> StageDisplaySettings::binding(StagePanel panel)
{
    // The binding can outlive this object, so both closures hold a guarded pointer that turns null
    // on destruction.
    QPointer<StageDisplaySettings> self(this);
    return Binding<StagePanelConfig>(
        [self, panel] {
            if (self) {
                for (const auto& config : self->panels_)
                    if (config.panel == panel)
                        return config;
            }
            return StagePanelConfig{panel, true, 3, false};
        },
        [self, panel](const StagePanelConfig& value) {
            if (!self)
                return;
            // Edits a copy: changing panels_ in place would leave setPanels nothing to compare
            // against, and panelsChanged would not be emitted.
            auto list = self->panels_;
            const auto it =
                std::find_if(list.begin(), list.end(), [panel](const StagePanelConfig& c) { return c.panel == panel; });
            if (it == list.end())
                return;
            *it = value;
            self->setPanels(std::move(list));
        });
}

std::optional<StagePanel> StageDisplaySettings::linkTarget(StagePanel after) const
{
    const auto it =
        std::find_if(panels_.begin(), panels_.end(), [after](const StagePanelConfig& c) { return c.panel == after; });
    if (it == panels_.end() || !it->isOn || isPairedAsSecond(after))
        return std::nullopt;
    // Panels that are off are skipped. In the control preset only section and note follow cueName,
    // both off, so it gets no target, while timecode gets countdown.
    const auto next = std::find_if(it + 1, panels_.end(), [](const StagePanelConfig& c) { return c.isOn; });
    return next == panels_.end() ? std::nullopt : std::optional<StagePanel>(next->panel);
}

bool StageDisplaySettings::isPairedAsSecond(StagePanel panel) const
{
    for (const auto& row : StageLayout::rows(panels_))
        if (row.panels.size() == 2 && row.panels[1] == panel)
            return true;
    return false;
}

bool StageDisplaySettings::isPaired(StagePanel panel) const
{
    for (const auto& row : StageLayout::rows(panels_))
        if (row.panels.size() == 2 && (row.panels[0] == panel || row.panels[1] == panel))
            return true;
    return false;
}

std::int64_t StageDisplaySettings::pairLeaderWeight(StagePanel panel) const
{
    const auto weightOf = [this](StagePanel p) -> std::optional<std::int64_t> {
        for (const auto& config : panels_)
            if (config.panel == p)
                return config.weight;
        return std::nullopt;
    };
    const auto own = weightOf(panel);
    if (!own)
        return 3;
    // The first panel of the row decides: if countdown with weight 4 leads nextCue with weight 3,
    // asking for either gives 4.
    for (const auto& row : StageLayout::rows(panels_))
        if (std::find(row.panels.begin(), row.panels.end(), panel) != row.panels.end())
            return weightOf(row.panels.front()).value_or(*own);
    return *own;
}

std::optional<StageDisplaySettings::Preset> StageDisplaySettings::activePreset() const
{
    // panels_ holds a normalized list, so the preset is normalized too before the two are
    // compared. Whole lists must match, so one changed weight leaves no active preset.
    for (const auto preset : allPresets)
        if (StagePanelConfig::normalized(presetPanels(preset)) == panels_)
            return preset;
    return std::nullopt;
}

void StageDisplaySettings::applyPreset(Preset preset)
{
    setPanels(StagePanelConfig::normalized(presetPanels(preset)));
}

void StageDisplaySettings::reset()
{
    setPanels(StagePanelConfig::defaults());
}

std::vector<StagePanelConfig> StageDisplaySettings::load(const SettingsStore& store)
{
    // A stored value that fails to decode does not end the search: control falls through to the
    // old switches, then to the defaults.
    if (const auto stored = store.jsonValue(storageKey))
        if (auto decoded = decodeStageLayout(*stored))
            return StagePanelConfig::normalized(*decoded);
    if (auto migrated = migratedFromLegacySwitches(store))
        return std::move(*migrated);
    return StagePanelConfig::defaults();
}

std::optional<std::vector<StagePanelConfig>>
StageDisplaySettings::migratedFromLegacySwitches(const SettingsStore& store)
{
    const auto& keys = legacyKeys();
    // The presence of a key counts, not its value, so a switch stored as off still triggers the
    // migration.
    if (std::none_of(keys.begin(), keys.end(), [&store](const auto& entry) { return store.contains(entry.second); }))
        return std::nullopt;
    auto list = StagePanelConfig::defaults();
    // Order and weights come from the defaults. A panel with no old key, or whose key yields no
    // bool, keeps its default switch.
    for (auto& config : list)
        for (const auto& [panel, key] : keys)
            if (panel == config.panel)
                if (const auto on = store.boolValue(key))
                    config.isOn = *on;
    return list;
}

void StageDisplaySettings::persist()
{
    // The old switches stay in the store, but load no longer consults them once this value
    // decodes.
    store_.setJson(storageKey, encodeStageLayout(panels_));
}

} // namespace brevant
