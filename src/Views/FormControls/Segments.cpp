/*
 * Builds a row of checkable push buttons that look like one control and of which one at a time can
 * be checked. The public function creates the buttons and their exclusive group, and the helpers
 * above it write a style sheet for each button from its position in the row. Clicks are left to
 * the caller, who gets the group back and has to connect to it and check the initial button.
 */
#include "Views/FormControls/Segments.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

QString rgba(const QColor& colour)
{
    // Alpha goes out as a fraction with three decimals, so an alpha of 128 is written as 128 / 255
    // = 0.502.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(QString::number(colour.alphaF(), 'f', 3));
}

// The look of one segment: joined to its neighbours, the chosen one lit.
QString segmentStyle(bool first, bool last)
{
    // Only the outer corners are round: of three segments the first gets 6 and 0, the middle 0 and
    // 0, the last 0 and 6. A single segment is both first and last and gets 6 on both sides.
    const QString radius = QStringLiteral("border-top-left-radius: %1px; border-bottom-left-radius: %1px; "
                                          "border-top-right-radius: %2px; border-bottom-right-radius: %2px;")
                               .arg(first ? 6 : 0)
                               .arg(last ? 6 : 0);
    // Segments after the first drop their left border, because the right border of the neighbour
    // already draws that line.
    return QStringLiteral("QPushButton { border: 1px solid %1; %2 background: %3; color: %4; padding: 3px 12px; "
                          "min-height: 16px; }"
                          "QPushButton:checked { background: %5; color: %6; }")
               .arg(rgba(Color::hairline()), first ? QString() : QStringLiteral("border-left: none;"),
                    rgba(Color::groupFill()), rgba(Color::secondaryLabel()), rgba(Color::controlActive()),
                    rgba(Color::primaryLabel()))
           + QStringLiteral("QPushButton { ") + radius + QStringLiteral(" }");
}

} // namespace

QButtonGroup* segmentedButtons(QWidget* parent, QHBoxLayout* row, const std::vector<std::pair<QString, int>>& segments)
{
    auto* group = new QButtonGroup(parent);
    group->setExclusive(true);
    auto* joined = new QHBoxLayout;
    joined->setSpacing(0);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        auto* button = new QPushButton(segments[i].first, parent);
        button->setCheckable(true);
        // In a dialog, an auto-default button would take the Return key.
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
        button->setStyleSheet(segmentStyle(i == 0, i + 1 == segments.size()));
        // The id should not be -1, for which QButtonGroup picks an id of its own.
        group->addButton(button, segments[i].second);
        joined->addWidget(button);
    }
    row->addLayout(joined);
    return group;
}

} // namespace brevant
