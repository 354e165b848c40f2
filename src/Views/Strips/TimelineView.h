#pragma once

#include "Views/Strips/PointMarkerStrip.h"

namespace brevant {

// The cue's timeline notes as diamonds below the waveform.
class TimelineView : public PointMarkerStrip {
    Q_OBJECT

public:
    static constexpr const char* space = "noteTimeline";

    explicit TimelineView(Parts parts, QWidget* parent = nullptr);
    static PointMarkerAdapter makeAdapter();
    // The note hint when a note lies within the tolerance of the time under a view x (at the
    // timeline state's view width), else the strip's: what the waveform's lower margin shows.
    static const HelplineHint& helplineHint(double viewX, const Track& track, const WaveformController& controller);
    HelplineHint hintAt(double x) const override;
    using PointMarkerStrip::hintAt;
};

} // namespace brevant
