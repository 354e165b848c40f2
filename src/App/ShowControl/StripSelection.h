#pragma once

#include <optional>
#include <utility>

namespace brevant {

// One timeline strip's time selection: its two ends in the order they were dragged. Either end may be
// unset while a drag is still being made.
struct StripSelection {
    using End = std::optional<double>;
    using Range = std::pair<double, double>;

    // Ends closer than this make no selection.
    static constexpr double minimumSpan = 0.001;

    End start;
    End end;

    // From the earlier to the later end; none when an end is unset or they are minimumSpan apart or less.
    std::optional<Range> range() const;
    std::optional<double> duration() const;
    // Both ends as dragged, however close: what a marquee draws.
    std::optional<Range> ends() const;
    bool operator==(const StripSelection&) const = default;
};

} // namespace brevant
