/*
 * Sets up the shared point-marker strip for a track's notes. The base class is given an adapter of
 * glyphs, titles and callbacks. Its read callbacks look at the track, the selection or the
 * clipboard, while edits go through TimelineEdits or the clipboard of the ShowHistory passed in.
 * The hint code is separate: it turns a view x into a time and looks for a note close to it.
 */
#include "Views/Strips/TimelineView.h"

#include "App/AppState/ShowHistory.h"
#include "App/AppState/TimelineEdits.h"
#include "App/AppState/ShowClipboard.h"

#include <algorithm>
#include <cmath>

#include "App/Help/HelplineText.h"
#include "Models/Cue/Track.h"
#include "Views/Theme/Theme.h"
#include "Views/Timeline/TimelineGeometry.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {

// makeAdapter has to stay static, because it runs here before the base class is constructed.
TimelineView::TimelineView(Parts parts, QWidget* parent) : PointMarkerStrip(parts, makeAdapter(), parent)
{}

const HelplineHint& TimelineView::helplineHint(double viewX, const Track& track, const WaveformController& controller)
{
    const TimelineGeometry g(controller, controller.viewWidth(), track.duration);
    const double time = g.time(viewX);
    const double cw = g.contentWidth();
    // Turns the tolerance from view units into time: a span of 60 over a content width of 1200
    // makes a tolerance of 6 worth 0.3. A width of 1 or less counts as 1, so the division never
    // meets zero.
    const double tol = cw > 1 ? g.span() * tolerance / cw : g.span() * tolerance;
    const bool near = std::any_of(track.timelineNotes.begin(), track.timelineNotes.end(),
                                  [&](const Note& note) { return std::abs(note.timeSeconds - time) <= tol; });
    return near ? HelplineText::noteMarker() : HelplineText::noteTimeline();
}

HelplineHint TimelineView::hintAt(double x) const
{
    const Track* t = track();
    // With no track there is no duration to build the geometry from, so the strip's own hint is
    // used.
    if (t == nullptr)
        return HelplineText::noteTimeline();
    return helplineHint(x, *t, controller());
}

PointMarkerAdapter TimelineView::makeAdapter()
{
    PointMarkerAdapter a;
    a.strip = WaveformController::Strip::notes;
    a.space = QString::fromLatin1(space);
    a.fillGlyph = QStringLiteral("diamond.fill");
    a.outlineGlyph = QStringLiteral("diamond");
    a.colour = [] { return Color::marker(); };
    a.stripHint = &HelplineText::noteTimeline;
    a.markerHint = &HelplineText::noteMarker;
    a.createTitle = QStringLiteral("Create Note Here");
    a.pasteTitle = QStringLiteral("Paste Note");
    a.copyTitle = QStringLiteral("Copy Note");
    a.deleteTitle = QStringLiteral("Delete Note");
    a.items = [](const Track& t) { return pointItems(t.timelineNotes); };
    a.tooltip = [](const Track& t, const Uuid& id) {
        const Note* note = findPointItem(t.timelineNotes, id);
        // An id that matches no note gives an empty tooltip.
        return note != nullptr ? QString::fromStdString(note->name) : QString();
    };
    a.selectedID = [](const ShowHistory& s) { return s.selection().selectedNoteID(); };
    a.select = [](ShowHistory& s, const std::optional<Uuid>& id) { s.selection().setSelectedNoteID(id); };
    a.add = [](ShowHistory& s, const Uuid& track, double time) { return TimelineEdits(s).addNote(track, time); };
    a.remove = [](ShowHistory& s, const Uuid& track, const Uuid& id) { TimelineEdits(s).deleteNote(track, id); };
    a.setTime = [](ShowHistory& s, const Uuid& track, const Uuid& id, double time) {
        TimelineEdits(s).setNoteTime(track, id, time);
    };
    a.paste = [](ShowHistory& s, const Uuid& track, double time) { s.clipboard().pasteNote(track, time); };
    a.clipboardHolds = [](const TimelineClipboard& c) { return !c.notes.empty(); };
    a.active = [](const Track& t, double time) -> std::optional<Uuid> {
        const auto note = ShowHistory::activeNote(t, time);
        // Just the id is passed on, so the caller does not depend on the lifetime of the note
        // found.
        return note ? std::optional<Uuid>(note->id) : std::nullopt;
    };
    return a;
}

} // namespace brevant
