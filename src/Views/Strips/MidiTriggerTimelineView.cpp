/*
 * Supplies the shared point-marker strip with everything specific to a cue's MIDI triggers. The
 * constructor hands the base class an adapter of texts, glyph names and callbacks, and the base
 * does the painting and pointer handling through it. The callbacks capture nothing: those that
 * read or edit work on the cue or show state the base passes in, so the adapter holds no trigger
 * data of its own.
 */
#include "Views/Strips/MidiTriggerTimelineView.h"

#include "App/AppState/ShowHistory.h"
#include "App/AppState/TimelineEdits.h"
#include "App/AppState/ShowClipboard.h"

#include "App/Help/HelplineText.h"
#include "Models/Cue/Track.h"
#include "Views/Theme/Theme.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {

MidiTriggerTimelineView::MidiTriggerTimelineView(Parts parts, QWidget* parent)
    : PointMarkerStrip(parts, makeAdapter(), parent)
{}

QString MidiTriggerTimelineView::tooltip(const MidiTrigger& trigger)
{
    if (!trigger.name.empty())
        return QString::fromStdString(trigger.name);
    // A cc trigger on channel 1 with number 7 reads "CC ch1 #7"; a trigger of another type reads
    // "Note On/Off" in place of "CC".
    return QStringLiteral("%1 ch%2 #%3")
        .arg(trigger.type == MidiTriggerType::cc ? QStringLiteral("CC") : QStringLiteral("Note On/Off"))
        .arg(trigger.channel)
        .arg(trigger.number);
}

// Static because the constructor calls it while the base class is still being built, before this
// object has any state to use.
PointMarkerAdapter MidiTriggerTimelineView::makeAdapter()
{
    PointMarkerAdapter a;
    a.strip = WaveformController::Strip::midiTriggers;
    a.space = QString::fromLatin1(space);
    a.fillGlyph = QStringLiteral("arrowtriangle.up.fill");
    a.outlineGlyph = QStringLiteral("arrowtriangle.up");
    a.colour = [] { return Color::midiTrigger(); };
    a.stripHint = &HelplineText::midiTriggerTimeline;
    a.markerHint = &HelplineText::midiTriggerMarker;
    a.createTitle = QStringLiteral("Create Trigger Here");
    a.pasteTitle = QStringLiteral("Paste Trigger");
    a.copyTitle = QStringLiteral("Copy Trigger");
    a.deleteTitle = QStringLiteral("Delete Trigger");
    a.items = [](const Track& t) { return pointItems(t.midiTriggers); };
    a.tooltip = [](const Track& t, const Uuid& id) {
        // An id that is no longer in the cue gives an empty string, which the base takes as no
        // tooltip.
        const MidiTrigger* trigger = findPointItem(t.midiTriggers, id);
        return trigger != nullptr ? tooltip(*trigger) : QString();
    };
    a.selectedID = [](const ShowHistory& s) { return s.selection().selectedMidiTriggerID(); };
    a.select = [](ShowHistory& s, const std::optional<Uuid>& id) { s.selection().setSelectedMidiTriggerID(id); };
    // The base selects the item whose id comes back; an empty result leaves the selection as it
    // was.
    a.add = [](ShowHistory& s, const Uuid& track, double time) { return TimelineEdits(s).addMidiTrigger(track, time); };
    a.remove = [](ShowHistory& s, const Uuid& track, const Uuid& id) { TimelineEdits(s).deleteMidiTrigger(track, id); };
    a.setTime = [](ShowHistory& s, const Uuid& track, const Uuid& id, double time) {
        TimelineEdits(s).setMidiTriggerTime(track, id, time);
    };
    a.paste = [](ShowHistory& s, const Uuid& track, double time) { s.clipboard().pasteTrigger(track, time); };
    a.clipboardHolds = [](const TimelineClipboard& c) { return !c.triggers.empty(); };
    a.active = [](const Track& t, double time) -> std::optional<Uuid> {
        // Only the id is passed on, as the strip compares it with its items' ids to choose the
        // active look.
        const auto trigger = ShowHistory::lastFiredTrigger(t, time);
        return trigger ? std::optional<Uuid>(trigger->id) : std::nullopt;
    };
    return a;
}

} // namespace brevant
