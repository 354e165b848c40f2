/*
 * Decides, without drawing or keeping state, which label parts fit a bar, what its repeat badge
 * says and how opaque its fill is.
 */
#include "Views/Strips/LoopStripLabel.h"

#include <algorithm>

#include "Models/Timeline/Loop.h"

namespace brevant {

LoopLabelLayout LoopLabelLayout::fit(double barWidth, double nameWidth, double badgeWidth)
{
    // With a name of 40 and a badge of 10, toggle is 23, withBadge 61 and withoutBadge 47: the
    // badge needs a bar of 84, the toggle one of 70.
    const double toggle = toggleLead + toggleSize + spacing;
    // The name area: name, a flexible space of at least nothing, then the badge.
    const double withBadge = nameWidth + spacing + spacing + badgeWidth + trailing;
    const double withoutBadge = nameWidth + spacing + trailing;
    if (toggle + withBadge <= barWidth)
        return {true, true};
    if (toggle + withoutBadge <= barWidth)
        return {true, false};
    return {false, false};
}

bool loopBadgeIsCount(const Loop& loop)
{
    return loop.playCountEnabled;
}

QString loopBadgeText(const Loop& loop)
{
    if (!loop.playCountEnabled)
        return QStringLiteral("\u221E");
    return QStringLiteral("\u00D7%1").arg(std::max<qint64>(loop.playCount, 1));
}

double loopBarOpacity(bool enabled, bool selected, bool exiting, double blink)
{
    if (exiting)
        return 0.25 + (0.95 - 0.25) * std::clamp(blink, 0.0, 1.0);
    return (enabled ? 0.55 : 0.3) + (selected ? 0.25 : 0.0);
}

} // namespace brevant
