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

    explicit WaveformController(QObject* parent = nullptr) : QObject(parent) {}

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

signals:
    void sectionSelectionChanged();
    void loopSelectionChanged();
    void selectionChanged();
    void noteSelectionChanged();
    void midiTriggerSelectionChanged();
    void oscTriggerSelectionChanged();
    void markedLaneIDsChanged();

private:
    void assign(End& start, End& end, End newStart, End newEnd, void (WaveformController::*signal)());

    End sectionStart_, sectionEnd_;
    End loopStart_, loopEnd_;
    End start_, end_;
    End noteStart_, noteEnd_;
    End midiStart_, midiEnd_;
    End oscStart_, oscEnd_;
    std::set<Uuid> markedLaneIDs_;
};

} // namespace brevant
