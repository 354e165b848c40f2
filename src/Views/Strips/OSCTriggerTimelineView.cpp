/*
 * Adapts the shared point-marker strip to a cue's OSC triggers. The adapter built here is passed
 * to the base constructor, and from then on the base reads items, paints markers and carries out
 * edits through its callbacks. Changes go to TimelineEdits or the show clipboard, while the
 * selected item lives in the show's selection and not in this class.
 */
#include "Views/Strips/OSCTriggerTimelineView.h"

#include "App/AppState/ShowHistory.h"
#include "App/AppState/TimelineEdits.h"
#include "App/AppState/ShowClipboard.h"

#include "App/Help/HelplineText.h"
#include "Models/Cue/Track.h"
#include "Views/Theme/Theme.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {

OSCTriggerTimelineView::OSCTriggerTimelineView(Parts parts, QWidget* parent)
    : PointMarkerStrip(parts, makeAdapter(), parent)
{}

// With the name "Go" and a summary "S" the result is "Go — S"; without a name it is "S" alone, so
// no dash is left at the front.
QString OSCTriggerTimelineView::tooltip(const OSCTrigger& trigger)
{
    const QString summary = QString::fromStdString(trigger.summary());
    if (trigger.name.empty())
        return summary;
    return QString::fromStdString(trigger.name) + QStringLiteral(" \u2014 ") + summary;
}

// Runs during base construction, hence static. The hint and colour entries are functions, not
// stored values, so the base asks for them when it needs them.
PointMarkerAdapter OSCTriggerTimelineView::makeAdapter()
{
    PointMarkerAdapter a;
    a.strip = WaveformController::Strip::oscTriggers;
    a.space = QString::fromLatin1(space);
    a.fillGlyph = QStringLiteral("hexagon.fill");
    a.outlineGlyph = QStringLiteral("hexagon");
    a.colour = [] { return Color::oscTrigger(); };
    a.stripHint = &HelplineText::oscTriggerTimeline;
    a.markerHint = &HelplineText::oscTriggerMarker;
    a.createTitle = QStringLiteral("Create OSC Trigger Here");
    a.pasteTitle = QStringLiteral("Paste OSC Trigger");
    a.copyTitle = QStringLiteral("Copy OSC Trigger");
    a.deleteTitle = QStringLiteral("Delete OSC Trigger");
    // Copies just id and time, in stored order; that order decides which of two overlapping
    // markers is on top.
    a.items = [](const Track& t) { return pointItems(t.oscTriggers); };
    a.tooltip = [](const Track& t, const Uuid& id) {
        // The id may have been deleted in the meantime; the empty string then means no tooltip is
        // shown.
        const OSCTrigger* trigger = findPointItem(t.oscTriggers, id);
        return trigger != nullptr ? tooltip(*trigger) : QString();
    };
    a.selectedID = [](const ShowHistory& s) { return s.selection().selectedOSCTriggerID(); };
    a.select = [](ShowHistory& s, const std::optional<Uuid>& id) { s.selection().setSelectedOSCTriggerID(id); };
    a.add = [](ShowHistory& s, const Uuid& track, double time) { return TimelineEdits(s).addOSCTrigger(track, time); };
    a.remove = [](ShowHistory& s, const Uuid& track, const Uuid& id) { TimelineEdits(s).deleteOSCTrigger(track, id); };
    a.setTime = [](ShowHistory& s, const Uuid& track, const Uuid& id, double time) {
        TimelineEdits(s).setOSCTriggerTime(track, id, time);
    };
    a.paste = [](ShowHistory& s, const Uuid& track, double time) { s.clipboard().pasteOSCTrigger(track, time); };
    a.clipboardHolds = [](const TimelineClipboard& c) { return !c.oscTriggers.empty(); };
    // The base does not ask for negative playhead times, and an empty result means no marker is
    // drawn as active.
    a.active = [](const Track& t, double time) -> std::optional<Uuid> {
        const auto trigger = ShowHistory::lastFiredOSCTrigger(t, time);
        return trigger ? std::optional<Uuid>(trigger->id) : std::nullopt;
    };
    return a;
}

} // namespace brevant
