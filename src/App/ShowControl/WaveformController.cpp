#include "App/ShowControl/WaveformController.h"

#include <algorithm>
#include <cmath>

namespace brevant {

void WaveformController::assign(End& start, End& end, End newStart, End newEnd, void (WaveformController::*signal)())
{
    if (start == newStart && end == newEnd)
        return;
    start = newStart;
    end = newEnd;
    emit(this->*signal)();
}

void WaveformController::setSectionSelection(End start, End end)
{
    assign(sectionStart_, sectionEnd_, start, end, &WaveformController::sectionSelectionChanged);
}
void WaveformController::setLoopSelection(End start, End end)
{
    assign(loopStart_, loopEnd_, start, end, &WaveformController::loopSelectionChanged);
}
void WaveformController::setSelection(End start, End end)
{
    assign(start_, end_, start, end, &WaveformController::selectionChanged);
}
void WaveformController::setNoteSelection(End start, End end)
{
    assign(noteStart_, noteEnd_, start, end, &WaveformController::noteSelectionChanged);
}
void WaveformController::setMidiTriggerSelection(End start, End end)
{
    assign(midiStart_, midiEnd_, start, end, &WaveformController::midiTriggerSelectionChanged);
}
void WaveformController::setOSCTriggerSelection(End start, End end)
{
    assign(oscStart_, oscEnd_, start, end, &WaveformController::oscTriggerSelectionChanged);
}

void WaveformController::setMarkedLaneIDs(std::set<Uuid> ids)
{
    if (ids == markedLaneIDs_)
        return;
    markedLaneIDs_ = std::move(ids);
    emit markedLaneIDsChanged();
}

std::optional<WaveformController::Range> WaveformController::range(End a, End b)
{
    if (!a || !b || !(std::fabs(*a - *b) > minimumSpan)) // NaN ends make no selection either
        return std::nullopt;
    return Range{std::min(*a, *b), std::max(*a, *b)};
}

std::optional<double> WaveformController::selectionStartSeconds() const
{
    if (const auto r = selectionRange())
        return r->first;
    return std::nullopt;
}

void WaveformController::clearSelection()
{
    setSelection({}, {});
    setMarkedLaneIDs({});
}

void WaveformController::clearAll()
{
    clearSectionSelection();
    clearLoopSelection();
    clearSelection();
    clearNoteSelection();
    clearMidiTriggerSelection();
    clearOSCTriggerSelection();
}

void WaveformController::setZoom(double zoom, double focalFraction, double anchorX)
{
    if (!std::isfinite(zoom))
        return;
    const double clamped = std::clamp(zoom, minimumZoom(), maximumZoom);
    // The content is `clamped` view widths wide; scroll so the focal point sits under the anchor.
    const double width = viewWidth_ > 0 ? viewWidth_ : 1;
    const double contentWidth = width * clamped;
    const double anchorFraction = std::clamp(anchorX / width, 0.0, 1.0);
    const double maxScroll = std::max(0.0, 1.0 - 1.0 / clamped);
    const double scroll = std::clamp(focalFraction - anchorFraction * width / contentWidth, 0.0, maxScroll);
    const bool changed = clamped != zoom_ || scroll != scroll_;
    zoom_ = clamped;
    scroll_ = scroll;
    if (changed)
        emit zoomChanged();
}

void WaveformController::fit()
{
    const bool changed = zoom_ != minimumZoom() || scroll_ != 0;
    zoom_ = minimumZoom();
    scroll_ = 0;
    if (changed)
        emit zoomChanged();
}

void WaveformController::setSnapSuppressed(bool on)
{
    if (snapSuppressed_ == on)
        return;
    snapSuppressed_ = on;
    emit snapSuppressedChanged();
}

void WaveformController::setBeatStepHeld(bool on)
{
    if (beatStepHeld_ == on)
        return;
    beatStepHeld_ = on;
    emit beatStepHeldChanged();
}

} // namespace brevant
