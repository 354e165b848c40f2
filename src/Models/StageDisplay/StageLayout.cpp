/*
 * Lays out the stage display in two steps: rows() groups the shown panels, and place() turns those
 * rows into rectangles inside a given area. Neither keeps state, so the result depends on the
 * arguments alone.
 */
#include "Models/StageDisplay/StageLayout.h"

#include <algorithm>

namespace brevant::StageLayout {

std::vector<Row> rows(const std::vector<StagePanelConfig>& configs)
{
    std::vector<const StagePanelConfig*> shown;
    shown.reserve(configs.size());
    for (const auto& config : configs)
        if (config.isOn)
            shown.push_back(&config);
    std::vector<Row> result;
    std::size_t i = 0;
    while (i < shown.size()) {
        const auto& first = *shown[i];
        // The link counts only among shown panels, so a hidden one in between is skipped. A linked
        // last panel gets a row of its own.
        if (first.sharesRowWithNext && i + 1 < shown.size()) {
            const auto& second = *shown[i + 1];
            result.push_back({{first.panel, second.panel}, {first.weight, second.weight}});
            i += 2;
        } else {
            result.push_back({{first.panel}, {first.weight}});
            i += 1;
        }
    }
    return result;
}

std::vector<Placement> place(const std::vector<Row>& rows, double width, double height, double spacing)
{
    // The negated comparisons also reject a NaN size.
    if (rows.empty() || !(width > 0) || !(height > 0))
        return {};
    const auto leadWeight = [](const Row& row) { return row.weights.empty() ? std::int64_t{1} : row.weights.front(); };
    const double available = std::max(height - spacing * static_cast<double>(rows.size() - 1), 0.0);
    double total = 0;
    for (const auto& row : rows)
        total += static_cast<double>(leadWeight(row));
    // Guards the division by total below against weights that add up to zero.
    if (total < 1)
        return {};
    std::vector<Placement> result;
    result.reserve(rows.size() * 2);
    double y = 0;
    for (const auto& row : rows) {
        // With height 100, spacing 10 and lead weights 2 and 3, 90 is available: the rows are 36
        // and 54 high, at y 0 and 46.
        const double rowHeight = available * static_cast<double>(leadWeight(row)) / total;
        if (row.panels.size() == 1) {
            result.push_back({row.panels[0], {0, y, width, rowHeight}, true});
        } else if (row.panels.size() >= 2) {
            const double inner = std::max(width - spacing, 0.0);
            const double half = inner * 0.5;
            result.push_back({row.panels[0], {0, y, half, rowHeight}, false});
            result.push_back({row.panels[1], {spacing + half, y, inner - half, rowHeight}, false});
        }
        y += spacing + rowHeight;
    }
    return result;
}

} // namespace brevant::StageLayout
