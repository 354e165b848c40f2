#pragma once

#include "Views/Strips/PointMarkerStrip.h"

namespace brevant {

// The cue's MIDI triggers as upward triangles below the waveform.
class MidiTriggerTimelineView : public PointMarkerStrip {
    Q_OBJECT

public:
    static constexpr const char* space = "midiTriggerTimeline";

    explicit MidiTriggerTimelineView(Parts parts, QWidget* parent = nullptr);
    static PointMarkerAdapter makeAdapter();
    // The marker's tooltip: the name, else the kind, channel and number.
    static QString tooltip(const MidiTrigger& trigger);
};

} // namespace brevant
