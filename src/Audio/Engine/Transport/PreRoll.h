#pragma once

#include <optional>
#include <vector>

#include "Audio/Rendering/ClickRenderer.h"
#include "Models/Timeline/BeatGrid.h"
#include "Models/Cue/Track.h"

namespace brevant {

// What lead-in a start gets: the cue's pre-roll at its top, a section's count-in at a section,
// and the clicks a count-in plays. Holds the loaded cue's settings.
class PreRoll {
public:
    struct Choice {
        double length = 0;
        double target = 0;
        bool click = false;
    };

    // How close to the top of the cue or a section a start counts as starting there.
    static constexpr double startWindow = 0.01;

    // The lead-in of a start at `position`, none when it starts at once.
    std::optional<Choice> choose(double position, double cueStart, const std::optional<BeatGrid>& grid) const;
    // The clicks of a count-in of `length` running into `target`, timed from its start.
    static std::vector<ClickRenderer::Beat> clicks(double target, double length, const BeatGrid& grid,
                                                   double clickRate);

    double length() const { return length_; }
    void setLength(double seconds) { length_ = seconds; }
    const std::optional<BeatGrid>& clickGrid() const { return clickGrid_; }
    void setClickGrid(std::optional<BeatGrid> grid) { clickGrid_ = grid; }
    const std::vector<Track::SectionCountIn>& sectionCountIns() const { return sectionCountIns_; }
    void setSectionCountIns(std::vector<Track::SectionCountIn> countIns) { sectionCountIns_ = std::move(countIns); }

private:
    double length_ = 0;
    std::optional<BeatGrid> clickGrid_;
    std::vector<Track::SectionCountIn> sectionCountIns_;
};

} // namespace brevant
