#pragma once

#include <QString>
#include <utility>
#include <vector>

class QButtonGroup;
class QHBoxLayout;
class QWidget;

namespace brevant {

// A row of exclusive buttons joined into one control, the chosen one lit; each segment a title
// and the group's id for it. The buttons go into `row`, owned by `parent`.
QButtonGroup* segmentedButtons(QWidget* parent, QHBoxLayout* row, const std::vector<std::pair<QString, int>>& segments);

} // namespace brevant
