#pragma once

#include <QObject>
#include <optional>
#include <set>
#include <utility>

#include "Models/Uuid.h"

namespace brevant {

// The timeline view state the timeline strips share: each strip's time selection, with its two
// ends in the order they were dragged, and the lanes marked inside the waveform selection. Lives
// on the main thread.
class WaveformController : public QObject {
    Q_OBJECT

public:
    using Range = std::pair<double, double>;
    using End = std::optional<double>;
    // Ends closer than this make no selection.
    static constexpr double minimumSpan = 0.001;

    static constexpr double maximumZoom = 50;

    explicit WaveformController(QObject* parent = nullptr) : QObject(parent) {}

    // Zoom: the content is `zoom` view widths wide; never below 1 (the whole cue) nor above 50.
    double zoom() const { return zoom_; }
    double scroll() const { return scroll_; }
    double viewWidth() const { return viewWidth_; }
    void setViewWidth(double width) { viewWidth_ = width; }
    double minimumZoom() const { return 1; }
    // Live pinch or scroll values would be committed here; there are none yet.
    void endViewportGesture() {}
    // Clamped; keeps the focal fraction of the content under the anchor.
    void setZoom(double zoom, double focalFraction, double anchorX);
    void fit();

    End sectionSelectionStart() const { return sectionStart_; }
    End sectionSelectionEnd() const { return sectionEnd_; }
    End loopSelectionStart() const { return loopStart_; }
    End loopSelectionEnd() const { return loopEnd_; }
    End selectionStart() const { return start_; }
    End selectionEnd() const { return end_; }
    End noteSelectionStart() const { return noteStart_; }
    End noteSelectionEnd() const { return noteEnd_; }
    End midiTriggerSelectionStart() const { return midiStart_; }
    End midiTriggerSelectionEnd() const { return midiEnd_; }
    End oscTriggerSelectionStart() const { return oscStart_; }
    End oscTriggerSelectionEnd() const { return oscEnd_; }
    const std::set<Uuid>& markedLaneIDs() const { return markedLaneIDs_; }

    void setSectionSelection(End start, End end);
    void setLoopSelection(End start, End end);
    void setSelection(End start, End end);
    void setNoteSelection(End start, End end);
    void setMidiTriggerSelection(End start, End end);
    void setOSCTriggerSelection(End start, End end);
    void setMarkedLaneIDs(std::set<Uuid> ids);

    // From the earlier to the later end; none when an end is unset or they are 0.001 s apart or less.
    static std::optional<Range> range(End a, End b);
    std::optional<Range> selectionRange() const { return range(start_, end_); }
    std::optional<Range> loopSelectionRange() const { return range(loopStart_, loopEnd_); }
    std::optional<Range> noteSelectionRange() const { return range(noteStart_, noteEnd_); }
    std::optional<Range> midiTriggerSelectionRange() const { return range(midiStart_, midiEnd_); }
    std::optional<Range> oscTriggerSelectionRange() const { return range(oscStart_, oscEnd_); }
    std::optional<Range> sectionSelectionRange() const { return range(sectionStart_, sectionEnd_); }
    std::optional<double> selectionStartSeconds() const;

    // The waveform selection and the marked lanes.
    void clearSelection();
    void clearLoopSelection() { setLoopSelection({}, {}); }
    void clearNoteSelection() { setNoteSelection({}, {}); }
    void clearMidiTriggerSelection() { setMidiTriggerSelection({}, {}); }
    void clearOSCTriggerSelection() { setOSCTriggerSelection({}, {}); }
    void clearSectionSelection() { setSectionSelection({}, {}); }
    // Every strip's selection and the marked lanes.
    void clearAll();

    // Alt held: timeline drags do not snap. Shift held: the first-beat marker steps in beats.
    bool snapSuppressed() const { return snapSuppressed_; }
    void setSnapSuppressed(bool on);
    bool beatStepHeld() const { return beatStepHeld_; }
    void setBeatStepHeld(bool on);

signals:
    void zoomChanged();
    void sectionSelectionChanged();
    void loopSelectionChanged();
    void selectionChanged();
    void noteSelectionChanged();
    void midiTriggerSelectionChanged();
    void oscTriggerSelectionChanged();
    void markedLaneIDsChanged();
    void snapSuppressedChanged();
    void beatStepHeldChanged();

private:
    void assign(End& start, End& end, End newStart, End newEnd, void (WaveformController::*signal)());

    End sectionStart_, sectionEnd_;
    End loopStart_, loopEnd_;
    End start_, end_;
    End noteStart_, noteEnd_;
    End midiStart_, midiEnd_;
    End oscStart_, oscEnd_;
    std::set<Uuid> markedLaneIDs_;
    double zoom_ = 1;
    double scroll_ = 0;
    double viewWidth_ = 0;
    bool snapSuppressed_ = false;
    bool beatStepHeld_ = false;
};

} // namespace brevant
