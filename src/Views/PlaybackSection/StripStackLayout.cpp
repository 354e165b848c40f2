/*
 * Turns visibility flags and a pane size into rectangles, stacked from the top: sections, ruler,
 * loops, waveform, then notes, MIDI and OSC. Nothing is stored between calls. The content choice
 * comes first, and both the minimum height and the frames return early unless it is the strips.
 */
#include "Views/PlaybackSection/StripStackLayout.h"

#include <algorithm>

namespace brevant {

double StripStackLayout::stripsAboveWaveform(const StripStackInputs& in)
{
    // The unconditional term is the ruler. This sum must match the steps of y in frames(), because
    // the lane column cap takes its height from here.
    return upperStripHeight + (in.showSections ? upperStripHeight : 0) + (in.showLoops ? upperStripHeight : 0);
}

double StripStackLayout::stripsBelowWaveform(const StripStackInputs& in)
{
    return lowerStripHeight * ((in.showNotes ? 1 : 0) + (in.showMidi ? 1 : 0) + (in.showOSC ? 1 : 0));
}

StripStackContent StripStackLayout::content(const StripStackInputs& in)
{
    // The playlist flag counts only with a cue; without one the result is empty.
    if (in.hasCue && in.isPlaylist)
        return StripStackContent::playlistEditor;
    if (!in.hasCue)
        return StripStackContent::empty;
    return StripStackContent::strips;
}

double StripStackLayout::minimumHeight(const StripStackInputs& in)
{
    if (content(in) != StripStackContent::strips)
        return emptyMinimum;
    return stripsAboveWaveform(in) + stripsBelowWaveform(in) + stripsConstant;
}

StripStackFrames StripStackLayout::frames(const StripStackInputs& in, double width, double height)
{
    StripStackFrames f;
    f.content = content(in);
    if (f.content != StripStackContent::strips)
        return f;
    f.showsLaneRows = in.multitrackExpanded && in.cueHasLanes;
    const double inset = f.showsLaneRows ? laneColumn : 0;
    // A pane narrower than the lane column gives strips of zero width, not negative.
    const double stripWidth = std::max(width - inset, 0.0);
    f.laneColumnWidth = inset;
    const double below = stripsBelowWaveform(in);
    f.bottomMargin = below > 0;

    double y = 0;
    if (in.showSections) {
        f.sections = QRectF(inset, y, stripWidth, upperStripHeight);
        y += upperStripHeight;
    }
    f.ruler = QRectF(inset, y, stripWidth, upperStripHeight);
    y += upperStripHeight;
    // The inner column starts here; the waveform's top margin lies over the strip above it.
    const double innerTop = y;
    if (in.showLoops) {
        f.loops = QRectF(inset, y, stripWidth, upperStripHeight);
        y += upperStripHeight;
    }
    const double waveformTop = y - overlap;
    // The waveform never goes below its own minimum (plus its bottom margin over the lower group).
    const double lowerTop = std::max(height - below, waveformTop + waveformMinimum);
    // With lower strips shown, the waveform runs on by the overlap past the top of the first one.
    // In a short pane the stack extends below height.
    const double waveformBottom = f.bottomMargin ? lowerTop + overlap : std::max(height, waveformTop + waveformMinimum);
    f.waveform = QRectF(0, waveformTop, width, waveformBottom - waveformTop);
    double lowerY = lowerTop;
    // Hidden strips leave no gap: with notes and OSC on and MIDI off, OSC sits at lowerTop +
    // lowerStripHeight.
    auto lower = [&](bool shown, std::optional<QRectF>& frame) {
        if (!shown)
            return;
        frame = QRectF(inset, lowerY, stripWidth, lowerStripHeight);
        lowerY += lowerStripHeight;
    };
    lower(in.showNotes, f.notes);
    lower(in.showMidi, f.midi);
    lower(in.showOSC, f.osc);
    const double bottom = f.bottomMargin ? lowerY : waveformBottom;

    // Top plus inset equals innerTop either way: innerTop + 0 with loops, (innerTop - overlap) +
    // overlap without.
    f.playheadTopInset = in.showLoops ? 0 : overlap;
    const double playheadTop = in.showLoops ? innerTop : waveformTop;
    f.playhead = QRectF(0, playheadTop, width, bottom - playheadTop);
    if (f.showsLaneRows) {
        f.laneHeaderFill = QRectF(0, 0, inset, std::max(height, bottom));
        f.laneColumnCap = QRectF(0, 0, inset, stripsAboveWaveform(in));
        if (f.bottomMargin) {
            f.gutter = QRectF(0, lowerTop, inset, below);
            f.gutterAddsLane = in.editMode;
        }
    }
    return f;
}

} // namespace brevant
