#pragma once

#include "Views/Strips/PointMarkerStrip.h"

namespace brevant {

// The cue's OSC triggers as hexagons below the waveform. It offers no hint by position: its
// hints come from the pointer over it and its markers.
class OSCTriggerTimelineView : public PointMarkerStrip {
    Q_OBJECT

public:
    static constexpr const char* space = "oscTriggerTimeline";

    explicit OSCTriggerTimelineView(Parts parts, QWidget* parent = nullptr);
    static PointMarkerAdapter makeAdapter();
    // The summary, after the name and a dash when it has one.
    static QString tooltip(const OSCTrigger& trigger);
};

} // namespace brevant
