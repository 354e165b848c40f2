#pragma once

#include <QString>
#include <array>
#include <vector>

namespace brevant {

// Where the time ruler puts its ticks and labels: a pure function of the time axis, so the same
// frame always draws the same marks.
struct RulerTicks {
    struct Major {
        double x = 0;
        double time = 0;
        bool operator==(const Major&) const = default;
    };

    static constexpr std::array<double, 17> candidates{0.05, 0.1, 0.2, 0.5, 1,   2,   5,    10,  15,
                                                       30,   60,  120, 300, 600, 900, 1800, 3600};
    static constexpr double minimumSpacing = 64;
    static constexpr double leadIn = 80;

    double pointsPerSecond = 0;
    double majorInterval = 0;
    double minorInterval = 0; // 0: no minor ticks
    std::vector<double> minorX;
    std::vector<Major> majors;

    // Ticks of a view `width` wide showing a cue of `duration` seconds over `contentWidth`
    // points, scrolled by `scroll`.
    static RulerTicks compute(double contentWidth, double duration, double scroll, double width);
    static double majorFor(double pointsPerSecond);
    static double minorFor(double major);
    static int decimalsFor(double major);
    // "1:15", "1:05.5", "0:00.25": minutes never fold into hours.
    static QString label(double time, double major);
};

// Label texts by tick, so a moving ruler does not format the same label every frame.
class RulerLabelCache {
public:
    QString label(double time, double major);
    std::size_t size() const { return labels_.size(); }

private:
    struct Entry {
        long long key = 0;
        double major = 0;
        QString text;
    };
    std::vector<Entry> labels_;
};

} // namespace brevant
