#pragma once

#include <cstdint>
#include <vector>

#include "Models/StageDisplay/StagePanel.h"

namespace brevant {

// Turns a panel layout into the stage display's rows and rectangles. Pure.
namespace StageLayout {

// One or two panels, left to right, with their weights.
struct Row {
    std::vector<StagePanel> panels;
    std::vector<std::int64_t> weights;
    bool operator==(const Row&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

// A panel's rectangle in the area's coordinates (origin top-left); `solo` when alone in its row.
struct Placement {
    StagePanel panel = StagePanel::cueName;
    Rect rect;
    bool solo = true;
    bool operator==(const Placement&) const = default;
};

// Shown panels top to bottom; a linked panel takes the next shown panel into its row.
std::vector<Row> rows(const std::vector<StagePanelConfig>& configs);
// Rows sized by their first panel's weight; a shared row splits the width in halves.
std::vector<Placement> place(const std::vector<Row>& rows, double width, double height, double spacing);

} // namespace StageLayout
} // namespace brevant
