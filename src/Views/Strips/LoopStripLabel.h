#pragma once

#include <QString>

namespace brevant {

struct Loop;

// What a loop bar's label shows for a bar width: the enable toggle and the repeat badge
// go first when the bar narrows, the name last (cut by the bar).
struct LoopLabelLayout {
    bool toggle = true;
    bool badge = true;
    bool operator==(const LoopLabelLayout&) const = default;

    static constexpr double toggleSize = 16;
    static constexpr double toggleLead = 3;
    static constexpr double spacing = 4;
    static constexpr double trailing = 3;

    // `nameWidth` and `badgeWidth`: the texts' advances.
    static LoopLabelLayout fit(double barWidth, double nameWidth, double badgeWidth);
};

// "×" and the play count (at least 1) when the loop counts its passes; the infinity sign when
// it repeats until left.
QString loopBadgeText(const Loop& loop);
bool loopBadgeIsCount(const Loop& loop);

// The fill opacity of a loop bar: exiting bars blink between 0.25 and 0.95 (`blink` is the
// animated phase from 0 to 1), others take 0.55 (0.3 disabled), 0.25 more when selected.
double loopBarOpacity(bool enabled, bool selected, bool exiting, double blink);

} // namespace brevant
